// The JavaScript in this file's EM_ASM blocks keeps its own layout:
// clang-format off
// The show's entry point in a web page. The page fetches the data into the
// current folder of the program's file system, then calls main once the
// viewer has clicked or pressed a key (browsers start sound only then).
// With the page's stepped mode, the clock and the frames are those of the
// capture: one frame per tick, the music rendered in lockstep; the page
// gets every frame's digest and the frames of the chosen ticks.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/cpu.h"
#include "kits/sound/sound.h"
#include "kits/video/video.h"
#include "show/startup.h"
#include "web/frame_hash.h"
#include "web/table_bytes.h"

namespace {

long presents = 0;
long frames = 0;
long until = -1;

void on_frame(const uint32_t* pixels, int width, int height)
{
    if (presents++ == 0)
        return;   // the opening logo; the first phase frame shows it again
    const long tick = frames++;
    const uint64_t hash = frame_hash(pixels, static_cast<size_t>(width) * static_cast<size_t>(height));
    EM_ASM({ Module.vestrelFrameHashes.push(($0 >>> 0).toString(16).padStart(8, '0') +
                                            ($1 >>> 0).toString(16).padStart(8, '0')); },
           static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(hash));
    if (EM_ASM_INT({ return Module.vestrelWantsShot($0) ? 1 : 0; }, tick))
        EM_ASM({ Module.vestrelShot($0); }, tick);
    if (until >= 0 && tick >= until)
        video::set_escape_held(true);
}

}  // namespace

// The lookup tables' bytes, in the order of table_bytes (for the tests).
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* vestrel_table_bytes(int* size)
{
    static std::vector<uint8_t> bytes;
    bytes = table_bytes();
    *size = static_cast<int>(bytes.size());
    return bytes.data();
}

int main(int argc, char** argv)
{
    // ?cpu= of the page: the kernels' form, as VESTREL_CPU on Linux.
    const int form = EM_ASM_INT({ return Module.vestrelOptions.cpu; });
    if (form >= 0)
        set_kernel_form(static_cast<cpu_form>(form));
    if (EM_ASM_INT({ return Module.vestrelOptions.stepped ? 1 : 0; })) {
        sound::select_clock(sound::ClockMode::stepped);
        video::set_frame_sink(on_frame);
        until = EM_ASM_INT({ return Module.vestrelOptions.until; });
    }
    // No argument: there is no set-up screen on the web.
    const int code = show_main(argc > 1 ? 1 : argc, argv);
    EM_ASM({ Module.vestrelEnded($0); }, code);
    return code;
}
