// The 3D scene part on the generated scene: one frame (draw + advance), the
// draw alone, the construction with its trail recording, and the fill of the
// triangles of recorded frames replayed on their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/depth.h"
#include "core/tables.h"
#include "parts/scene_part.h"
#include "resources/pictures.h"
#include "resources/scene_loader.h"
#include "tests/common/tables_fixture.h"
#include "tests/scene/fixture.h"
#include "tools/data/scene.h"

// The triangles the part fills, recorded while `recording` is set: the link
// hands the part's calls to fill_band_triangle to the wrapper below.
struct FilledTriangle {
    BandVertex corners[3];
    const uint32_t* texture;
    uint32_t colour;
};
std::vector<FilledTriangle>* recording = nullptr;

extern "C" {
void __real__Z18fill_band_trianglePK10BandVertexPKjjPj(const BandVertex* triangle,
                                                       const uint32_t* texture, uint32_t colour,
                                                       uint32_t* target);
void __wrap__Z18fill_band_trianglePK10BandVertexPKjjPj(const BandVertex* triangle,
                                                       const uint32_t* texture, uint32_t colour,
                                                       uint32_t* target)
{
    if (recording)
        recording->push_back({{triangle[0], triangle[1], triangle[2]}, texture, colour});
    __real__Z18fill_band_trianglePK10BandVertexPKjjPj(triangle, texture, colour, target);
}
}

namespace {

uint32_t screen[640 * 480];

double micros_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// The frames' triangles filled again, each frame after a depth clear, each
// the best of `tries`: the mean of the bests in us.
double best_fills(const std::vector<std::vector<FilledTriangle>>& frames, int tries)
{
    double sum = 0;
    for (const auto& frame : frames) {
        double best = 1e30;
        for (int t = 0; t < tries; ++t) {
            const auto start = std::chrono::steady_clock::now();
            clear_depth_buffer();
            for (const FilledTriangle& f : frame)
                fill_band_triangle(f.corners, f.texture, f.colour, screen + 640 * 120);
            benchmark::DoNotOptimize(screen[640 * 240]);
            best = std::min(best, micros_since(start));
        }
        sum += best;
    }
    return sum / static_cast<double>(frames.size());
}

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

// The draw alone at 30 frames spread over the flight, each the best of 5
// draws, so that a busy machine shows less than in a mean: best_us is the
// mean of the frames' best draws. The triangles those frames fill, replayed
// alone the same way: triangles_us.
void BM_SceneDrawBest(benchmark::State& state)
{
    load();
    static ScenePart* part = new ScenePart();
    constexpr int frames = 30, tries = 5;
    const int32_t ticks = static_cast<int32_t>(2 * (part->end_frame - part->frame) / frames);
    static std::vector<std::vector<FilledTriangle>> filled(frames);
    static bool recorded = false;
    double best_sum = 0;
    for (auto _ : state) {
        best_sum = 0;
        for (int f = 0; f < frames; ++f) {
            double best = 1e30;
            for (int t = 0; t < tries; ++t) {
                recording = recorded || t > 0 ? nullptr : &filled[static_cast<size_t>(f)];
                const auto start = std::chrono::steady_clock::now();
                part->draw(screen + 640 * 120);
                benchmark::DoNotOptimize(screen[640 * 240]);
                best = std::min(best, micros_since(start));
            }
            recording = nullptr;
            best_sum += best;
            part->advance(ticks);
        }
        recorded = true;
    }
    state.counters["best_us"] = best_sum / frames;
    state.counters["triangles_us"] = best_fills(filled, 20);
}
BENCHMARK(BM_SceneDrawBest)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    double best = 1e30;
    std::vector<std::vector<FilledTriangle>> filled(1);
    {
        ScenePart part;
        for (auto _ : state) {
            recording = filled[0].empty() ? &filled[0] : nullptr;
            const auto start = std::chrono::steady_clock::now();
            part.draw(screen + 640 * 120);
            benchmark::DoNotOptimize(screen[640 * 240]);
            best = std::min(best, micros_since(start) / 1000);
            recording = nullptr;
        }
    }
    // The best draw, and the best fill of its triangles alone.
    state.counters["best_ms"] = best;
    state.counters["triangles_ms"] = best_fills(filled, 20) / 1000;
    scene_free_keyframer(show_scene);
    scene_free_world(show_scene);
    scene_destroy(show_scene);
    show_scene = kept;
}
BENCHMARK(BM_LargeSceneFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
