// The page's kernels timed form by form under node (the same WebAssembly
// engine as Chromium): for choosing each kernel's form in the page and for
// writing its WebAssembly form. Made by scripts/web-build.sh --tests as
// build-web/kernel_times.js; prints microseconds per call of each workload,
// best of several rounds. Timing only: the forms tests check the bytes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/depth.h"
#include "core/tables.h"
#include "draw2d/kernels.h"
#include "render3d/span_kernels.h"

using namespace draw2d_detail;
using namespace render3d_detail;

namespace {

uint32_t seed = 12345;
uint32_t next_random()
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8 ^ seed << 13;
}

template <class Work> double best_us(Work&& work, int calls)
{
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            work();
        const auto t1 = std::chrono::steady_clock::now();
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / calls;
        best = us < best ? us : best;
    }
    return best;
}

std::vector<uint32_t> band(band_pixels), picture(band_pixels), texture(65536), twirled(384 * 240);
std::vector<uint8_t> sprite(128 * 128);

void fill_pictures()
{
    for (uint32_t& p : band)
        p = next_random() & 0x00FFFFFF;
    for (uint32_t& p : picture)
        p = next_random() % 3 == 0 ? next_random() & 0x00202020 : next_random() & 0x00FFFFFF;
    for (uint32_t& t : texture)
        t = next_random() % 4 == 0 ? 0 : next_random() & 0x00FFFFFF;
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
            const float u = (c * 6.5f + r * turn) * 256, v = (r * 5.0f - c * turn) * 256;
            grid[grid_rows * c + r] = {static_cast<int32_t>(u), static_cast<int32_t>(v),
                                       ((c + r) * 7 % 129) * 256};
        }
    return grid;
}

// Spans of 1..21 pixels (the 3D scene's average about 11) on every row of the
// band, any depths.
struct span_rows {
    std::vector<int16_t> xa, xb, za, zb, ua, va, ub, vb;
    span_rows() : xa(240), xb(240), za(240), zb(240), ua(240), va(240), ub(240), vb(240)
    {
        for (int y = 0; y < 240; ++y) {
            xa[y] = static_cast<int16_t>(next_random() % 600);
            xb[y] = static_cast<int16_t>(xa[y] + next_random() % 21);
            za[y] = static_cast<int16_t>(next_random() % 30000);
            zb[y] = static_cast<int16_t>(next_random() % 30000);
            ua[y] = static_cast<int16_t>(next_random());
            va[y] = static_cast<int16_t>(next_random());
            ub[y] = static_cast<int16_t>(next_random());
            vb[y] = static_cast<int16_t>(next_random());
        }
    }
};

// Far depths again under the spans alone (the whole buffer would cost more
// than the spans).
void reset_depths(const span_rows& spans)
{
    for (int y = 0; y < 240; ++y)
        for (int x = spans.xa[y]; x <= spans.xb[y] && x < 640; ++x)
            depth_buffer[640 * y + x] = 0x7fff;
}

}  // namespace

int main(int argc, char** argv)
{
    // An argument: only the workloads whose names contain it.
    const char* only = argc > 1 ? argv[1] : "";
    const int turns = argc > 2 ? std::atoi(argv[2]) : 5;
    build_alpha_tables();
    fill_pictures();
    const cpu_form forms[] = {cpu_form::plain, cpu_form::sse2, cpu_form::avx2, cpu_form::wasm};
    std::printf("%-22s", "us a call");
    for (cpu_form f : forms)
        std::printf("%9s", cpu_form_name(f));
    std::printf("\n");
    // The forms taken in turn, `turns` times over (the machine may be shared).
    auto row = [&](const char* name, auto&& run) {
        if (std::strstr(name, only) == nullptr)
            return;
        std::printf("%-22s", name);
        double best[4] = {1e30, 1e30, 1e30, 1e30};
        for (int turn = 0; turn < turns; ++turn)
            for (int f = 0; f < 4; ++f) {
                const double us = run(forms[f]);
                best[f] = us < best[f] ? us : best[f];
            }
        for (double us : best)
            std::printf("%9.1f", us);
        std::printf("\n");
        std::fflush(stdout);
    };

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
        const std::vector<GridPoint> g0 = planes_grid(0.3f), g1 = planes_grid(-0.7f),
                                     g2 = planes_grid(1.1f), g3 = planes_grid(0.05f);
        const BlockLayer layers[4] = {{g0.data(), texture.data()},
                                      {g1.data(), texture.data()},
                                      {g2.data(), texture.data()},
                                      {g3.data(), texture.data()}};
        const fill_blocks_fn fn = fill_blocks_forms[f];
        return best_us(
            [&] {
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
                for (int y = 0; y < 240; ++y)
                    fn(band.data() + 640 * y, picture.data() + 640 * (y / 2), 640, 43690, 640, 120,
                       40);
            },
            20);
    });
    row("crossfade band", [&](cpu_form f) {
        const crossfade_fn fn = crossfade_forms[f];
        return best_us([&] { fn(band.data(), picture.data(), band.data(), band_pixels, 77); }, 20);
    });
    row("darken band", [&](cpu_form f) {
        const fade_fn fn = darken_band_forms[f];
        return best_us([&] { fn(band.data(), 20, band_pixels); }, 20);
    });
    const span_rows spans;
    row("flat rows 240", [&](cpu_form f) {
        const flat_rows_fn fn = flat_rows_forms[f];
        const FlatRows rows{
            spans.xa.data(), spans.xb.data(), spans.za.data(), spans.zb.data(), 0, 239,
            0x00123456,      band.data()};
        return best_us(
            [&] {
                reset_depths(spans);
                fn(rows);
            },
            50);
    });
    row("textured rows 240", [&](cpu_form f) {
        const textured_rows_fn fn = textured_rows_forms[f];
        const TexturedRows rows{spans.xa.data(),
                                spans.xb.data(),
                                spans.za.data(),
                                spans.zb.data(),
                                spans.ua.data(),
                                spans.va.data(),
                                spans.ub.data(),
                                spans.vb.data(),
                                0,
                                239,
                                texture.data(),
                                band.data()};
        return best_us(
            [&] {
                reset_depths(spans);
                fn(rows);
            },
            50);
    });
    row("phong runs 240x40", [&](cpu_form f) {
        const phong_pixels_fn fn = phong_pixels_forms[f];
        return best_us(
            [&] {
                std::memset(depth_buffer, 0x7f, sizeof depth_buffer);
                for (int y = 0; y < 240; ++y) {
                    PhongRun run{};
                    run.start = 100 + y;
                    run.end = run.start + 39;
                    run.z = 5000u << 16;
                    run.z_slope = 3000;
                    run.nx = 0x2000000u;
                    run.ny = 0x1000000u;
                    run.nz = 0x6000000u;
                    run.nx_slope = 20000;
                    run.ny_slope = -15000;
                    run.nz_slope = 1000;
                    run.colour = 0x00806040;
                    run.light_z = 0x4000;
                    run.depth = depth_buffer + 640 * y;
                    run.row = band.data() + 640 * y;
                    fn(run);
                }
            },
            50);
    });
    return 0;
}
