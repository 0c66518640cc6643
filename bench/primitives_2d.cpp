// Speed of the 2D primitives against memcpy of one 640x240 band
// (614,400 bytes) in the same run. Bytes per second are reported for the
// band's 614,400 bytes in every case, so the rates compare directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/depth.h"
#include "core/tables.h"
#include "draw2d/primitives.h"
#include "show/sequencer.h"
#include "tests/common/tables_fixture.h"

namespace {

constexpr size_t band_pixels = 640 * 240;
constexpr int64_t band_bytes = band_pixels * 4;

alignas(64) uint32_t screen_a[640 * 480];
alignas(64) uint32_t screen_b[640 * 480];
alignas(64) uint32_t picture[band_pixels];
alignas(64) uint32_t logo[384 * 240];
alignas(64) uint8_t sprite[128 * 128];

uint32_t* band_a() { return screen_a + 640 * 120; }
uint32_t* band_b() { return screen_b + 640 * 120; }

void setup()
{
    static const bool done = [] {
        build_all_tables();
        std::mt19937 rng(1);
        for (auto& w : screen_a)
            w = rng() & 0xffffff;
        for (auto& w : screen_b)
            w = rng() & 0xffffff;
        for (auto& w : picture)
            w = rng() & 0xffffff;
        for (auto& w : logo)
            w = rng() & 0xffffff;
        // A round glow: bright in the middle, 0 at the corners.
        for (int r = 0; r < 128; ++r)
            for (int c = 0; c < 128; ++c) {
                const int d2 = (r - 64) * (r - 64) + (c - 64) * (c - 64);
                sprite[r * 128 + c] = d2 >= 4096 ? 0 : static_cast<uint8_t>(255 - d2 / 16);
            }
        build_fade_tables(128);
        return true;
    }();
    (void)done;
}

void finish(benchmark::State& state, int64_t bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
}

void bm_memcpy_band(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        std::memcpy(band_a(), band_b(), band_bytes);
        benchmark::ClobberMemory();
    }
    finish(state, band_bytes);
}

void bm_darken_band(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        darken_band(band_a(), 92);
        benchmark::ClobberMemory();
    }
    finish(state, band_bytes);
}

void bm_brighten_band(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        brighten_band(band_a(), 3);
        benchmark::ClobberMemory();
    }
    finish(state, band_bytes);
}

void bm_blend_picture_band(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        blend_picture(band_a(), 0, 0, 640, 240, 96, picture, static_cast<uint32_t>(state.range(0)));
        benchmark::ClobberMemory();
    }
    finish(state, band_bytes);
}

void bm_crossfade_rows(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        crossfade_rows(band_a(), band_b(), picture, band_pixels);
        benchmark::ClobberMemory();
    }
    finish(state, band_bytes);
}

// The small primitives report pixels drawn, not band bytes.
void bm_add_glow_128(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        add_glow(band_a(), 256, 56, 128, 128, 0xc0aca2, sprite);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 128 * 128);
}

void bm_add_glow_8x4(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        add_glow(band_a(), 300, 100, 8, 4, 0xffc080, sprite + 60 * 128);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 8 * 4);
}

// 2000 depth-tested 16x16 glows scattered over the band and beyond its
// edges, as the 3D scene's trails draw them; about half pass the depths.
void bm_add_glow_depth_trails(benchmark::State& state)
{
    setup();
    static const std::vector<int32_t> places = [] {
        std::mt19937 rng(7);
        std::vector<int32_t> out;
        for (int i = 0; i < 2000; ++i) {
            out.push_back(static_cast<int32_t>(rng() % 700) - 30);
            out.push_back(static_cast<int32_t>(rng() % 300) - 30);
        }
        for (int i = 0; i < 640 * 240; ++i)
            depth_buffer[i] = static_cast<int16_t>(rng() % 2000);
        return out;
    }();
    for (auto _ : state) {
        for (size_t i = 0; i < places.size(); i += 2)
            add_glow_depth(band_a(), places[i], places[i + 1], 1000, 16, 16, 0xffc080,
                           sprite + 56 * 128 + 56);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}

void bm_blend_twirl_picture(benchmark::State& state)
{
    setup();
    uint32_t row = 0;
    for (auto _ : state) {
        blend_twirl_picture(band_a(), 128, 0, 200, logo, 128, row++ & 255);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 384 * 240);
}

// The floor of the twirl's sampling: one load per pixel from the logo at
// the twirl's own rotated positions (wave row 64, worked out beforehand),
// into a 384x240 buffer - what no form of the twirl can do without.
void bm_twirl_sample_loads(benchmark::State& state)
{
    setup();
    static std::vector<int32_t> index = [] {
        std::vector<int32_t> out;
        for (int32_t j = -120; j < 120; ++j)
            for (int32_t i = -192; i < 192; ++i) {
                const uint32_t angle =
                    static_cast<uint8_t>(wave_table[64][sqrt_table[i * i + j * j]]);
                int32_t u, v;
                rotate_point_fixed(i, j, angle, &u, &v);
                const bool inside = u + 192 >= 0 && u + 192 < 384 && v + 120 >= 0 && v + 120 < 240;
                out.push_back(inside ? (v + 120) * 384 + u + 192 : 0);
            }
        return out;
    }();
    for (auto _ : state) {
        uint32_t* out = band_a();
        for (size_t k = 0; k < index.size(); ++k)
            out[k] = logo[index[k]];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 384 * 240);
}

}  // namespace

BENCHMARK(bm_memcpy_band);
BENCHMARK(bm_darken_band);
BENCHMARK(bm_brighten_band);
BENCHMARK(bm_blend_picture_band)->Arg(0)->Arg(96);
BENCHMARK(bm_crossfade_rows);
BENCHMARK(bm_add_glow_128);
BENCHMARK(bm_add_glow_8x4);
BENCHMARK(bm_add_glow_depth_trails);
BENCHMARK(bm_blend_twirl_picture);
BENCHMARK(bm_twirl_sample_loads);

BENCHMARK_MAIN();
