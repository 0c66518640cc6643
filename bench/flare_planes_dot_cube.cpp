// One frame (draw + advance(1)) of the flare, planes and dot cube parts on
// one core. The pictures come from the archive in $VESTREL_DATA when it is
// set (a folder holding vestrel.y2k), otherwise from a fixed pattern.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/random.h"
#include "core/tables.h"
#include "parts/dot_cube_part.h"
#include "parts/flare_part.h"
#include "parts/planes_part.h"
#include "resources/pictures.h"
#include "tests/common/tables_fixture.h"

namespace {

alignas(64) uint32_t screen[640 * 480];
uint32_t* band() { return screen + 640 * 120; }

void fill_pattern()
{
    std::mt19937 rng(7);
    for (const PictureEntry& e : picture_table) {
        if (e.rgb) {
            auto* p = static_cast<uint32_t*>(e.buffer);
            for (uint32_t i = 0; i < e.pixels; ++i)
                p[i] = rng() % 4 == 0 ? 0 : rng() & 0xFFFFFF;
        } else {
            auto* p = static_cast<uint8_t*>(e.buffer);
            for (uint32_t i = 0; i < e.pixels; ++i)
                p[i] = static_cast<uint8_t>(rng());
        }
    }
}

void setup()
{
    static const bool done = [] {
        build_all_tables();
        const char* data = std::getenv("VESTREL_DATA");
        if (data != nullptr && *data != '\0') {
            if (chdir(data) != 0 || !load_pictures()) {
                std::fprintf(stderr, "bench_flare_planes_dot_cube: cannot load pictures from %s\n",
                             data);
                std::exit(1);
            }
        } else {
            fill_pattern();
        }
        vestrel::srand(1);
        return true;
    }();
    (void)done;
}

template <class P> void frame(benchmark::State& state)
{
    setup();
    static P part;
    for (auto _ : state) {
        part.draw(band());
        part.advance(1);
        benchmark::ClobberMemory();
    }
}

void BM_flare_frame(benchmark::State& state) { frame<FlarePart>(state); }
void BM_dot_cube_frame(benchmark::State& state) { frame<DotCubePart>(state); }

// The planes' cost depends on how the layers face the camera, so these run
// through the first 900 ticks (30 s) of the part again and again.
struct planes_run {
    PlanesPart part;
    PlaneLayer start[3];
    float start_title = 0, start_lines[7] = {};
    int frames = 0;
    planes_run()
    {
        for (int k = 0; k < 3; ++k)
            start[k] = *part.layers[k];
        start_title = title_timer;
        std::copy(line_timers, line_timers + 7, start_lines);
    }
    void next()
    {
        part.advance(1);
        if (++frames < 900)
            return;
        frames = 0;
        for (int k = 0; k < 3; ++k)
            *part.layers[k] = start[k];
        title_timer = start_title;
        std::copy(start_lines, start_lines + 7, line_timers);
    }
};

void BM_planes_frame(benchmark::State& state)
{
    setup();
    static planes_run run;
    for (auto _ : state) {
        run.part.draw(band());
        run.next();
        benchmark::ClobberMemory();
    }
}

// The three layers alone (grids and blocks), without the 2D work.
void BM_planes_layers(benchmark::State& state)
{
    setup();
    static planes_run run;
    for (auto _ : state) {
        draw_layers(run.part.layers, 3, band(), 2560);
        run.next();
        benchmark::ClobberMemory();
    }
}

void BM_planes_grid(benchmark::State& state)
{
    setup();
    static planes_run run;
    for (auto _ : state) {
        build_grid(run.part.layers[0]);
        run.next();
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_flare_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_planes_frame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_planes_layers)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_planes_grid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dot_cube_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
