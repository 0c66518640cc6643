// The cost of presenting the 640x480 surface: on the offscreen backend (the
// sink call alone), the CPU scaler into common screens, and, when DISPLAY is
// set, in a real window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kits/video/scaling.h"
#include "kits/video/video.h"

namespace {

// Writes a repeatable pattern in which neighbouring pixels differ. The unsigned product wraps
// modulo 2^32 and the mask clears the top byte: i = 1 gives 0x9e3779b1, stored as 0x3779b1. The
// surface must hold 640x480 words with no gap between rows, since one index runs through them all.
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
    // Reads a single pixel per frame, so the sink adds next to nothing to the time of present().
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
    // Keeps sum observable, so the sink's read cannot be optimised away.
    benchmark::DoNotOptimize(sum);
    video::set_frame_sink(nullptr);
}
BENCHMARK(BM_present_offscreen);

void BM_present_window(benchmark::State& state)
{
    // Tests only that the variable exists; an empty value still goes on to open().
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
// Timed by the wall clock, so time the thread spends blocked in present() counts too.
BENCHMARK(BM_present_window)->Unit(benchmark::kMillisecond)->UseRealTime();

// The kit's CPU scaler into an output of range(0) x range(1) pixels, in the
// way range(2) names (0 sharp, 1 integer, 2 smooth).
void BM_scale_on_cpu(benchmark::State& state)
{
    const int out_width = static_cast<int>(state.range(0));
    const int out_height = static_cast<int>(state.range(1));
    const auto scale = static_cast<video::Scale>(state.range(2));
    std::vector<uint32_t> source(640 * 480);
    // The product is 64 bits wide here, but the mask keeps the low 24 bits, so the values equal
    // those of fill().
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00ffffffu;
    std::vector<uint32_t> out(static_cast<size_t>(out_width) * out_height);
    const video::internal::PictureRect rect =
        video::internal::fit_picture(out_width, out_height, 640, 480, scale);
    video::internal::PictureScaler scaler;
    // Planned once before the loop, so the timing covers scale() alone.
    scaler.plan(640, 480, rect, scale);
    for (auto _ : state) {
        // Starts at the rectangle's top left corner; the stride is the full output width.
        scaler.scale(source.data(), out.data() + rect.y * out_width + rect.x, out_width);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the picture's pixels only, without any border around it.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rect.width * rect.height);
}
// 800x600 keeps the source's 4:3 shape at 1.25 times; 1920x1080 has room for 3 times across but
// 2.25 down.
BENCHMARK(BM_scale_on_cpu)
    ->Args({1366, 768, 0})
    ->Args({1920, 1080, 0})
    ->Args({1280, 1024, 0})
    ->Args({800, 600, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
