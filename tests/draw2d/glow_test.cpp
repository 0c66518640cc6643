// add_glow, add_glow_depth and the 8x4 block of prepared adds against a
// per-pixel reference.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/depth.h"
#include "draw2d/kernels.h"
#include "draw2d/primitives.h"
#include "fixture.h"
#include "tests/common/cpu_forms.h"

namespace {

// Straight from the rules: every target pixel inside the rectangle whose
// sprite byte is not 0 (and, with a depth, whose stored depth is greater)
// gets min(255, channel + tint channel * l / 255); the top byte stays.
void reference_glow(screen_buffer& s, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t tint, const uint8_t* sprite, const int32_t* depth)
{
    for (int32_t r = 0; r < 240; ++r)
        for (int32_t c = 0; c < 640; ++c) {
            const int64_t sc = int64_t{c} - x, sr = int64_t{r} - y;
            if (sc < 0 || sc >= width || sr < 0 || sr >= height)
                continue;
            const uint32_t l = sprite[sr * width + sc];
            if (l == 0)
                continue;
            if (depth && !(depth_buffer[r * 640 + c] > *depth))
                continue;
            uint32_t& d = s.at(c, r);
            uint32_t out = d & 0xff000000u;
            for (int shift : {16, 8, 0}) {
                const uint32_t t = channel(tint, shift) * l / 255;
                out |= std::min<uint32_t>(255, channel(d, shift) + t) << shift;
            }
            d = out;
        }
}

class GlowTest : public Draw2dTest {
protected:
    // n random sprite bytes; `sparse`, about nine in ten of them zero.
    std::vector<uint8_t> row_sprite(int32_t n, bool sparse)
    {
        std::vector<uint8_t> sprite = random_sprite(n);
        if (sparse)
            for (auto& b : sprite)
                b = uniform(0, 9) == 0 ? b : 0;
        return sprite;
    }

    void check(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t tint,
               const int32_t* depth)
    {
        const auto sprite = random_sprite(int64_t{width} * height);
        screen_buffer got = random_screen();
        screen_buffer want = got;
        if (depth)
            add_glow_depth(got.target(), x, y, *depth, width, height, tint, sprite.data());
        else
            add_glow(got.target(), x, y, width, height, tint, sprite.data());
        reference_glow(want, x, y, width, height, tint, sprite.data(), depth);
        ASSERT_TRUE(same_screen(got, want))
            << "x " << x << " y " << y << " size " << width << "x" << height << " tint 0x"
            << std::hex << tint << (depth ? " with depth" : "");
    }

    void fill_depth_around(int32_t depth)
    {
        const int32_t near_values[] = {depth - 1, depth, depth + 1, -32768, 32767};
        for (auto& z : depth_buffer)
            z = static_cast<int16_t>(near_values[uniform(0, 4)]);
    }
};

// Positions on, off and straddling every edge, small (direct lookups) and
// large (tint table) sprites, tints with zero and full channels.
TEST_F(GlowTest, MatchesReferenceAtEdgesAndRandomPositions)
{
    struct {
        int32_t x, y, w, h;
        uint32_t tint;
    } cases[] = {
        {100, 50, 128, 128, 0xffffff},    {-64, 60, 128, 128, 0x00ff00},
        {576, 60, 128, 128, 0xc0aca2},    {200, -64, 128, 128, 0xff0000},
        {200, 176, 128, 128, 0x0000ff},   {-5, -3, 8, 4, 0xffc080},
        {636, 237, 8, 4, 0xffc080},       {-128, 0, 128, 128, 0xffffff},
        {640, 0, 128, 128, 0xffffff},     {0, -128, 128, 128, 0xffffff},
        {0, 240, 128, 128, 0xffffff},     {-127, -127, 128, 128, 0x123456},
        {639, 239, 128, 128, 0xabcdef},   {0, 0, 640, 240, 0xffffffff},
        {-300, -20, 1280, 300, 0x808080}, {10, 10, 0, 5, 0xffffff},
        {10, 10, 5, -1, 0xffffff},        {20, 20, 1, 1, 0x000000},
    };
    for (const auto& c : cases)
        check(c.x, c.y, c.w, c.h, c.tint, nullptr);
    for (int k = 0; k < 60; ++k) {
        const int32_t w = uniform(1, 200), h = uniform(1, 200);
        check(uniform(-w - 4, 644), uniform(-h - 4, 244), w, h, word(), nullptr);
    }
}

// Sprites made mostly of zero runs, as the show's flares are: runs of 15, 16
// and 17 zero bytes and longer ones, at every offset within a row, with
// single bright bytes between them, drawn whole and clipped on each side.
TEST_F(GlowTest, SpritesWithRunsOfZeroBytesMatchReference)
{
    const int32_t size = 128;
    std::vector<uint8_t> sprite(size * size);
    for (int32_t r = 0; r < size; ++r) {
        int32_t c = r % 17;
        while (c < size) {
            sprite[r * size + c] = static_cast<uint8_t>(uniform(1, 255));
            c += 1 + (r % 3 == 0 ? 15 + (c % 3) : uniform(0, 40));
        }
    }
    struct {
        int32_t x, y;
        uint32_t tint;
    } cases[] = {
        {100, 50, 0xffffff}, {-37, 60, 0xc0aca2}, {549, 10, 0x00ff00},
        {200, -9, 0xff00ff}, {3, 130, 0x123456},
    };
    for (const auto& c : cases) {
        screen_buffer got = random_screen();
        screen_buffer want = got;
        add_glow(got.target(), c.x, c.y, size, size, c.tint, sprite.data());
        reference_glow(want, c.x, c.y, size, size, c.tint, sprite.data(), nullptr);
        EXPECT_TRUE(same_screen(got, want)) << "x " << c.x << " y " << c.y;
    }
}

// Each form of one glow row from the kernel table, at every length up to 50
// (whole groups of 16, 8 and 4 and every tail), on dense and on mostly-zero
// sprite bytes.
TEST_F(GlowTest, RowFormsMatchReferenceAtEveryLength)
{
    for (const cpu_form form : all_cpu_forms) {
        if (usable_form(form) != form)
            continue;
        const auto row = draw2d_detail::glow_row_forms[form];
        for (int32_t n = 0; n <= 50; ++n)
            for (int sparse = 0; sparse < 2; ++sparse) {
                const std::vector<uint8_t> sprite = row_sprite(n, sparse);
                const uint32_t tint = n % 5 == 0 ? 0xffffffffu : word();
                screen_buffer got = random_screen();
                screen_buffer want = got;
                row(got.target() + 7 * 640 + 3, sprite.data(), n, tint);
                reference_glow(want, 3, 7, n, 1, tint, sprite.data(), nullptr);
                ASSERT_TRUE(same_screen(got, want))
                    << cpu_form_name(form) << " n " << n << " sparse " << sparse;
            }
    }
}

// Every tint channel value on every sprite byte, in each form of both row
// kernels: row t of the band has tint channels t, 255 - t and 7t mod 256
// over the sprite bytes 0..255 (reversed in odd rows), onto random pixels
// with depths at, around and far from the test depth.
TEST_F(GlowTest, RowFormsMatchReferenceOnEveryTintAndSpriteByte)
{
    std::vector<uint8_t> sprite(256);
    for (const cpu_form form : all_cpu_forms) {
        if (usable_form(form) != form)
            continue;
        const auto row = draw2d_detail::glow_row_forms[form];
        const auto depth_row = draw2d_detail::glow_depth_row_forms[form];
        for (int with_depth = 0; with_depth < 2; ++with_depth) {
            screen_buffer got = random_screen();
            screen_buffer want = got;
            const int32_t depth = uniform(-32768, 32767);
            fill_depth_around(depth);
            for (uint32_t t = 0; t < 256; ++t) {
                for (uint32_t b = 0; b < 256; ++b)
                    sprite[b] = static_cast<uint8_t>(t % 2 == 0 ? b : 255 - b);
                const uint32_t tint = word() << 24 | t << 16 | (255 - t) << 8 | ((7 * t) & 255);
                const int32_t x = static_cast<int32_t>(t % 97), y = static_cast<int32_t>(t % 240);
                uint32_t* dst = got.target() + y * 640 + x;
                if (with_depth != 0)
                    depth_row(dst, sprite.data(), depth_buffer + y * 640 + x, 256, tint, depth);
                else
                    row(dst, sprite.data(), 256, tint);
                reference_glow(want, x, y, 256, 1, tint, sprite.data(),
                               with_depth != 0 ? &depth : nullptr);
                ASSERT_TRUE(same_screen(got, want))
                    << cpu_form_name(form) << " tint channel " << t << " depth " << with_depth;
            }
        }
    }
}

// The 8x4 block of prepared adds is add_glow of its sprite: each form,
// at the band's corners and inside, with random, white and black tints.
TEST_F(GlowTest, Add8x4FormsAreTheGlowOfTheirSprite)
{
    for (const cpu_form form : all_cpu_forms) {
        if (usable_form(form) != form)
            continue;
        const add_8x4_fn add = draw2d_detail::add_8x4_forms[form];
        for (int i = 0; i < 40; ++i) {
            const std::vector<uint8_t> sprite = random_sprite(32);
            const uint32_t tint = i % 8 == 0 ? 0x00ffffffu : i % 8 == 1 ? 0u : word() & 0xffffffu;
            uint32_t adds[32];
            for (int k = 0; k < 32; ++k) {
                const uint8_t* scale = alpha_table[sprite[k]];
                adds[k] = uint32_t{scale[channel(tint, 16)]} << 16 |
                          uint32_t{scale[channel(tint, 8)]} << 8 | scale[channel(tint, 0)];
            }
            const int32_t x = i % 4 == 0 ? 0 : i % 4 == 1 ? 632 : uniform(0, 632);
            const int32_t y = i % 4 == 0 ? 0 : i % 4 == 1 ? 236 : uniform(0, 236);
            screen_buffer got = random_screen();
            screen_buffer want = got;
            add(got.target(), x, y, adds);
            reference_glow(want, x, y, 8, 4, tint, sprite.data(), nullptr);
            ASSERT_TRUE(same_screen(got, want)) << cpu_form_name(form) << " at " << x << ", " << y;
        }
        // Any add words, top bytes included: every byte a saturating add.
        for (int i = 0; i < 40; ++i) {
            uint32_t adds[32];
            for (uint32_t& a : adds)
                a = i % 5 == 0 ? 0xFFFFFFFFu : word();
            const int32_t x = uniform(0, 632), y = uniform(0, 236);
            screen_buffer got = random_screen();
            screen_buffer want = got;
            add(got.target(), x, y, adds);
            for (int k = 0; k < 32; ++k) {
                uint32_t& d = want.at(x + k % 8, y + k / 8);
                uint32_t out = 0;
                for (int shift : {24, 16, 8, 0})
                    out |= std::min(255u, channel(d, shift) + channel(adds[k], shift)) << shift;
                d = out;
            }
            ASSERT_TRUE(same_screen(got, want)) << cpu_form_name(form) << " any adds " << i;
        }
    }
}

// The depth rows' vector form against the reference at every length to 50,
// dense and sparse sprites, depths at, around and far from the test value
// (also beyond the 16-bit range on both sides).
TEST_F(GlowTest, DepthRowFormsMatchReferenceAtEveryLength)
{
    for (const cpu_form form : all_cpu_forms) {
        if (usable_form(form) != form)
            continue;
        const auto row = draw2d_detail::glow_depth_row_forms[form];
        for (int32_t n = 0; n <= 50; ++n)
            for (int sparse = 0; sparse < 2; ++sparse) {
                const std::vector<uint8_t> sprite = row_sprite(n, sparse);
                const int32_t depths[] = {uniform(-30000, 30000), 40000, -40000, 32767, -32768};
                const int32_t depth = depths[n % 5];
                fill_depth_around(depth);
                const uint32_t tint = n % 3 == 0 ? 0xffffffffu : word();
                screen_buffer got = random_screen();
                screen_buffer want = got;
                row(got.target() + 7 * 640 + 3, sprite.data(), depth_buffer + 7 * 640 + 3, n, tint,
                    depth);
                reference_glow(want, 3, 7, n, 1, tint, sprite.data(), &depth);
                ASSERT_TRUE(same_screen(got, want)) << cpu_form_name(form) << " n " << n
                                                    << " sparse " << sparse << " depth " << depth;
            }
    }
}

// Whole rectangles of add_glow_depth in each form (one call for all the
// rows in the AVX-512 form): the trail sprites' 16x16 and other sizes,
// clipped on every side, depths inside and beyond the 16-bit range.
TEST_F(GlowTest, DepthRectanglesMatchReferenceInEveryForm)
{
    for (const cpu_form form : all_cpu_forms) {
        if (usable_form(form) != form)
            continue;
        forced_cpu_form forced(form);
        for (int k = 0; k < 40; ++k) {
            const int32_t w = k % 2 == 0 ? 16 : uniform(1, 40),
                          h = k % 2 == 0 ? 16 : uniform(1, 40);
            const int32_t depths[] = {uniform(-30000, 30000), 40000, -40000, 32767, -32768};
            const int32_t depth = depths[k % 5];
            fill_depth_around(depth);
            check(uniform(-w - 4, 644), uniform(-h - 4, 244), w, h, word(), &depth);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(GlowTest, DepthVariantDrawsOnlyWhereStoredDepthIsGreater)
{
    for (int k = 0; k < 40; ++k) {
        const int32_t w = uniform(1, 64), h = uniform(1, 64);
        const int32_t depth = k == 0 ? 32767 : k == 1 ? -32768 : uniform(-30000, 30000);
        fill_depth_around(depth);
        check(uniform(-w - 4, 644), uniform(-h - 4, 244), w, h, word(), &depth);
    }
}

TEST_F(GlowTest, EqualDepthAndZeroSpriteBytesLeavePixelsUntouched)
{
    std::fill(std::begin(depth_buffer), std::end(depth_buffer), int16_t{500});
    const std::vector<uint8_t> sprite(16 * 16, 255);
    screen_buffer s = random_screen();
    const screen_buffer before = s;
    add_glow_depth(s.target(), 100, 100, 500, 16, 16, 0xffffff, sprite.data());
    add_glow_depth(s.target(), 100, 100, 501, 16, 16, 0xffffff, sprite.data());
    EXPECT_TRUE(same_screen(s, before));
    const std::vector<uint8_t> blank(16 * 16, 0);
    add_glow(s.target(), 100, 100, 16, 16, 0xffffff, blank.data());
    EXPECT_TRUE(same_screen(s, before));
    // One nearer step draws: white at full intensity saturates every channel.
    add_glow_depth(s.target(), 100, 100, 499, 16, 16, 0xffffff, sprite.data());
    EXPECT_EQ(s.at(100, 100) & 0x00ffffff, 0x00ffffffu);
    EXPECT_EQ(s.at(100, 100) >> 24, before.words[(220) * 640 + 100] >> 24);
}

}  // namespace
