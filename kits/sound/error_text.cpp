// The one-line texts of the sound kit's error codes, for every output.
#include "kits/sound/sound.h"

namespace sound {

const char* error_text(int code)
{
    switch (code) {
    case error_none: return "no error";
    case error_not_started: return "sound kit not started";
    case error_module_not_found: return "module file not found";
    case error_not_xm: return "not an XM module";
    case error_bad_module: return "corrupt XM module";
    case error_out_of_memory: return "out of memory";
    case error_bad_handle: return "bad play handle";
    case error_timer: return "unable to start the timer";
    case error_device: return "no audio device";
    case error_bad_argument: return "bad argument";
    default: return "unknown sound error";
    }
}

}  // namespace sound
