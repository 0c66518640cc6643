// The frame loop's own cost, apart from the parts: composing a transition
// frame (the cross-fade with its table rebuild, the zoom's stretch and the
// clears) and the present of the 640x480 surface on the offscreen display.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "kits/video/video.h"
#include "show/sequencer.h"

namespace {

void fill_pattern(uint32_t* pixels, uint32_t count, uint32_t seed)
{
    for (uint32_t i = 0; i < count; ++i)
        pixels[i] = (i * 2654435761u + seed) & 0x00ffffffu;
}

// Phase 2: the two parts' pictures cross-faded into the band.
void BM_compose_crossfade(benchmark::State& state)
{
    static uint32_t band[640 * 240];
    fill_pattern(work_band_1, 640 * 240, 1);
    fill_pattern(work_band_2, 640 * 240, 2);
    int32_t level = 0;
    for (auto _ : state) {
        build_fade_tables(level);
        crossfade_rows(band, work_band_1, work_band_2, 640 * 240);
        level = (level + 2) % 255;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 640 * 240 * 4);
}
BENCHMARK(BM_compose_crossfade)->Unit(benchmark::kMicrosecond);

// Phase 3 while zooming: stretch to 480 rows, cross-fade, clear the window.
void BM_compose_zoom(benchmark::State& state)
{
    static uint32_t band[640 * 240];
    fill_pattern(work_band_3, 640 * 240, 3);
    fill_pattern(work_band_2, 640 * 240, 4);
    uint32_t h = 240;
    for (auto _ : state) {
        stretch_rows(work_screen_1, work_band_3, static_cast<int32_t>(240 - h / 2), h);
        build_fade_tables(static_cast<int32_t>(h - 240));
        crossfade_rows(band, work_band_1, work_band_2, 640 * 240);
        std::memset(work_band_1, 0, 640 * 240 * 4);
        h = h >= 480 ? 240 : h + 2;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_compose_zoom)->Unit(benchmark::kMicrosecond);

// The whole frame end on the offscreen display: present of the surface.
void BM_present_offscreen_frame(benchmark::State& state)
{
    video::select_backend(video::Backend::offscreen);
    uint64_t seen = 0;
    video::set_frame_sink([&](const uint32_t* pixels, int, int) { seen += pixels[640 * 240]; });
    Console console;
    if (!console.open("FUZZY32", 640, 480)) {
        state.SkipWithError("offscreen open failed");
        return;
    }
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    for (auto _ : state)
        surface.present();
    benchmark::DoNotOptimize(seen);
    video::set_frame_sink(nullptr);
}
BENCHMARK(BM_present_offscreen_frame);

}  // namespace

BENCHMARK_MAIN();
