// rotate_point_fixed and blend_twirl_picture against references.
#include <gtest/gtest.h>

#include "draw2d/kernels.h"
#include "draw2d/primitives.h"
#include "fixture.h"
#include "tests/common/cpu_forms.h"

namespace {

// Rotation by 256ths of a turn: the exact integer sums divided by 256,
// rounded toward minus infinity.
void reference_rotate(int32_t x, int32_t y, uint32_t angle, int32_t& ox, int32_t& oy)
{
    // The products are formed in 64 bits, and the masks make angles wrap after a full turn, so 256
    // + 64 acts as 64.
    const int64_t c = cos_table[angle & 255], s = sin_table[angle & 255];
    // C++ division truncates toward zero, so negative values are negated and rounded up first: -1
    // gives -1, -256 gives -1 and -257 gives -2.
    auto floor256 = [](int64_t v) {
        return static_cast<int32_t>(v >= 0 ? v / 256 : -((-v + 255) / 256));
    };
    ox = floor256(x * c - y * s);
    oy = floor256(x * s + y * c);
}

class TwirlTest : public Draw2dTest {};

TEST_F(TwirlTest, RotatePointFixedRoundsTowardMinusInfinity)
{
    // An eighth of a turn takes (1, 0) to about (0.7, 0.7), which becomes 0, while (-1, 0) becomes
    // -1. This pair tells rounding down from truncation.
    struct {
        int32_t x, y;
        uint32_t angle;
        int32_t ox, oy;
    } cases[] = {
        {1, 0, 32, 0, 0},       {-1, 0, 32, -1, -1},   {100, 0, 64, 0, 100},    {100, 0, 0, 100, 0},
        {100, 0, 128, -100, 0}, {0, 100, 64, -100, 0}, {3, 5, 256 + 64, -5, 3},
    };
    for (const auto& c : cases) {
        // No case expects 7, so an output left unwritten fails the check.
        int32_t ox = 7, oy = 7;
        rotate_point_fixed(c.x, c.y, c.angle, &ox, &oy);
        EXPECT_EQ(ox, c.ox) << c.x << "," << c.y << " by " << c.angle;
        EXPECT_EQ(oy, c.oy) << c.x << "," << c.y << " by " << c.angle;
    }
    for (int k = 0; k < 2000; ++k) {
        const int32_t x = uniform(-100000, 100000), y = uniform(-100000, 100000);
        const uint32_t a = word();
        int32_t ox, oy, rx, ry;
        rotate_point_fixed(x, y, a, &ox, &oy);
        reference_rotate(x, y, a, rx, ry);
        ASSERT_EQ(ox, rx) << x << "," << y << " by " << a;
        ASSERT_EQ(oy, ry) << x << "," << y << " by " << a;
    }
}

// Works backward from the destination: each offset from the region's centre is rotated to find the
// picture pixel it shows, so no destination pixel is left as a gap between rotated source pixels.
void reference_twirl(screen_buffer& s, int32_t x, int32_t y, uint32_t opacity,
                     const uint32_t* picture, uint32_t threshold, uint32_t row)
{
    for (int32_t j = -120; j < 120; ++j)
        for (int32_t i = -192; i < 192; ++i) {
            // The squared distance from the centre, at most 192 * 192 + 120 * 120 = 51264, is the
            // index. Pixels with the same table value share one angle, so the picture turns in
            // rings.
            const int32_t rad = sqrt_table[i * i + j * j];
            const int32_t angle = wave_table[row & 255][rad];
            int32_t u, v;
            reference_rotate(i, j, static_cast<uint32_t>(angle), u, v);
            if (u + 192 < 0 || u + 192 >= 384 || v + 120 < 0 || v + 120 >= 240)
                continue;
            const uint32_t p = picture[(v + 120) * 384 + (u + 192)];
            const uint32_t t = threshold & 255;
            // A pixel is skipped only when all three channels are strictly below the threshold.
            // Threshold 0 therefore skips nothing, and 1 skips only black.
            if (channel(p, 16) < t && channel(p, 8) < t && channel(p, 0) < t)
                continue;
            const int32_t c = x + 192 + i, r = y + 120 + j;
            if (c < 0 || c >= 640 || r < 0 || r >= 240)
                continue;  // a region placed partly off the target is cut off
            uint32_t& d = s.at(c, r);
            uint32_t out = 0;
            // The two shares are divided separately, and the order matters for the last bit: at
            // opacity 100, picture 200 over 100 gives 78 + 60 = 138, while one division of the sum
            // would give 139.
            for (int shift : {16, 8, 0})
                out |= (channel(p, shift) * (opacity & 255) / 255 +
                        channel(d, shift) * (255 - (opacity & 255)) / 255)
                       << shift;
            d = out;
        }
}

class TwirlFormTest : public Draw2dTest, public testing::WithParamInterface<cpu_form> {};

// Placements inside the target and partly off it (the off-target part is
// cut off, and rows become shorter than the vector width).
TEST_P(TwirlFormTest, MatchesReference)
{
    // The region is 384 by 240 on a 640 by 240 target, so it fits whole only for x from 0 to 256
    // with y = 0. Row 300 checks the wrap to 44.
    struct {
        int32_t x, y;
        uint32_t opacity, threshold, row;
    } cases[] = {
        {128, 0, 255, 128, 64}, {128, 0, 0, 0, 0},     {0, 0, 100, 255, 255},
        {256, 0, 180, 1, 300},  {77, 0, 255, 0, 191},  {-100, 0, 200, 128, 17},
        {400, 0, 200, 128, 99}, {128, -50, 90, 64, 5}, {131, 60, 255, 1, 200},
    };
    const forced_cpu_form form(GetParam());
    if (!form.available())
        GTEST_SKIP() << "the CPU lacks " << cpu_form_name(GetParam());
    for (const auto& c : cases) {
        const auto picture = random_picture(384 * 240, 128);
        // Both screens start equal, so pixels that should stay untouched are compared too.
        screen_buffer got = random_screen(), want = got;
        blend_twirl_picture(got.target(), c.x, c.y, c.opacity, picture.data(), c.threshold, c.row);
        reference_twirl(want, c.x, c.y, c.opacity, picture.data(), c.threshold, c.row);
        ASSERT_TRUE(same_screen(got, want))
            << cpu_form_name(GetParam()) << " at " << c.x << "," << c.y << " row " << c.row;
    }
}

// Every wave row, with opacities and thresholds over their whole byte
// range (and bits above it, which do not count), at places on, partly off
// and wholly off the target.
TEST_P(TwirlFormTest, EveryWaveRowOpacityAndThresholdMatchesReference)
{
    const forced_cpu_form form(GetParam());
    if (!form.available())
        GTEST_SKIP() << "the CPU lacks " << cpu_form_name(GetParam());
    const auto picture = random_picture(384 * 240, 256);
    for (uint32_t row = 0; row < 256; ++row) {
        // The multipliers 167 and 89 are odd, so over 256 rows the low bytes of opacity and
        // threshold each take every value exactly once.
        const uint32_t opacity = (row * 167 + 3) % 256 | (row % 4 == 1 ? 0x100u : 0u);
        const uint32_t threshold = (row * 89) % 256 | (row % 8 == 2 ? 0xFF00u : 0u);
        const int32_t x = uniform(-400, 660), y = uniform(-250, 250);
        screen_buffer got = random_screen(), want = got;
        // Every third row goes in with 256 added while the reference gets the plain row, so the
        // kernel has to wrap it itself.
        blend_twirl_picture(got.target(), x, y, opacity, picture.data(), threshold,
                            row + (row % 3 == 0 ? 256u : 0u));
        reference_twirl(want, x, y, opacity, picture.data(), threshold, row);
        ASSERT_TRUE(same_screen(got, want)) << cpu_form_name(GetParam()) << " at " << x << "," << y
                                            << " row " << row << " opacity " << opacity;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, TwirlFormTest, every_cpu_form, cpu_form_test_name);

// Wave row 0 turns the centre ring by nothing: the centre pixel is the
// picture's centre pixel copied at full opacity.
TEST_F(TwirlTest, CentrePixelIsThePictureCentre)
{
    std::vector<uint32_t> picture(384 * 240, 0);
    picture[120 * 384 + 192] = 0x00abcdef;
    screen_buffer s = random_screen();
    // With x = 128 the centre falls at column 128 + 192 = 320, row 120. Threshold 1 drops the
    // black rest of the picture, and opacity 255 leaves no share of the old screen.
    blend_twirl_picture(s.target(), 128, 0, 255, picture.data(), 1, 0);
    EXPECT_EQ(s.at(320, 120), 0x00abcdefu);
}

}  // namespace
