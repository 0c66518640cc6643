// The show's music "tune2000.xm", composed and synthesised in code.
#pragma once
#include "tools/xm_writer.h"

// Returns the module; the same module on every run.
xm::Module make_music();
