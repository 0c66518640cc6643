// The 3D scene part on the generated scene: one frame (draw + advance) and
// the construction with its trail recording.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/tables.h"
#include "parts/scene_part.h"
#include "resources/pictures.h"
#include "resources/scene_loader.h"
#include "tests/common/tables_fixture.h"
#include "tools/data/scene.h"

namespace {

uint32_t screen[640 * 480];

void load()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    build_all_tables();
    // Stand-in pictures: every sprite and texture lit, so every blend and
    // glow does its full work.
    std::memset(pic_flare2, 200, sizeof pic_flare2);
    std::memset(pic_smallfl, 200, sizeof pic_smallfl);
    std::memset(pic_bigflare, 120, sizeof pic_bigflare);
    for (uint32_t* p :
         {pic_spctex, pic_3back3, pic_3back4m, pic_circ, pic_2k, pic_2know, pic_text8})
        std::memset(p, 0xc0, 4096);
    static const std::vector<uint8_t> bytes = make_scene();
    scene_set_options(15);
    show_scene = scene_alloc();
    scene_load_world_memory(bytes.data(), bytes.size(), show_scene);
    scene_load_keyframer_memory(bytes.data(), bytes.size(), show_scene);
}

void BM_SceneFrame(benchmark::State& state)
{
    load();
    static ScenePart* part = new ScenePart();
    for (auto _ : state) {
        part->draw(screen + 640 * 120);
        part->advance(1);
        benchmark::DoNotOptimize(screen[640 * 240]);
    }
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SceneConstruct(benchmark::State& state)
{
    load();
    for (auto _ : state) {
        ScenePart part;
        benchmark::DoNotOptimize(part.frame);
    }
}
BENCHMARK(BM_SceneConstruct)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
