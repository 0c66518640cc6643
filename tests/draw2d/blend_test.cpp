// The clipped and scaled picture blends against per-pixel references.
#include <gtest/gtest.h>

#include "draw2d/kernels.h"
#include "draw2d/primitives.h"
#include "fixture.h"
#include "tests/common/cpu_forms.h"

namespace {

// Gives the expected colour of one drawn pixel. The source and destination shares are divided by
// 255 separately, so each one rounds down: mixing 100 with 100 at opacity 128 gives 50 + 49 = 99,
// not 100. The two shares together cannot exceed 255, so no channel carries into the next, and the
// top byte comes out 0.
uint32_t reference_mix(uint32_t s, uint32_t d, uint32_t opacity)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= (channel(s, shift) * opacity / 255 + channel(d, shift) * (255 - opacity) / 255)
               << shift;
    return out;
}

// The clipped blend's key, a strict comparison on the three colour channels with the top byte
// ignored. At t = 0 it is false for every pixel, so threshold 0 draws the whole picture, black
// included.
bool all_below(uint32_t s, uint32_t t)
{
    return channel(s, 16) < t && channel(s, 8) < t && channel(s, 0) < t;
}

// The scaled blend's key, which includes the threshold itself. At t = 0 it still matches black,
// and at t = 255 it matches every pixel, so nothing is drawn.
bool none_above(uint32_t s, uint32_t t)
{
    return channel(s, 16) <= t && channel(s, 8) <= t && channel(s, 0) <= t;
}

// Walks the 640x240 target instead of the picture, so clipping is only a range test on the source
// position and no target pixel outside the band can be touched. A zero or negative width or height
// leaves no valid source position, and picture is then not read.
void reference_blend(screen_buffer& s, int32_t x, int32_t y, int32_t width, int32_t height,
                     uint32_t opacity, const uint32_t* picture, uint32_t threshold)
{
    // Masking here lets tests pass larger values: 0x1ff acts as opacity 255 and 0x180 as threshold
    // 128.
    opacity &= 255;
    threshold &= 255;
    for (int32_t r = 0; r < 240; ++r)
        for (int32_t c = 0; c < 640; ++c) {
            const int64_t sc = int64_t{c} - x, sr = int64_t{r} - y;
            if (sc < 0 || sc >= width || sr < 0 || sr >= height)
                continue;
            const uint32_t p = picture[sr * width + sc];
            if (!all_below(p, threshold))
                s.at(c, r) = reference_mix(p, s.at(c, r), opacity);
        }
}

// A negative start drops the whole picture, but the right and bottom edges are not clipped.
// Callers must keep x + dw within 640 and y + dh within 360, the rows the buffer holds from the
// target down, and must pass an opacity of at most 255.
void reference_scaled(screen_buffer& s, int32_t x, int32_t y, int32_t sw, int32_t sh, int32_t dw,
                      int32_t dh, uint32_t opacity, const uint32_t* picture, uint32_t threshold)
{
    if (x < 0 || y < 0)
        return;
    for (int32_t r = 0; r < dh; ++r)
        for (int32_t c = 0; c < dw; ++c) {
            // Source row and column: floor of the position times the 16.16 step.
            const int64_t ystep = int64_t{sh} * 65536 / dh, xstep = int64_t{sw} * 65536 / dw;
            // The steps are rounded down, so the last index stays inside the source. With sw 50
            // and dw 640 the step is 5120, and column 639 reads 639 * 5120 >> 16 = 49, the last
            // source column.
            const uint32_t p = picture[(r * ystep >> 16) * sw + (c * xstep >> 16)];
            if (!none_above(p, threshold))
                s.at(x + c, y + r) = reference_mix(p, s.at(x + c, y + r), opacity);
        }
}

// Pixel k of a 640x240 pair of pictures: in each colour channel the pairs
// (source, destination) of pixels 0..65535 run through all 65536 pairs of
// byte values - red (k, k>>8), green (k>>8, k), blue (k + (k>>8), k>>8).
uint32_t all_pairs_source(uint32_t k)
{
    // For k = 0x1234 this gives 0x341246, and the destination below gives 0x123412. Blue still
    // covers all pairs, because adding a fixed k >> 8 to the low byte, modulo 256, only reorders
    // its 256 values.
    return (k & 255) << 16 | ((k >> 8) & 255) << 8 | ((k + (k >> 8)) & 255);
}

uint32_t all_pairs_destination(uint32_t k)
{
    return ((k >> 8) & 255) << 16 | (k & 255) << 8 | ((k >> 8) & 255);
}

using blend_fn = void (*)(uint32_t*, int32_t, int32_t, int32_t, int32_t, uint32_t, const uint32_t*,
                          uint32_t);

// The parameter is the entry point under test, so both functions run the same cases. Draw2dTest
// already derives from testing::Test, which is why only the parameter interface is added here.
class BlendTest : public Draw2dTest, public testing::WithParamInterface<blend_fn> {
protected:
    void check(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t opacity, uint32_t threshold)
    {
        // random_picture caps about a quarter of the pixels at one below the limit it is given, so
        // passing the threshold yields pixels that the strict key drops. Threshold 0 would make
        // those pixels plain black, so 64 is used instead. A negative product gives an empty
        // picture.
        const auto picture = random_picture(int64_t{w} * h, threshold ? threshold : 64);
        screen_buffer got = random_screen();
        // Both screens start from the same random words. The final comparison therefore also
        // covers the guard rows, the pixels left by the key and their top bytes.
        screen_buffer want = got;
        GetParam()(got.target(), x, y, w, h, opacity, picture.data(), threshold);
        reference_blend(want, x, y, w, h, opacity, picture.data(), threshold);
        ASSERT_TRUE(same_screen(got, want)) << "x " << x << " y " << y << " size " << w << "x" << h
                                            << " opacity " << opacity << " threshold " << threshold;
    }
};

TEST_P(BlendTest, MatchesReferenceAtEdgesAndRandomPositions)
{
    // Besides whole and partly clipped pictures, these include ones that just miss each edge, such
    // as x -30 with width 30, and ones that leave a single corner pixel, such as x -29, y -19 at
    // 30x20. The 30x1280 picture shows only its last 240 rows.
    struct {
        int32_t x, y, w, h;
        uint32_t opacity, threshold;
    } cases[] = {
        {0, 0, 640, 240, 96, 0},         {128, 0, 384, 240, 200, 128}, {-7, 5, 30, 20, 255, 255},
        {625, 5, 30, 20, 1, 1},          {100, -9, 30, 20, 128, 64},   {100, 229, 30, 20, 0, 96},
        {-30, 5, 30, 20, 255, 0},        {640, 5, 30, 20, 255, 0},     {100, -20, 30, 20, 255, 0},
        {100, 240, 30, 20, 255, 0},      {-29, -19, 30, 20, 77, 32},   {639, 239, 30, 20, 77, 32},
        {610, -1040, 30, 1280, 160, 96}, {0, 0, 0, 240, 255, 0},       {0, 0, 640, -1, 255, 0},
        {3, 4, 5, 1, 0x1ff, 0x180},  // only the low 8 bits of opacity and threshold count
    };
    for (const auto& c : cases)
        check(c.x, c.y, c.w, c.h, c.opacity, c.threshold);
    for (int k = 0; k < 60; ++k) {
        const int32_t w = uniform(1, 300), h = uniform(1, 300);
        // The cycles of 4 for opacity and 3 for threshold share no factor, so each pairing of
        // their extremes 0 and 255 turns up within 12 rounds, five times over the 60.
        const uint32_t op = k % 4 == 0   ? 0
                            : k % 4 == 1 ? 255
                                         : static_cast<uint32_t>(uniform(0, 255));
        const uint32_t th = k % 3 == 0   ? 0
                            : k % 3 == 1 ? 255
                                         : static_cast<uint32_t>(uniform(0, 255));
        // The ranges reach four pixels past each side, so some pictures fall wholly outside the
        // target.
        check(uniform(-w - 4, 644), uniform(-h - 4, 244), w, h, op, th);
    }
}

// Every opacity over every pair of source and destination channel values:
// the vector loop's division must agree with the tables everywhere.
TEST_P(BlendTest, EveryOpacityAndChannelValueMatchesReference)
{
    std::vector<uint32_t> picture(640 * 240);
    screen_buffer base = random_screen();
    for (uint32_t k = 0; k < 640 * 240; ++k) {
        // The random top bytes must have no effect on the result, since a drawn pixel ends with
        // top byte 0.
        picture[k] = all_pairs_source(k) | word() << 24;
        base.target()[k] = all_pairs_destination(k) | word() << 24;
    }
    for (uint32_t op = 0; op < 256; ++op) {
        // Each opacity needs a fresh copy of base. Blending over the previous result would lose
        // the full set of source and destination pairs.
        screen_buffer got = base, want = base;
        GetParam()(got.target(), 0, 0, 640, 240, op, picture.data(), 0);
        reference_blend(want, 0, 0, 640, 240, op, picture.data(), 0);
        ASSERT_TRUE(same_screen(got, want)) << "opacity " << op;
    }
}

TEST_P(BlendTest, FullOpacityCopiesAndZeroOpacityOnlyClearsTopBytes)
{
    const auto picture = random_picture(640 * 240);
    screen_buffer s = random_screen();
    const screen_buffer before = s;
    GetParam()(s.target(), 0, 0, 640, 240, 0, picture.data(), 0);
    // before is const and target() is not a const member, so the target's first word is addressed
    // directly as 640 * 120.
    for (int i = 0; i < 640 * 240; ++i)
        ASSERT_EQ(s.target()[i], before.words[640 * 120 + i] & 0x00ffffff) << i;
    // This draws over the result of the first call. At opacity 255 the destination's share is 0,
    // so what was there does not matter.
    GetParam()(s.target(), 0, 0, 640, 240, 255, picture.data(), 0);
    for (int i = 0; i < 640 * 240; ++i)
        ASSERT_EQ(s.target()[i], picture[i] & 0x00ffffff) << i;
    for (int i = 0; i < 640 * 120; ++i)
        ASSERT_EQ(s.words[i], before.words[i]);
}

// Wide and tall pictures show the part that falls on the target.
TEST_P(BlendTest, OversizedPicturesShowTheirVisiblePart)
{
    std::vector<uint32_t> wide(1280 * 240), tall(300 * 1280);
    for (int32_t r = 0; r < 240; ++r)
        for (int32_t c = 0; c < 1280; ++c)
            wide[r * 1280 + c] = static_cast<uint32_t>(c << 8 | r) | 0x800000;
    // Each word holds its own source position, so a wrong offset shows in the value. Columns above
    // 255 share bit 8 with the row number, so the expected value for column 299 is built with the
    // same OR.
    for (int32_t r = 0; r < 1280; ++r)
        for (int32_t c = 0; c < 300; ++c)
            tall[r * 300 + c] = static_cast<uint32_t>(r << 8 | c) | 0x800000;
    screen_buffer s = random_screen();
    // With x = -300, target columns 0 and 639 show source columns 300 and 939. In the second draw
    // y = -500 puts source rows 500 and 739 on the first and last target rows.
    GetParam()(s.target(), -300, 0, 1280, 240, 255, wide.data(), 0);
    EXPECT_EQ(s.at(0, 0), (300u << 8) | 0x800000);
    EXPECT_EQ(s.at(639, 239), (939u << 8 | 239) | 0x800000);
    GetParam()(s.target(), 10, -500, 300, 1280, 255, tall.data(), 0);
    EXPECT_EQ(s.at(10, 0), (500u << 8) | 0x800000);
    EXPECT_EQ(s.at(309, 239), (739u << 8 | 299) | 0x800000);
}

INSTANTIATE_TEST_SUITE_P(BothEntryPoints, BlendTest,
                         testing::Values(&blend_picture, &blend_picture_rows),
                         [](const auto& info) {
                             // The names follow the order of the values above, so the two must be
                             // changed together.
                             return info.index == 0 ? "blend_picture" : "blend_picture_rows";
                         });

// Every form of a clipped row from the kernel table, whatever the run uses:
// every opacity over all channel values, then random keys, with row lengths
// that leave every possible tail.
class BlendRowTest : public Draw2dTest, public testing::WithParamInterface<cpu_form> {
protected:
    void check(const std::vector<uint32_t>& picture, const std::vector<uint32_t>& base, uint32_t op,
               uint32_t th)
    {
        std::vector<uint32_t> got = base;
        for (int32_t r = 0; r < 240; ++r) {
            // The lengths run from 640 down to 624. As 640 is a multiple of 16, they leave each
            // remainder from 0 to 15.
            const int32_t n = 640 - r % 17;  // every tail after 4, 8 and 16 pixels
            draw2d_detail::blend_row_forms[GetParam()](got.data() + r * 640,
                                                       picture.data() + r * 640, n, op, th);
            for (int32_t c = 0; c < 640; ++c) {
                const uint32_t p = picture[r * 640 + c], d = base[r * 640 + c];
                // Pixels past n and keyed pixels must keep the whole base word, top byte included,
                // while a drawn pixel has its top byte cleared.
                const uint32_t want = c >= n || all_below(p, th) ? d : reference_mix(p, d, op);
                ASSERT_EQ(got[r * 640 + c], want) << cpu_form_name(GetParam()) << " opacity " << op
                                                  << " threshold " << th << " at " << c << "," << r;
            }
        }
    }
};

TEST_P(BlendRowTest, MatchesReference)
{
    // The row form is called straight from the table, so one that the CPU cannot run has to be
    // skipped before the first call.
    if (usable_form(GetParam()) != GetParam())
        GTEST_SKIP() << "the CPU lacks " << cpu_form_name(GetParam());
    std::vector<uint32_t> picture(640 * 240), base(640 * 240);
    for (int32_t r = 0; r < 240; ++r)
        for (int32_t c = 0; c < 640; ++c) {
            const uint32_t k = static_cast<uint32_t>(r * 640 + c);
            picture[k] = all_pairs_source(k) | word() << 24;
            base[k] = all_pairs_destination(k) | word() << 24;
        }
    for (uint32_t op = 0; op < 256; ++op)
        check(picture, base, op, 0);
    // Every threshold, over keys spread across the whole channel range.
    const auto keyed = random_picture(640 * 240, 256);
    for (uint32_t th = 0; th < 256; ++th)
        check(keyed, base, static_cast<uint32_t>(uniform(0, 255)), th);
}

INSTANTIATE_TEST_SUITE_P(Forms, BlendRowTest, every_cpu_form, cpu_form_test_name);

// darken_band then blend_picture over the band, in one pass: each form of
// its kernel on every darkening amount (with opacities and thresholds
// spread over their range, threshold 0 drawing every pixel) and rows that
// leave every tail; then the band-wide call in the form in force.
class DarkenedBlendTest : public Draw2dTest, public testing::WithParamInterface<cpu_form> {};

TEST_P(DarkenedBlendTest, IsTheDarkeningThenTheBlend)
{
    if (usable_form(GetParam()) != GetParam())
        GTEST_SKIP() << "the CPU lacks " << cpu_form_name(GetParam());
    // A limit of 256 makes random_picture's mask 255 in each channel, so no pixel is darkened and
    // the keys keep their full range.
    const auto picture = random_picture(640 * 240, 256);
    std::vector<uint32_t> base(640 * 240);
    for (uint32_t& w : base)
        w = word();
    // Saturating subtraction on all four bytes. Unlike the blend, the darkening changes the top
    // byte too, which shows in the pixels that the key leaves undrawn.
    auto darkened = [](uint32_t d, uint32_t amount) {
        uint32_t out = 0;
        for (int shift : {24, 16, 8, 0})
            out |= (channel(d, shift) > amount ? channel(d, shift) - amount : 0) << shift;
        return out;
    };
    for (uint32_t amount = 0; amount < 256; ++amount) {
        // 37 is odd, so each opacity from 0 to 255 comes up exactly once over the 256 amounts. The
        // threshold on the next line is 0 for multiples of 4 and nonzero otherwise: amount 3 gives
        // opacity 122 and threshold 17.
        const uint32_t op = (amount * 37 + 11) & 255;
        const uint32_t th = amount % 4 == 0 ? 0 : (amount * 91) & 255;
        std::vector<uint32_t> got = base;
        const int32_t r = static_cast<int32_t>(amount % 240);
        const int32_t n = 640 - static_cast<int32_t>(amount % 17);
        draw2d_detail::darkened_blend_forms[GetParam()](
            got.data() + r * 640, picture.data() + r * 640, n, op, th, amount);
        for (int32_t c = 0; c < 640; ++c) {
            const uint32_t p = picture[r * 640 + c], d = base[r * 640 + c];
            const uint32_t dark = darkened(d, amount);
            // The order of the choices matters: past n nothing changes, a keyed pixel is only
            // darkened, and a drawn pixel is mixed over the darkened destination, not the original
            // one.
            const uint32_t want = c >= n ? d : all_below(p, th) ? dark : reference_mix(p, dark, op);
            ASSERT_EQ(got[r * 640 + c], want)
                << cpu_form_name(GetParam()) << " amount " << amount << " opacity " << op
                << " threshold " << th << " at " << c;
        }
    }
    const forced_cpu_form form(GetParam());
    screen_buffer got = random_screen();
    screen_buffer want = got;
    // 92 + 256 must act as 92, since only the low byte of the amount counts. The expected screen
    // comes from the two plain kernels run one after the other, each taking the band as a single
    // run of 640 * 240 pixels.
    darken_and_blend_band(got.target(), 92 + 256, 96, picture.data(), 32);
    draw2d_detail::darken_band_plain(want.target(), 92, 640 * 240);
    draw2d_detail::blend_row_forms.plain(want.target(), picture.data(), 640 * 240, 96, 32);
    EXPECT_TRUE(same_screen(got, want)) << cpu_form_name(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Forms, DarkenedBlendTest, every_cpu_form, cpu_form_test_name);

class ScaledTest : public Draw2dTest {};
class ScaledFormTest : public Draw2dTest, public testing::WithParamInterface<cpu_form> {};

// Each form: enlarged (the text lines: one load per eight pixels), shrunk
// (gathered), the same size, a row ending at the source's last columns, and
// random sizes.
TEST_P(ScaledFormTest, MatchesReference)
{
    const forced_cpu_form form(GetParam());
    if (!form.available())
        GTEST_SKIP() << "the CPU lacks " << cpu_form_name(GetParam());
    // Several cases reach below row 239, down to row 359, the buffer's last, because the scaled
    // blend is not cut off at the band's lower edge.
    struct {
        int32_t x, y, sw, sh, dw, dh;
        uint32_t opacity, threshold;
    } cases[] = {
        {160, 40, 240, 40, 240, 40, 255, 0},   {0, 0, 200, 80, 160, 40, 64, 192},
        {10, 180, 200, 80, 200, 80, 64, 192},  {50, 200, 200, 80, 120, 60, 64, 192},
        {0, 0, 50, 40, 640, 240, 200, 0},      {639, 359, 7, 3, 1, 1, 255, 255},
        {600, 100, 33, 17, 40, 260, 128, 100}, {0, 0, 640, 240, 640, 360, 1, 10},
        {110, 0, 100, 30, 180, 80, 64, 192},   {140, 150, 400, 60, 479, 79, 252, 192},
        {3, 5, 9, 2, 17, 3, 100, 0},           {0, 0, 8, 8, 639, 9, 77, 50},
    };
    for (const auto& c : cases) {
        // The limit is the threshold plus one because this key is inclusive: darkened pixels then
        // have channels up to and including the threshold. Threshold 0 makes them black, which is
        // still keyed.
        const auto picture = random_picture(int64_t{c.sw} * c.sh, c.threshold + 1);
        screen_buffer got = random_screen(), want = got;
        blend_picture_scaled(got.target(), c.x, c.y, c.sw, c.sh, c.dw, c.dh, c.opacity,
                             picture.data(), c.threshold);
        reference_scaled(want, c.x, c.y, c.sw, c.sh, c.dw, c.dh, c.opacity, picture.data(),
                         c.threshold);
        ASSERT_TRUE(same_screen(got, want))
            << c.x << "," << c.y << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    }
    for (int k = 0; k < 60; ++k) {
        const int32_t sw = uniform(1, 400), sh = uniform(1, 300);
        // Sizes start at 1 because the reference divides by dw and dh. The positions on the next
        // line keep the whole rectangle inside the buffer, as the reference does not clip there.
        const int32_t dw = uniform(1, 640), dh = uniform(1, 360);
        const int32_t x = uniform(0, 640 - dw), y = uniform(0, 360 - dh);
        const uint32_t op = static_cast<uint32_t>(uniform(0, 255));
        const uint32_t th = k % 3 == 0 ? 0 : static_cast<uint32_t>(uniform(0, 255));
        const auto picture = random_picture(int64_t{sw} * sh, th + 1);
        screen_buffer got = random_screen(), want = got;
        blend_picture_scaled(got.target(), x, y, sw, sh, dw, dh, op, picture.data(), th);
        reference_scaled(want, x, y, sw, sh, dw, dh, op, picture.data(), th);
        ASSERT_TRUE(same_screen(got, want))
            << x << "," << y << " " << sw << "x" << sh << " -> " << dw << "x" << dh;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ScaledFormTest, every_cpu_form, cpu_form_test_name);

TEST_F(ScaledTest, NegativeStartDrawsNothing)
{
    // White is above threshold 0, so any pixel drawn at full opacity would show against the random
    // screen.
    const std::vector<uint32_t> picture(200 * 80, 0xffffff);
    screen_buffer s = random_screen();
    const screen_buffer before = s;
    blend_picture_scaled(s.target(), -1, 10, 200, 80, 200, 80, 255, picture.data(), 0);
    blend_picture_scaled(s.target(), 10, -1, 200, 80, 200, 80, 255, picture.data(), 0);
    EXPECT_TRUE(same_screen(s, before));
}

// The scaled blend keys out channels not above the threshold; the clipped
// blend only those below it. Black is keyed at threshold 0 here.
TEST_F(ScaledTest, KeyIsInclusiveWhereTheClippedBlendIsStrict)
{
    // The first pixel's largest channel is 0xc0 = 192, exactly the threshold used below: the
    // scaled blend drops it and the clipped blend draws it. Each call has its own row, and the
    // background's top byte 0x12 tells an untouched pixel from a drawn one.
    const uint32_t picture[2] = {0x00c01020, 0x00000000};
    screen_buffer s;
    for (auto& w : s.words)
        w = 0x12345678;
    blend_picture_scaled(s.target(), 0, 0, 2, 1, 2, 1, 255, picture, 192);
    EXPECT_EQ(s.at(0, 0), 0x12345678u);
    blend_picture_scaled(s.target(), 0, 1, 2, 1, 2, 1, 255, picture, 0);
    EXPECT_EQ(s.at(0, 1), 0x00c01020u);
    EXPECT_EQ(s.at(1, 1), 0x12345678u);
    blend_picture(s.target(), 0, 2, 2, 1, 255, picture, 192);
    EXPECT_EQ(s.at(0, 2), 0x00c01020u);
    blend_picture(s.target(), 0, 3, 2, 1, 255, picture, 0);
    EXPECT_EQ(s.at(1, 3), 0u);
}

}  // namespace
