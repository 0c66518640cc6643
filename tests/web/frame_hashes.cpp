// Plays the show as the capture does (offscreen, stepped clock, from the
// data in the current folder) and writes the digest of every frame, one
// per line in tick order, to the file named by the argument.
#include <cinttypes>
#include <cstdio>

#include "kits/sound/sound.h"
#include "kits/video/video.h"
#include "show/startup.h"
#include "tests/common/stepped_show.h"
#include "web/frame_hash.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: web_frame_hashes FILE\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "web_frame_hashes: cannot write %s\n", argv[1]);
        return 1;
    }
    long presents = 0;
    int code = 0;
    {
        const SteppedShow show([&](const uint32_t* pixels, int width, int height) {
            if (presents++ == 0)
                return;  // the opening logo, shown again by the first frame
            std::fprintf(out, "%016" PRIx64 "\n",
                         frame_hash(pixels, static_cast<size_t>(width) * height));
        });
        char name[] = "vestrel";
        char* show_argv[] = {name, nullptr};
        code = show_main(1, show_argv);
    }
    return std::fclose(out) == 0 ? code : 1;
}
