// The greetings finale: the state arithmetic of advance, and what a frame
// draws on small fixtures (flash, fade, cleared rows, scroll halves, text
// line rectangles, glow and emblem positions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/clock.h"
#include "core/constants.h"
#include "core/tables.h"
#include "parts/greetings_part.h"
#include "resources/pictures.h"
#include "tests/common/tables_fixture.h"
#include "tests/parts/plain_draw.h"

namespace {

// A 640 by 480 screen that starts black, with the 240-row band at row 120. Rows passed to at()
// count from the top of the band, so -120 to 359 are valid, and tests can look above and below
// what the part draws.
struct greetings_screen {
    std::vector<uint32_t> words = std::vector<uint32_t>(640 * 480);
    uint32_t* target() { return words.data() + 640 * 120; }
    uint32_t& at(int32_t c, int32_t r) { return words[static_cast<size_t>((r + 120) * 640 + c)]; }
};

uint32_t half_blend(uint32_t s)  // a picture pixel at opacity 128 over black
{
    // Each channel is truncated separately, so 255 becomes 128 and 192 becomes 96. The top byte
    // stays 0.
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= (((s >> shift) & 255) * 128 / 255) << shift;
    return out;
}

// Bounds of the lit pixels, inclusive on each side. The defaults are inverted so that the first
// pixel sets all four through min and max; a black band keeps them and cannot equal a real
// rectangle.
struct box {
    int left = 640, top = 240, right = -1, bottom = -1;
    bool operator==(const box&) const = default;
};
// Lets gtest print the corners when a comparison fails.
std::ostream& operator<<(std::ostream& os, const box& b)
{
    return os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

// Pictures and the cue are globals that outlive a test, so SetUp resets them. Parts and screens
// are made inside each test.
class GreetingsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { build_all_tables(); }

    void SetUp() override
    {
        clear_pictures();
        // A cue left above 0 by an earlier test would fade the next test's frames.
        sync_cue_10 = 0;
    }

    // Also called inside tests, between cases, so that one case's picture cannot show up in the
    // next.
    static void clear_pictures()
    {
        std::memset(pic_8back2, 0, sizeof pic_8back2);
        std::memset(pic_text18, 0, sizeof pic_text18);
        std::memset(pic_text19, 0, sizeof pic_text19);
        std::memset(pic_text20, 0, sizeof pic_text20);
        std::memset(pic_text21, 0, sizeof pic_text21);
        std::memset(pic_flare1, 0, sizeof pic_flare1);
        std::memset(pic_greetz_, 0, sizeof pic_greetz_);
        std::memset(pic_zlv2_, 0, sizeof pic_zlv2_);
    }

    // gtest builds a new fixture for each test, so the sequence starts again from the same seed
    // and a failure can be repeated.
    std::mt19937 rng{77};
    void fill_random(uint32_t* p, size_t n)
    {
        // The top byte is left 0, so the pictures hold colour channels only.
        for (size_t i = 0; i < n; ++i)
            p[i] = static_cast<uint32_t>(rng()) & 0xffffff;
    }
    void fill_random(uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            p[i] = static_cast<uint8_t>(rng());
    }
    void fill_all_pictures()
    {
        fill_random(pic_8back2, std::size(pic_8back2));
        fill_random(pic_text18, std::size(pic_text18));
        fill_random(pic_text19, std::size(pic_text19));
        fill_random(pic_text20, std::size(pic_text20));
        fill_random(pic_text21, std::size(pic_text21));
        fill_random(pic_flare1, std::size(pic_flare1));
        fill_random(pic_greetz_, std::size(pic_greetz_));
        fill_random(pic_zlv2_, std::size(pic_zlv2_));
    }
    greetings_screen random_screen()
    {
        greetings_screen s;
        for (auto& w : s.words)
            w = static_cast<uint32_t>(rng());
        return s;
    }

    // A quiet part: no flash, so a frame shows only what the fixture lights.
    static GreetingsPart quiet_part(float motion_phase, float greetings_y)
    {
        GreetingsPart part;
        // A new part starts at 255, which would turn the whole band white.
        part.flash_level = 0;
        part.motion_phase = motion_phase;
        // The value 240 puts the scroll just below the band, which is how tests of other layers
        // keep it out.
        part.greetings_y = greetings_y;
        return part;
    }

    static box lit_box(greetings_screen& s)
    {
        box b;
        // Looks at the three colour channels inside the band and ignores the top byte.
        for (int r = 0; r < 240; ++r)
            for (int c = 0; c < 640; ++c)
                if (s.at(c, r) & 0xffffff) {
                    b.left = std::min(b.left, c);
                    b.right = std::max(b.right, c);
                    b.top = std::min(b.top, r);
                    b.bottom = std::max(b.bottom, r);
                }
        return b;
    }
};

TEST_F(GreetingsTest, Construction)
{
    const GreetingsPart part;
    EXPECT_EQ(part.motion_phase, 0.0f);
    EXPECT_EQ(part.greetings_y, 240.0f);
    EXPECT_EQ(part.finale_glow, 0);
    EXPECT_EQ(part.flash_level, 255);
}

TEST_F(GreetingsTest, AdvanceArithmetic)
{
    // The values that advance changes here. The cue is the global sync_cue_10, the others are
    // members of the part.
    struct state {
        float y;
        int16_t glow;
        int32_t flash, cue;
    };
    // Per tick the scroll falls 0.75, the flash falls 8, and a cue above 0 rises 2. The glow gains
    // 4 per tick if the scroll is at -430 or below after moving: from -429.25 one tick lands on
    // -430 and already gives 4. Positions are multiples of a quarter, exact in float.
    struct row {
        const char* what;
        state before;
        int32_t ticks;
        state after;
    } const rows[] = {
        {"first tick", {240, 0, 255, 0}, 1, {239.25f, 0, 247, 0}},
        {"flash nearly gone", {240, 0, 255, 0}, 31, {216.75f, 0, 7, 0}},
        {"flash gone at tick 32", {240, 0, 255, 0}, 32, {216, 0, 0, 0}},
        {"flash stays 0", {240, 0, 0, 0}, 3, {237.75f, 0, 0, 0}},
        {"scroll above -430: no glow", {-429.0f, 0, 0, 0}, 1, {-429.75f, 0, 0, 0}},
        {"exactly -430 starts the glow", {-429.25f, 0, 0, 0}, 1, {-430.0f, 4, 0, 0}},
        {"glow grows 4 per tick", {-500.0f, 100, 0, 0}, 3, {-502.25f, 112, 0, 0}},
        {"glow clamps at 255", {-500.0f, 253, 0, 0}, 1, {-500.75f, 255, 0, 0}},
        {"landing exactly on -530", {-529.25f, 0, 0, 0}, 1, {-530.0f, 4, 0, 0}},
        {"stop at -530", {-529.5f, 8, 0, 0}, 1, {-530.0f, 12, 0, 0}},
        {"stays at -530 and glows", {-530.0f, 200, 0, 0}, 5, {-530.0f, 220, 0, 0}},
        {"whole scroll in one step", {240, 0, 255, 0}, 1100, {-530.0f, 255, 0, 0}},
        {"a very long step does not wrap", {240, 0, 255, 0}, 100000, {-530.0f, 255, 0, 0}},
        {"cue 10 rises 2 per tick", {240, 0, 0, 1}, 1, {239.25f, 0, 0, 3}},
        {"cue 10 stops at 255", {240, 0, 0, 254}, 1, {239.25f, 0, 0, 255}},
        {"cue 10 rise clamps", {240, 0, 0, 200}, 100, {165, 0, 0, 255}},
        {"cue 10 at 0 stays", {240, 0, 0, 0}, 100, {165, 0, 0, 0}},
        {"advance 0 at the end", {-530.0f, 40, 0, 9}, 0, {-530.0f, 40, 0, 9}},
        {"advance 0 in the glow range", {-450.0f, 40, 100, 9}, 0, {-450.0f, 40, 100, 9}},
    };
    // The step of 100000 ticks would add 400000 to the glow, far outside int16_t, so the sum has
    // to be limited to 255 before it is stored. In the same way the flash must stop at 0 and the
    // cue at 255.
    for (const row& r : rows) {
        GreetingsPart part;
        part.greetings_y = r.before.y;
        part.finale_glow = r.before.glow;
        part.flash_level = r.before.flash;
        // Set anew for each row, because the previous row's advance may have changed the global.
        sync_cue_10 = r.before.cue;
        part.advance(r.ticks);
        EXPECT_EQ(part.greetings_y, r.after.y) << r.what;
        EXPECT_EQ(part.finale_glow, r.after.glow) << r.what;
        EXPECT_EQ(part.flash_level, r.after.flash) << r.what;
        EXPECT_EQ(sync_cue_10.load(), r.after.cue) << r.what;
    }
}

TEST_F(GreetingsTest, ScrollTimelineTickByTick)
{
    GreetingsPart part;
    // Zero means not seen yet, which works because ticks count from 1.
    int first_glow_tick = 0, stop_tick = 0;
    for (int tick = 1; tick <= 1100; ++tick) {
        part.advance(1);
        if (!first_glow_tick && part.finale_glow > 0)
            first_glow_tick = tick;
        if (!stop_tick && part.greetings_y == -530.0f)
            stop_tick = tick;
    }
    // One tick earlier the scroll is at 240 - 0.75 * 893 = -429.75, still above the limit.
    EXPECT_EQ(first_glow_tick, 894);  // 240 - 0.75 * 894 = -430.5
    EXPECT_EQ(stop_tick, 1027);       // 240 - 0.75 * 1027 = -530.25, held at -530
    // From tick 894 on, 64 steps of 4 are enough to reach the limit of 255.
    EXPECT_EQ(part.finale_glow, 255);
    // motion_phase accumulates 0.1 in double and rounds to float each tick.
    float expected = 0.0f;
    // The additions are repeated one at a time because the rounding error builds up; a single 1100
    // * 0.1 would not reproduce it.
    for (int tick = 0; tick < 1100; ++tick)
        expected = static_cast<float>(expected + 0.1);
    EXPECT_EQ(part.motion_phase, expected);
}

TEST_F(GreetingsTest, FirstFrameIsWhiteAndRowsBelowAreCleared)
{
    fill_all_pictures();
    // Left as constructed: the flash of 255 saturates all four bytes of each band word, so the
    // busy pictures underneath cannot show.
    GreetingsPart part;
    greetings_screen screen = random_screen();
    // Copied before drawing, to prove that rows outside the written range keep their old contents.
    const std::vector<uint32_t> before = screen.words;
    part.draw(screen.target());
    for (int r = -120; r < 360; ++r) {
        for (int c = 0; c < 640; ++c) {
            const uint32_t w = screen.at(c, r);
            // Three zones are expected: the white band in rows 0 to 239, 32 cleared rows from 240
            // to 271, and untouched words elsewhere.
            if (r >= 0 && r < 240)
                ASSERT_EQ(w, 0xffffffffu) << c << "," << r;
            else if (r >= 240 && r < 272)
                ASSERT_EQ(w, 0u) << c << "," << r;
            else
                ASSERT_EQ(w, before[static_cast<size_t>((r + 120) * 640 + c)]) << c << "," << r;
        }
    }
    // Every frame clears the rows below, not only the first.
    for (int n = 0; n < 40; ++n)
        part.advance(1);
    // Marks the first cleared row and the very last cleared word. By now 40 ticks have passed and
    // the flash has been gone since tick 32.
    screen.at(5, 240) = 0x123456;
    screen.at(639, 271) = 0x654321;
    part.draw(screen.target());
    EXPECT_EQ(screen.at(5, 240), 0u);
    EXPECT_EQ(screen.at(639, 271), 0u);
    // Row 272 of the band is screen row 392, the first one that must survive.
    EXPECT_EQ(screen.at(0, 272), before[static_cast<size_t>(392 * 640)]);
}

TEST_F(GreetingsTest, FlashThenFadeOnEveryByte)
{
    fill_all_pictures();
    // Position, scroll and glow are chosen so that several layers are in the picture before flash
    // and fade are applied.
    GreetingsPart base = quiet_part(3.7f, -100.0f);
    base.finale_glow = 90;
    // The reference frame, drawn with no flash and no fade. The cases below compute their expected
    // bytes from it.
    greetings_screen plain;
    base.draw(plain.target());

    // With 100 and 100 the order shows: a byte of 200 is held at 255 and then drops to 155, while
    // fading first would return it to 200.
    struct fade_case {
        int32_t flash, fade;
    } const cases[] = {{0, 1}, {0, 40}, {100, 0}, {100, 100}, {30, 200}, {255, 1}, {0, 255}};
    for (const fade_case& c : cases) {
        // A copy of the same part, so the layers below are identical and just the flash and fade
        // differ.
        GreetingsPart part = base;
        part.flash_level = c.flash;
        // The cue's value is itself the amount taken from each byte.
        sync_cue_10 = c.fade;
        greetings_screen screen;
        part.draw(screen.target());
        // Mismatches are counted and reported once per case, rather than printing a message for
        // each of 153600 pixels.
        size_t wrong = 0;
        for (int r = 0; r < 240; ++r) {
            for (int col = 0; col < 640; ++col) {
                const uint32_t p = plain.at(col, r);
                uint32_t expected = 0;
                // Covers the top byte too, since flash and fade work on all four bytes of a word.
                for (int shift = 0; shift < 32; shift += 8) {
                    const int32_t b = static_cast<int32_t>((p >> shift) & 255);
                    const int32_t v = std::max(0, std::min(255, b + c.flash) - c.fade);
                    expected |= static_cast<uint32_t>(v) << shift;
                }
                wrong += screen.at(col, r) != expected;
            }
        }
        EXPECT_EQ(wrong, 0u) << "flash " << c.flash << " fade " << c.fade;
    }
}

TEST_F(GreetingsTest, GreetingsHalvesScrollAsOnePicture)
{
    // Every pixel of the picture tells its row; the red channel passes the key.
    for (int r = 0; r < 530; ++r)
        for (int c = 0; c < 320; ++c)
            pic_greetz_[r * 320 + c] = 0xff0000u | static_cast<uint32_t>(r & 255) << 8 |
                                       static_cast<uint32_t>(r >> 8) << 6 |
                                       static_cast<uint32_t>(c & 63);
    // The values cover entry at the bottom, clipping at the top, the middle of the 530 rows around
    // -265, and exit. A gap or an overlap between the halves would give wrong rows there.
    for (float y : {240.0f, 239.0f, 100.0f, -12.0f, -100.0f, -264.0f, -265.0f, -300.0f, -290.4f,
                    -290.5f, -529.0f, -530.0f}) {
        GreetingsPart part = quiet_part(0.0f, y);
        greetings_screen screen;
        part.draw(screen.target());
        // Rounds to nearest with halves to even, so both -290.4 and -290.5 give -290.
        const int32_t top = static_cast<int32_t>(std::nearbyint(y));
        size_t wrong = 0, shown = 0;
        for (int r = 0; r < 240; ++r) {
            for (int c = 0; c < 640; ++c) {
                // The picture fills columns 310 to 629, and its row 0 sits at the rounded scroll
                // position.
                const int32_t row = r - top, col = c - 310;
                uint32_t expected = 0;
                if (row >= 0 && row < 530 && col >= 0 && col < 320) {
                    expected = half_blend(pic_greetz_[row * 320 + col]);
                    ++shown;
                }
                wrong += screen.at(c, r) != expected;
            }
        }
        EXPECT_EQ(wrong, 0u) << "greetings_y " << y;
        // At both ends of the scroll the picture is entirely outside the band, so these cases
        // check that nothing is drawn.
        if (y == 240.0f || y == -530.0f) {
            EXPECT_EQ(shown, 0u);
        }
    }
}

TEST_F(GreetingsTest, TextLinesKeepTheirRectangles)
{
    // Lists for each text the picture to light, its size, the motion phase and the rectangle it
    // must cover.
    struct text_case {
        const char* name;
        uint32_t* picture;
        size_t pixels;
        float t;
        box where;
    } const cases[] = {
        // t = 0: e1 = 0, e2 = round(30 sin(pi/3)) = 26.
        {"text18", pic_text18, std::size(pic_text18), 0.0f, {20, 40, 219, 79}},
        {"text19", pic_text19, std::size(pic_text19), 0.0f, {60, 60, 229, 99}},
        {"text20", pic_text20, std::size(pic_text20), 0.0f, {25, 120, 194, 159}},
        {"text21", pic_text21, std::size(pic_text21), 0.0f, {34, 127, 275, 192}},
        // t = 4.44: e1 = -29, e2 = -21; e/2 truncates toward zero (-14, -10).
        {"text18", pic_text18, std::size(pic_text18), 4.44f, {15, 40, 214, 79}},
        {"text19", pic_text19, std::size(pic_text19), 4.44f, {89, 74, 200, 84}},
        {"text20", pic_text20, std::size(pic_text20), 4.44f, {19, 120, 188, 159}},
        {"text21", pic_text21, std::size(pic_text21), 4.44f, {81, 150, 228, 168}},
    };
    // Tracing text21 at t = 0: with e2 = 26 the left edge is 60 - 26 = 34 and the top is 140 - 13
    // = 127. Its size is 190 + 52 = 242 by 40 + 26 = 66, so it ends at column 275 and row 192.
    for (const text_case& c : cases) {
        clear_pictures();
        // White passes the key in each pixel, so the lit box is the complete rectangle of the one
        // picture under test.
        std::fill(c.picture, c.picture + c.pixels, 0xffffffu);
        GreetingsPart part = quiet_part(c.t, 240.0f);
        greetings_screen screen;
        part.draw(screen.target());
        EXPECT_EQ(lit_box(screen), c.where) << c.name << " at t = " << c.t;
        // The box alone would accept a picture with a missing corner. Full white at opacity 128
        // over black gives 128, or 0x80, per channel.
        EXPECT_EQ(screen.at(c.where.left, c.where.top), 0x808080u) << c.name;
    }
}

TEST_F(GreetingsTest, GlowsAndEmblemPositions)
{
    // One lit pixel at the flare's centre marks where each glow's centre lands.
    pic_flare1[128 * 256 + 128] = 200;
    // In the middle case 80 * sin(t / 19) is almost exactly 0.5, so the last bits of the product
    // decide between corner columns 192 and 193.
    struct glow_case {
        float t;
        int points[3][2];  // centres of glows 1, 2, 3
    } const cases[] = {
        {0.0f, {{391, 200}, {320, 120}, {336, 209}}},
        // Here t * k19 rounded to float would put glow 2 one column left (320).
        {0x1.e66736p-4f, {{391, 198}, {321, 123}, {336, 211}}},
        {4.44f, {{382, 101}, {339, 213}, {353, 239}}},
    };
    for (const glow_case& c : cases) {
        GreetingsPart part = quiet_part(c.t, 240.0f);
        greetings_screen screen;
        part.draw(screen.target());
        size_t lit = 0;
        for (int r = 0; r < 240; ++r)
            for (int col = 0; col < 640; ++col)
                lit += screen.at(col, r) != 0;
        // Exactly three lit pixels means that no glow is missing, none covers another, and no
        // other layer adds light. Each shows 200, or 0xc8, in its three channels.
        EXPECT_EQ(lit, 3u) << "t = " << c.t;
        for (const auto& p : c.points)
            EXPECT_EQ(screen.at(p[0], p[1]), 0xc8c8c8u)
                << "t = " << c.t << " at " << p[0] << "," << p[1];
    }

    // The emblem: a grey tint from the low byte of finale_glow over columns 390..629.
    clear_pictures();
    // At full intensity the emblem adds its tint unchanged, so the pixel on the black band equals
    // the tint.
    std::fill(std::begin(pic_zlv2_), std::end(pic_zlv2_), uint8_t{255});
    for (int16_t glow : {0, 128, 255}) {
        GreetingsPart part = quiet_part(0.0f, 240.0f);
        part.finale_glow = glow;
        greetings_screen screen;
        part.draw(screen.target());
        const uint32_t g = static_cast<uint32_t>(glow);
        // The corner rows and the columns on both sides of each edge are enough to catch an emblem
        // shifted or sized wrongly by one.
        for (int r : {0, 239})
            for (int c : {389, 390, 629, 630}) {
                // A glow of 128 gives 0x808080 inside the columns, and the neighbours at 389 and
                // 630 stay black.
                const uint32_t expected = c >= 390 && c <= 629 ? g << 16 | g << 8 | g : 0;
                EXPECT_EQ(screen.at(c, r), expected) << "glow " << glow << " at " << c << "," << r;
            }
    }
}

// Rounds before converting, since the cast alone would cut toward zero. Halves go to the even
// neighbour in the default mode, so 2.5 gives 2.
int nearest(double v) { return static_cast<int>(std::nearbyint(v)); }

// Whole frames over a busy previous picture against the steps written out
// plainly, in their order: background, the four text lines (the plain ones
// keyed below 192, the scaled ones at 192 and below), the three glows, the
// two halves of the scroll, the emblem, flash, fade and the cleared rows.
TEST_F(GreetingsTest, WholeFrameMatchesThePlainSteps)
{
    // Picture channels around the text key 192, so the two keys' strictness shows.
    const uint8_t channels[] = {0, 191, 192, 193, 255};
    // Each channel is drawn separately, so pixels mix values below, at and above the key. This is
    // where a keyed test of less-than and one of less-or-equal give different pictures.
    auto fill_near_key = [&](uint32_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint32_t w = 0;
            for (int shift = 0; shift <= 16; shift += 8)
                w |= static_cast<uint32_t>(channels[rng() % 5]) << shift;
            p[i] = w;
        }
    };
    // Chosen to put the scroll at both ends, at clipped and fractional positions, and to combine
    // it with flash alone, fade alone and both together.
    struct frame_case {
        float t, y;
        int16_t glow;
        int32_t flash, fade;
    } const cases[] = {
        {0.0f, 240.0f, 0, 255, 0},     {1.3f, 100.0f, 0, 0, 0},     {4.44f, -12.0f, 0, 40, 0},
        {2.2f, -150.4f, 30, 0, 0},     {5.9f, -264.5f, 200, 0, 60}, {9.1f, -400.0f, 255, 7, 3},
        {88.8f, -529.0f, 300, 0, 255},
    };
    for (const frame_case& fc : cases) {
        // Every picture is filled again for each case. Clearing first does not change that result.
        clear_pictures();
        fill_random(pic_8back2, std::size(pic_8back2));
        fill_near_key(pic_text18, std::size(pic_text18));
        fill_near_key(pic_text19, std::size(pic_text19));
        fill_near_key(pic_text20, std::size(pic_text20));
        fill_near_key(pic_text21, std::size(pic_text21));
        fill_near_key(pic_greetz_, std::size(pic_greetz_));
        // About a third of the bytes are 0 and the rest are below 64, so three overlapping glows
        // add at most 189 to a channel.
        for (auto& b : pic_flare1)
            b = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng() % 64);
        fill_random(pic_zlv2_, std::size(pic_zlv2_));

        GreetingsPart part = quiet_part(fc.t, fc.y);
        part.finale_glow = fc.glow;
        part.flash_level = fc.flash;
        sync_cue_10 = fc.fade;
        greetings_screen screen = random_screen();
        // Both screens must start from the same noise, because the final comparison includes the
        // words that drawing leaves alone.
        greetings_screen expected = screen;
        part.draw(screen.target());

        // Widened to double so that the sums and products below are not rounded to float on the
        // way.
        const double t = fc.t;
        // pi and its multiples as the finale writes them.
        constexpr double pi = show_pi, pi_4 = 0.78539816344725, pi_3 = 1.047197551263,
                         pi_2 = 1.5707963268945, pi_x3 = 9.424777961367, pi_x13 = 40.840704499257;
        // The background covers the band, so the noise does not remain under the later layers.
        plain_picture(expected, 0, 0, 640, 240, 255, pic_8back2, 0);
        // Shared by the two scaled lines: e1 drives text19, and e2, a sixth of a turn ahead,
        // drives text21.
        const int e1 = nearest(30 * std::sin(t)), e2 = nearest(30 * std::sin(t + pi_3));
        plain_picture(expected, 20 + nearest(5 * std::sin(t)), 40, 200, 40, 128, pic_text18, 192);
        // The left edge moves out by e1 while the width grows by twice that, which keeps the
        // horizontal centre at 145. Vertically e1 / 2 truncates, so with e1 = 15 the top moves 7
        // rows and the bottom 8.
        plain_scaled(expected, 60 - e1, 60 - e1 / 2, 170, 40, 170 + 2 * e1, 40 + e1, 128,
                     pic_text19, 192);
        plain_picture(expected, 20 + nearest(5 * std::sin(t + pi_2)), 120, 170, 40, 128, pic_text20,
                      192);
        plain_scaled(expected, 60 - e2, 140 - e2 / 2, 190, 40, 190 + 2 * e2, 40 + e2, 128,
                     pic_text21, 192);
        // These two are float values widened to double, and 0.2f is not the same number as the
        // double 0.2. Glow 2 uses them, while glows 1 and 3 use double constants; mixing them up
        // can move a glow by a pixel.
        const double k19 = 1.0f / 19.0f, k5 = 0.2f;
        // Top-left corners, not centres. Each horizontal position swings 80 columns around 192 and
        // each vertical one 120 rows around -8, which puts the centres around (320, 120).
        const int glows[3][2] = {
            {nearest(80 * std::sin(0.05 * (t + pi_x13)) + 192),
             nearest(120 * std::sin(0.2 * (t + pi_x3 + pi_2 + pi_3)) + 120 - 128)},
            {nearest(80 * std::sin(t * k19) + 192), nearest(120 * std::sin(t * k5) + 120 - 128)},
            {nearest(80 * std::sin(0.05 * (t + pi + pi_4)) + 192),
             nearest(120 * std::sin(0.2 * (t + pi + pi_3)) + 120 - 128)},
        };
        for (const auto& g : glows)
            plain_glow(expected, g[0], g[1], 256, 0xffffff, pic_flare1);
        // The 530-row picture as one, clipped to the band.
        plain_picture(expected, 310, nearest(fc.y), 320, 530, 128, pic_greetz_, 192);
        // Masking keeps the tint inside its byte: a glow of 300 gives 44.
        const uint32_t g = static_cast<uint32_t>(fc.glow) & 255;
        plain_glow(expected, 390, 0, 240, g << 16 | g << 8 | g, pic_zlv2_);
        // For rows 240 to 271 the inner loop does not run, so out stays 0 and the same code also
        // clears them.
        for (int r = 0; r < 272; ++r)
            for (int c = 0; c < 640; ++c) {
                uint32_t& p = expected.at(c, r);
                uint32_t out = 0;
                // Flash and fade come after the layers: the sum is held at 255 before the fade is
                // taken off, and the result is held at 0.
                for (int shift = 0; shift < 32 && r < 240; shift += 8) {
                    const int b = static_cast<int>((p >> shift) & 255);
                    out |= static_cast<uint32_t>(std::max(0, std::min(255, b + fc.flash) - fc.fade))
                           << shift;
                }
                p = out;
            }

        // Compares the full 480 rows, so a write above the band or below the cleared rows fails as
        // well.
        size_t wrong = 0;
        for (size_t n = 0; n < screen.words.size(); ++n)
            wrong += screen.words[n] != expected.words[n];
        EXPECT_EQ(wrong, 0u) << "t " << fc.t << ", greetings_y " << fc.y;
    }
}

}  // namespace
