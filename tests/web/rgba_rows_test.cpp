// The page's present, under node: the WebAssembly SIMD form of a row's
// conversion to the canvas's bytes gives the plain form's words, and both
// tell a changed row from an unchanged one, for rows of every length up to
// a few vectors, any 32-bit pixel (the top byte ignored), and a change of
// one pixel anywhere in the row. Prints "rgba rows: ok" and exits 0, or
// the first difference and exits 1. Built by scripts/web-build.sh --tests.
#include <cstdio>
#include <vector>

#include "kits/video/web/rgba_rows.h"
#include "tests/common/pattern_source.h"

namespace {

pattern_source words;
uint32_t next() { return words.next(); }

int failures = 0;

void check(bool ok, const char* what, size_t count, size_t at)
{
    if (!ok && failures++ == 0)
        std::printf("rgba rows: %s differs (row of %zu pixels, pixel %zu)\n", what, count, at);
}

}  // namespace

int main()
{
    for (size_t count = 0; count <= 37; ++count) {
        for (int round = 0; round < 200; ++round) {
            std::vector<uint32_t> pixels(count), plain(count), simd(count);
            for (uint32_t& p : pixels)
                p = next();
            for (size_t i = 0; i < count; ++i)
                plain[i] = simd[i] = next();  // what the rows held before
            const bool plain_changed = rgba_row_plain(pixels.data(), plain.data(), count);
            const bool simd_changed = rgba_row_simd128(pixels.data(), simd.data(), count);
            check(plain_changed == simd_changed, "the first answer", count, 0);
            for (size_t i = 0; i < count; ++i)
                check(plain[i] == simd[i] && plain[i] == rgba_word(pixels[i]), "a word", count, i);
            // The same pixels again: nothing changed, also where only the
            // top byte (no colour) differs.
            for (uint32_t& p : pixels)
                p ^= next() & 0xff000000u;
            check(!rgba_row_simd128(pixels.data(), simd.data(), count), "an unchanged row", count,
                  0);
            // One colour channel of one pixel changed, anywhere.
            if (count > 0) {
                const size_t at = next() % count;
                pixels[at] ^= 1u << (next() % 24);
                check(rgba_row_simd128(pixels.data(), simd.data(), count), "a changed pixel", count,
                      at);
                check(simd[at] == rgba_word(pixels[at]), "the changed word", count, at);
            }
        }
    }
    if (failures == 0)
        std::printf("rgba rows: ok\n");
    return failures == 0 ? 0 : 1;
}
