// The 2D kernels' workloads of kernel_times.js (tests/web/kernel_times.cpp).
#include <cstdint>
#include <vector>

#include "core/constants.h"
#include "core/depth.h"
#include "draw2d/kernels.h"
#include "tests/web/kernel_times.h"

using namespace draw2d_detail;
using kernel_times::best_us;
using kernel_times::next_random;

namespace {

// Times each 2D kernel in each CPU form on fixed workloads over shared buffers. time_draw2d fills
// the buffers once, then hands the table one named row per workload; its callable picks the
// function for the given form and returns what best_us measures. The buffers must be filled before
// the first row runs. Most kernels write into band, which is not refilled between rows, so later
// workloads start from what earlier ones left there.
std::vector<uint32_t> band(band_pixels), picture(band_pixels), texture(65536), twirled(384 * 240);
std::vector<uint8_t> sprite(128 * 128);

void fill_pictures()
{
    for (uint32_t& p : band)
        p = next_random() & 0x00FFFFFF;
    // One draw picks the kind of pixel and a second gives its value. About a third are dark, as
    // the mask leaves each channel at 0 or 32.
    for (uint32_t& p : picture)
        p = next_random() % 3 == 0 ? next_random() & 0x00202020 : next_random() & 0x00FFFFFF;
    for (uint32_t& t : texture)
        t = next_random() % 4 == 0 ? 0 : next_random() & 0x00FFFFFF;
    // Pixels of 0 fall below any threshold above 0, so the twirl meets both skipped and blended
    // pixels.
    for (uint32_t& p : twirled)
        p = next_random() % 3 == 0 ? 0 : next_random() & 0x00FFFFFF;
    for (uint8_t& s : sprite)
        s = static_cast<uint8_t>(next_random());
}

// A planes-like grid: slowly turning texture coordinates, shades 0..128.
std::vector<GridPoint> planes_grid(float turn)
{
    std::vector<GridPoint> grid(grid_columns * grid_rows);
    for (int c = 0; c < grid_columns; ++c)
        for (int r = 0; r < grid_rows; ++r) {
            // Coordinates carry 8 fraction bits. For c = 2, r = 1 and turn 0.3, u is 13.3 * 256,
            // cut to 3404, v is 4.4 * 256, cut to 1126, and the shade is 21 * 256.
            const float u = (c * 6.5f + r * turn) * 256, v = (r * 5.0f - c * turn) * 256;
            // Points are stored column by column, so neighbours down a column are adjacent in
            // memory.
            grid[grid_rows * c + r] = {static_cast<int32_t>(u), static_cast<int32_t>(v),
                                       ((c + r) * 7 % 129) * 256};
        }
    return grid;
}

}  // namespace

void kernel_times::time_draw2d(const table& t)
{
    fill_pictures();
    auto row = [&t](const char* name, auto&& run) { t.row(name, run); };
    row("blend band", [&](cpu_form f) {
        const blend_row_fn fn = blend_row_forms[f];
        return best_us(
            [&] {
                for (int y = 0; y < 240; ++y)
                    fn(band.data() + 640 * y, picture.data() + 640 * y, 640, 100, 40);
            },
            20);
    });
    row("blend band opaque", [&](cpu_form f) {
        const blend_row_fn fn = blend_row_forms[f];
        return best_us(
            [&] {
                for (int y = 0; y < 240; ++y)
                    fn(band.data() + 640 * y, picture.data() + 640 * y, 640, 255, 40);
            },
            20);
    });
    row("planes 4 layers", [&](cpu_form f) {
        // The grids are built outside the timed part and must outlive it, since the layers hold
        // only pointers into them.
        const std::vector<GridPoint> g0 = planes_grid(0.3f), g1 = planes_grid(-0.7f),
                                     g2 = planes_grid(1.1f), g3 = planes_grid(0.05f);
        const BlockLayer layers[4] = {{g0.data(), texture.data()},
                                      {g1.data(), texture.data()},
                                      {g2.data(), texture.data()},
                                      {g3.data(), texture.data()}};
        const fill_blocks_fn fn = fill_blocks_forms[f];
        return best_us(
            [&] {
                // Blocks lie between grid points, hence one fewer each way. Each covers 8 by 8
                // pixels, and 2560 is the band's row of 640 pixels in bytes.
                for (int r = 0; r < grid_rows - 1; ++r)
                    for (int c = 0; c < grid_columns - 1; ++c)
                        fn(layers, 4, c, r, band.data() + 8 * r * 640 + 8 * c, 2560);
            },
            5);
    });
    row("twirl", [&](cpu_form f) {
        const twirl_fn fn = twirl_forms[f];
        return best_us([&] { fn(band.data(), 128, 0, 200, twirled.data(), 30, 77); }, 10);
    });
    row("glow rows 128x128", [&](cpu_form f) {
        const glow_row_fn fn = glow_row_forms[f];
        return best_us(
            [&] {
                for (int y = 0; y < 128; ++y)
                    fn(band.data() + 640 * (y + 50) + 200, sprite.data() + 128 * y, 128,
                       0x00406080);
            },
            50);
    });
    row("glow depth 128x128", [&](cpu_form f) {
        const glow_depth_row_fn fn = glow_depth_row_forms[f];
        // Depths around the glow's: about half its pixels pass.
        for (int y = 50; y < 178; ++y)
            for (int x = 200; x < 328; ++x)
                depth_buffer[640 * y + x] = static_cast<int16_t>(next_random() % 18000);
        return best_us(
            [&] {
                for (int y = 0; y < 128; ++y)
                    fn(band.data() + 640 * (y + 50) + 200, sprite.data() + 128 * y,
                       depth_buffer + 640 * (y + 50) + 200, 128, 0x00406080, 9000);
            },
            50);
    });
    row("scaled band x1.5", [&](cpu_form f) {
        const scaled_row_fn fn = scaled_row_forms[f];
        return best_us(
            [&] {
                // 43690 is 65536 / 1.5 rounded down, the source step for one destination pixel.
                // Halving y uses each picture row twice.
                for (int y = 0; y < 240; ++y)
                    fn(band.data() + 640 * y, picture.data() + 640 * (y / 2), 640, 43690, 640, 120,
                       40);
            },
            20);
    });
    row("crossfade band", [&](cpu_form f) {
        const crossfade_fn fn = crossfade_forms[f];
        // The band is both the incoming picture and the destination, so each pass fades the result
        // of the one before.
        return best_us([&] { fn(band.data(), picture.data(), band.data(), band_pixels, 77); }, 20);
    });
    row("darken band", [&](cpu_form f) {
        const fade_fn fn = darken_band_forms[f];
        // This also works in place: every pass darkens an already darkened band.
        return best_us([&] { fn(band.data(), 20, band_pixels); }, 20);
    });
}
