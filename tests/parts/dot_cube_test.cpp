// The dot cube: the camera distance and its cue, the rotation order, the
// sphere squeeze and projection, the tints, and whole frames against a
// plain reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "band_fixture.h"
#include "core/clock.h"
#include "parts/dot_cube_part.h"
#include "parts/part_math.h"
#include "resources/pictures.h"
#include "tests/common/cpu_forms.h"

namespace {

// The pictures and the camera distance are globals, so each test starts by clearing them. The
// frame tests depend on this: plain_frame draws no text pictures, and its result matches only
// while those are zero.
class DotCubeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { build_all_tables(); }
    void SetUp() override
    {
        reset_clock_globals();
        std::memset(pic_back4, 0, sizeof pic_back4);
        std::memset(pic_text1_, 0, sizeof pic_text1_);
        std::memset(pic_text2_, 0, sizeof pic_text2_);
        std::memset(pic_text3, 0, sizeof pic_text3);
        std::memset(pic_text4, 0, sizeof pic_text4);
        std::memset(pic_text5, 0, sizeof pic_text5);
        std::memset(pic_blob2, 0, sizeof pic_blob2);
    }
};

TEST_F(DotCubeTest, ConstructionZeroesThePhasesAndPlacesTheCamera)
{
    // A value other than 820 goes in first, so the check below proves that the constructor sets
    // the distance.
    sync_cue_9 = 1;
    DotCubePart part;
    EXPECT_EQ(sync_cue_9, 820);
    for (double f : {part.angle_x, part.angle_y, part.angle_z, part.radius_phase, part.sphere_phase,
                     part.text_phase})
        EXPECT_EQ(f, 0.0);
}

TEST_F(DotCubeTest, CameraFliesInTo220AndIsThrownBackByCue9)
{
    DotCubePart part;
    part.advance(1);
    EXPECT_EQ(sync_cue_9, 815);
    // The camera comes 5 closer per tick, so 820 - 120 * 5 = 220 is reached exactly at the last of
    // these ticks, and the tick after it must not go below that.
    for (int i = 1; i < 120; ++i)
        part.advance(1);
    EXPECT_EQ(sync_cue_9, 220) << "minimum after 120 ticks";
    part.advance(1);
    EXPECT_EQ(sync_cue_9, 220);
    on_music_sync(9, 0, 0);
    EXPECT_EQ(sync_cue_9, 520);
    part.advance(3);
    EXPECT_EQ(sync_cue_9, 505);
    // A single large step must stop at the minimum too: without the clamp, 505 - 5000 would put
    // the camera far behind the cube.
    part.advance(1000);
    EXPECT_EQ(sync_cue_9, 220);

    // Constructing a second part sets the shared distance back to 820, hence 820 - 7 * 5 = 785
    // below. One step of 7 must move each phase by seven times its rate.
    DotCubePart fresh;
    fresh.advance(7);
    EXPECT_DOUBLE_EQ(fresh.angle_x, 7 * 0.01);
    EXPECT_DOUBLE_EQ(fresh.angle_y, 7 * 0.02);
    EXPECT_DOUBLE_EQ(fresh.angle_z, 7 * 0.015);
    EXPECT_DOUBLE_EQ(fresh.radius_phase, 7 * 0.01);
    EXPECT_DOUBLE_EQ(fresh.sphere_phase, 7 * 0.004);
    EXPECT_DOUBLE_EQ(fresh.text_phase, 7 * 0.05);
    EXPECT_EQ(sync_cue_9, 785);

    const DotCubePart before = fresh;
    fresh.advance(0);
    // Comparing the bytes of the whole object also catches a change in a field that this test does
    // not name.
    EXPECT_EQ(std::memcmp(&before, &fresh, sizeof fresh), 0);
    EXPECT_EQ(sync_cue_9, 785) << "advance(0) changes nothing";
}

TEST_F(DotCubeTest, RotationTurnsAboutXThenYThenZ)
{
    const double q = 3.141592653589793 / 2;
    // Multiplies a row vector by the matrix, the convention that makes a product Rx * Ry * Rz turn
    // about x first.
    auto apply = [](const float m[3][3], float x, float y, float z, float out[3]) {
        for (int j = 0; j < 3; ++j)
            out[j] = x * m[0][j] + y * m[1][j] + z * m[2][j];
    };
    // The point turned is (0, 1, 0), so the result is the matrix's middle row. The first three
    // cases add one quarter turn at a time, and each sends the point to a new axis, so a swapped
    // order or a reversed sign gives a different answer.
    struct Case {
        double ax, ay, az;
        float want[3];
    } cases[] = {
        {q, 0, 0, {0, 0, 1}},  // y axis about x: to +z
        {q, q, 0, {1, 0, 0}},  // then +z about y: to +x
        {q, q, q, {0, 1, 0}},  // then +x about z: to +y
        {0, 0, q, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        float m[3][3], out[3];
        rotation_matrix(m, c.ax, c.ay, c.az);
        apply(m, 0, 1, 0, out);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(out[j], c.want[j], 1e-6) << c.ax << c.ay << c.az;
    }
    float m[3][3];
    rotation_matrix(m, 0, 0, 0);
    // Sine and cosine of zero are exact, so the identity is compared without a tolerance.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m[i][j], i == j ? 1.0f : 0.0f);
}

// Dot index i stands at -100 + 10 * i, so 10 is the origin. A dot inside the sphere is scaled by
// dist / R about the origin, not about the sphere's centre; this is why the dot at the centre of
// the moved sphere, x = 80, ends at column 320. A point then lands at 320 + 256 * x / (distance +
// z), with the row likewise from 120.
TEST_F(DotCubeTest, SphereSqueezesTowardTheCentreAndProjectionRounds)
{
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(sphere_centre_x(0.0), 0.0);
    EXPECT_EQ(sphere_radius(0.0), 120.0);
    EXPECT_EQ(sphere_radius(-3.141592653589793 / 2), 20.0);
    // Two cases worked through: index 15 is x = 50, scaled by 50 / 120 to 20.83, and 320 + 256 *
    // 20.83 / 820 = 326.5 rounds to 327. Index 19 with the moved sphere is x = 90, 10 from the
    // centre, so it is halved to 45, and 320 + 256 * 45 / 400 = 348.8 gives 349.
    struct Case {
        const char* what;
        double centre_x, radius;
        int32_t distance, ix, iy, iz;
        bool drawn;
        int32_t x, y;
    } cases[] = {
        {"the dot at the sphere's centre", 0, 120, 820, 10, 10, 10, true, 320, 120},
        {"on the surface: scale 1", 0, 120, 820, 14, 18, 18, true, 331, 143},
        {"inside: scaled by dist / R", 0, 120, 820, 15, 10, 10, true, 327, 120},
        {"outside: unchanged", 0, 120, 820, 0, 0, 0, true, 284, 84},
        {"moved sphere, dot at its centre", 80, 20, 820, 18, 10, 10, true, 320, 120},
        {"moved sphere, dot outside", 80, 20, 820, 10, 10, 10, true, 320, 120},
        {"inside the moved sphere: pulled halfway in", 80, 20, 400, 19, 10, 10, true, 349, 120},
        {"behind the camera", 0, 120, 50, 0, 0, 0, false, 0, 0},
        {"on the camera plane", 0, 120, 100, 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t x = 0, y = 0;
        const bool drawn =
            project_dot(identity, c.centre_x, c.radius, c.distance, c.ix, c.iy, c.iz, &x, &y);
        EXPECT_EQ(drawn, c.drawn) << c.what;
        // A dot that is not drawn has no position to check. In the last two cases distance + z is
        // -50 and 0, so neither has a usable projection.
        if (!drawn)
            continue;
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(y, c.y) << c.what;
    }
}

// Each form of the row projection gives project_dot's result for every dot
// of a row: turned and arbitrary matrices (huge, tiny and non-finite
// elements among them), spheres that hold none, some or all of the dots
// (one with a dot exactly on its surface), any camera distance (dots on the
// camera plane, positions beyond the 32-bit range), NaN radii and centres.
TEST_F(DotCubeTest, RowProjectionFormsMatchProjectDot)
{
    std::mt19937 rng(21);
    auto real = [&rng](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    const double nan = std::nan("");
    for (const cpu_form f : all_cpu_forms) {
        // A form that this processor cannot run resolves to a different one and is skipped here.
        if (usable_form(f) != f)
            continue;
        const project_dot_row_fn row = project_dot_row_forms[f];
        for (int round = 0; round < 3000; ++round) {
            float m[3][3];
            if (round % 3 == 0) {
                rotation_matrix(m, real(-10, 10), real(-10, 10), real(-10, 10));
            } else {
                for (auto& line : m)
                    for (float& e : line) {
                        // Of 16 kinds, one gives zero, one huge and one tiny elements. Infinity
                        // comes up just in rounds with remainder 1 modulo 50, so most rounds keep
                        // finite matrices and compare real positions.
                        const int kind = static_cast<int>(rng() % 16);
                        e = kind == 0                      ? 0.0f
                            : kind == 1                    ? static_cast<float>(real(-1, 1) * 1e30)
                            : kind == 2                    ? static_cast<float>(real(-1, 1) * 1e-30)
                            : kind == 3 && round % 50 == 1 ? std::numeric_limits<float>::infinity()
                                                           : static_cast<float>(real(-3, 3));
                    }
            }
            const int32_t iy = static_cast<int32_t>(rng() % 20),
                          iz = static_cast<int32_t>(rng() % 20);
            double centre_x = real(-200, 200), radius = real(-10, 400);
            // One round in seven takes any 32-bit distance and one takes 0; the others lie between
            // -500 and 1499, which puts dots on both sides of the camera.
            int32_t distance = round % 7 == 0   ? static_cast<int32_t>(rng())
                               : round % 7 == 1 ? 0
                                                : static_cast<int32_t>(rng() % 2000) - 500;
            if (round % 11 == 0)
                radius = nan;
            if (round % 13 == 0)
                centre_x = nan;
            // This runs after the NaN choices and replaces the radius, so a NaN radius from round
            // % 11 is lost here, while a NaN centre makes the new radius NaN again.
            if (round % 5 == 2) {
                // A dot exactly on the sphere's surface, or on the camera plane.
                const int32_t ix = static_cast<int32_t>(rng() % 20);
                const float gx = static_cast<float>(-100 + 10 * ix),
                            gy = static_cast<float>(-100 + 10 * iy),
                            gz = static_cast<float>(-100 + 10 * iz);
                // The rotation is done in float and the distance below in double. Another mix of
                // precisions could round differently and leave the dot slightly off the surface,
                // missing the equality this case is after.
                const float px = gx * m[0][0] + gy * m[1][0] + gz * m[2][0];
                const float py = gx * m[0][1] + gy * m[1][1] + gz * m[2][1];
                const float pz = gx * m[0][2] + gy * m[1][2] + gz * m[2][2];
                const double ex = centre_x - px, ey = 0.0 - py, ez = 0.0 - pz;
                radius = std::sqrt(ex * ex + ey * ey + ez * ez);
                // Just a whole pz can be cancelled exactly by an integer distance: pz = -40 gives
                // distance 40 and a depth of 0. The size limit keeps the conversion within range
                // and also turns away NaN and infinity.
                if (round % 10 == 7 && std::fabs(pz) < 1e6 && pz == std::nearbyint(pz))
                    distance = -static_cast<int32_t>(pz);
            }
            int32_t x[dot_row], y[dot_row];
            uint8_t visible[dot_row];
            row(m, centre_x, radius, distance, iy, iz, x, y, visible);
            for (int32_t ix = 0; ix < dot_row; ++ix) {
                int32_t wx = 0, wy = 0;
                const bool want = project_dot(m, centre_x, radius, distance, ix, iy, iz, &wx, &wy);
                // Visibility is compared for the whole row, but x and y just for visible dots,
                // since a form need not give a hidden dot any position.
                ASSERT_EQ(visible[ix] != 0, want) << cpu_form_name(f) << " round " << round;
                if (want) {
                    ASSERT_EQ(x[ix], wx) << cpu_form_name(f) << " round " << round << " dot " << ix;
                    ASSERT_EQ(y[ix], wy) << cpu_form_name(f) << " round " << round << " dot " << ix;
                }
            }
        }
    }
}

// With g the distance from dot (10, 10, 10) in steps, divided by 18, the tint is 64 / g, 172 * g
// and 192 * g, each rounded. Red is cut to 8 bits and wraps near the centre; g stays below 1 even
// at the corner (17.32 / 18), so green and blue cannot wrap.
TEST_F(DotCubeTest, TintsByDistanceFromTheCentreDot)
{
    struct Case {
        int ix, iy, iz;
        uint32_t want;
    } cases[] = {
        {10, 10, 10, 0x000000},  // adds nothing
        {11, 10, 10, 0x800A0B},  // red 1152 & 255 = 128
        {10, 9, 10, 0x800A0B},  {10, 10, 11, 0x800A0B},
        {14, 10, 10, 0x20262B},  // red 288 wraps to 32
        {0, 0, 0, 0x43A6B9},     // 66.5, 165.5, 184.8 rounded
    };
    for (const Case& c : cases)
        EXPECT_EQ(dot_tint(c.ix, c.iy, c.iz), c.want) << c.ix << "," << c.iy << "," << c.iz;
}

// A frame written out plainly from the part's angles and phases and the
// camera at `distance`: the hand-multiplied matrix, the dots rotated in
// single precision, the sphere squeeze about the origin, glows of 8x4 from
// an 8-wide sprite, clipped at the band's edges.
void plain_frame(part_screen& s, const DotCubePart& part, int distance)
{
    // The matrix comes from the hand-multiplied form instead of the part's own rotation_matrix, so
    // an error there cannot cancel out in the comparison.
    float m[3][3];
    plain_rotation(m, part.angle_x, part.angle_y, part.angle_z);
    const double cx = 80 * std::sin(part.sphere_phase);
    const double radius = 100 * (std::sin(part.radius_phase) + 1) + 20;
    // The left half is overwritten by the background picture. The right half keeps its old
    // content, dimmed by 96 per channel with a floor of 0, the top byte included: 100 becomes 4
    // and 80 becomes 0.
    for (int r = 0; r < 240; ++r)
        for (int c = 0; c < 640; ++c) {
            uint32_t& w = s.at(c, r);
            if (c < 320) {
                w = pic_back4[r * 320 + c];
                continue;
            }
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8)
                out |=
                    static_cast<uint32_t>(std::max(0, static_cast<int>(channel_of(w, shift)) - 96))
                    << shift;
            w = out;
        }
    for (int iz = 0; iz < 20; ++iz)
        for (int iy = 0; iy < 20; ++iy)
            for (int ix = 0; ix < 20; ++ix) {
                const float g0[3] = {-100.0f + 10 * ix, -100.0f + 10 * iy, -100.0f + 10 * iz};
                double p[3];
                // The operands are floats, so the sum is rounded to single precision before it is
                // stored as a double; the squeeze and projection after it work in double.
                for (int j = 0; j < 3; ++j)
                    p[j] = g0[0] * m[0][j] + g0[1] * m[1][j] + g0[2] * m[2][j];
                const double dist =
                    std::sqrt((cx - p[0]) * (cx - p[0]) + p[1] * p[1] + p[2] * p[2]);
                if (dist <= radius)
                    for (double& v : p)
                        v *= dist / radius;
                // There is no test for dots behind the camera: z is at least about -173, half the
                // cube's diagonal, so distance must be greater than that. The callers use 220 or
                // more.
                const double w = 1 / (distance + p[2]);
                // x and y are the glow's top left corner, not its middle; the extra 150 moves the
                // cube to the right, so the centre dot's glow starts at column 470.
                const int x = static_cast<int>(std::nearbyint(256 * p[0] * w + 320)) + 150;
                const int y = static_cast<int>(std::nearbyint(256 * p[1] * w + 120));
                const double g = std::sqrt((ix - 10.0) * (ix - 10) + (iy - 10.0) * (iy - 10) +
                                           (iz - 10.0) * (iz - 10)) /
                                 18;
                // The centre dot has g = 0 and must be handled apart, since 64 / g has no finite
                // value there.
                const uint32_t tint =
                    g == 0 ? 0
                           : ((static_cast<uint32_t>(std::nearbyint(64 / g)) & 255) << 16 |
                              static_cast<uint32_t>(std::nearbyint(172 * g)) << 8 |
                              static_cast<uint32_t>(std::nearbyint(192 * g)));
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 8; ++c) {
                        // The clip is against the whole band, so a glow may spill into the left
                        // half but must leave the guard rows above and below alone.
                        if (x + c < 0 || x + c > 639 || y + r < 0 || y + r > 239)
                            continue;
                        const uint32_t l = pic_blob2[r * 8 + c];
                        if (l == 0)
                            continue;
                        // The tint scaled by the sprite's light is added and held at 255, keeping
                        // the top byte: 250 plus 128 * 100 / 255 = 50 gives 255. As nothing is
                        // ever subtracted here, the order in which overlapping dots are drawn does
                        // not change the result.
                        uint32_t& d = s.at(x + c, y + r);
                        uint32_t out = d & 0xFF000000u;
                        for (int shift = 0; shift < 24; shift += 8)
                            out |= std::min(255u, channel_of(d, shift) +
                                                      channel_of(tint, shift) * l / 255)
                                   << shift;
                        d = out;
                    }
            }
}

TEST_F(DotCubeTest, FirstFrameMatchesThePlainForm)
{
    pattern_source src;
    for (uint32_t& w : pic_back4)
        w = src.next() & 0xFFFFFF;
    // Far away (every glow inside the band) and close up (glows cut by the
    // band's edges), each drawn once with another sprite first, so that a
    // glow kept from an earlier sprite would show; in every kernel form.
    for (const cpu_form f : all_cpu_forms) {
        // The form is forced before the part is built and drawn, and a form that is not available
        // is skipped.
        const forced_cpu_form form(f);
        if (!form.available())
            continue;
        for (int distance : {820, 220}) {
            std::memset(pic_blob2, 255, sizeof pic_blob2);
            DotCubePart part;
            part_screen scratch;
            part.draw(scratch.band());
            // The 32 bytes of the 8x4 glow rise from 3 to 251, so a swapped row or column shows.
            // The bytes after them are 255, so reading beyond the fourth row would show as well.
            for (int i = 0; i < 64; ++i)
                pic_blob2[i] = static_cast<uint8_t>(i < 32 ? 8 * i + 3 : 255);
            // This has to follow the construction of the part, which puts the distance back to
            // 820.
            sync_cue_9 = distance;
            part_screen got;
            for (uint32_t& w : got.words)
                w = src.next();
            // Both screens start from the same random words, so the comparison also covers the
            // guard rows and the dimming of old content.
            part_screen want = got;
            part.draw(got.band());
            // The phases are read from the part after it has drawn, so this also relies on draw
            // leaving them unchanged.
            plain_frame(want, part, distance);
            EXPECT_TRUE(same_words(got.words, want.words))
                << cpu_form_name(f) << ", camera at " << distance;
        }
    }
}

TEST_F(DotCubeTest, TurnedFrameWithAMovedSphereMatchesThePlainForm)
{
    pattern_source src;
    for (uint32_t& w : pic_back4)
        w = src.next() & 0xFFFFFF;
    for (int i = 0; i < 32; ++i)
        pic_blob2[i] = static_cast<uint8_t>(src.next() | 1);
    DotCubePart part;
    // One part goes through the cases in turn. A distance of 0 means that nothing is overridden,
    // so the first case draws at 820 - 37 * 5 = 635. In the second the sphere's centre is at 80 *
    // sin(1.2) = 74.6 with radius 44; in the third at -78.8 with radius 216.
    struct Case {
        int32_t ticks;  // advanced first, then the phases below if not 0
        double angle_x, angle_y, angle_z, radius_phase, sphere_phase;
        int32_t distance;
    } cases[] = {
        {37, 0, 0, 0, 0, 0, 0},               // the phases as advance leaves them
        {1, 0.7, -1.9, 2.6, 4.0, 1.2, 520},   // the sphere right of centre, small
        {1, 2.2, 0.4, -0.8, 1.3, -1.4, 220},  // left of centre, large, close up
    };
    for (const Case& c : cases) {
        part.advance(c.ticks);
        if (c.distance != 0) {
            part.angle_x = c.angle_x, part.angle_y = c.angle_y, part.angle_z = c.angle_z;
            part.radius_phase = c.radius_phase, part.sphere_phase = c.sphere_phase;
            sync_cue_9 = c.distance;
        }
        // Read after the override, so it holds the distance that draw will use in either kind of
        // case.
        const int32_t distance = sync_cue_9;
        part_screen got;
        for (uint32_t& w : got.words)
            w = src.next();
        part_screen want = got;
        part.draw(got.band());
        plain_frame(want, part, distance);
        EXPECT_TRUE(same_words(got.words, want.words))
            << "after " << c.ticks << " ticks, camera at " << distance;
    }
}

TEST_F(DotCubeTest, TextPicturesPulseAboutFixedCentres)
{
    // The expected box is that of the drawn picture in band coordinates. The centre stays put
    // while the size changes: pic_text1_ covers columns 160 to 399 at phase 0 and 135 to 424 at
    // phase 1, both about column 280.
    struct Case {
        uint32_t* picture;
        int pixels;
        double phase;
        int x, y, w, h;
    } cases[] = {
        {pic_text5, 3600, 0.0, 280, 55, 120, 30},
        {pic_text1_, 9600, 0.0, 160, 40, 240, 40},
        {pic_text2_, 6000, 0.0, 167, 184, 226, 43},
        {pic_text3, 5600, 0.0, 213, 156, 114, 27},  // c3 = -13, halved toward zero
        {pic_text4, 2000, 0.0, 234, 164, 62, 52},
        {pic_text1_, 9600, 1.0, 135, 28, 290, 65},
        {pic_text3, 5600, 1.0, 225, 162, 90, 15},
        {pic_text4, 2000, 1.0, 243, 173, 43, 33},  // c4 = -7: widens by c4 only
        {pic_text2_, 6000, 2.5, 186, 193, 188, 24},
        {pic_text3, 5600, 2.5, 203, 151, 134, 37},
    };
    DotCubePart part;
    for (const Case& c : cases) {
        // Clears the picture filled by the previous case, which would otherwise be drawn too and
        // widen the box that is measured.
        SetUp();
        std::fill(c.picture, c.picture + c.pixels, 0x00FFFFFFu);
        part.text_phase = c.phase;
        part_screen screen;
        part.draw(screen.band());
        // The limits start inside out, so a picture that is not drawn gives a width of -640 and
        // fails the checks.
        int x0 = 640, y0 = 240, x1 = -1, y1 = -1;
        for (int r = 0; r < 240; ++r)
            for (int col = 0; col < 640; ++col)
                if (screen.at(col, r) == 0x00404040u) {
                    x0 = std::min(x0, col), y0 = std::min(y0, r);
                    x1 = std::max(x1, col), y1 = std::max(y1, r);
                }
        EXPECT_EQ(x0, c.x) << "phase " << c.phase << " at " << c.x << "," << c.y;
        EXPECT_EQ(y0, c.y) << "phase " << c.phase << " at " << c.x << "," << c.y;
        EXPECT_EQ(x1 - x0 + 1, c.w) << "phase " << c.phase << " at " << c.x << "," << c.y;
        EXPECT_EQ(y1 - y0 + 1, c.h) << "phase " << c.phase << " at " << c.x << "," << c.y;
    }
}

}  // namespace
