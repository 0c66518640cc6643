// The rotating planes: layer set-up, timers and the cue countdown, the
// ray-cast grid, the 8x8 block filler and the dark imprint against plain
// forms, and the text lines' placement and opacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "band_fixture.h"
#include "core/clock.h"
#include "draw2d/dark_imprint.h"
#include "draw2d/primitives.h"
#include "parts/planes_part.h"
#include "resources/pictures.h"
#include "tests/common/cpu_forms.h"

namespace {

// The timers and the cue are globals shared by the part and the tests, so a test that needs a
// certain value writes it itself or constructs a new PlanesPart, whose constructor puts
// title_timer back to 0 and the line timers to -0.25. The text-line fixture further down derives
// from this one and inherits both set-up steps.
class PlanesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { build_all_tables(); }
    void SetUp() override { reset_clock_globals(); }
};

TEST_F(PlanesTest, ConstructionSetsUpFourLayersAndPreAdvancesThree)
{
    PlanesPart part;
    const uint32_t* textures[4] = {pic_fl1, pic_fl2, pic_fl3, pic_fl4};
    // Layers turn by 1.6, -2.5 and 0.9 per unit of time about x, y and z, as the helper test below
    // shows with half a unit. Layer 0 therefore starts 2 units in (3.2, -5.0, 1.8), layer 1 starts
    // 1.75 in and layer 2 starts 1.5 in, while layer 3 stays at 0.
    const float angles[4][3] = {
        {3.2f, -5.0f, 1.8f}, {2.8f, -4.375f, 1.575f}, {2.4f, -3.75f, 1.35f}, {0.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        const PlaneLayer* l = part.layers[i];
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->active, 1);
        EXPECT_EQ(l->additive, 1);
        EXPECT_EQ(l->mode, 64);
        EXPECT_EQ(l->texture, textures[i]);
        // Gives 200, 240, 280 and 320. The whole numbers are exact in single precision, so
        // equality holds here, while the angles are products of decimal rates and need a
        // tolerance.
        EXPECT_EQ(l->plane_distance, 200.0f + 40.0f * i);
        EXPECT_NEAR(l->angle_x, angles[i][0], 1e-5) << "layer " << i;
        EXPECT_NEAR(l->angle_y, angles[i][1], 1e-5) << "layer " << i;
        EXPECT_NEAR(l->angle_z, angles[i][2], 1e-5) << "layer " << i;
    }
    EXPECT_EQ(title_timer, 0.0f);
    for (float t : line_timers)
        EXPECT_EQ(t, -0.25f);
}

// Follows one layer through set-up, reset, set-up again and a mode change, because the return
// value of advance_layer and draw_layer depends on both the active flag and the mode.
TEST_F(PlanesTest, LayerHelpersResetSetUpAndRefuseInactiveLayers)
{
    PlaneLayer layer{};
    // A marker in the grid. It shows that reset_layer does not clear the grid and, further down,
    // that drawing an inactive layer returns before it rebuilds the grid.
    layer.grid[5].u = 1234;
    setup_layer(&layer, pic_fl2, 250.0f);
    layer.angle_x = 1.0f;
    reset_layer(&layer);
    EXPECT_EQ(layer.mode, 255);
    EXPECT_EQ(layer.active, 0);
    EXPECT_EQ(layer.texture, nullptr);
    EXPECT_EQ(layer.angle_x, 0.0f);
    EXPECT_EQ(layer.grid[5].u, 1234) << "the grid is left as it was";

    // An inactive layer returns 0 and keeps its angles. A caller can thus tell a refused step from
    // one that was made, which returns 1.
    EXPECT_EQ(advance_layer(&layer, 1.0f), 0);
    EXPECT_EQ(layer.angle_y, 0.0f);
    part_screen screen;
    EXPECT_EQ(draw_layer(&layer, screen.band(), 2560), 0);
    EXPECT_EQ(layer.grid[5].u, 1234);

    // Set-up makes the layer active again but leaves the mode at 255, so a caller has to choose a
    // drawable mode itself before anything appears.
    setup_layer(&layer, pic_fl2, 250.0f);
    screen.fill(0x00808080);
    EXPECT_EQ(draw_layer(&layer, screen.band(), 2560), 0) << "mode 255 is never drawn";
    for (uint32_t w : screen.words)
        ASSERT_EQ(w, 0x00808080u);
    // The mode that PlanesPart gives its own four layers. With it the same call that has just
    // returned 0 draws and returns 1.
    layer.mode = 64;
    EXPECT_EQ(draw_layer(&layer, screen.band(), 2560), 1);
    EXPECT_EQ(advance_layer(&layer, 0.5f), 1);
    // Half a unit of time at the rates 1.6, -2.5 and 0.9, starting from angle 0.
    EXPECT_EQ(layer.angle_x, 0.8f);
    EXPECT_EQ(layer.angle_y, -1.25f);
    EXPECT_EQ(layer.angle_z, 0.45f);
}

TEST_F(PlanesTest, LineTimersStartInAChain)
{
    // One tick adds 0.25 to the title timer, so 64 ticks give exactly 16. Quarters are exact in
    // binary, which is why the check after the loop can ask for equality.
    PlanesPart part;
    for (int i = 0; i < 64; ++i)
        part.advance(1);
    EXPECT_EQ(title_timer, 16.0f);
    EXPECT_EQ(line_timers[0], -0.25f) << "16 is not past 16";
    part.advance(1);
    EXPECT_NEAR(line_timers[0], -0.1f, 1e-6) << "moves in the call that passes 16";
    part.advance(1);
    EXPECT_NEAR(line_timers[0], 0.05f, 1e-6);
    EXPECT_EQ(line_timers[1], -0.25f);

    // Each later timer moves exactly in the calls in which the one before
    // it is past 16 after its own update (line 7: line 6 past 32).
    int started[7] = {65, 0, 0, 0, 0, 0, 0};
    for (int call = 67; call <= 1200; ++call) {
        float before[7];
        // The values from before the call are kept because a timer's step is recognised by its
        // change. The condition for the step is then read from the values after the call.
        std::copy(line_timers, line_timers + 7, before);
        part.advance(1);
        for (int k = 1; k < 7; ++k) {
            const bool moved = line_timers[k] != before[k];
            // Reading line_timers[k - 1] after the call fixes the update order: each timer must be
            // moved before the next one looks at it. If the order were reversed, a line would
            // start one call late and this comparison would fail in that call.
            const bool due = k < 6 ? line_timers[k - 1] > 16.0f : line_timers[5] > 32.0f;
            ASSERT_EQ(moved, due) << "line " << k + 1 << " in call " << call;
            if (moved && started[k] == 0)
                started[k] = call;
        }
    }
    // A timer that did not move at all keeps 0 in started, which is not greater than its
    // predecessor's call number, so a line that fails to start is caught here too.
    for (int k = 1; k < 7; ++k)
        EXPECT_GT(started[k], started[k - 1]) << "line " << k + 1;
    // 1200 calls of 0.25 each. The title timer simply runs on after its line has gone.
    EXPECT_NEAR(title_timer, 300.0f, 1e-3);
}

// The countdown must stop at 0 even when a slow frame brings more ticks than are left: 4 less 3 is
// 1, but 4 less 1000 is 0, not -996. A cue that is already 0 stays there.
TEST_F(PlanesTest, AdvanceCountsTheCueDownAndScalesWithTicks)
{
    struct Case {
        int32_t cue, ticks, want;
    } cases[] = {{4, 3, 1}, {1, 2, 0}, {4, 4, 0}, {4, 1, 3}, {0, 5, 0}, {4, 1000, 0}};
    PlanesPart part;
    for (const Case& c : cases) {
        sync_cue_3 = c.cue;
        part.advance(c.ticks);
        EXPECT_EQ(sync_cue_3, c.want) << c.cue << " - " << c.ticks;
    }
    // A second part restarts the title timer, which the cases above have moved on. Without it the
    // check for 1.0 after four ticks would fail.
    PlanesPart fresh;
    const float x0 = fresh.layers[0]->angle_x, y3 = fresh.layers[3]->angle_y;
    fresh.advance(4);
    EXPECT_EQ(title_timer, 1.0f);
    // Four ticks turn the layers by 0.02 units of time, 0.005 for each tick. At 1.6 per unit the x
    // angle grows by 0.032.
    EXPECT_NEAR(fresh.layers[0]->angle_x - x0, 1.6 * 0.02, 1e-6);
    EXPECT_EQ(fresh.layers[3]->angle_y, y3) << "layer 3 is never advanced";
}

// The ray (dx, dy, dz) is scaled by t = distance / (dx + dy) to reach the plane. Then u is |y| *
// 307.2, v is |z + 128| * 384 and the shade is 32768 less 20.48 per unit of length, not below 0.
// In the fourth case dx + dy is 0, so t is 100 and the point is (0, 0, 50): v is 178 * 384 = 68352
// and the fog takes 50 * 20.48 = 1024.
TEST_F(PlanesTest, GridPointMeetsThePlaneXPlusY)
{
    struct Case {
        float dx, dy, dz, distance;
        int32_t u, v, shade;
    } cases[] = {
        // P = (160, 80, -160), |P| = 240: u 80 * 307.2, v 32 * 384, 32768 - 4915
        {0.5f, 0.25f, -0.5f, 240.0f, 24576, 12288, 27853},
        {-0.5f, -0.25f, 0.5f, 240.0f, 24576, 12288, 27853},  // t < 0: the same point
        // parallel to the plane: divided by 1, P = (200, -200, 0)
        {1.0f, -1.0f, 0.0f, 200.0f, 61440, 49152, 32768 - 5793},
        {0.0f, -0.0f, 0.5f, 100.0f, 0, 68352, 32768 - 1024},
        // far away: the fog has taken everything
        {0.0009765625f, 0.0f, 1.0f, 200.0f, 0, 78692352, 0},
    };
    for (const Case& c : cases) {
        const GridPoint g = plane_grid_point(c.dx, c.dy, c.dz, c.distance);
        EXPECT_EQ(g.u, c.u) << c.dx << " " << c.dy << " " << c.dz;
        EXPECT_EQ(g.v, c.v) << c.dx << " " << c.dy << " " << c.dz;
        EXPECT_EQ(g.shade, c.shade) << c.dx << " " << c.dy << " " << c.dz;
    }
    // Almost parallel: the hit point is beyond any integer; the conversion
    // gives the indefinite value and the fog ends at 0.
    const GridPoint far = plane_grid_point(1e-30f, 0.0f, 1.0f, 200.0f);
    // Here t is 2e32, so z is far outside what 32 bits hold. The shade needs its own care: 32768
    // minus INT32_MIN is a large positive number, so a plain clamp at 0 would not turn the fog's
    // overflow into darkness.
    EXPECT_EQ(far.v, INT32_MIN);
    EXPECT_EQ(far.shade, 0);
}

// Columns 0 and 41 and rows 0 and 26 lie on the four corner rays, although the grid goes on to 81
// columns and 31 rows. Finding the corners at 31 * c + r proves that neighbours in memory are rows
// of one column; the far corner, for example, is at 31 * 41 + 26 = 1297.
TEST_F(PlanesTest, GridIsStoredColumnByColumnFromTheCornerRays)
{
    PlaneLayer layer{};
    setup_layer(&layer, pic_fl1, 200.0f);
    build_grid(&layer);  // no rotation
    // The expected ray is normalised in double precision. For (-160, -100) the scale is 200 /
    // -260, the hit point is about (123.1, 76.9, -98.5), and so u is near 23631 and v near 11343.
    auto corner = [](double x, double y) {
        const double l = std::sqrt(x * x + y * y + 128.0 * 128.0);
        return plane_grid_point(static_cast<float>(x / l), static_cast<float>(y / l),
                                static_cast<float>(128.0 / l), 200.0f);
    };
    struct Case {
        int c, r;
        GridPoint want;
    } cases[] = {
        {0, 0, corner(-160, -100)},
        {41, 0, corner(160, -100)},
        {0, 26, corner(-160, 100)},
        {41, 26, corner(160, 100)},
    };
    for (const Case& k : cases) {
        const GridPoint& g = layer.grid[31 * k.c + k.r];
        // The grid reaches its far corners by adding up single-precision steps, so the error grows
        // with the size of the value. A wanted value of 10000 may be off by 4: 2 fixed and 2 in
        // proportion.
        auto slack = [](int32_t w) { return 2.0 + std::abs(w) * 2e-4; };
        EXPECT_NEAR(g.u, k.want.u, slack(k.want.u)) << "column " << k.c << " row " << k.r;
        EXPECT_NEAR(g.v, k.want.v, slack(k.want.v)) << "column " << k.c << " row " << k.r;
        EXPECT_NEAR(g.shade, k.want.shade, slack(k.want.shade))
            << "column " << k.c << " row " << k.r;
    }
}

// The grid written plainly from its description, in single precision: the
// corner rays through the hand-multiplied matrix, the row and column steps,
// and each ray met with the plane x + y = distance.
struct plain_vec {
    float x, y, z;
};

int32_t plain_rnd(double x)
{
    // Beyond the 32-bit range the conversion gives the indefinite value.
    if (!(std::fabs(x) < 2147483647.0))
        return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(x));
}

// The result is compared with build_grid bit for bit, so the kind and order of the floating-point
// operations belong to the rule. Replacing the running sums by a direct formula, or widening a
// float to double, could change a last bit and fail the test although the mathematics is the same.
void plain_grid(float ax, float ay, float az, float distance, GridPoint* grid)
{
    float m[3][3];
    plain_rotation(m, ax, ay, az);
    const float points[4][3] = {
        {-160, -100, 128}, {160, -100, 128}, {-160, 100, 128}, {160, 100, 128}};
    plain_vec corner[4];
    for (int k = 0; k < 4; ++k) {
        const float* p = points[k];
        // The point is a row vector multiplied from the left, so component 0 uses m[0][0], m[1][0]
        // and m[2][0]. Reading the matrix by rows instead would apply the transposed matrix, that
        // is the opposite rotation.
        const plain_vec v = {p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0],
                             p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1],
                             p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2]};
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        corner[k] = {v.x / l, v.y / l, v.z / l};
    }
    // Steps are multiplied by a rounded reciprocal, not divided by 26 or 41. In single precision
    // the two can differ in the last bit, and that difference would be added up along the grid.
    const float k26 = 1.0f / 26, k41 = 1.0f / 41;
    const plain_vec ls = {(corner[2].x - corner[0].x) * k26, (corner[2].y - corner[0].y) * k26,
                          (corner[2].z - corner[0].z) * k26};
    const plain_vec rs = {(corner[3].x - corner[1].x) * k26, (corner[3].y - corner[1].y) * k26,
                          (corner[3].z - corner[1].z) * k26};
    plain_vec l = corner[0], r = corner[1];
    for (int row = 0; row < 31; ++row) {
        // The column step is taken anew for each row from that row's left and right rays. Column
        // 41 lands on the right ray, and columns 42 to 80 continue past it in the same direction.
        const plain_vec cs = {(r.x - l.x) * k41, (r.y - l.y) * k41, (r.z - l.z) * k41};
        plain_vec d = l;
        for (int col = 0; col < 81; ++col) {
            // A sum of exactly 0 means the ray runs parallel to the plane. Dividing by 1 keeps the
            // point finite, and both signs of zero compare equal to 0 and take this path.
            float s = d.x + d.y;
            if (s == 0)
                s = 1;
            const float t = distance / s;
            const plain_vec p = {t * d.x, t * d.y, t * d.z};
            GridPoint& g = grid[31 * col + row];
            // 1.2 is a double constant, so the product is formed in double before it is rounded.
            // The result is in 8.8 form: the whole texel stands above the low 8 bits.
            g.u = plain_rnd(std::fabs(p.y) * 1.2 * 256);
            g.v = plain_rnd(std::fabs(p.z + 128) * 1.5 * 256);
            const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            // Worked out in 64 bits because 32768 minus INT32_MIN is 2147516416, which does not
            // fit in 32. That value is positive, so the test for a negative fog would miss it; the
            // second condition below sends it to 0.
            const int64_t fog = 32768 - static_cast<int64_t>(plain_rnd(length * 0.08 * 256));
            g.shade = fog < 0 || plain_rnd(length * 0.08 * 256) == INT32_MIN
                          ? 0
                          : static_cast<int32_t>(fog);
            // The rays between the corners are not brought back to length 1. It does not matter
            // for the hit point, since t * d stays the same when d is scaled, except where the sum
            // was 0 and has been replaced by 1.
            d = {d.x + cs.x, d.y + cs.y, d.z + cs.z};
        }
        l = {l.x + ls.x, l.y + ls.y, l.z + ls.z};
        r = {r.x + rs.x, r.y + rs.y, r.z + rs.z};
    }
}

TEST_F(PlanesTest, RotatedGridMatchesThePlainForm)
{
    PlanesPart part;
    // Moves the three turning layers away from their starting angles, so the first three cases use
    // angles that occur while the part is running.
    part.advance(37);
    struct Case {
        float ax, ay, az, distance;
    } cases[] = {
        {part.layers[0]->angle_x, part.layers[0]->angle_y, part.layers[0]->angle_z, 200.0f},
        {part.layers[1]->angle_x, part.layers[1]->angle_y, part.layers[1]->angle_z, 240.0f},
        {part.layers[2]->angle_x, part.layers[2]->angle_y, part.layers[2]->angle_z, 280.0f},
        {0.3f, 0.0f, 0.0f, 200.0f},  // one axis at a time: a matrix used
        {0.0f, 0.3f, 0.0f, 200.0f},  // transposed or multiplied in another
        {0.0f, 0.0f, 0.3f, 200.0f},  // order shows here
        {0.7f, -1.1f, 2.9f, 320.0f},
    };
    static PlaneLayer layer{};
    static GridPoint want[81 * 31];
    for (const Case& c : cases) {
        setup_layer(&layer, pic_fl1, c.distance);
        layer.angle_x = c.ax, layer.angle_y = c.ay, layer.angle_z = c.az;
        build_grid(&layer);
        plain_grid(c.ax, c.ay, c.az, c.distance, want);
        // All 81 * 31 = 2511 points are compared, with those to the right of column 41 and below
        // row 26, where the rays are continued beyond the corners and rounding errors have added
        // up longest.
        for (int i = 0; i < 81 * 31; ++i) {
            ASSERT_EQ(layer.grid[i].u, want[i].u)
                << "point " << i << " angles " << c.ax << " " << c.ay << " " << c.az;
            ASSERT_EQ(layer.grid[i].v, want[i].v)
                << "point " << i << " angles " << c.ax << " " << c.ay << " " << c.az;
            ASSERT_EQ(layer.grid[i].shade, want[i].shade)
                << "point " << i << " angles " << c.ax << " " << c.ay << " " << c.az;
        }
    }
}

// fill_block written plainly from its description: 64-bit edge values,
// a floor shift for the pixel step, and the blend by multiplication.
void plain_fill_block(const PlaneLayer& layer, int c, int r, uint32_t* block)
{
    // The first digit is the column step and the second the row step, so g01 lies below g00 and
    // g10 to its right. Swapping them would transpose the texture inside each block.
    const GridPoint g00 = layer.grid[31 * c + r], g01 = layer.grid[31 * c + r + 1];
    const GridPoint g10 = layer.grid[31 * (c + 1) + r], g11 = layer.grid[31 * (c + 1) + r + 1];
    // Interpolates one 8.8 grid value to pixel (i, j) in 16.16 and returns its whole part modulo
    // 256. Corners of 256 on the left and 2304 on the right give 65536 and 589824, a step of
    // 65536, and at j = 3 the result 4. A value of -1 becomes -256, which shifts to -1 and is
    // masked to 255.
    auto value = [](int64_t a00, int64_t a01, int64_t a10, int64_t a11, int i, int j) {
        // Times 256 turns 8.8 into 16.16, and times 32 is the same scale divided by the block's 8
        // rows. The 64-bit type holds INT32_MIN * 256 without overflow. A 32-bit filler that wraps
        // gives the same byte, because wrapping changes the step by multiples of 2^29 and the byte
        // returned is bits 16 to 23.
        const int64_t left = a00 * 256 + i * ((a01 - a00) * 32);
        const int64_t right = a10 * 256 + i * ((a11 - a10) * 32);
        // Rounds towards minus infinity like an arithmetic shift. A difference of -1 gives a step
        // of -1, while integer division would give 0 and drift away from the filler on falling
        // edges.
        const int64_t step = static_cast<int64_t>(std::floor((right - left) / 8.0));
        return ((left + j * step) >> 16) & 255;
    };
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const int64_t tu = value(g00.u, g01.u, g10.u, g11.u, i, j);
            const int64_t tv = value(g00.v, g01.v, g10.v, g11.v, i, j);
            const uint32_t k =
                static_cast<uint32_t>(value(g00.shade, g01.shade, g10.shade, g11.shade, i, j));
            // Rows of the texture are 256 texels long and both coordinates are masked to a byte,
            // so the index stays within 65536 whatever the grid holds.
            const uint32_t texel = layer.texture[tv * 256 + tu];
            // A zero texel leaves the whole word as it was, top byte included. Another texel
            // rewrites the word with a top byte of 0, even if its shade adds no colour.
            uint32_t& d = block[i * 640 + j];
            if (texel == 0)
                continue;
            uint32_t out = 0;
            for (int shift = 16; shift >= 0; shift -= 8) {
                // The division by 255 truncates before the sum is formed, so full strength (k =
                // 255) adds the texel exactly, and small products vanish: 254 * 1 / 255 is 0. The
                // sum is limited to 255 so that a bright channel cannot carry into the next one.
                const uint32_t sum = channel_of(d, shift) + channel_of(texel, shift) * k / 255;
                out |= std::min(sum, 255u) << shift;
            }
            d = out;
        }
}

TEST_F(PlanesTest, FillBlockMatchesThePlainForm)
{
    static uint32_t texture[65536];
    pattern_source src;
    for (uint32_t& t : texture)
        t = src.next() % 4 == 0 ? 0 : src.next();
    static PlaneLayer layer{};
    setup_layer(&layer, texture, 200.0f);
    // Any 32-bit values: the filler wraps them as the plain form does, and
    // every shade byte 0..255 is reached, not only the show's 0..128.
    for (GridPoint& g : layer.grid) {
        g.u = static_cast<int32_t>(src.next());
        g.v = static_cast<int32_t>(src.next());
        g.shade = static_cast<int32_t>(src.next());
    }
    // The first columns with small values: slow texel steps, and texture
    // coordinates below 0 that wrap to texel 255; a few hold the value that
    // an out-of-range conversion leaves (INT32_MIN), whose 16.16 form wraps.
    for (int i = 0; i < 31 * 5; ++i)
        layer.grid[i] = {static_cast<int32_t>(src.next() % 300) - 150,
                         static_cast<int32_t>(src.next() % 300) - 150,
                         static_cast<int32_t>(src.next() % 300)};
    // Index 31 * column + row makes these row 9 of column 1 and row 10 of columns 1, 2 and 3. They
    // are neighbours, so some blocks have the extreme value at one corner and others along a whole
    // edge. Point 41 gets it in both u and v.
    for (int i : {40, 41, 72, 103})
        layer.grid[i].u = INT32_MIN;
    for (int i : {41, 73, 104, 120})
        layer.grid[i].v = INT32_MIN;
    // Random top bytes, then top bytes of 0 (where dark blocks may be skipped).
    for (uint32_t top_mask : {0xFFFFFFFFu, 0x00FFFFFFu}) {
        part_screen got, want;
        for (uint32_t& w : got.words)
            w = src.next() & top_mask;
        // Both screens must start from the same random words, since the filler adds to what is
        // there and zero texels leave it showing.
        want.words = got.words;
        for (int r = 0; r < 30; ++r)
            for (int c = 0; c < 80; ++c) {
                // Block (c, r) starts at pixel (8c, 8r) of the band. The filler takes its row
                // stride in bytes, 640 * 4 = 2560, while the plain form counts in words.
                fill_block(&layer, c, r, got.band() + 8 * r * 640 + 8 * c, 2560);
                plain_fill_block(layer, c, r, want.band() + 8 * r * 640 + 8 * c);
            }
        EXPECT_TRUE(same_words(got.words, want.words)) << std::hex << top_mask;
    }
}

// Every shade byte k 0..255 (the show's grids hold 0..128, the filler takes
// any) on every channel value, onto dark, random and white pixels. Block
// column c of block row r has k = (c + 60 * (r / 8)) mod 256; texel (tu, tv)
// is 8 * tv + tu in each channel (offset per channel), and block column c
// covers tu 8c..8c+7 and 240 rows of tv: all 256 values.
TEST_F(PlanesTest, EveryShadeOnEveryChannelValueMatchesThePlainForm)
{
    static uint32_t texture[65536];
    for (uint32_t tv = 0; tv < 256; ++tv)
        for (uint32_t tu = 0; tu < 256; ++tu) {
            const uint32_t n = 8 * tv + tu;
            // Offsets of 85 and 170 keep the three channels different, so a mixed-up channel
            // shows. They also prevent a texel of 0, which would skip the pixel: for n = 16 the
            // channels are 16, 101 and 186.
            texture[256 * tv + tu] = (n & 255) << 16 | ((n + 85) & 255) << 8 | ((n + 170) & 255);
        }
    static PlaneLayer layer{};
    setup_layer(&layer, texture, 200.0f);
    // Corners 8 texels apart make the texture advance one texel per pixel both ways. Between
    // columns of shade 5 * 256 and 6 * 256 the 16.16 value grows by 8192 per pixel and reaches 5
    // and 7/8 at the last one, so k is 5 across the block's whole width.
    for (int c = 0; c < 81; ++c)
        for (int r = 0; r < 31; ++r)
            layer.grid[31 * c + r] = {c * 8 * 256, r * 8 * 256, ((c + 60 * (r / 8)) & 255) * 256};
    pattern_source src;
    const BlockLayer layers[1] = {{layer.grid, layer.texture}};
    for (const cpu_form form : all_cpu_forms)
        for (uint32_t base : {0x00000000u, 0x00808080u, 0x00FFFFFFu}) {
            const forced_cpu_form forced(form);
            // A form that cannot be used where the test runs is passed over, so a pass covers the
            // available forms and no others.
            if (!forced.available())
                continue;
            part_screen got, want;
            // The middle base is just a marker for random pixels; the other two are stored as they
            // are. Black shows the bare product and white makes each addition saturate.
            for (uint32_t& w : got.words)
                w = base == 0x00808080u ? src.next() & 0x00FFFFFFu : base;
            want.words = got.words;
            for (int r = 0; r < 30; ++r)
                for (int c = 0; c < 80; ++c) {
                    fill_plane_block(layers, 1, c, r, got.band() + 8 * r * 640 + 8 * c, 2560);
                    plain_fill_block(layer, c, r, want.band() + 8 * r * 640 + 8 * c);
                }
            EXPECT_TRUE(same_words(got.words, want.words))
                << cpu_form_name(form) << " " << std::hex << base;
        }
}

// Separates the two ways of adding nothing: a zero texel keeps the pixel's top byte, a zero shade
// under a coloured texel clears it. A filler that skips whole dark blocks has to respect this
// difference.
TEST_F(PlanesTest, FillBlockAddsNothingForZeroTexelsOrZeroShade)
{
    static uint32_t texture[65536];
    static PlaneLayer layer{};
    setup_layer(&layer, texture, 200.0f);
    for (GridPoint& g : layer.grid)
        g = {100, 100, 32768};
    part_screen screen;
    screen.fill(0x11223344);
    // The static texture starts as zeros. Block (3, 4) has its first pixel at x = 24, y = 32, the
    // position checked in the rest of the test.
    fill_block(&layer, 3, 4, screen.band() + 32 * 640 + 24, 2560);  // all texels 0
    for (uint32_t w : screen.words)
        ASSERT_EQ(w, 0x11223344u);

    std::fill(std::begin(texture), std::end(texture), 0x00FFFFFFu);
    for (GridPoint& g : layer.grid)
        g.shade = 0;
    fill_block(&layer, 3, 4, screen.band() + 32 * 640 + 24, 2560);  // shade 0: adds 0
    EXPECT_EQ(screen.at(24, 32), 0x00223344u) << "colour kept, top byte cleared";

    // Shade 255 (8.8) is k 0 and adds nothing; 256 is k 1: white adds 1.
    for (int32_t shade : {255, 256}) {
        for (GridPoint& g : layer.grid)
            g.shade = shade;
        part_screen dark;
        fill_block(&layer, 0, 0, dark.band(), 2560);
        EXPECT_EQ(dark.at(0, 0), shade == 256 ? 0x00010101u : 0u) << shade;
        EXPECT_EQ(dark.at(7, 7), shade == 256 ? 0x00010101u : 0u) << shade;
    }

    for (GridPoint& g : layer.grid)
        g.shade = 32768;  // 128: half strength
    fill_block(&layer, 3, 4, screen.band() + 32 * 640 + 24, 2560);
    // k is 32768 / 256 = 128, and white adds 255 * 128 / 255 = 128 to each channel: 0x22 becomes
    // 0xA2, 0x33 becomes 0xB3 and 0x44 becomes 0xC4.
    EXPECT_EQ(screen.at(24, 32), 0x00A2B3C4u);
    // The block's last pixel is written, while the pixel to its right and the first one below the
    // block keep their old words, top byte included.
    EXPECT_EQ(screen.at(31, 39), 0x00A2B3C4u);
    EXPECT_EQ(screen.at(32, 39), 0x11223344u);
    EXPECT_EQ(screen.at(24, 40), 0x11223344u);
}

// The top shades under every form: k 255 adds the whole texel, k 254 all
// but the rounding, onto black and onto a pixel that saturates.
TEST_F(PlanesTest, TopShadesAddTheTexelInEveryForm)
{
    static uint32_t texture[65536];
    std::fill(std::begin(texture), std::end(texture), 0x00102030u);
    static GridPoint grid[grid_columns * grid_rows];
    const BlockLayer layers[1] = {{grid, texture}};
    struct Case {
        int32_t shade;
        uint32_t under, want;
    };
    // With k = 254 the texel 0x102030 loses one in each channel: 16 * 254 / 255 truncates to 15,
    // 32 to 31 and 48 to 47. The second case has a fraction of 255 below the point, which must not
    // round k up or wrap it to 0.
    const Case cases[] = {
        {255 * 256, 0x00000000u, 0x00102030u}, {255 * 256 + 255, 0xFF000001u, 0x00102031u},
        {254 * 256, 0x00000000u, 0x000F1F2Fu}, {255 * 256, 0x00F0E0D0u, 0x00FFFFFFu},
        {-256, 0x00010203u, 0x00112233u},  // wraps to k 255
    };
    for (const cpu_form form : all_cpu_forms) {
        const forced_cpu_form forced(form);
        if (!forced.available())
            continue;
        for (const Case& k : cases) {
            // Equal corners make the shade constant over the block, so its first and last pixels
            // must agree, and u = v = 0 reads one texel throughout.
            for (GridPoint& g : grid)
                g = {0, 0, k.shade};
            part_screen screen;
            screen.fill(k.under);
            fill_plane_block(layers, 1, 2, 1, screen.band() + 8 * 640 + 16, 2560);
            EXPECT_EQ(screen.at(16, 8), k.want) << cpu_form_name(form) << " " << k.shade;
            EXPECT_EQ(screen.at(23, 15), k.want) << cpu_form_name(form) << " " << k.shade;
        }
    }
}

// A layer with a texture of one zero texel in four, a grid of large random
// values, and a fogged stretch (shades below 1.0 and around it) whose
// texture coordinates are small and may be negative.
void random_layer(PlaneLayer& layer, uint32_t* texture, pattern_source& src)
{
    // One texel in four is 0; others often hold a full channel (k 1 adds 1).
    for (int i = 0; i < 65536; ++i)
        texture[i] = src.next() % 4 == 0 ? 0 : src.next() | (src.next() % 2 == 0 ? 0xFF00FFu : 0u);
    setup_layer(&layer, texture, 200.0f);
    // Any 32-bit values: the filler wraps them as the plain form does, and
    // every shade byte 0..255 is reached, not only the show's 0..128.
    for (GridPoint& g : layer.grid) {
        g.u = static_cast<int32_t>(src.next());
        g.v = static_cast<int32_t>(src.next());
        g.shade = static_cast<int32_t>(src.next());
    }
    // Twelve whole columns starting at column 0 to 59, so the stretch ends at column 71 at the
    // latest and stays inside the 81. Shades of 0 to 519 give k from 0 to 2, where most or all of
    // a texel's light is lost.
    const int fog_start = 31 * static_cast<int>(src.next() % 60);
    for (int i = fog_start; i < fog_start + 31 * 12; ++i)
        layer.grid[i] = {static_cast<int32_t>(src.next() % 300) - 150,
                         static_cast<int32_t>(src.next() % 300) - 150,
                         static_cast<int32_t>(src.next() % 520)};
}

TEST_F(PlanesTest, LayeredBlockFormsMatchThePlainFormInLayerOrder)
{
    static uint32_t textures[3][65536];
    static PlaneLayer layers[3];
    pattern_source src;
    // One source runs through all three layers, so their textures, grids and fogged stretches
    // differ and a form that reads the wrong layer is noticed.
    for (int l = 0; l < 3; ++l)
        random_layer(layers[l], textures[l], src);
    const BlockLayer order[3] = {{layers[0].grid, layers[0].texture},
                                 {layers[1].grid, layers[1].texture},
                                 {layers[2].grid, layers[2].texture}};
    for (const cpu_form form : all_cpu_forms) {
        const forced_cpu_form forced(form);
        if (!forced.available())
            continue;
        // Counts of 1 to 3 use the front of the same array, so a layer beyond the count must not
        // be touched. The pixels are drawn anew for each mask and count.
        for (int count = 1; count <= 3; ++count)
            for (uint32_t top_mask : {0xFFFFFFFFu, 0x00FFFFFFu, 0x01000000u | 0x00FFFFFFu}) {
                part_screen got, want;
                for (uint32_t& w : got.words)
                    w = src.next() & top_mask;
                want.words = got.words;
                for (int r = 0; r < 30; ++r)
                    for (int c = 0; c < 80; ++c) {
                        fill_plane_block(order, count, c, r, got.band() + 8 * r * 640 + 8 * c,
                                         2560);
                        // The plain form writes the layers one after another onto the same block.
                        // The form under test takes them together, and must also clear the top
                        // byte when at least one layer has a coloured texel there.
                        for (int l = 0; l < count; ++l)
                            plain_fill_block(layers[l], c, r, want.band() + 8 * r * 640 + 8 * c);
                    }
                EXPECT_TRUE(same_words(got.words, want.words))
                    << cpu_form_name(form) << " with " << count << " layers, top mask " << std::hex
                    << top_mask;
            }
    }
}

TEST_F(PlanesTest, DrawLayersEqualsDrawLayerInTurn)
{
    PlanesPart part;
    part.advance(123);
    pattern_source src;
    // The middle layer is inactive: it is skipped and the others still drawn.
    PlaneLayer inactive{};
    PlaneLayer* three[3] = {part.layers[0], part.layers[1], part.layers[2]};
    // The gap lies in the middle, so a loop that stops at the first inactive layer would lose the
    // last one, and the count of 2 would not be met.
    PlaneLayer* gap[3] = {part.layers[0], &inactive, part.layers[2]};
    struct Case {
        PlaneLayer** layers;
        int want_drawn;
    } cases[] = {{three, 3}, {gap, 2}};
    for (const Case& k : cases) {
        part_screen got, want;
        for (uint32_t& w : got.words)
            w = src.next() & 0x01FFFFFF;
        want.words = got.words;
        EXPECT_EQ(draw_layers(k.layers, 3, got.band(), 2560), k.want_drawn);
        // draw_layer refuses the inactive layer by itself, so the reference needs no special case
        // for the gap.
        for (int l = 0; l < 3; ++l)
            draw_layer(k.layers[l], want.band(), 2560);
        EXPECT_TRUE(same_words(got.words, want.words)) << k.want_drawn << " layers";
    }
    PlaneLayer* none[1] = {&inactive};
    part_screen screen;
    // With nothing to draw the result is 0.
    EXPECT_EQ(draw_layers(none, 1, screen.band(), 2560), 0);
}

// The darkening done strip by strip inside draw_layers gives what
// darken_band before it gives, in every form, with layers and without.
TEST_F(PlanesTest, DrawLayersDarkenedEqualsDarkenBandFirst)
{
    PlanesPart part;
    part.advance(300);
    PlaneLayer inactive{};
    PlaneLayer* three[3] = {part.layers[0], part.layers[1], part.layers[2]};
    PlaneLayer* none[1] = {&inactive};
    pattern_source src;
    for (const cpu_form form : all_cpu_forms) {
        const forced_cpu_form forced(form);
        if (!forced.available())
            continue;
        // The amounts include the smallest step, the largest byte and 0x140, which does not fit in
        // a byte. Whatever darken_band makes of that one, the strip form must do the same.
        for (uint32_t amount : {64u, 1u, 255u, 0x140u}) {
            // The second list holds one inactive layer, so the darkening has to happen even when
            // no layer is drawn over it.
            for (PlaneLayer** layers : {three, none}) {
                const int count = layers == none ? 1 : 3;
                part_screen got, want;
                for (uint32_t& w : got.words)
                    w = src.next();
                want.words = got.words;
                // The fifth argument asks for the darkening within the same pass. In the reference
                // it comes first: darkening afterwards would also dim the light that the layers
                // have just added.
                draw_layers(layers, count, got.band(), 2560, amount);
                darken_band(want.band(), amount);
                draw_layers(layers, count, want.band(), 2560);
                EXPECT_TRUE(same_words(got.words, want.words))
                    << cpu_form_name(form) << " by " << amount << ", " << count << " layers";
            }
        }
    }
}

// With a wider row stride the darkening takes each block row's rows one by
// one: 640 pixels of each, none of the words between them.
TEST_F(PlanesTest, GridDarkeningFollowsTheRowStride)
{
    constexpr int stride = 700;
    // Sixty words follow each row's 640 pixels, and 64 more follow the last row. A fill that
    // treats the band as one continuous run would change the words between the rows.
    std::vector<uint32_t> got(stride * 240 + 64, 0x80808080u);
    fill_plane_grid(nullptr, 0, got.data(), stride * 4, 0x40);
    for (size_t i = 0; i < got.size(); ++i) {
        // The second row starts at index 700, so 0 to 639 are pixels and 640 to 699 must keep
        // 0x80. Inside a row all four bytes go to 0x40, the top byte included.
        const bool in_row = i < stride * 240 && i % stride < 640;
        ASSERT_EQ(got[i], in_row ? 0x40404040u : 0x80808080u) << i;
    }
}

TEST_F(PlanesTest, DrawLayerStaysInsideTheBandWhateverTheAngles)
{
    static uint32_t texture[65536];
    pattern_source src;
    for (uint32_t& t : texture)
        t = src.next();
    static PlaneLayer layer{};
    setup_layer(&layer, texture, 240.0f);
    layer.mode = 64;
    part_screen screen;
    for (int step = 0; step < 12; ++step) {
        layer.angle_x = 0.7f * step;
        layer.angle_y = -1.1f * step;
        layer.angle_z = 0.4f * step;
        screen.fill(0x01010101);
        EXPECT_EQ(draw_layer(&layer, screen.band(), 2560), 1);
        // The band is rows 120 to 359 of the 480. The loop goes through the 120 rows above it and,
        // from word 640 * 360, the 120 rows below it.
        for (int i = 0; i < 640 * 120; ++i) {
            ASSERT_EQ(screen.words[i], 0x01010101u);
            ASSERT_EQ(screen.words[640 * 360 + i], 0x01010101u);
        }
    }
}

// One pixel p of imprint_dark_mask under picture byte d, from its formula
// without the tables.
uint32_t plain_imprinted(uint32_t p, uint32_t d)
{
    // Brightness is the largest channel, not an average. Above 224 it sets k from 2 (at 225) to 62
    // (at 255), so brighter pixels are pulled further towards the picture's dark byte.
    const uint32_t m = std::max({channel_of(p, 16), channel_of(p, 8), channel_of(p, 0)});
    if (d >= 64 || m <= 224)
        return p;
    const uint32_t k = 2 * (m - 224);
    uint32_t out = 0;
    // Both products are truncated separately. A white pixel over byte 0 gives 0 + 255 * 193 / 255
    // = 193, and the top byte comes out 0; pixels that returned earlier keep theirs.
    for (int shift = 16; shift >= 0; shift -= 8)
        out |= (d * k / 255 + channel_of(p, shift) * (255 - k) / 255) << shift;
    return out;
}

void plain_imprint(part_screen& s, int x, int y, const uint8_t* picture)
{
    // The area is 200 pixels wide and 160 high, which uses up the 32000 picture bytes in rows of
    // 200.
    for (int r = 0; r < 160; ++r)
        for (int c = 0; c < 200; ++c)
            s.at(x + c, y + r) = plain_imprinted(s.at(x + c, y + r), picture[r * 200 + c]);
}

TEST_F(PlanesTest, ImprintDarkMaskMatchesThePlainForm)
{
    static uint8_t picture[32000];
    pattern_source src;
    // Bytes of 0 to 99 fall on both sides of the limit of 64, so kept and darkened pixels lie
    // mixed within each row.
    for (uint8_t& b : picture)
        b = static_cast<uint8_t>(src.next() % 100);
    part_screen got;
    for (uint32_t& w : got.words) {
        // For about half the pixels the upper three bits of red are set, which makes red at least
        // 224. Plain random words would reach the bright range less often.
        w = src.next();
        if (src.next() % 2)
            w |= 0x00E0E0E0u & (src.next() | 0x00E00000u);  // many bright pixels
    }
    // The copy has to be made before the imprint, since both forms change their screen in place.
    part_screen want = got;
    imprint_dark_mask(got.band(), 440, 20, picture);
    plain_imprint(want, 440, 20, picture);
    EXPECT_TRUE(same_words(got.words, want.words));
}

TEST_F(PlanesTest, ImprintDarkMaskEdgeValues)
{
    static uint8_t picture[32000];
    std::memset(picture, 0, sizeof picture);
    picture[1] = 64;
    picture[3] = 63;
    part_screen screen;
    // The top byte 0xAA is there to show that an imprinted pixel loses it.
    screen.at(440, 20) = 0xAAFFFFFF;  // white under black: 193 each
    screen.at(441, 20) = 0x00FFFFFF;  // picture byte 64: kept
    screen.at(442, 20) = 0x00E0E0E0;  // brightest channel 224: kept
    screen.at(443, 20) = 0x0010E110;  // 225 under 63: k = 2
    screen.at(439, 20) = 0x00FFFFFF;  // outside the area
    imprint_dark_mask(screen.band(), 440, 20, picture);
    EXPECT_EQ(screen.at(440, 20), 0x00C1C1C1u);
    EXPECT_EQ(screen.at(441, 20), 0x00FFFFFFu);
    EXPECT_EQ(screen.at(442, 20), 0x00E0E0E0u);
    EXPECT_EQ(screen.at(443, 20), 0x000FDF0Fu);  // 16 * 253 / 255, 225 * 253 / 255
    EXPECT_EQ(screen.at(439, 20), 0x00FFFFFFu);
}

// The imprint's row in every form, against the formula: every picture byte
// under every brightest channel (the others below it, the top byte random),
// in rows of lengths that leave every remainder of the vector widths.
TEST_F(PlanesTest, ImprintRowFormsMatchTheFormulaOnEveryByte)
{
    pattern_source src;
    std::vector<uint32_t> pixels(65536);
    std::vector<uint8_t> picture(65536);
    for (uint32_t i = 0; i < 65536; ++i) {
        const uint32_t m = i >> 8;
        picture[i] = static_cast<uint8_t>(i);
        // The other two channels are at most m, so m remains the maximum. The swap then moves it
        // to any of the three places, which catches a form that looks at one fixed channel.
        uint32_t channels[3] = {m, src.next() % (m + 1), src.next() % (m + 1)};
        std::swap(channels[0], channels[src.next() % 3]);
        pixels[i] = (src.next() & 0xFF000000u) | channels[0] << 16 | channels[1] << 8 | channels[2];
    }
    std::vector<uint32_t> want(65536);
    for (uint32_t i = 0; i < 65536; ++i)
        want[i] = plain_imprinted(pixels[i], picture[i]);
    for (const cpu_form form : all_cpu_forms) {
        const forced_cpu_form forced(form);
        if (!forced.available())
            continue;
        std::vector<uint32_t> got = pixels;
        // Rows of 200 (the imprint's), then shorter rows to the end.
        int32_t at = 0;
        // The lengths add up to 502, so each row starts where the last one ended. A length of 0
        // must write nothing. The comma keeps the advance of the position inside the loop body; as
        // a separate statement it would run once, after the loop.
        for (int32_t n : {200, 200, 0, 1, 2, 3, 4, 5, 6, 7, 9, 15, 17, 33})
            dark_imprint_row(got.data() + at, picture.data() + at, n), at += n;
        dark_imprint_row(got.data() + at, picture.data() + at, 65536 - at);
        for (uint32_t i = 0; i < 65536; ++i)
            ASSERT_EQ(got[i], want[i]) << cpu_form_name(form) << " pixel " << std::hex << pixels[i]
                                       << " under " << std::dec << int{picture[i]};
    }
}

// The text lines alone: layers switched off, the imprint and the pipes
// keyed out, one white text picture at a time on a black band.
class PlanesTextTest : public PlanesTest {
protected:
    // Used for both the wanted and the measured box. On black, white text leaves its opacity in
    // each channel (255 * a / 255 = a), so the level is the opacity itself.
    struct Rect {
        int x, y, w, h;
        uint32_t level;  // 0: nothing visible
    };

    static void clear_pictures()
    {
        std::memset(pic_text9, 0, sizeof pic_text9);
        std::memset(pic_text10, 0, sizeof pic_text10);
        std::memset(pic_text11, 0, sizeof pic_text11);
        std::memset(pic_text12, 0, sizeof pic_text12);
        std::memset(pic_text13, 0, sizeof pic_text13);
        std::memset(pic_text14, 0, sizeof pic_text14);
        std::memset(pic_text15, 0, sizeof pic_text15);
        std::memset(pic_text16, 0, sizeof pic_text16);
        std::memset(pic_text17, 0, sizeof pic_text17);
        std::memset(pic_pipes, 0, sizeof pic_pipes);
        // A byte of 64 or more leaves the pixel alone in the imprint, so 255 switches it off.
        // Zeros here would darken the bright text and change the measured level.
        std::memset(pic_here2k, 255, sizeof pic_here2k);
    }

    // Bounding box of the lit pixels; every pixel in it must be `level`.
    static Rect lit(part_screen& s)
    {
        // The limits start crossed over, so the first lit pixel sets all four, and a negative x1
        // after the scan means the screen stayed black.
        int x0 = 640, y0 = 480, x1 = -1, y1 = -1;
        uint32_t level = 0;
        // Rows are counted from the band's top, so -120 to 359 covers the whole screen and text
        // drawn outside the band would enlarge the box.
        for (int r = -120; r < 360; ++r)
            for (int c = 0; c < 640; ++c)
                if (s.at(c, r) != 0) {
                    x0 = std::min(x0, c), y0 = std::min(y0, r);
                    x1 = std::max(x1, c), y1 = std::max(y1, r);
                    level = s.at(c, r) & 255;
                }
        if (x1 < 0)
            return {0, 0, 0, 0, 0};
        // A second pass, because the level is known only after the first. A hole or a second shade
        // inside the box gives a rectangle of -1, which no case asks for.
        for (int r = y0; r <= y1; ++r)
            for (int c = x0; c <= x1; ++c)
                if (s.at(c, r) != level * 0x010101u)
                    return {-1, -1, -1, -1, 0};
        return {x0, y0, x1 - x0 + 1, y1 - y0 + 1, level};
    }
};

TEST_F(PlanesTextTest, LinesArePlacedSizedAndFadedByTheirTimers)
{
    struct Case {
        const char* what;
        uint32_t* picture;
        int pixels;
        int line;  // 0 title, 1..7 line timers
        float t;
        int32_t cue;
        Rect want;
    } cases[] = {
        {"title at start", pic_text9, 3000, 0, 0.0f, 0, {110, 0, 180, 80, 64}},
        {"title under the cue, top row -1", pic_text9, 3000, 0, 18.5f, 4, {0, 0, 0, 0, 0}},
        {"title under the cue, top row 0", pic_text9, 3000, 0, 18.75f, 4, {110, 0, 181, 81, 180}},
        {"title gone at 64", pic_text9, 3000, 0, 64.0f, 0, {0, 0, 0, 0, 0}},
        {"line 1, a = rnd(39.5)", pic_text10, 4800, 1, 1.0f, 0, {170, 40, 200, 40, 63}},
        {"line 1 under the cue, op 63", pic_text10, 4800, 1, 1.0f, 4, {160, 30, 220, 60, 252}},
        {"line 1 under the cue, op 64", pic_text10, 4800, 1, 0.0f, 4, {0, 0, 0, 0, 0}},
        {"line 1 late", pic_text10, 4800, 1, 60.0f, 0, {185, 55, 170, 10, 4}},
        {"line 1 negative", pic_text10, 4800, 1, -0.1f, 0, {0, 0, 0, 0, 0}},
        {"line 2", pic_text11, 1500, 2, 2.0f, 0, {111, 51, 89, 39, 62}},
        {"line 3", pic_text12, 3600, 3, 4.0f, 0, {171, 71, 158, 38, 60}},
        {"line 4 under the cue", pic_text13, 3000, 4, 3.0f, 4, {136, 86, 148, 48, 244}},
        {"line 5, a = rnd(36.5)", pic_text14, 4500, 5, 7.0f, 0, {162, 112, 186, 36, 57}},
        {"line 5 under the cue", pic_text14, 4500, 5, 7.0f, 4, {157, 107, 196, 46, 228}},
        {"line 6, a = rnd(37.5)", pic_text15, 2700, 6, 5.0f, 0, {101, 131, 128, 38, 59}},
        {"line 7, large text, cue ignored",
         pic_text17,
         24000,
         7,
         10.0f,
         4,
         {105, 145, 470, 70, 54}},
        {"line 7, small text", pic_text16, 6000, 7, 10.0f, 4, {203, 63, 235, 35, 27}},
        {"line 7 gone at 64", pic_text17, 24000, 7, 64.0f, 0, {0, 0, 0, 0, 0}},
    };
    PlanesPart part;
    // The constructor made the layers active. Switched off here, they add no light that would
    // spoil the measured boxes.
    for (PlaneLayer* l : part.layers)
        l->active = 0;
    for (const Case& c : cases) {
        clear_pictures();
        std::fill(c.picture, c.picture + c.pixels, 0x00FFFFFFu);
        // Puts every line out of sight before one is chosen: the title has gone at 64, and a line
        // with a negative timer is not drawn. The timers are written straight into the globals, so
        // no advance is needed.
        title_timer = 64.0f;
        std::fill(std::begin(line_timers), std::end(line_timers), -1.0f);
        if (c.line == 0)
            title_timer = c.t;
        else
            line_timers[c.line - 1] = c.t;
        sync_cue_3 = c.cue;
        part_screen screen;
        part.draw(screen.band());
        const Rect got = lit(screen);
        EXPECT_EQ(got.x, c.want.x) << c.what;
        EXPECT_EQ(got.y, c.want.y) << c.what;
        EXPECT_EQ(got.w, c.want.w) << c.what;
        EXPECT_EQ(got.h, c.want.h) << c.what;
        EXPECT_EQ(got.level, c.want.level) << c.what;
        // Counting the cue down belongs to advance. If draw did it as well, the cue would run out
        // at a speed that depends on the frame rate.
        EXPECT_EQ(sync_cue_3, c.cue) << "draw leaves the cue alone";
    }
}

TEST_F(PlanesTest, WholeRunNeverWritesOutsideTheBand)
{
    pattern_source src;
    // One texel in eight is 0, so blocks with skipped pixels are drawn as well as full ones.
    for (uint32_t* p : {pic_fl1, pic_fl2, pic_fl3})
        for (int i = 0; i < 65536; ++i)
            p[i] = src.next() % 8 == 0 ? 0 : src.next() & 0xFFFFFF;
    auto fill = [&](uint32_t* p, int n) {
        for (int i = 0; i < n; ++i)
            p[i] = src.next() & 0xFFFFFF;
    };
    fill(pic_text9, 3000), fill(pic_text10, 4800), fill(pic_text11, 1500), fill(pic_text12, 3600);
    fill(pic_text13, 3000), fill(pic_text14, 4500), fill(pic_text15, 2700), fill(pic_text16, 6000);
    fill(pic_text17, 24000), fill(pic_pipes, 36000);
    for (uint8_t& b : pic_here2k)
        b = static_cast<uint8_t>(src.next());
    PlanesPart part;
    part_screen screen;
    screen.fill(0x5A5A5A5A);
    for (int frame = 0; frame < 250; ++frame) {
        // Set just before the draw, so that this frame is drawn under the cue. The advance that
        // follows takes at least 5 ticks, which brings 4 down to 0, so the cue lasts for a single
        // frame.
        if (frame % 20 == 0)
            sync_cue_3 = 4;
        part.draw(screen.band());
        // Steps of 5, 6 and 7 ticks in turn, 1499 over the 250 frames, let the timers stop at
        // uneven values instead of on a regular pattern.
        part.advance(frame % 3 + 5);
        for (int i = 0; i < 640 * 120; ++i) {
            ASSERT_EQ(screen.words[i], 0x5A5A5A5Au) << "frame " << frame;
            ASSERT_EQ(screen.words[640 * 360 + i], 0x5A5A5A5Au) << "frame " << frame;
        }
    }
    EXPECT_GT(line_timers[6], 64.0f) << "every line has had its turn";
}

}  // namespace
