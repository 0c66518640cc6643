// The one-line texts of the sound kit's error codes, for every output.
#include "kits/sound/kit_internal.h"

namespace sound::internal {

const char* plain_error_text(int code)
{
    switch (code) {
    case error_none: return "no error";
    case error_not_started: return "sound kit not started";
    case error_module_not_found: return "module file not found";
    case error_not_xm: return "not an XM module";
    case error_bad_module: return "unreadable XM module";
    case error_out_of_memory: return "out of memory";
    case error_bad_handle: return "bad play handle";
    case error_timer: return "unable to start the timer";
    case error_device: return "no audio device";
    case error_bad_argument: return "bad argument";
    default: return "unknown sound error";
    }
}

// The text of the kit's last error carries what exactly was wrong, on the
// same line: "unreadable XM module: pattern 3 data past the end of the file".
const char* error_text_with_detail(int code, int last_error, const std::string& detail,
                                   std::string& line)
{
    const char* text = plain_error_text(code);
    if (code == error_none || code != last_error || detail.empty())
        return text;
    line = std::string(text) + ": " + detail;
    return line.c_str();
}

}  // namespace sound::internal
