// The cost of presenting the 640x480 surface: on the offscreen backend (the
// sink call alone) and, when DISPLAY is set, in a real window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "kits/video/video.h"

namespace {

void fill(Surface& surface)
{
    auto* pixels = static_cast<uint32_t*>(surface.lock(LockMode::read_write));
    for (int i = 0; i < 640 * 480; ++i)
        pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00ffffffu;
    surface.unlock();
}

void BM_present_offscreen(benchmark::State& state)
{
    video::select_backend(video::Backend::offscreen);
    uint64_t sum = 0;
    video::set_frame_sink([&](const uint32_t* pixels, int, int) { sum += pixels[0]; });
    Console console;
    if (!console.open("FUZZY32", 640, 480)) {
        state.SkipWithError("offscreen open failed");
        return;
    }
    Surface surface(console, 640, 480, Format("ARGB8888"));
    fill(surface);
    for (auto _ : state)
        surface.present();
    benchmark::DoNotOptimize(sum);
    video::set_frame_sink(nullptr);
}
BENCHMARK(BM_present_offscreen);

void BM_present_window(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("DISPLAY is not set");
        return;
    }
    video::select_backend(video::Backend::window);
    Console console;
    if (!console.open("FUZZY32", 640, 480)) {
        state.SkipWithError("no window could be opened");
        return;
    }
    Surface surface(console, 640, 480, Format("ARGB8888"));
    fill(surface);
    for (auto _ : state)
        surface.present();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 640 * 480 * 4);
}
BENCHMARK(BM_present_window)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
