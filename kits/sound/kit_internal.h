// Settings shared by the kit's operations and its set-up screen.
#pragma once
#include <cstddef>
#include <string>

#include "kits/sound/sound.h"

namespace sound::internal {

using Mixing = MixingMode;
using sound::mixing_interpolating;
using sound::mixing_linear;
using sound::mixing_nearest;

struct Settings {
    bool no_sound = false;  // play into the null output
    std::string device;     // empty: the system's default output
    int rate = 44100;       // real-time output rate
    int mixing = mixing_nearest;
};

Settings& settings();
bool started();
// True while an SDL audio device (not the null output) plays.
bool using_audio_device();
// Real time: the syncs queued until their rows are heard.
size_t pending_syncs();

// The text of an error code alone, and with the detail of the kit's last
// error when `code` is that error (kept in `line`, which the result points into).
const char* plain_error_text(int code);
const char* error_text_with_detail(int code, int last_error, const std::string& detail,
                                   std::string& line);

}  // namespace sound::internal
