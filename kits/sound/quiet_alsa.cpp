#include "kits/sound/quiet_alsa.h"

#include <dlfcn.h>

namespace sound::internal {
namespace {

void ignore_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void silence_alsa_messages()
{
    // SDL loads libasound at run time; loading it first (it stays loaded)
    // lets us install the handler in the same instance SDL will use.
    static bool done = false;
    if (done)
        return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
    if (!alsa)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(ignore_message);
}

}  // namespace sound::internal
