// The triangle fillers against a plain reference rasteriser written from the
// same rules: per-row edge tracing and per-pixel spans by repeated addition,
// colour scaling by the formulas the blend tables stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/depth.h"
#include "core/tables.h"
#include "render3d/fillers.h"
#include "render3d/span_kernels.h"
#include "tests/common/cpu_forms.h"
#include "tests/common/tables_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Reference rasteriser

enum class Kind { flat, textured, phong };

// Stands in for the band and its depth buffer. Depths start at 0x7fff, so with the strict test in
// ref_span a surface at exactly that depth is not drawn on a cleared row.
struct RefState {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(640 * 240);
    std::vector<int16_t> depth = std::vector<int16_t>(640 * 240, 0x7fff);
};

// The values at one end of a span, as whole numbers; ref_span turns them into 16.16 itself. u and
// v arrive already cut to 0..255, or as zero when the kind of triangle does not read the texture.
struct RefEnd {
    int32_t x, z, u, v, nx, ny, nz;
};

// Lights one pixel: the normal is scaled to length 256, its dot product with light_vector darkens
// the base colour, and a strong z part then blends in white. For normal (0, 0, 1) and light (0, 0,
// 255), diffuse is 255, s is 255 and k is 112, so a channel of 128 becomes 128 * 143 / 255 + 112 =
// 183.
uint32_t ref_shade(uint32_t base, int32_t nx, int32_t ny, int32_t nz)
{
    // The sum has to fit in 32 signed bits, which bounds the normals a test may hand to the
    // reference: three components of 16000, the most that Shape::large makes, give 768000000.
    const int32_t squared = nx * nx + ny * ny + nz * nz;
    int32_t len = static_cast<int32_t>(std::nearbyint(std::sqrt(static_cast<double>(squared))));
    // Only the zero normal rounds to length 0. Dividing by 1 keeps its components at zero, so it
    // comes out black instead of dividing by zero.
    if (len == 0)
        len = 1;
    // Multiplying before dividing keeps 8 fractional bits. No component exceeds 256 in size,
    // because the rounded length is at least as large as the largest component.
    const int32_t mx = nx * 256 / len, my = ny * 256 / len, mz = nz * 256 / len;
    int32_t d = light_vector[0] * mx + light_vector[1] * my + light_vector[2] * mz;
    // The sign is dropped, so a surface facing away from the light is lit as brightly as one
    // facing it.
    d = std::abs(d);
    // The mask matters when the length was rounded down. With light (0, 180, 180) and normal (0,
    // 1, 1) the length 1.41 becomes 1, d is 92160, and 92160 / 256 = 360 is kept as 104.
    const int32_t diffuse = (d / 256) & 255;
    // Unlike diffuse, this keeps the sign: normal (0, 0, -1) under a light of (0, 0, 255) gets
    // full diffuse light but no highlight.
    int32_t s = mz * light_vector[2];
    s = s <= 0 ? 0 : s / 256;
    int32_t c[3] = {static_cast<int32_t>((base >> 16) & 255),
                    static_cast<int32_t>((base >> 8) & 255), static_cast<int32_t>(base & 255)};
    for (int32_t& channel : c) {
        channel = channel * diffuse / 255;
        if (s > 240) {
            // The shift makes the blend go up in steps of 16 for every two units of s: 241 gives k
            // = 0, 242 gives 16 and 255 gives 112. Both divisions in the blend truncate
            // separately, so they cannot be merged without changing pixels.
            const int32_t k = 16 * ((s - 240) >> 1);
            channel = channel * (255 - k) / 255 + 255 * k / 255;
        }
    }
    return static_cast<uint32_t>(c[0] << 16 | c[1] << 8 | c[2]);
}

// How a triangle gets its pixels. The textured flag counts for Kind::phong alone, where it picks
// the texel or the colour as the base to light; the texture pointer may be set for the other kinds
// too.
struct RefDraw {
    Kind kind;
    uint32_t colour;
    const uint32_t* texture;
    bool textured;
};

// Draws one row between two ends given in either order, both end columns included. All the values
// are stepped from the left end even where that lies off the screen, so clipping changes which
// pixels are stored but not their values.
void ref_span(RefState& s, const RefDraw& how, RefEnd a, RefEnd b, int32_t y)
{
    // Ends at equal x are not exchanged, so a span of width 0 takes its one pixel from the first
    // argument.
    if (a.x > b.x)
        std::swap(a, b);
    const int32_t width = b.x - a.x;
    // The division truncates toward zero, and a row of width 0 gets slope 0 rather than a division
    // by zero. The difference times 65536 must fit in 32 bits, so the two end values may be at
    // most 32767 apart.
    auto slope = [&](int32_t va, int32_t vb) { return width == 0 ? 0 : (vb - va) * 65536 / width; };
    const int32_t sz = slope(a.z, b.z), su = slope(a.u, b.u), sv = slope(a.v, b.v);
    const int32_t snx = slope(a.nx, b.nx), sny = slope(a.ny, b.ny), snz = slope(a.nz, b.nz);
    int32_t z = a.z * 65536, u = a.u * 65536, v = a.v * 65536;
    int32_t nx = a.nx * 65536, ny = a.ny * 65536, nz = a.nz * 65536;
    const int32_t right = std::min(b.x, 639);
    // Starts at a.x and not at column 0, because the steps for the hidden columns have to be added
    // up first. From x = -50 with a z slope of 10 per pixel, column 0 is reached with z = 500.
    for (int32_t x = a.x; x <= right; ++x) {
        if (x >= 0) {
            const int32_t depth = z >> 16;
            int16_t& entry = s.depth[640 * y + x];
            // Equal depth does not draw, so of two surfaces at the same depth the one drawn first
            // stays.
            if (depth < entry) {
                uint32_t pixel = how.colour;
                // v picks the row and u the column of a 256 by 256 texture. Keeping the low 8 bits
                // of each whole part makes the texture repeat, also for negative values.
                const uint32_t texel =
                    how.texture ? how.texture[((v >> 16) & 255) * 256 + ((u >> 16) & 255)] : 0;
                if (how.kind == Kind::textured)
                    pixel = texel;
                else if (how.kind == Kind::phong)
                    pixel =
                        ref_shade(how.textured ? texel : how.colour, nx >> 16, ny >> 16, nz >> 16);
                s.pixels[640 * y + x] = pixel;
                entry = static_cast<int16_t>(depth);
            }
        }
        // The steps are outside both tests above, so a column that is off the screen or fails the
        // depth test still moves the values on.
        z += sz;
        u += su;
        v += sv;
        nx += snx;
        ny += sny;
        nz += snz;
    }
}

// Follows one attribute along one edge and stores its value for each row of the band, both end
// rows included. The slope is truncated and added up row by row, so the last row can miss the end
// value: 0 to 10 over 3 rows steps by 218453 / 65536 and stores 0, 3, 6, 9.
void ref_trace(int32_t a0, int32_t y0, int32_t a1, int32_t y1, int32_t* table)
{
    // An edge along a row has no slope. The table keeps what it had, and ref_triangle relies on
    // that for flat tops and flat bottoms. Callers pass the upper end first.
    if (y1 == y0)
        return;
    const int32_t slope = (a1 - a0) * 65536 / (y1 - y0);
    int32_t acc = a0 * 65536;
    for (int32_t y = y0; y <= y1; ++y) {
        // Rows outside the band are stepped over, not skipped, so the first stored row has the
        // value reached by all the additions before it.
        if (y >= 0 && y <= 239)
            table[y] = acc >> 16;
        acc += slope;
    }
}

// Sorts a copy of the vertices by row, traces the attributes down the two short sides and the long
// side, then fills each row between the two tables. The caller's vertices stay as they were, so
// the filler under test gets the same input.
void ref_triangle(RefState& s, const RefDraw& how, const ScreenVertex* given)
{
    ScreenVertex p[3] = {given[0], given[1], given[2]};
    // After an exchange the checks start again from the top, and the loop ends when no pair is out
    // of order. Vertices on equal rows are not exchanged, so their order on input decides which of
    // them starts the short side.
    for (;;) {
        if (p[0].y > p[1].y)
            std::swap(p[0], p[1]);
        else if (p[0].y > p[2].y)
            std::swap(p[0], p[2]);
        else if (p[1].y > p[2].y)
            std::swap(p[1], p[2]);
        else
            break;
    }
    const bool uses_uv = how.kind == Kind::textured || (how.kind == Kind::phong && how.textured);
    const bool uses_n = how.kind == Kind::phong;
    // Used by the one-row case, where no edge is traced. It cuts u and v to 8 bits just as the
    // traced rows do, so both ways into ref_span follow the same rule.
    auto end_of = [&](const ScreenVertex& q) {
        return RefEnd{q.x, q.z, uses_uv ? q.u & 255 : 0, uses_uv ? q.v & 255 : 0, q.nx, q.ny, q.nz};
    };
    // After the sort, equal first and last rows mean that all three are equal. Tracing would then
    // store nothing and the tables below would be read unset, hence the separate path.
    if (p[0].y == p[2].y) {
        // One row: one span between the outermost x values.
        if (p[0].y < 0 || p[0].y > 239)
            return;
        // The third vertex does not count, whatever its depth. The comparisons are strict, so
        // among vertices at the same x the first one supplies the values.
        int left = 0, right = 0;
        for (int i = 1; i < 3; ++i) {
            if (p[i].x < p[left].x)
                left = i;
            if (p[i].x > p[right].x)
                right = i;
        }
        ref_span(s, how, end_of(p[left]), end_of(p[right]), p[0].y);
        return;
    }
    // Both tables start unset. That is sound because the traces store exactly the rows that the
    // fill loop reads: from P0's row to P2's row, cut to 0..239.
    int32_t shorts[7][240], longs[7][240];
    auto field = [](const ScreenVertex& q, int i) {
        const int16_t values[7] = {q.x, q.z, q.u, q.v, q.nx, q.ny, q.nz};
        return static_cast<int32_t>(values[i]);
    };
    for (int i = 0; i < 7; ++i) {
        // Attributes that this kind does not use stay unset in the tables. The lambda in the fill
        // loop has to test the same two flags and give zero for them.
        if ((i == 2 || i == 3) && !uses_uv)
            continue;
        if (i >= 4 && !uses_n)
            continue;
        ref_trace(field(p[0], i), p[0].y, field(p[1], i), p[1].y, shorts[i]);
        // Both short sides share one table, and the order matters at P1's row: the second trace
        // overwrites the possibly truncated end of the first with P1's exact value. With a flat
        // bottom the second trace stores nothing and the truncated end remains.
        ref_trace(field(p[1], i), p[1].y, field(p[2], i), p[2].y, shorts[i]);
        ref_trace(field(p[0], i), p[0].y, field(p[2], i), p[2].y, longs[i]);
    }
    for (int32_t y = std::max<int32_t>(p[0].y, 0); y <= std::min<int32_t>(p[2].y, 239); ++y) {
        // Edge values are 16-bit; u and v reach the span as their low 8 bits.
        auto end = [&](int32_t(*t)[240]) {
            return RefEnd{static_cast<int16_t>(t[0][y]),
                          static_cast<int16_t>(t[1][y]),
                          uses_uv ? t[2][y] & 255 : 0,
                          uses_uv ? t[3][y] & 255 : 0,
                          uses_n ? static_cast<int16_t>(t[4][y]) : 0,
                          uses_n ? static_cast<int16_t>(t[5][y]) : 0,
                          uses_n ? static_cast<int16_t>(t[6][y]) : 0};
        };
        // The short side goes first, so where the two sides meet in one column the pixel takes the
        // short side's depth, texel and normal.
        ref_span(s, how, end(shorts), end(longs), y);
    }
}

// ---------------------------------------------------------------------------
// Fixture: tables, light, a guarded target (120 rows above and below the band)

class Fillers : public ::testing::Test {
protected:
    // Runs once for the whole suite. The tests share the global tables and light_vector after
    // this, so a test that changes the light has to put it back.
    static void SetUpTestSuite()
    {
        build_all_tables();
        normalize_light();
    }

    // Puts the target, the global depth buffer and the reference back to the same start. Tests
    // also call it in their loops to get a fresh pair of images; the fixed seed makes the texture
    // the same each time.
    void SetUp() override
    {
        // 480 rows: the band of 240 with 120 guard rows on either side. The fill value has its top
        // byte set, while the test's colours and texels have 24 bits, so a drawn pixel cannot pass
        // for an untouched one.
        screen.assign(640 * 480, 0xdeadbeef);
        std::mt19937 rng(7);
        texture.resize(65536);
        for (uint32_t& t : texture)
            t = rng() & 0xffffff;
        clear_depth_buffer();
        std::fill(ref.pixels.begin(), ref.pixels.end(), 0xdeadbeef);
        std::fill(ref.depth.begin(), ref.depth.end(), int16_t{0x7fff});
    }

    // Row 120 of the screen is row 0 for the fillers, so a write up to 120 rows too high or too
    // low lands in the guard rows where expect_same sees it.
    uint32_t* band() { return screen.data() + 640 * 120; }

    // Compares the band and the depth buffer with the reference and checks
    // that nothing was written outside the band.
    void expect_same(const char* what)
    {
        // A failing ASSERT leaves this method but not the test that called it. Callers that must
        // stop at the first mismatch ask HasFatalFailure afterwards.
        for (int i = 0; i < 640 * 120; ++i) {
            ASSERT_EQ(screen[i], 0xdeadbeefu) << what << ": write above the band";
            ASSERT_EQ(screen[640 * 360 + i], 0xdeadbeefu) << what << ": write below the band";
        }
        for (int i = 0; i < 640 * 240; ++i) {
            ASSERT_EQ(band()[i], ref.pixels[i])
                << what << ": pixel (" << i % 640 << ", " << i / 640 << ")";
            ASSERT_EQ(depth_buffer[i], ref.depth[i])
                << what << ": depth (" << i % 640 << ", " << i / 640 << ")";
        }
    }

    std::vector<uint32_t> screen;
    std::vector<uint32_t> texture;
    RefState ref;
};

// Random triangles of the shapes that stress the rules.
enum class Shape {
    any,
    off_band,
    crosses_row_0,
    crosses_column_639,
    flat_top,
    flat_bottom,
    zero_width,
    one_row,
    wrapping_uv,
    large
};

// Starts from a triangle somewhat larger than the band, then overwrites the fields that make the
// wanted shape. Shapes take different amounts from rng, so adding or reordering shapes changes the
// triangles that follow.
std::vector<ScreenVertex> random_triangle(std::mt19937& rng, Shape shape)
{
    // The standard fixes the numbers mt19937 gives but not how the distribution maps them to a
    // range, so a seed may give other triangles with another standard library.
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<ScreenVertex> t(3);
    for (ScreenVertex& q : t) {
        q.x = static_cast<int16_t>(in(-60, 700));
        q.y = static_cast<int16_t>(in(-40, 280));
        q.z = static_cast<int16_t>(in(-3000, 3000));
        q.u = static_cast<int16_t>(in(0, 255));
        q.v = static_cast<int16_t>(in(0, 255));
        q.nx = static_cast<int16_t>(in(-300, 300));
        q.ny = static_cast<int16_t>(in(-300, 300));
        q.nz = static_cast<int16_t>(in(-300, 300));
    }
    switch (shape) {
    case Shape::any: break;
    case Shape::off_band: {
        // Chosen once for the triangle and not per vertex; a mix of rows above and below would
        // cross the band.
        const bool above = in(0, 1) == 0;
        for (ScreenVertex& q : t)
            q.y = static_cast<int16_t>(above ? in(-200, -1) : in(240, 400));
        break;
    }
    case Shape::crosses_row_0:
        // The third vertex keeps its random row, so it may lie above, in or below the band. The
        // edge between these two crosses row 0 in any case.
        t[0].y = static_cast<int16_t>(in(-150, -1));
        t[1].y = static_cast<int16_t>(in(1, 200));
        break;
    case Shape::crosses_column_639:
        t[0].x = static_cast<int16_t>(in(560, 638));
        t[1].x = static_cast<int16_t>(in(640, 900));
        t[2].x = static_cast<int16_t>(in(600, 1000));
        break;
    case Shape::flat_top:
        t[1].y = t[0].y;
        // At least one row lower, so that the triangle does not shrink to the one-row case.
        t[2].y = static_cast<int16_t>(t[0].y + in(1, 120));
        break;
    case Shape::flat_bottom:
        t[1].y = t[2].y;
        t[0].y = static_cast<int16_t>(t[2].y - in(1, 120));
        break;
    // Depths, u, v and normals still differ between the vertices, so this checks which side a span
    // of width 0 takes them from.
    case Shape::zero_width: t[1].x = t[2].x = t[0].x; break;
    // The range reaches two rows past the band on either side, so the one-row path is also asked
    // to draw nothing.
    case Shape::one_row: t[1].y = t[2].y = t[0].y = static_cast<int16_t>(in(-2, 241)); break;
    case Shape::wrapping_uv:
        for (ScreenVertex& q : t) {
            // Values below 0 and above 255, which have to wrap through their low 8 bits. They stay
            // within 1500 of each other, well inside what a 16.16 slope can hold.
            q.u = static_cast<int16_t>(in(-600, 900));
            q.v = static_cast<int16_t>(in(-600, 900));
        }
        break;
    case Shape::large:
        for (ScreenVertex& q : t) {
            // With limits of 16000 two values are at most 32000 apart, and 32000 * 65536 =
            // 2097152000 still fits in a signed 32-bit slope calculation.
            q.x = static_cast<int16_t>(in(-5000, 5000));
            q.y = static_cast<int16_t>(in(-2000, 2000));
            q.z = static_cast<int16_t>(in(-16000, 16000));
            // Attributes of one triangle differ by less than 32768.
            q.nx = static_cast<int16_t>(in(-16000, 16000));
            q.ny = static_cast<int16_t>(in(-16000, 16000));
            q.nz = static_cast<int16_t>(in(-16000, 16000));
        }
        break;
    }
    // Any order: the sort by exchange decides which of two equal rows is P1.
    std::shuffle(t.begin(), t.end(), rng);
    return t;
}

// The test loops run over this list, not over the enum, so a new shape is tested once it is
// entered here as well.
constexpr Shape all_shapes[] = {
    Shape::any,         Shape::off_band,    Shape::crosses_row_0, Shape::crosses_column_639,
    Shape::flat_top,    Shape::flat_bottom, Shape::zero_width,    Shape::one_row,
    Shape::wrapping_uv, Shape::large};

// One parameter set. The name becomes the end of the test's name, so it must be unique and made of
// letters, digits and underscores.
struct FillerCase {
    const char* name;
    Kind kind;
    bool textured;
};

class RandomTriangles : public Fillers, public ::testing::WithParamInterface<FillerCase> {};

TEST_P(RandomTriangles, MatchReferencePixelsAndDepths)
{
    const FillerCase c = GetParam();
    // A different seed for each case: 1234 for flat, 1244 for textured, 1254 and 1255 for the two
    // phong cases.
    std::mt19937 rng(1234 + static_cast<int>(c.kind) * 10 + c.textured);
    const RefDraw how{c.kind, 0x80c0ff, texture.data(), c.textured};
    int drawn = 0;
    for (int round = 0; round < 6; ++round)
        for (Shape shape : all_shapes)
            for (int i = 0; i < 8; ++i) {
                std::vector<ScreenVertex> t = random_triangle(rng, shape);
                const uint32_t colour = rng() & 0xffffff;
                RefDraw h = how;
                h.colour = colour;
                // Nothing is cleared between triangles: 6 * 10 * 8 = 480 of them pile up in both
                // images, which are compared once at the end. The drawing order has to be the same
                // on both sides, since equal depths keep the earlier pixel.
                ref_triangle(ref, h, t.data());
                switch (c.kind) {
                case Kind::flat: draw_flat_triangle(t.data(), colour, band()); break;
                case Kind::textured:
                    draw_textured_triangle(t.data(), band(), texture.data());
                    break;
                case Kind::phong:
                    draw_phong_triangle(t.data(), band(), colour,
                                        c.textured ? texture.data() : nullptr,
                                        c.textured ? 1u : 0u);
                    break;
                }
                ++drawn;
            }
    expect_same(c.name);
    // The triangles overlap, so both sides of the depth test were exercised.
    int written = 0;
    // Guards against a pass on two empty images: more than 20000 of the 153600 pixels must have
    // been drawn.
    for (uint32_t p : ref.pixels)
        written += p != 0xdeadbeef;
    EXPECT_GT(written, 20000) << drawn;
}

INSTANTIATE_TEST_SUITE_P(AllFillers, RandomTriangles,
                         ::testing::Values(FillerCase{"flat", Kind::flat, false},
                                           FillerCase{"textured", Kind::textured, false},
                                           FillerCase{"phong_colour", Kind::phong, false},
                                           FillerCase{"phong_textured", Kind::phong, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each triangle compared on its own, so that a fault shows with its shape.
TEST_F(Fillers, EachShapeAloneMatchesReference)
{
    std::mt19937 rng(99);
    for (Shape shape : all_shapes)
        for (int i = 0; i < 20; ++i) {
            // Clears both images before each triangle, so a mismatch belongs to this triangle
            // alone and not to one drawn earlier.
            SetUp();
            std::vector<ScreenVertex> t = random_triangle(rng, shape);
            const std::vector<ScreenVertex> original = t;
            ref_triangle(ref, RefDraw{Kind::phong, 0, texture.data(), true}, t.data());
            draw_phong_triangle(t.data(), band(), 0, texture.data(), 1);
            expect_same(("shape " + std::to_string(static_cast<int>(shape))).c_str());
            // Lists the three vertices that gave the mismatch and ends the test, so one fault is
            // not reported again for the shapes that follow.
            if (HasFatalFailure()) {
                for (const ScreenVertex& q : original)
                    ADD_FAILURE() << q.x << "," << q.y << "," << q.z << " uv " << q.u << "," << q.v;
                return;
            }
        }
}

// The limits of what the fillers take: x of one triangle up to 32767 apart,
// rows from -32768 to 32767.
TEST_F(Fillers, VerticesAsFarApartAsTheRangeAllowsMatchReference)
{
    // The vertices are given as x, y, z, u, v and then the normal. The name goes into the failure
    // message.
    struct Case {
        const char* what;
        ScreenVertex t[3];
    };
    // These sit at the edge of 32-bit arithmetic: an x difference of 32767 times 65536 is
    // 2147418112, just below the signed limit. Rows from -32768 to 32767 differ by 65535, which no
    // longer fits in 16 bits.
    const Case cases[] = {
        {"x = 20000 beside x = 0",
         {{0, 0, 600, 0, 0, 10, 0, 90},
          {20000, 120, 900, 250, 10, 0, 20, 90},
          {0, 240, 300, 0, 255, 0, 0, 90}}},
        {"x 32767 apart",
         {{-16000, 5, 100, 0, 0, 0, 0, 60},
          {16767, 200, 2000, 255, 255, 0, 0, 60},
          {320, 239, 50, 40, 0, 30, 0, 60}}},
        {"rows 65535 apart",
         {{320, -32768, 48, 0, 0, 0, 0, 100},
          {639, 32767, 32000, 9, 9, 0, 0, 100},
          {0, 120, 9000, 200, 100, 0, 0, 100}}},
        {"x = 32767 and x = 0",
         {{32767, 0, 700, 0, 0, 0, 0, 80},
          {0, 100, 700, 0, 0, 0, 0, 80},
          {0, 239, 700, 0, 0, 0, 0, 80}}},
    };
    for (const Case& c : cases)
        for (Kind kind : {Kind::flat, Kind::textured, Kind::phong}) {
            SetUp();
            // A new copy for each kind, so that whatever a filler does to its vertices cannot
            // reach the next round.
            ScreenVertex t[3] = {c.t[0], c.t[1], c.t[2]};
            ref_triangle(ref, RefDraw{kind, 0x40c0ff, texture.data(), true}, t);
            if (kind == Kind::flat)
                draw_flat_triangle(t, 0x40c0ff, band());
            else if (kind == Kind::textured)
                draw_textured_triangle(t, band(), texture.data());
            else
                draw_phong_triangle(t, band(), 0x40c0ff, texture.data(), 1);
            expect_same(c.what);
            if (HasFatalFailure())
                return;
        }
}

// The built-in light lies along z; any other light takes the full dot product.
TEST_F(Fillers, AnyLightDirectionMatchesReference)
{
    // The light is global and later tests count on it. expect_same returns here even when its
    // checks fail, so the line that restores the light is still reached.
    const int32_t saved[3] = {light_vector[0], light_vector[1], light_vector[2]};
    // The second light has no z part and so gives no highlight; the zero light makes every lit
    // pixel black.
    const int32_t lights[][3] = {{100, -50, 200}, {-255, 0, 0}, {0, 180, 180}, {0, 0, 0}};
    std::mt19937 rng(77);
    for (const auto& light : lights) {
        SetUp();
        std::copy(light, light + 3, light_vector);
        for (int i = 0; i < 40; ++i) {
            std::vector<ScreenVertex> t = random_triangle(rng, i % 2 ? Shape::any : Shape::large);
            const bool textured = i % 3 != 0;
            ref_triangle(ref, RefDraw{Kind::phong, 0x80c0ff, texture.data(), textured}, t.data());
            // The texture is passed even when the flag is 0, so the match with the reference also
            // shows that the flag, not the pointer, chooses the base colour.
            draw_phong_triangle(t.data(), band(), 0x80c0ff, texture.data(), textured);
        }
        expect_same("light");
    }
    std::copy(saved, saved + 3, light_vector);
}

// ---------------------------------------------------------------------------
// Listed cases

TEST_F(Fillers, TraceEdgeSteppingTruncatesAndSkipsRowsOffBand)
{
    int16_t table[240];
    // -1 marks rows that were not stored. The traces that end on positive values cannot produce
    // it, so it tells an untouched row from a written one.
    std::fill(std::begin(table), std::end(table), int16_t{-1});
    trace_edge(0, 0, 10, 3, table);  // slope 655360 / 3 truncates: the last row falls one short
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 3);
    EXPECT_EQ(table[2], 6);
    EXPECT_EQ(table[3], 9);
    EXPECT_EQ(table[4], -1);

    trace_edge(0, 5, -10, 8, table);  // negative values round toward minus infinity
    EXPECT_EQ(table[5], 0);
    // The slope is -655360 / 3 = -218453, truncated toward zero, but the shift rounds down: -3.33
    // is stored as -4, -6.67 as -7 and -9.99998 as -10. So the falling edge reaches its end value
    // where the rising one above stops at 9.
    EXPECT_EQ(table[6], -4);
    EXPECT_EQ(table[7], -7);
    EXPECT_EQ(table[8], -10);

    std::fill(std::begin(table), std::end(table), int16_t{-1});
    trace_edge(100, -10, 200, 10, table);  // rows -10..-1 stepped over, not stored
    // 100 over 20 rows is exactly 5 per row, and the ten rows above the band add 50 before the
    // first value is stored.
    EXPECT_EQ(table[0], 150);
    EXPECT_EQ(table[10], 200);
    trace_edge(7, 50, 9, 50, table);  // zero height: nothing
    trace_edge(7, 60, 9, 55, table);  // upside down: nothing
    EXPECT_EQ(table[50], -1);
    EXPECT_EQ(table[55], -1);
}

TEST_F(Fillers, UEdgeFrom250To260WrapsInLowBitsAndSpansRunBackwards)
{
    int16_t table[240];
    // The table keeps the full 16-bit value, 250 to 260. The wrap shows only in the low 8 bits,
    // where row 5 gives 255 and row 6 gives 0.
    trace_edge(250, 0, 260, 10, table);
    for (int y = 0; y <= 10; ++y) {
        EXPECT_EQ(table[y], 250 + y);
        EXPECT_EQ(static_cast<uint8_t>(table[y]), (250 + y) & 255);
    }
    // Span end values 250 and 4: u runs 250, 249, ... across the texture.
    std::vector<uint32_t> tex(65536);
    // Texture row 0 holds its own column numbers, so a drawn pixel tells directly which u was
    // used; v stays 0 throughout.
    for (int u = 0; u < 256; ++u)
        tex[u] = static_cast<uint32_t>(u);
    // The slope is (4 - 250) / 246 = -1 per pixel. The span goes down through the whole texture
    // and does not take the short way up from 250 over 255 to 4.
    textured_span(0, 246, 0, 0, 3, band(), tex.data(), 250, 0, 4, 0);
    for (int x = 0; x <= 246; ++x)
        ASSERT_EQ(band()[640 * 3 + x], static_cast<uint32_t>(250 - x)) << x;
}

TEST_F(Fillers, DepthTestIsStrict)
{
    std::fill(depth_buffer, depth_buffer + 640 * 240, int16_t{100});
    flat_span(10, 20, 100, 100, 5, 0x123456, band());
    EXPECT_EQ(band()[640 * 5 + 15], 0xdeadbeefu) << "equal depth drawn";
    flat_span(10, 20, 99, 99, 5, 0x123456, band());
    EXPECT_EQ(band()[640 * 5 + 15], 0x123456u);
    EXPECT_EQ(depth_buffer[640 * 5 + 15], 99);

    clear_depth_buffer();
    ScreenVertex far[3] = {{10, 10, 0x7fff, 0, 0, 0, 0, 1},
                           {50, 10, 0x7fff, 0, 0, 0, 0, 1},
                           {10, 40, 0x7fff, 0, 0, 0, 0, 1}};
    draw_flat_triangle(far, 0xffffff, band());
    // Pixel (20, 20) is inside the triangle: its row runs from x = 10 to x = 36.
    EXPECT_EQ(band()[640 * 20 + 20], 0xdeadbeefu) << "0x7fff drawn after a clear";
    // Two triangles on the same pixels at equal depth: the first one stays.
    ScreenVertex first[3] = {
        {10, 10, 5, 0, 0, 0, 0, 1}, {50, 10, 5, 0, 0, 0, 0, 1}, {10, 40, 5, 0, 0, 0, 0, 1}};
    ScreenVertex second[3] = {
        {10, 10, 5, 0, 0, 0, 0, 1}, {50, 10, 5, 0, 0, 0, 0, 1}, {10, 40, 5, 0, 0, 0, 0, 1}};
    draw_flat_triangle(first, 0x111111, band());
    draw_flat_triangle(second, 0x222222, band());
    EXPECT_EQ(band()[640 * 20 + 20], 0x111111u);
}

TEST_F(Fillers, SpanClippingKeepsSlopesOfTheUnclippedEnds)
{
    // -50..10, z 0..600: slope 10 per pixel, stepped from -50.
    flat_span(10, -50, 600, 0, 7, 0xabcdef, band());
    for (int x = 0; x <= 10; ++x) {
        EXPECT_EQ(depth_buffer[640 * 7 + x], (x + 50) * 10) << x;
        EXPECT_EQ(band()[640 * 7 + x], 0xabcdefu);
    }
    EXPECT_EQ(band()[640 * 7 + 11], 0xdeadbeefu);
    // 600..700 stops at 639 with the slope of the full width.
    flat_span(600, 700, 0, 1000, 8, 0xabcdef, band());
    // 1000 over 100 columns is 10 per pixel, and column 639 is 39 steps in. Taking the slope over
    // the clipped width would give a depth near 1000 here.
    EXPECT_EQ(depth_buffer[640 * 8 + 639], 390);
    EXPECT_EQ(band()[640 * 9], 0xdeadbeefu) << "ran into the next row";
    // Starting beyond 639: nothing.
    flat_span(640, 700, 0, 0, 9, 0xabcdef, band());
    // The last pixel of row 9: a span that starts past the edge must not be pulled back onto
    // column 639.
    EXPECT_EQ(band()[640 * 10 - 1], 0xdeadbeefu);
    // Zero width: one pixel.
    flat_span(30, 30, 4, 4, 9, 0x010203, band());
    EXPECT_EQ(band()[640 * 9 + 30], 0x010203u);
    EXPECT_EQ(band()[640 * 9 + 31], 0xdeadbeefu);
}

TEST_F(Fillers, TriangleRowsClipToBand)
{
    // Crossing row 0: starts at row 0 with the values the edges have there.
    ScreenVertex t[3] = {
        {100, -20, 0, 0, 0, 0, 0, 0}, {100, 20, 0, 0, 0, 0, 0, 0}, {140, 20, 400, 0, 0, 0, 0, 0}};
    draw_flat_triangle(t, 0xff, band());
    // Long side at row 0: x = 100 + 40 * 20 / 40 = 120, z = 200.
    EXPECT_EQ(band()[120], 0xffu);
    EXPECT_EQ(band()[121], 0xdeadbeefu);
    EXPECT_EQ(depth_buffer[120], 200);
    SetUp();  // entirely above or below the band: nothing at all
    ScreenVertex above[3] = {
        {0, -30, 0, 0, 0, 0, 0, 0}, {600, -1, 0, 0, 0, 0, 0, 0}, {300, -5, 0, 0, 0, 0, 0, 0}};
    ScreenVertex below[3] = {
        {0, 240, 0, 0, 0, 0, 0, 0}, {600, 300, 0, 0, 0, 0, 0, 0}, {300, 250, 0, 0, 0, 0, 0, 0}};
    draw_flat_triangle(above, 0xff, band());
    draw_flat_triangle(below, 0xff, band());
    // Nothing was drawn into the reference after SetUp, so this asks for an untouched band and
    // depths that are all still 0x7fff.
    expect_same("off band");
}

TEST_F(Fillers, FlatTopTakesShortSideFromP1ToP2)
{
    // P0 = (10,10) and P1 = (50,10) on one row; P2 below. Row 10 spans 10..50.
    ScreenVertex t[3] = {
        {10, 10, 0, 0, 0, 0, 0, 0}, {50, 10, 0, 0, 0, 0, 0, 0}, {30, 30, 0, 0, 0, 0, 0, 0}};
    // The side from P0 to P1 has no height and stores nothing, so row 10 gets its short end, x =
    // 50, from the start of the side from P1 to P2. Both slopes are exactly one column per row, so
    // the sides meet in the single pixel (30, 30).
    draw_flat_triangle(t, 0x777777, band());
    for (int x = 10; x <= 50; ++x)
        EXPECT_EQ(band()[640 * 10 + x], 0x777777u) << x;
    EXPECT_EQ(band()[640 * 10 + 51], 0xdeadbeefu);
    EXPECT_EQ(band()[640 * 30 + 30], 0x777777u);
    EXPECT_EQ(band()[640 * 30 + 31], 0xdeadbeefu);
}

TEST_F(Fillers, OneRowTriangleDrawsOneSpanBetweenOutermostX)
{
    // Leave stale values in the edge tables first.
    ScreenVertex big[3] = {
        {0, 0, 9000, 0, 0, 0, 0, 0}, {639, 0, 9000, 0, 0, 0, 0, 0}, {0, 239, 9000, 0, 0, 0, 0, 0}};
    // At row 77 this triangle reaches from column 0 to about 433. A one-row triangle that read the
    // old edge tables would paint past 100..300, which the two checks beside the span would show.
    draw_flat_triangle(big, 0x010101, band());
    clear_depth_buffer();
    // The middle vertex, x = 200, has depth 0 on purpose of the check below: depths must run
    // straight from 20 to 40 and ignore it.
    ScreenVertex t[3] = {
        {300, 77, 40, 0, 0, 0, 0, 0}, {100, 77, 20, 0, 0, 0, 0, 0}, {200, 77, 0, 0, 0, 0, 0, 0}};
    draw_flat_triangle(t, 0x00ff00, band());
    EXPECT_EQ(band()[640 * 77 + 99], 0x010101u);
    EXPECT_EQ(band()[640 * 77 + 301], 0x010101u);
    for (int x = 100; x <= 300; ++x) {
        ASSERT_EQ(band()[640 * 77 + x], 0x00ff00u) << x;
        // z from 20 at x = 100 to 40 at x = 300: slope 20 * 65536 / 200 = 6553 (truncated).
        ASSERT_EQ(depth_buffer[640 * 77 + x], 20 + ((6553 * (x - 100)) >> 16)) << x;
    }
    EXPECT_EQ(band()[640 * 76 + 200], 0x010101u);
}

TEST_F(Fillers, PhongLighting)
{
    struct Case {
        int16_t nx, ny, nz;
        uint32_t colour;
        uint32_t expected;
    };
    // (0,0,1): diffuse 255 and highlight k = 112: c * 143 / 255 + 112.
    auto highlight = [](uint32_t c) { return c * 143 / 255 + 112; };
    const Case cases[] = {
        {0, 0, 0, 0xffffff, 0x000000},  // zero normal: black
        {0, 0, 1, 0x80c0ff,
         highlight(0x80) << 16 | highlight(0xc0) << 8 | highlight(0xff)},  // full + highlight
        {0, 0, -1, 0x80c0ff, 0x80c0ff},                                    // full, no highlight
        {0, 0, 1000, 0x000000, 0x707070},                                  // white blend alone
        {1000, 0, 0, 0x80c0ff, 0x000000},                                  // side-on: dark
    };
    for (const Case& c : cases) {
        // Every case draws the same pixel at depth 0. Without the clear the second case would tie
        // with the first and not be drawn.
        clear_depth_buffer();
        // The same end twice gives a span of width 0, so exactly one pixel, column 5 of row 0, is
        // lit with this normal.
        const PhongEnd end{5, 0, 0, 0, c.nx, c.ny, c.nz};
        phong_span({end, end, 0, c.colour, band(), nullptr, 0});
        EXPECT_EQ(band()[5], c.expected) << c.nx << "," << c.ny << "," << c.nz;
    }
    // The expected colours above are worked out for the light (0, 0, 255), so they hold only while
    // these checks do.
    EXPECT_EQ(light_vector[0], 0);
    EXPECT_EQ(light_vector[1], 0);
    EXPECT_EQ(light_vector[2], 255);
    EXPECT_EQ(light_direction[2], 30);
}

TEST_F(Fillers, TableSqrtOnBothSidesOfTheTable)
{
    // Roots go to the nearest whole number, so the step from 362 to 363 lies at 362.5 squared,
    // 131406.25, and 131407 is the first to give 363. The largest 32-bit value rounds up to 46341,
    // whose own square no longer fits.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 0},        {2, 1},        {3, 2},          {65025, 255},        {131071, 362},
        {131072, 362}, {131407, 363}, {1000000, 1000}, {2147395600, 46340}, {2147483647, 46341}};
    for (auto [n, root] : cases)
        EXPECT_EQ(table_sqrt(n), root) << n;
}

// ---------------------------------------------------------------------------
// Vector forms of the span pixel loops against the plain forms

class SpanForms : public ::testing::TestWithParam<cpu_form> {
protected:
    void SetUp() override
    {
        // The tests pick a kernel straight from a table by this parameter. Skipping here keeps
        // their bodies from running instructions that the CPU does not have.
        if (usable_form(GetParam()) != GetParam())
            GTEST_SKIP() << "the CPU lacks " << cpu_form_name(GetParam());
    }
};

// Accumulators anywhere; slopes as the fillers make them, and in one trial
// in five any 32-bit slopes at all (the accumulators wrap).
void random_accumulators(render3d_detail::SpanRun& run, std::mt19937& rng, int trial)
{
    // The accumulators are unsigned, so they may wrap without undefined behaviour; the slopes are
    // signed.
    run.z = rng();
    run.u = rng();
    run.v = rng();
    // Depth slopes reach 512 per pixel in one trial in three and 1 per pixel otherwise. The cast
    // to signed comes before the subtraction of half the range, which is what gives negative
    // slopes.
    const int32_t scale = trial % 3 == 0 ? 1 << 26 : 1 << 17;
    const bool any_slope = trial % 5 == 2;
    run.z_slope =
        any_slope ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % scale) - scale / 2;
    run.u_slope = any_slope ? static_cast<int32_t>(rng())
                            : static_cast<int32_t>(rng() % (1 << 22)) - (1 << 21);
    run.v_slope = any_slope ? static_cast<int32_t>(rng())
                            : static_cast<int32_t>(rng() % (1 << 22)) - (1 << 21);
}

// Runs of every length from 8 to 40 and whole rows, at odd starts, with
// depths near the stepped values (ties must not draw), slopes of both signs
// and accumulators that wrap through the 16-bit depth range.
TEST_P(SpanForms, MatchPlainPixelsAndDepths)
{
    std::mt19937 rng(41);
    std::vector<uint32_t> texture(65536);
    for (uint32_t& t : texture)
        t = rng();
    for (int trial = 0; trial < 3000; ++trial) {
        const bool textured = trial % 2 == 1;
        // At least 8 columns, one full chunk; shorter runs have their own kernels and their own
        // test below.
        const int32_t n = trial % 7 == 0 ? 640 : 8 + static_cast<int32_t>(rng() % 33);
        // The start is at most 640 - n, so the run ends at column 639 or before.
        const int32_t start = n == 640 ? 0 : static_cast<int32_t>(rng() % (641 - n));
        render3d_detail::SpanRun run{};
        run.start = start;
        run.end = start + n - 1;
        random_accumulators(run, rng, trial);
        std::vector<int16_t> depth_want(640), depth_got;
        std::vector<uint32_t> row_want(640), row_got;
        for (int32_t x = 0; x < 640; ++x) {
            // Left of the start k wraps around, which in 32-bit arithmetic is the same as stepping
            // backwards. The product gives the same value as repeated addition, so z is the depth
            // the loop will compare in this column.
            const uint32_t k = static_cast<uint32_t>(x - start);
            const int16_t z = static_cast<int16_t>(
                static_cast<int32_t>(run.z + k * static_cast<uint32_t>(run.z_slope)) >> 16);
            const int r = static_cast<int>(rng() % 4);
            // About a quarter of the entries tie with z, a quarter are anything, a quarter lie one
            // above z and a quarter one below. Around z this tests both sides of the strict
            // comparison and the tie itself.
            depth_want[x] = r == 0   ? z
                            : r == 1 ? static_cast<int16_t>(rng())
                                     : static_cast<int16_t>(z + (r == 2 ? 1 : -1));
            row_want[x] = rng();
        }
        depth_got = depth_want;
        row_got = row_want;
        const uint32_t colour = rng();
        render3d_detail::SpanRun got = run, want = run;
        // The pointers are taken after the copies are made, since assigning a vector can move its
        // storage.
        got.depth = depth_got.data();
        got.row = row_got.data();
        want.depth = depth_want.data();
        want.row = row_want.data();
        if (textured) {
            render3d_detail::textured_pixels_plain(want, texture.data());
            render3d_detail::textured_pixels_forms[GetParam()](got, texture.data());
        } else {
            render3d_detail::flat_pixels_plain(want, colour);
            render3d_detail::flat_pixels_forms[GetParam()](got, colour);
        }
        // The whole row is compared and not just the run, so a write before the start or after the
        // end fails too.
        ASSERT_EQ(depth_got, depth_want)
            << cpu_form_name(GetParam()) << (textured ? " textured" : " flat") << " trial " << trial
            << " start " << start << " n " << n;
        ASSERT_EQ(row_got, row_want)
            << cpu_form_name(GetParam()) << (textured ? " textured" : " flat") << " trial " << trial
            << " start " << start << " n " << n;
    }
}

// The one-chunk forms for runs of 1 to 8 columns, up to the last start
// that keeps eight columns in the row: the same pixels and depths as the
// plain forms, and nothing past the run's end changes.
TEST_P(SpanForms, ShortRunsMatchPlainPixelsAndDepths)
{
    std::mt19937 rng(47);
    std::vector<uint32_t> texture(65536);
    for (uint32_t& t : texture)
        t = rng();
    for (int trial = 0; trial < 4000; ++trial) {
        const bool textured = trial % 2 == 1;
        // Dividing by 2 first gives each length to a flat and a textured trial: trials 0 and 1
        // have length 1, trials 14 and 15 length 8.
        const int32_t n = 1 + trial / 2 % 8;
        // From column 632 a chunk of eight ends exactly at 639. Random starts reach that column
        // too, but the fixed trials make sure of it.
        const int32_t start = trial % 11 == 0 ? 632 : static_cast<int32_t>(rng() % 633);
        render3d_detail::SpanRun run{};
        run.start = start;
        run.end = start + n - 1;
        random_accumulators(run, rng, trial);
        std::vector<int16_t> depth_want(640), depth_got;
        std::vector<uint32_t> row_want(640), row_got;
        for (int32_t x = 0; x < 640; ++x) {
            const uint32_t k = static_cast<uint32_t>(x - start);
            const int16_t z = static_cast<int16_t>(
                static_cast<int32_t>(run.z + k * static_cast<uint32_t>(run.z_slope)) >> 16);
            const int r = static_cast<int>(rng() % 4);
            // Past the end, depths far away: a lane that were not masked would draw.
            depth_want[x] = x > run.end ? int16_t{32767}
                            : r == 0    ? z
                            : r == 1    ? static_cast<int16_t>(rng())
                                        : static_cast<int16_t>(z + (r == 2 ? 1 : -1));
            row_want[x] = rng();
        }
        depth_got = depth_want;
        row_got = row_want;
        const uint32_t colour = rng();
        render3d_detail::SpanRun got = run, want = run;
        got.depth = depth_got.data();
        got.row = row_got.data();
        want.depth = depth_want.data();
        want.row = row_want.data();
        if (textured) {
            render3d_detail::textured_pixels_plain(want, texture.data());
            render3d_detail::textured_pixels_short_forms[GetParam()](got, texture.data());
        } else {
            render3d_detail::flat_pixels_plain(want, colour);
            render3d_detail::flat_pixels_short_forms[GetParam()](got, colour);
        }
        ASSERT_EQ(depth_got, depth_want)
            << cpu_form_name(GetParam()) << (textured ? " textured" : " flat") << " trial " << trial
            << " start " << start << " n " << n;
        ASSERT_EQ(row_got, row_want)
            << cpu_form_name(GetParam()) << (textured ? " textured" : " flat") << " trial " << trial
            << " start " << start << " n " << n;
    }
}

// A flat or textured triangle's rows in one call against flat_span or
// textured_span row by row with the plain pixel loops: spans either way round, of width 0 to the
// whole row and beyond it on either side, short runs near the right edge (where a chunk of eight
// would leave the row), depths tied with the stepped values.
TEST_P(SpanForms, FlatAndTexturedRowsMatchPlainSpans)
{
    std::mt19937 rng(53);
    std::vector<uint32_t> texture(65536);
    for (uint32_t& t : texture)
        t = rng();
    int16_t xa[240], xb[240], za[240], zb[240], ua[240], va[240], ub[240], vb[240];
    std::vector<uint32_t> want(640 * 240), got(640 * 240);
    std::vector<int16_t> depth_start(640 * 240), depth_want(640 * 240);
    for (int trial = 0; trial < 200; ++trial) {
        const int32_t first = static_cast<int32_t>(rng() % 240);
        // The remainder is taken over at least 1, since first is at most 239, and last never
        // passes the end of the tables.
        const int32_t last = first + static_cast<int32_t>(rng() % (240 - first));
        for (int32_t y = 0; y < 240; ++y) {
            const int kind = static_cast<int>(rng() % 5);
            // One row in five is wide, from -700 up to 1299. One in five starts at 625..644,
            // around the right edge, and the rest start at -10..649.
            const int32_t a = kind == 0   ? static_cast<int32_t>(rng() % 2000) - 700
                              : kind == 1 ? 625 + static_cast<int32_t>(rng() % 20)
                                          : static_cast<int32_t>(rng() % 660) - 10;
            // A negative width puts the second end left of the first, so the kernels have to
            // exchange the ends themselves.
            const int32_t w = kind == 0 ? static_cast<int32_t>(rng() % 2000) - 1000
                                        : static_cast<int32_t>(rng() % 25) - 12;
            xa[y] = static_cast<int16_t>(a);
            xb[y] = static_cast<int16_t>(a + w);
            // Depths as the scene makes them, and in one trial in four any.
            za[y] = static_cast<int16_t>(trial % 4 == 3 ? rng() : rng() % 4000);
            zb[y] = static_cast<int16_t>(trial % 4 == 3 ? rng() : rng() % 4000);
            ua[y] = static_cast<int16_t>(rng());
            va[y] = static_cast<int16_t>(rng());
            ub[y] = static_cast<int16_t>(rng());
            vb[y] = static_cast<int16_t>(rng());
        }
        const bool textured = trial % 2 == 1;
        // The target stays null here; each side fills in its own image on a copy of the struct.
        const render3d_detail::TexturedRows textured_rows{
            xa, xb, za, zb, ua, va, ub, vb, first, last, texture.data(), nullptr};
        for (size_t i = 0; i < want.size(); ++i) {
            want[i] = got[i] = rng();
            const int r = static_cast<int>(rng() % 3);
            depth_start[i] = r == 0           ? int16_t{0x7fff}
                             : trial % 4 == 3 ? static_cast<int16_t>(rng())
                                              : static_cast<int16_t>(rng() % 4000);
        }
        const uint32_t colour = rng();
        {
            // The object lives to the end of this block, so it is gone before the form under test
            // runs.
            forced_cpu_form plain(cpu_form::plain);
            std::memcpy(depth_buffer, depth_start.data(), sizeof depth_buffer);
            if (textured) {
                render3d_detail::TexturedRows rows = textured_rows;
                rows.target = want.data();
                render3d_detail::textured_rows_plain(rows);
            } else {
                render3d_detail::flat_rows_plain(
                    {xa, xb, za, zb, first, last, colour, want.data()});
            }
            std::memcpy(depth_want.data(), depth_buffer, sizeof depth_buffer);
        }
        // Both sides draw into the one global depth buffer. The first result had to be saved
        // before this line puts the starting depths back.
        std::memcpy(depth_buffer, depth_start.data(), sizeof depth_buffer);
        if (textured) {
            render3d_detail::TexturedRows rows = textured_rows;
            rows.target = got.data();
            render3d_detail::textured_rows_forms[GetParam()](rows);
        } else {
            render3d_detail::flat_rows_forms[GetParam()](
                {xa, xb, za, zb, first, last, colour, got.data()});
        }
        ASSERT_EQ(0, std::memcmp(depth_buffer, depth_want.data(), sizeof depth_buffer))
            << cpu_form_name(GetParam()) << (textured ? " textured" : " flat") << " trial "
            << trial;
        ASSERT_EQ(got, want) << cpu_form_name(GetParam()) << (textured ? " textured" : " flat")
                             << " trial " << trial;
    }
}

// Whole flat and textured triangles in each form of the triangle kernels
// against the traced form with the plain rows: corners anywhere in 16 bits
// (rows far above and below the band, columns far beside it, widths up to
// 65535, attributes that wrap the 16.16 accumulators) or near the band,
// depths in a narrow range in some trials so that ties with the buffer
// occur, u, v and normals of any value; flat, textured and lit.
TEST_P(SpanForms, TrianglesMatchTheTracedPlainForm)
{
    // This fixture does not share the set-up of Fillers, so the test builds the tables and the
    // light itself.
    build_all_tables();
    normalize_light();
    const int32_t saved[3] = {light_vector[0], light_vector[1], light_vector[2]};
    std::mt19937 rng(59);
    std::vector<uint32_t> texture(65536);
    for (uint32_t& t : texture)
        t = rng();
    std::vector<uint32_t> pixels_start(640 * 240), want, got;
    std::vector<int16_t> depth_want(640 * 240);
    auto any = [&] { return static_cast<int16_t>(rng()); };
    auto in = [&](int lo, int hi) {
        return static_cast<int16_t>(lo +
                                    static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)));
    };
    // The buffers the triangles are drawn over: any pixels; depths far,
    // anywhere, or in the narrow range of the narrow triangles' depths.
    for (uint32_t& w : pixels_start)
        w = rng();
    std::vector<int16_t> depth_any(640 * 240), depth_narrow(640 * 240);
    for (size_t i = 0; i < depth_any.size(); ++i) {
        depth_any[i] = rng() % 3 == 0 ? int16_t{0x7fff} : any();
        depth_narrow[i] = in(-40, 40);
    }
    for (int trial = 0; trial < 1500; ++trial) {
        const int kind = trial % 4;
        ScreenVertex p[3];
        for (ScreenVertex& q : p) {
            q.x = kind == 0 ? any() : in(-100, 740);
            q.y = kind == 0 ? any() : kind == 1 ? in(-3000, 3000) : in(-20, 260);
            q.z = kind == 2 ? in(-40, 40) : any();
            q.u = any();
            q.v = any();
            q.nx = any();
            q.ny = any();
            q.nz = kind == 3 ? in(-2, 2) : any();  // near (0, 0, 1): the highlight
        }
        // The rows are made equal before the sort, so the third corner may end up above or below
        // the pair and either side can become the flat one.
        if (trial % 9 == 0)
            p[1].y = p[0].y;  // flat top
        if (trial % 9 == 1)
            p[2].y = p[1].y;  // flat bottom
        // The kernels are called directly here, so the test puts the corners in row order before
        // it hands them over.
        sort_by_row(p);
        if (p[0].y == p[2].y)
            continue;  // one row: the span routine's case, not the kernel's
        want = got = pixels_start;
        const std::vector<int16_t>& depth_start = kind == 2 ? depth_narrow : depth_any;
        // Flat, textured, lit in a colour, lit texture; one lit triangle in
        // five under a light off the z axis (the plain pixels in every form).
        const int fill = trial / 4 % 4;
        const bool textured = fill % 2 == 1;
        const char* name = fill == 0 ? " flat" : fill == 1 ? " textured" : " lit";
        // Set in each trial, so a tilted light does not carry over to the next one.
        // light_vector[2] keeps its normalised value.
        light_vector[0] = fill >= 2 && trial % 5 == 0 ? 100 : 0;
        light_vector[1] = fill >= 2 && trial % 5 == 0 ? -50 : 0;
        const uint32_t colour = rng();
        // Puts the starting depths back before drawing, so both forms are tested against the same
        // buffer contents.
        auto draw = [&](cpu_form form, uint32_t* target) {
            std::memcpy(depth_buffer, depth_start.data(), sizeof depth_buffer);
            if (fill >= 2)
                render3d_detail::phong_triangle_forms[form](
                    {p, colour, texture.data(), textured ? 1u : 0u, target});
            else
                (textured ? render3d_detail::textured_triangle_forms
                          : render3d_detail::flat_triangle_forms)[form](
                    {p, colour, texture.data(), target});
        };
        {
            forced_cpu_form plain(cpu_form::plain);
            draw(cpu_form::plain, want.data());
            std::memcpy(depth_want.data(), depth_buffer, sizeof depth_buffer);
        }
        draw(GetParam(), got.data());
        // Builds the text only when an assertion fails, because the streamed part of an ASSERT is
        // not evaluated otherwise.
        const auto corners = [&] {
            std::string text;
            for (const ScreenVertex& q : p)
                text += " (" + std::to_string(q.x) + "," + std::to_string(q.y) + "," +
                        std::to_string(q.z) + " uv " + std::to_string(q.u) + "," +
                        std::to_string(q.v) + ")";
            return text;
        };
        ASSERT_EQ(0, std::memcmp(depth_buffer, depth_want.data(), sizeof depth_buffer))
            << cpu_form_name(GetParam()) << name << " trial " << trial << corners();
        ASSERT_EQ(got, want) << cpu_form_name(GetParam()) << name << " trial " << trial
                             << corners();
    }
    std::copy(saved, saved + 3, light_vector);
}

INSTANTIATE_TEST_SUITE_P(Forms, SpanForms, every_cpu_form, cpu_form_test_name);

// The AVX2 phong pixels against the plain ones for the light along z, on
// runs of every length from 8 to 40 and whole rows: normals from zero
// (lit as length 1) to the full 16-bit range (lengths past the square root
// table), both signs, so that the highlight, the two-sided light and the
// wrap of the normal accumulators all occur; colour and texture.
void check_phong_form(render3d_detail::phong_pixels_fn phong, const char* name)
{
    const int32_t saved[3] = {light_vector[0], light_vector[1], light_vector[2]};
    std::mt19937 rng(43);
    std::vector<uint32_t> texture(65536);
    for (uint32_t& t : texture)
        t = rng();
    texture[0] = 0xffffff;
    for (int trial = 0; trial < 6000; ++trial) {
        // x and y stay zero because the vector forms are given the light's z part alone. One trial
        // in five takes a z from -255 to 255 instead of the full 255.
        light_vector[0] = light_vector[1] = 0;
        light_vector[2] = trial % 5 == 4 ? static_cast<int32_t>(rng() % 511) - 255 : 255;
        // Short runs (1..7) start where eight columns lie in the row.
        const int32_t n = trial % 9 == 0   ? 640
                          : trial % 3 == 1 ? 1 + static_cast<int32_t>(rng() % 7)
                                           : 8 + static_cast<int32_t>(rng() % 33);
        const int32_t start = n == 640 ? 0
                              : n < 8  ? static_cast<int32_t>(rng() % 633)
                                       : static_cast<int32_t>(rng() % (641 - n));
        render3d_detail::PhongRun run{};
        run.start = start;
        run.end = start + n - 1;
        run.textured = trial % 2 == 1;
        run.texture = texture.data();
        run.colour = trial % 4 == 0 ? 0xffffff : rng();
        run.z = rng();
        run.u = rng();
        run.v = rng();
        const bool any_slope = trial % 7 == 3;  // any 32-bit slopes: the accumulators wrap
        run.z_slope = any_slope ? static_cast<int32_t>(rng())
                                : static_cast<int32_t>(rng() % (1 << 20)) - (1 << 19);
        run.u_slope = any_slope ? static_cast<int32_t>(rng())
                                : static_cast<int32_t>(rng() % (1 << 22)) - (1 << 21);
        run.v_slope = any_slope ? static_cast<int32_t>(rng())
                                : static_cast<int32_t>(rng() % (1 << 22)) - (1 << 21);
        // Normal components: small (zero and the highlight near (0, 0, 1)),
        // unit-like (length about 255), anywhere in 16 bits, or any 32-bit
        // accumulators and slopes.
        const int kind = trial % 4;
        // Goes through the three components by pointer so that all are made by the same rule, with
        // the accumulator and its slope kept together.
        for (auto [acc, slope] :
             {std::pair{&run.nx, &run.nx_slope}, std::pair{&run.ny, &run.ny_slope},
              std::pair{&run.nz, &run.nz_slope}}) {
            if (kind == 3) {
                *acc = rng();
                *slope = static_cast<int32_t>(rng());
                continue;
            }
            // Whole parts run from -3 to 2, from -256 to 255, or over all 16 bits; the low 16 bits
            // are a random fraction. Slopes reach 128 per pixel for the widest range and a quarter
            // otherwise, so small normals stay small over short runs.
            const int32_t range = kind == 0 ? 3 : kind == 1 ? 256 : 32768;
            const int32_t value = static_cast<int32_t>(rng() % (2 * range)) - range;
            *acc = static_cast<uint32_t>(value) << 16 | (rng() & 0xffff);
            *slope = static_cast<int32_t>(rng() % (1u << (kind == 2 ? 24 : 15))) -
                     (1 << (kind == 2 ? 23 : 14));
        }
        // Leaves only the z component, so these runs face straight along the light or away from
        // it, whatever their kind.
        if (trial % 7 == 0)
            run.nx = run.ny = 0, run.nx_slope = run.ny_slope = 0;
        std::vector<int16_t> depth_want(640), depth_got;
        std::vector<uint32_t> row_want(640), row_got;
        for (int32_t x = 0; x < 640; ++x) {
            const uint32_t k = static_cast<uint32_t>(x - start);
            const int16_t z = static_cast<int16_t>(
                static_cast<int32_t>(run.z + k * static_cast<uint32_t>(run.z_slope)) >> 16);
            const int r = static_cast<int>(rng() % 4);
            // Past the end, depths far away: a lane that were not masked would draw.
            depth_want[x] = x > run.end ? int16_t{32767}
                            : r == 0    ? z
                            : r == 1    ? static_cast<int16_t>(rng())
                                        : static_cast<int16_t>(z + (r == 2 ? 1 : -1));
            row_want[x] = rng();
        }
        depth_got = depth_want;
        row_got = row_want;
        render3d_detail::PhongRun got = run, want = run;
        got.depth = depth_got.data();
        got.row = row_got.data();
        want.depth = depth_want.data();
        want.row = row_want.data();
        render3d_detail::phong_pixels_plain(want);
        // The plain form has already run with light_z still zero in its struct; the form under
        // test gets the light through this field.
        got.light_z = want.light_z = light_vector[2];
        phong(got);
        ASSERT_EQ(depth_got, depth_want)
            << name << " trial " << trial << " start " << start << " n " << n;
        ASSERT_EQ(row_got, row_want)
            << name << " trial " << trial << " start " << start << " n " << n;
    }
    std::copy(saved, saved + 3, light_vector);
}

TEST_F(Fillers, PhongVectorFormsMatchThePlainOne)
{
    // A form that the CPU lacks is passed over without marking the test as skipped. A failure in
    // one form ends its own check, and the loop still goes on to the next.
    for (const cpu_form form : all_cpu_forms)
        if (usable_form(form) == form)
            check_phong_form(render3d_detail::phong_pixels_forms[form], cpu_form_name(form));
}

}  // namespace
