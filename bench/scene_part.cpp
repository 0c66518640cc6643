// The 3D scene part on the generated scene: one frame (draw + advance) and
// the construction with its trail recording.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/tables.h"
#include "parts/scene_part.h"
#include "resources/pictures.h"
#include "resources/scene_loader.h"
#include "tests/common/tables_fixture.h"
#include "tests/scene/fixture.h"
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

// A scene of the size others make: 28,800 triangles, all of them drawn,
// in two wavy grids that fill the band (one flat-shaded, one textured).
std::vector<uint8_t> large_scene()
{
    using namespace fixture;
    Lib3dsFile* f = new_file(0, 100);
    const float pos[3] = {0, 0, 0}, target[3] = {0, 0, 100};
    add_camera(f, "Camera01", pos, target, 90, 0, 1);
    const char* names[2] = {"floor", "CYLX"};
    constexpr int columns = 120, rows = 60;
    for (int g = 0; g < 2; ++g) {
        std::vector<float> xyz;
        std::vector<uint16_t> faces;
        for (int r = 0; r <= rows; ++r)
            for (int c = 0; c <= columns; ++c) {
                const float x = -200.0f + 400.0f * float(c) / columns;
                const float y = (g == 0 ? -75.0f : 0.0f) + 75.0f * float(r) / rows;
                xyz.insert(xyz.end(), {x, y, 200.0f + 20.0f * std::sin(0.3f * float(c + r))});
            }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const auto at = [&](int rr, int cc) { return uint16_t(rr * (columns + 1) + cc); };
                faces.insert(faces.end(), {at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r, c),
                                           at(r + 1, c + 1), at(r + 1, c)});
            }
        add_mesh(f, names[g], xyz, faces);
        Lib3dsNode* n = add_node(f, lib3ds_node_new_object(), names[g], uint16_t(10 + g));
        key3(n->data.object.pos_track, 0, 0, 0, 0);
    }
    return write(f);
}

void BM_LargeSceneFrame(benchmark::State& state)
{
    load();
    static const std::vector<uint8_t> bytes = large_scene();
    Scene* const kept = show_scene;
    show_scene = scene_alloc();
    scene_load_world_memory(bytes.data(), bytes.size(), show_scene);
    scene_load_keyframer_memory(bytes.data(), bytes.size(), show_scene);
    {
        ScenePart part;
        for (auto _ : state) {
            part.draw(screen + 640 * 120);
            benchmark::DoNotOptimize(screen[640 * 240]);
        }
    }
    scene_free_keyframer(show_scene);
    scene_free_world(show_scene);
    scene_destroy(show_scene);
    show_scene = kept;
}
BENCHMARK(BM_LargeSceneFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
