// The capture's per-frame work beside the frames: the RGB to 4:4:4
// conversion of the 640x480 screen in each kernel form, against a memcpy of
// the same screen, and one PNG shot.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "capture_output.h"
#include "core/cpu.h"
#include "tools/png_writer.h"

namespace {

constexpr size_t screen_pixels = 640 * 480;

std::vector<uint32_t> screen()
{
    std::vector<uint32_t> pixels(screen_pixels);
    std::mt19937 random(1);
    for (uint32_t& p : pixels)
        p = static_cast<uint32_t>(random()) & 0x00ffffffu;
    return pixels;
}

void BM_memcpy_screen(benchmark::State& state)
{
    const std::vector<uint32_t> from = screen();
    std::vector<uint32_t> to(screen_pixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), screen_pixels * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * screen_pixels * 4));
}
BENCHMARK(BM_memcpy_screen);

void BM_rgb_to_yuv444(benchmark::State& state)
{
    const cpu_form wanted = static_cast<cpu_form>(state.range(0));
    const cpu_form saved = kernel_form();
    if (set_kernel_form(wanted) != wanted) {
        set_kernel_form(saved);
        state.SkipWithError("this CPU lacks the form");
        return;
    }
    state.SetLabel(cpu_form_name(wanted));
    const std::vector<uint32_t> pixels = screen();
    std::vector<uint8_t> planes(screen_pixels * 3);
    for (auto _ : state) {
        rgb_to_yuv444(pixels.data(), planes.data(), planes.data() + screen_pixels,
                      planes.data() + 2 * screen_pixels, screen_pixels);
        benchmark::DoNotOptimize(planes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * screen_pixels * 4));
    set_kernel_form(saved);
}
BENCHMARK(BM_rgb_to_yuv444)->DenseRange(0, 3);

// A shot of a drawn-looking screen (smooth gradients with some detail), as
// the capture writes every 100th frame with --png --every 100.
void BM_write_png(benchmark::State& state)
{
    std::vector<uint32_t> pixels(screen_pixels);
    for (size_t i = 0; i < screen_pixels; ++i) {
        const uint32_t x = i % 640, y = static_cast<uint32_t>(i / 640);
        pixels[i] = ((x ^ y) & 255) << 16 | ((x * y >> 6) & 255) << 8 | ((x + y) & 255);
    }
    const std::string path = "/tmp/bench_capture_output.png";
    for (auto _ : state)
        benchmark::DoNotOptimize(write_png_words(path, pixels.data(), 640, 480));
    std::remove(path.c_str());
}
BENCHMARK(BM_write_png)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
