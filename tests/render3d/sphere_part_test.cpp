// The deforming sphere part: its state over time and a few pixels of its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/depth.h"
#include "core/tables.h"
#include "parts/sphere_part.h"
#include "render3d/fillers.h"
#include "render3d/sphere.h"
#include "resources/pictures.h"
#include "tests/common/tables_fixture.h"

namespace {

double length(const double* p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

class SpherePartTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        build_all_tables();
        init_sphere_mesh();
    }

    void SetUp() override
    {
        std::fill(std::begin(pic_2back2), std::end(pic_2back2), 0u);
        std::fill(std::begin(pic_4back1), std::end(pic_4back1), 0u);
        std::fill(std::begin(pic_banner), std::end(pic_banner), 0u);
        std::fill(std::begin(pic_bigflare), std::end(pic_bigflare), uint8_t{0});
        std::fill(std::begin(pic_e4tex), std::end(pic_e4tex), 0u);
        screen.assign(640 * 480, 0);
    }

    uint32_t* window() { return screen.data() + 640 * 120; }
    uint32_t pixel(int x, int y) { return window()[640 * y + x]; }

    std::vector<uint32_t> screen;
};

TEST(Rotate2d, QuarterTurnsFixTheSigns)
{
    struct Case {
        double x, y, a, out_x, out_y;
    };
    const double q = 3.14159265358979323846 / 2;
    for (const Case& c : {Case{1, 0, q, 0, 1}, Case{0, 1, q, -1, 0}, Case{-1, -1, -q, -1, 1},
                          Case{2, 3, 0, 2, 3}}) {
        double x, y;
        rotate_2d(c.x, c.y, c.a, &x, &y);
        EXPECT_NEAR(x, c.out_x, 1e-12) << c.x << "," << c.y << " by " << c.a;
        EXPECT_NEAR(y, c.out_y, 1e-12) << c.x << "," << c.y << " by " << c.a;
    }
}

TEST_F(SpherePartTest, StateAfterConstruction)
{
    light_vector[2] = 0;
    SpherePart part;
    EXPECT_EQ(part.scroll_x, 320);
    for (double v : {part.flare_phase, part.flare_angle, part.push_phase_a, part.push_phase_b,
                     part.push_phase_c, part.spin_a, part.spin_b, part.spin_c})
        EXPECT_EQ(v, 0.0);
    for (const auto& p : part.push_points)
        EXPECT_EQ(length(p), 0.0);
    const double x[4] = {-1, 1, -1, 1}, y[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(flare_corners.x[k], x[k]);
        EXPECT_EQ(flare_corners.y[k], y[k]);
    }
    EXPECT_EQ(light_vector[2], 255) << "the constructor sets the light";
}

TEST_F(SpherePartTest, AdvanceMovesPhasesPushPointsAndBanner)
{
    SpherePart part;
    // advance(0) recomputes the push points from the unchanged (zero) phases.
    part.advance(0);
    const double rest[3][3] = {{25, 0, 0}, {27, 0, 0}, {25, 0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(part.push_points[i][k], rest[i][k]);
    EXPECT_EQ(part.scroll_x, 320);
    EXPECT_EQ(part.spin_a, 0.0);

    part.advance(10);
    EXPECT_EQ(part.scroll_x, 310);
    EXPECT_DOUBLE_EQ(part.flare_phase, 0.1);
    EXPECT_DOUBLE_EQ(part.flare_angle, 0.2);
    EXPECT_DOUBLE_EQ(part.spin_a, 0.5);
    EXPECT_DOUBLE_EQ(part.spin_b, 0.7);
    EXPECT_DOUBLE_EQ(part.spin_c, 0.6);
    EXPECT_DOUBLE_EQ(part.push_phase_a, 0.5);
    EXPECT_DOUBLE_EQ(part.push_phase_b, 0.08);
    EXPECT_DOUBLE_EQ(part.push_phase_c, -0.2);
    // Push point 1 = rotate_xyz(a, c, b) of (25, 0, 0): (25 cos c cos b, 25 cos c sin b, 25 sin c).
    EXPECT_NEAR(part.push_points[0][0], 25 * std::cos(-0.2) * std::cos(0.08), 1e-12);
    EXPECT_NEAR(part.push_points[0][1], 25 * std::cos(-0.2) * std::sin(0.08), 1e-12);
    EXPECT_NEAR(part.push_points[0][2], 25 * std::sin(-0.2), 1e-12);
    EXPECT_NEAR(part.push_points[1][2], 27 * std::sin(0.5), 1e-12);
    EXPECT_NEAR(part.push_points[2][2], 25 * std::sin(0.08), 1e-12);
    for (int n = 0; n < 50; ++n) {
        part.advance(7);
        EXPECT_NEAR(length(part.push_points[0]), 25, 1e-9);
        EXPECT_NEAR(length(part.push_points[1]), 27, 1e-9);
        EXPECT_NEAR(length(part.push_points[2]), 25, 1e-9);
    }
    EXPECT_EQ(part.scroll_x, -40);
    part.advance(600);
    EXPECT_EQ(part.scroll_x, -640);
    part.advance(5);
    EXPECT_EQ(part.scroll_x, -640);
    part.advance(2147483647);
    EXPECT_EQ(part.scroll_x, -640);
}

TEST_F(SpherePartTest, RestFrameShowsRoundLitSphereFlaresAndBanner)
{
    std::fill(std::begin(pic_e4tex), std::end(pic_e4tex), 0xffffffu);
    pic_bigflare[128 * 256 + 128] = 255;  // one bright texel at each flare's centre
    pic_banner[0] = 0xffffff;             // the banner's top-left pixel
    std::fill(screen.begin() + 640 * 360, screen.begin() + 640 * 369, 0x123456u);
    SpherePart part;
    part.draw(window());

    // The sphere's centre at (190, 120): facing the camera, full light and
    // the strongest highlight on white.
    EXPECT_EQ(pixel(190, 120), 0xffffffu);
    EXPECT_LT(depth_buffer[640 * 120 + 190], -40);
    // Round: as wide as high, about 256 * 50 / 170 = 75 pixels in radius.
    auto extent = [](int x0, int y0, int dx, int dy) {
        int r = 0;
        while (depth_buffer[640 * (y0 + dy * (r + 1)) + x0 + dx * (r + 1)] != 0x7fff)
            ++r;
        return r;
    };
    const int right = extent(190, 120, 1, 0), left = extent(190, 120, -1, 0);
    const int down = extent(190, 120, 0, 1), up = extent(190, 120, 0, -1);
    for (int r : {right, left, down, up}) {
        EXPECT_GE(r, 72);
        EXPECT_LE(r, 80);
    }
    EXPECT_LE(std::abs(right - left), 2);
    EXPECT_LE(std::abs(down - up), 2);

    // Flares at the corners of an axis-aligned square around (178, 120); its
    // half-side is (sin 0 + 1) * 30 + 60 = 90.
    for (auto [x, y] : {std::pair{88, 30}, {268, 30}, {88, 210}, {268, 210}})
        EXPECT_EQ(pixel(x, y), 0xc0aca2u) << x << "," << y;
    EXPECT_EQ(pixel(87, 30), 0u);
    EXPECT_EQ(pixel(118, 60), 0u);
    EXPECT_EQ(pixel(300, 120), 0u);

    // The banner starts at column 320 of row 60.
    EXPECT_NE(pixel(320, 60), 0u);
    EXPECT_EQ(pixel(319, 60), 0u);
    EXPECT_EQ(pixel(321, 60), 0u);

    // Spare rows 240..247 cleared, row 248 left alone.
    for (int y = 240; y < 248; ++y)
        EXPECT_EQ(pixel(5, y), 0u) << y;
    EXPECT_EQ(pixel(5, 248), 0x123456u);
}

TEST_F(SpherePartTest, BannerAndOverlayFollowTheScroll)
{
    // A white overlay over a black frame: a pixel away from the sphere and
    // the flares shows the overlay's opacity, scroll_x & 0x2f, in each channel.
    std::fill(std::begin(pic_4back1), std::end(pic_4back1), 0xffffffu);
    pic_banner[1280 * 10 + 640] = 0xc0c0c0;  // bright enough for the banner's threshold
    pic_banner[1280 * 10 + 641] = 0xbfbfbf;  // not
    struct Case {
        int32_t scroll_x;
        uint32_t opacity;
    };
    for (const Case& c : {Case{320, 0}, Case{100, 36}, Case{47, 47}, Case{-1, 47}, Case{-640, 0}}) {
        SpherePart part;
        part.scroll_x = c.scroll_x;
        std::fill(screen.begin(), screen.end(), 0u);
        part.draw(window());
        EXPECT_EQ(pixel(600, 230), c.opacity * 0x010101u) << c.scroll_x;
    }
    // At -640 the banner's columns 640..1279 cover the band from column 0.
    SpherePart part;
    part.advance(960);
    EXPECT_EQ(part.scroll_x, -640);
    std::fill(std::begin(pic_4back1), std::end(pic_4back1), 0u);
    std::fill(screen.begin(), screen.end(), 0u);
    part.draw(window());
    EXPECT_EQ(pixel(0, 70), 0x606060u);  // 0xc0 at opacity 128
    EXPECT_EQ(pixel(1, 70), 0u);
}

TEST_F(SpherePartTest, TrailsFadeAndBulgesGrowTheSphere)
{
    SpherePart part;
    std::fill(screen.begin() + 640 * 120, screen.begin() + 640 * 360, 0x646464u);
    part.draw(window());
    // Away from everything: the previous frame darkened by 92 per byte (8),
    // then the black background blended over it at 96/255: 8 * 159 / 255 = 4.
    EXPECT_EQ(pixel(600, 230), 0x040404u);

    // With the push points out on their orbits the surface bulges past the rest radius.
    int rest_cover = 0;
    for (int i = 0; i < 640 * 240; ++i)
        rest_cover += depth_buffer[i] != 0x7fff;
    part.advance(1);
    part.draw(window());
    int pushed_cover = 0;
    for (int i = 0; i < 640 * 240; ++i)
        pushed_cover += depth_buffer[i] != 0x7fff;
    EXPECT_GT(pushed_cover, rest_cover + 1000);
}

}  // namespace
