// A loaded module: libxmp's context and our own list of its sync commands.
// Loading reads the whole file, checks it is an XM module, scans its W
// commands and hands the bytes to libxmp; shared by every sound output.
#pragma once
#include <string>

#include <xmp.h>

#include "kits/sound/sound.h"
#include "kits/sound/xm_sync_scan.h"

namespace sound {

struct Module {
    xmp_context context = nullptr;
    SyncScan scan;
};

// The module in file `path`, or null with `error` (an Error) and `detail`
// (what exactly was wrong, may stay empty) set.
Module* read_module(const char* path, int& error, std::string& detail);

// Frees the module and libxmp's context (the player must be stopped).
void release_module(Module* module);

}  // namespace sound
