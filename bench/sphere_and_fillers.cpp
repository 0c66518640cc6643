// The deforming sphere part per frame, its sphere work alone, and the three
// triangle fillers in pixels per second.
//
// The part's pictures are a fixed pattern unless VESTREL_ARCHIVE names a data
// archive to load them from (e.g. a built vestrel.y2k).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/constants.h"
#include "core/depth.h"
#include "core/tables.h"
#include "draw2d/primitives.h"
#include "parts/sphere_part.h"
#include "render3d/fillers.h"
#include "render3d/mesh.h"
#include "render3d/sphere.h"
#include "resources/pictures.h"
#include "tests/common/tables_fixture.h"

namespace {

std::vector<uint32_t> screen_buffer(640 * 480);
uint32_t* const window = screen_buffer.data() + 640 * 120;

void fill_pattern()
{
    for (uint32_t i = 0; i < 153600; ++i) {
        pic_2back2[i] = (i * 2654435761u) & 0x3f5f7f;
        pic_4back1[i] = (i * 40503u) & 0x7f7f7f;
        pic_banner[i] = (i % 1280 < 640 ? 0xf0e0d0u : 0x202020u) ^ (i & 0x0f0f0f);
    }
    for (uint32_t i = 0; i < 65536; ++i) {
        const int x = static_cast<int>(i % 256) - 128, y = static_cast<int>(i / 256) - 128;
        const int d = 255 - (x * x + y * y) / 64;
        pic_bigflare[i] = static_cast<uint8_t>(d < 0 ? 0 : d);
        pic_e4tex[i] = ((i >> 3) ^ (i >> 11)) & 1 ? 0xc08040u : 0x4080c0u;
    }
}

void set_up()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    build_all_tables();
    init_sphere_mesh();
    normalize_light();
    const char* archive = std::getenv("VESTREL_ARCHIVE");
    if (archive == nullptr || load_pictures(archive) == 0)
        fill_pattern();
}

// A frame as the show plays it: draw, then advance by one tick.
void BM_SpherePartFrame(benchmark::State& state)
{
    set_up();
    SpherePart part;
    part.advance(200);  // bulges out, banner on screen
    for (auto _ : state) {
        part.draw(window);
        part.advance(1);
        benchmark::DoNotOptimize(window[640 * 120 + 190]);
    }
}
BENCHMARK(BM_SpherePartFrame)->Unit(benchmark::kMicrosecond);

// The sphere's share of the frame: geometry, normals and render_mesh.
void BM_SphereOnly(benchmark::State& state)
{
    set_up();
    double spin = 0;
    for (auto _ : state) {
        clear_depth_buffer();
        rotate_mesh_vertices(sphere_mesh, spin, spin * 1.4, spin * 1.2);
        push_vertices(sphere_mesh, 25, 0, 0, 35.0f);
        push_vertices(sphere_mesh, 0, 27, 0, 35.0f);
        push_vertices(sphere_mesh, 0, 0, 25, 40.0f);
        compute_face_normals(sphere_mesh);
        compute_vertex_normals(sphere_mesh);
        copy_vertex_normals(sphere_mesh);
        render_mesh(sphere_mesh, window, pic_e4tex, -130);
        spin += 0.05;
        benchmark::DoNotOptimize(window[640 * 120 + 190]);
    }
}
BENCHMARK(BM_SphereOnly)->Unit(benchmark::kMicrosecond);

// The pieces of the part's draw, each alone on the band as a frame at tick
// 200 leaves it: the background (the darkening and the full-band picture
// in one pass), the
// four flares, the geometry (rotation, bulges, normals), the sphere's
// triangles and the two pictures drawn over it.
enum Piece { background, flares, geometry, triangles, overlays };

void BM_SpherePiece(benchmark::State& state)
{
    set_up();
    SpherePart part;
    part.advance(200);
    part.draw(window);
    const Piece piece = static_cast<Piece>(state.range(0));
    for (auto _ : state) {
        switch (piece) {
        case background: darken_and_blend_band(window, 92, 96, pic_2back2, 0); break;
        case flares:
            for (int k = 0; k < 4; ++k)
                add_glow(window, 50 + 40 * k, -8 - 10 * k, 256, 256, 0xc0aca2, pic_bigflare);
            break;
        case geometry:
            rotate_mesh_vertices(sphere_mesh, part.spin_a, part.spin_b, part.spin_c);
            for (int k = 0; k < 3; ++k)
                push_vertices(sphere_mesh, part.push_points[k][0], part.push_points[k][1],
                              part.push_points[k][2], k == 2 ? 40.0f : 35.0f);
            compute_face_normals(sphere_mesh);
            compute_vertex_normals(sphere_mesh);
            copy_vertex_normals(sphere_mesh);
            break;
        case triangles:
            clear_depth_buffer();
            render_mesh(sphere_mesh, window, pic_e4tex, -130);
            break;
        case overlays:
            blend_picture(window, part.scroll_x, 60, 1280, 120, 128, pic_banner, 192);
            blend_picture(window, 0, 0, band_width, band_height,
                          static_cast<uint32_t>(part.scroll_x) & 0x2f, pic_4back1, 32);
            break;
        }
        benchmark::DoNotOptimize(window[640 * 120 + 190]);
    }
    if (piece == triangles) {
        int64_t drawn = 0;
        for (int i = 0; i < 640 * 240; ++i)
            drawn += depth_buffer[i] != 0x7fff;
        state.counters["pixels"] = static_cast<double>(drawn);
    }
}
BENCHMARK(BM_SpherePiece)
    ->Arg(background)
    ->Arg(flares)
    ->Arg(geometry)
    ->Arg(triangles)
    ->Arg(overlays)
    ->ArgNames({"piece"})
    ->Unit(benchmark::kMicrosecond);

// A memcpy of the band, the yardstick the pieces are read against.
void BM_BandMemcpy(benchmark::State& state)
{
    std::vector<uint32_t> from(640 * 240, 0x123456);
    for (auto _ : state) {
        std::memcpy(window, from.data(), 640 * 240 * sizeof(uint32_t));
        benchmark::DoNotOptimize(window[640 * 120 + 190]);
    }
}
BENCHMARK(BM_BandMemcpy)->Unit(benchmark::kMicrosecond);

void BM_VertexNormals(benchmark::State& state)
{
    set_up();
    for (auto _ : state) {
        compute_vertex_normals(sphere_mesh);
        benchmark::DoNotOptimize(sphere_mesh.vertex_normals[0][0]);
    }
}
BENCHMARK(BM_VertexNormals)->Unit(benchmark::kMicrosecond);

// Fillers: two triangles covering the band, every pixel passing the depth
// test (z falls by one per pass). Counted: pixels written.
enum Filler { flat, textured, phong_colour, phong_textured };

void draw_pair(Filler filler, int16_t z, const uint32_t* texture)
{
    ScreenVertex a[3] = {{0, 0, z, 0, 0, -90, -60, 200},
                         {639, 0, z, 255, 0, 90, -60, 200},
                         {0, 239, z, 0, 255, -90, 60, 200}};
    ScreenVertex b[3] = {{639, 0, z, 255, 0, 90, -60, 200},
                         {639, 239, z, 255, 255, 90, 60, 200},
                         {0, 239, z, 0, 255, -90, 60, 200}};
    for (ScreenVertex* t : {a, b}) {
        switch (filler) {
        case flat: draw_flat_triangle(t, 0x336699, window); break;
        case textured: draw_textured_triangle(t, window, texture); break;
        case phong_colour: draw_phong_triangle(t, window, 0x80c0ff, nullptr, 0); break;
        case phong_textured: draw_phong_triangle(t, window, 0, texture, 1); break;
        }
    }
}

void BM_Filler(benchmark::State& state)
{
    set_up();
    const Filler filler = static_cast<Filler>(state.range(0));
    // Pixels one pass writes (the shared diagonal counts twice).
    int64_t per_pass = 0;
    for (int half = 0; half < 2; ++half) {
        clear_depth_buffer();
        ScreenVertex t[2][3] = {
            {{0, 0, 0, 0, 0, 0, 0, 1}, {639, 0, 0, 0, 0, 0, 0, 1}, {0, 239, 0, 0, 0, 0, 0, 1}},
            {{639, 0, 0, 0, 0, 0, 0, 1}, {639, 239, 0, 0, 0, 0, 0, 1}, {0, 239, 0, 0, 0, 0, 0, 1}}};
        draw_flat_triangle(t[half], 0, window);
        for (int i = 0; i < 640 * 240; ++i)
            per_pass += depth_buffer[i] == 0;
    }
    clear_depth_buffer();
    int16_t z = 32000;
    for (auto _ : state) {
        draw_pair(filler, z, pic_e4tex);
        if (--z < -32000) {
            state.PauseTiming();
            clear_depth_buffer();
            z = 32000;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(window[640 * 120 + 320]);
    }
    state.SetItemsProcessed(state.iterations() * per_pass);
}
BENCHMARK(BM_Filler)
    ->Arg(flat)
    ->Arg(textured)
    ->Arg(phong_colour)
    ->Arg(phong_textured)
    ->ArgNames({"filler"})
    ->Unit(benchmark::kMicrosecond);

// Many small triangles, as the sphere draws them (about 20 pixels a side).
void BM_PhongSmallTriangles(benchmark::State& state)
{
    set_up();
    std::mt19937 rng(3);
    std::vector<ScreenVertex> triangles;
    for (int i = 0; i < 500; ++i) {
        const int16_t x = static_cast<int16_t>(rng() % 600), y = static_cast<int16_t>(rng() % 220);
        triangles.push_back({x, y, 0, 10, 10, 0, 40, 250});
        triangles.push_back(
            {static_cast<int16_t>(x + 20), static_cast<int16_t>(y + 3), 0, 30, 12, 30, 0, 245});
        triangles.push_back(
            {static_cast<int16_t>(x + 6), static_cast<int16_t>(y + 18), 0, 14, 28, -20, -20, 250});
    }
    std::vector<ScreenVertex> work = triangles;
    for (auto _ : state) {
        clear_depth_buffer();
        work = triangles;
        for (size_t i = 0; i < work.size(); i += 3)
            draw_phong_triangle(&work[i], window, 0, pic_e4tex, 1);
        benchmark::DoNotOptimize(window[0]);
    }
    state.SetItemsProcessed(state.iterations() * 500);
    state.SetLabel("items = triangles");
}
BENCHMARK(BM_PhongSmallTriangles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
