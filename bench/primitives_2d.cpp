// Speed of the 2D primitives against memcpy of one 640x240 band
// (614,400 bytes) in the same run. Bytes per second are reported for the
// band's 614,400 bytes in every case, so the rates compare directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>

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

}  // namespace

BENCHMARK(bm_memcpy_band);
BENCHMARK(bm_darken_band);
BENCHMARK(bm_brighten_band);
BENCHMARK(bm_blend_picture_band)->Arg(0)->Arg(96);
BENCHMARK(bm_crossfade_rows);
BENCHMARK(bm_add_glow_128);
BENCHMARK(bm_add_glow_8x4);
BENCHMARK(bm_blend_twirl_picture);

BENCHMARK_MAIN();
