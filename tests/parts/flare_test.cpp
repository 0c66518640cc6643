// The flare stream: random set-up and respawns against a plain generator,
// the darkening sawtooth and its decay, the logo opacity, and the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "band_fixture.h"
#include "core/clock.h"
#include "core/random.h"
#include "draw2d/primitives.h"
#include "parts/flare_part.h"
#include "parts/part_makers.h"
#include "resources/pictures.h"

namespace {

// "A random value below s" computed independently: the product in double,
// where rand times the single-precision K * s is exact.
int32_t plain_below(int r, float s)
{
    // The float k is a hair from 1 / 32767, so the top draw of 32767 lands on about s itself.
    // lrint rounds to the nearest integer, halves to even in the default rounding mode, where a
    // cast would truncate.
    const float k = 3.0518509447574615e-05f;
    const long v = std::lrint(static_cast<double>(r) * static_cast<double>(k * s));
    // The clamp keeps the result below s: r = 32767 with s = 640 rounds to 640 and is returned as
    // 639.
    return v >= static_cast<long>(s) ? static_cast<int32_t>(s) - 1 : static_cast<int32_t>(v);
}

// A seed whose first rand() is `value`.
uint32_t seed_for_first(int value)
{
    // An odd number is its own inverse modulo 8, so the multiplier itself is a first guess with
    // three correct low bits. Each Newton step doubles the correct bits (3, 6, 12, 24, 48), so the
    // loop ends with the full inverse modulo 2^32.
    uint32_t inverse = 1103515245u;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - 1103515245u * inverse;
    // The draw is taken from bit 16 upwards, so the wanted value, which must lie in 0..32767, is
    // placed there and the low bits stay zero.
    const uint32_t state = static_cast<uint32_t>(value) << 16;
    // Runs one generator step backwards: subtract the increment, then multiply by the inverse.
    // Unsigned wrap-around is what makes this exact.
    return (state - 12345u) * inverse;
}

// The part works on global arrays, pictures and cues, so SetUp puts those back to a known state
// before each test. The tables are built once for the whole suite.
class FlareTest : public testing::Test {
protected:
    static void SetUpTestSuite() { build_all_tables(); }
    void SetUp() override
    {
        reset_clock_globals();
        // With both pictures black, a test sees only the pixels it lights itself.
        std::memset(pic_flare2, 0, sizeof pic_flare2);
        std::memset(pic_logo2, 0, sizeof pic_logo2);
        // Tests that compare with plain_lcg(1) rely on this seed and on nothing drawing a value
        // before the part is constructed.
        vestrel::srand(1);
    }
    // Parks every flare far to the left so that none is visible or respawns.
    static void park_flares()
    {
        // A few hundred ticks at speed 1 leave x far below the band. Positions in y and colours
        // keep their constructed values, and no random value is used. Call it after constructing
        // the part, which writes these same arrays.
        for (int i = 0; i < flare_count; ++i) {
            flare_x[i] = -100000;
            flare_speed[i] = 1;
        }
    }
};

TEST_F(FlareTest, RandomValueBelowRoundsAndClamps)
{
    // The values sit close to rounding boundaries: 16383 of 640 is 319.99 and gives 320, while
    // 20479 of 4 is 2.49995 and gives 2.
    struct Case {
        int r;
        float s;
        int32_t want;
    } cases[] = {
        {0, 640.0f, 0},       {32767, 640.0f, 639},  // rounds to 640: clamped
        {16383, 640.0f, 320}, {4095, 4.0f, 0},       // 0.49990 rounds down
        {4096, 4.0f, 1},      {32767, 4.0f, 3},      // 0.500015 rounds up, not truncated
        {28671, 4.0f, 3},     {24575, 4.0f, 3},      // 3.4999 and 2.99997
        {20479, 4.0f, 2},     {32767, 32.0f, 31},
    };
    for (const Case& c : cases) {
        vestrel::srand(seed_for_first(c.r));
        EXPECT_EQ(flare_random_below(c.s), c.want) << "r " << c.r << " s " << c.s;
    }
}

TEST_F(FlareTest, ConstructorDraws384ValuesInOrder)
{
    // Set beforehand so that the check below proves the constructor clears the cue.
    sync_cue_2 = 1;
    FlarePart part;
    EXPECT_EQ(sync_cue_2, 0);
    EXPECT_EQ(part.logo_opacity, 0.0f);
    EXPECT_EQ(part.twirl_phase, 0);
    EXPECT_EQ(part.darken, 0);

    // Follows the part's generator from the same seed. The six values per flare must be taken in
    // the order x, y, speed, blue, green, red; swapping two of them would change what each field
    // receives.
    plain_lcg lcg(1);
    for (int i = 0; i < flare_count; ++i) {
        const int32_t x = -128 - plain_below(lcg.next(), 640.0f);
        const int32_t y = plain_below(lcg.next(), 360.0f) - 60;
        const int32_t speed = 1 + plain_below(lcg.next(), 4.0f);
        const uint32_t blue = 128 + plain_below(lcg.next(), 128.0f);
        const uint32_t green = 128 + plain_below(lcg.next(), 32.0f);
        const uint32_t red = 128 + plain_below(lcg.next(), 128.0f);
        // ASSERT stops at the first wrong flare, because one draw too many or too few would shift
        // the values of the flares after it.
        ASSERT_EQ(flare_x[i], x) << "flare " << i;
        ASSERT_EQ(flare_y[i], y) << "flare " << i;
        ASSERT_EQ(flare_speed[i], speed) << "flare " << i;
        ASSERT_EQ(flare_colour[i], red << 16 | green << 8 | blue) << "flare " << i;
        // The extremes follow from the draws: x reaches -128 - 639 = -767 and y reaches 359 - 60 =
        // 299.
        EXPECT_TRUE(x >= -767 && x <= -128 && y >= -60 && y <= 299 && speed >= 1 && speed <= 4);
    }
    // Exactly 384 values were taken: the next one is the generator's 385th.
    EXPECT_EQ(vestrel::rand(), lcg.next());
}

TEST_F(FlareTest, FirstRespawnContinuesAfterTheWebConstructor)
{
    // The sequencer's order: seed 1, the flares (384 values), the web
    // (600 nodes, three values each), then the flares' first respawn.
    vestrel::srand(1);
    FlarePart part;
    // Built only for the random values its constructor takes, so it can be deleted at once.
    delete new_web_part();
    park_flares();
    // The one flare past the right edge, so the first value drawn by advance is its new y.
    flare_x[0] = 700;
    part.advance(1);
    plain_lcg lcg(1);
    for (int i = 0; i < 384 + 1800; ++i)
        lcg.next();
    EXPECT_EQ(flare_y[0], plain_below(lcg.next(), 360.0f) - 60);
    EXPECT_EQ(flare_speed[0], 1 + plain_below(lcg.next(), 4.0f));
}

TEST_F(FlareTest, AdvanceMovesAndRespawnsPastTheRightEdgeInIndexOrder)
{
    FlarePart part;
    park_flares();
    flare_x[3] = 637;  // 637 + 2 = 639: still on the band, keeps moving
    flare_speed[3] = 2;
    flare_x[9] = 636;  // 636 + 4 = 640: respawned
    flare_speed[9] = 4;
    flare_x[40] = 700;  // already past: respawned after flare 9
    flare_speed[40] = 3;
    const uint32_t seed = 777;
    // Seeded after construction, so the first respawn starts at the generator's first value.
    vestrel::srand(seed);
    part.advance(1);

    EXPECT_EQ(flare_x[3], 639);
    EXPECT_EQ(flare_speed[3], 2);
    EXPECT_EQ(flare_x[0], -99999);
    plain_lcg lcg(seed);
    // Flare 9 takes the first five values and flare 40 the next five. The new x is fixed at -128,
    // one sprite width left of the band, and uses no draw.
    for (int i : {9, 40}) {
        EXPECT_EQ(flare_x[i], -128);
        EXPECT_EQ(flare_y[i], plain_below(lcg.next(), 360.0f) - 60);
        EXPECT_EQ(flare_speed[i], 1 + plain_below(lcg.next(), 4.0f));
        const uint32_t blue = 128 + plain_below(lcg.next(), 128.0f);
        const uint32_t green = 128 + plain_below(lcg.next(), 32.0f);
        const uint32_t red = 128 + plain_below(lcg.next(), 128.0f);
        EXPECT_EQ(flare_colour[i], red << 16 | green << 8 | blue);
    }
    EXPECT_EQ(vestrel::rand(), lcg.next()) << "five values per respawn";

    part.advance(5);  // speed times ticks
    EXPECT_EQ(flare_x[0], -99994);
    EXPECT_EQ(flare_x[9], -128 + 5 * flare_speed[9]);
}

TEST_F(FlareTest, DarkenRunsASawtoothBeforeTheCue)
{
    FlarePart part;
    park_flares();
    part.advance(1);
    // From 0 one tick gives 1, and 192 is added to make 193.
    EXPECT_EQ(part.darken, 193);
    struct Case {
        uint8_t from;
        int32_t ticks;
        uint8_t want;
    } cases[] = {
        {193, 1, 194},  {254, 1, 255}, {255, 1, 192}, {250, 10, 196},
        {192, 64, 192}, {0, 64, 64},   {100, 3, 103}, {200, 256 + 2, 202},
    };
    // Sums wrap as a byte, and those that land low come back with 192 added: 250 + 10 wraps to 4
    // and gives 196. Sums from 64 up stay, as 0 + 64 does.
    for (const Case& c : cases) {
        part.darken = c.from;
        part.advance(c.ticks);
        EXPECT_EQ(part.darken, c.want) << int(c.from) << " + " << c.ticks;
    }
}

TEST_F(FlareTest, DarkenDecaysByThreeHalvesOfTheTicksAfterTheCue)
{
    FlarePart part;
    park_flares();
    sync_cue_2 = 1;
    struct Case {
        uint8_t from;
        int32_t ticks;
        uint8_t want;
    } cases[] = {
        {200, 1, 199}, {200, 2, 197}, {200, 3, 196}, {3, 2, 0}, {1, 1, 0}, {0, 1, 0}, {255, 200, 0},
    };
    // The amount is 3 * ticks / 2 in integers, so 1, 2 and 3 ticks take off 1, 3 and 4. It stops
    // at 0 instead of wrapping: 200 ticks would take 300 from 255.
    for (const Case& c : cases) {
        part.darken = c.from;
        part.advance(c.ticks);
        EXPECT_EQ(part.darken, c.want) << int(c.from) << " after " << c.ticks;
    }
}

TEST_F(FlareTest, LogoOpacityFadesInHoldsAndFadesOut)
{
    FlarePart part;
    park_flares();
    // The rise is 0.125 per tick, so 256 ticks reach 32. Eighths are exact in float, which allows
    // comparing with EXPECT_EQ.
    for (int i = 0; i < 256; ++i)
        part.advance(1);
    EXPECT_EQ(part.logo_opacity, 32.0f);
    part.advance(1);
    EXPECT_EQ(part.logo_opacity, 32.0f);

    part.logo_opacity = 31.875f;
    part.advance(3);  // one step may pass 32 ...
    EXPECT_EQ(part.logo_opacity, 32.25f);
    part.advance(1);  // ... and the next brings it back
    EXPECT_EQ(part.logo_opacity, 32.0f);

    sync_cue_2 = 1;
    // After the cue the fall is 0.25 per tick, twice as fast as the rise; 0.5 - 0.75 is then held
    // at 0.
    part.advance(3);
    EXPECT_EQ(part.logo_opacity, 31.25f);
    part.logo_opacity = 0.5f;
    part.advance(3);
    EXPECT_EQ(part.logo_opacity, 0.0f);

    // The phase moves one step per tick and wraps at 256, whatever the opacity does: 267 ticks
    // leave 11.
    EXPECT_EQ(part.twirl_phase, (256 + 1 + 3 + 1 + 3 + 3) % 256);
}

TEST_F(FlareTest, FirstFrameLeavesTheBandAsItWas)
{
    pattern_source src;
    for (uint32_t& w : pic_logo2)
        w = src.next() & 0xFFFFFF;
    for (uint8_t& b : pic_flare2)
        b = static_cast<uint8_t>(src.next());
    // A new part has darkening 0, logo opacity 0 and sprites ending at column -1 or further left,
    // so even noise pictures leave no trace.
    FlarePart part;
    part_screen screen;
    for (uint32_t& w : screen.words)
        w = src.next() & 0xFFFFFF;
    const std::vector<uint32_t> before = screen.words;
    part.draw(screen.band());
    EXPECT_TRUE(same_words(screen.words, before));
}

TEST_F(FlareTest, LogoOpacityRoundsHalfToEven)
{
    pattern_source src;
    for (uint32_t& w : pic_logo2)
        w = src.next() & 0xFFFFFF;
    FlarePart part;
    park_flares();
    part.twirl_phase = 37;
    // Darkening, phase and flares stay fixed between calls, so two frames can differ only through
    // the opacity.
    auto frame = [&](float opacity) {
        part.logo_opacity = opacity;
        part_screen screen;
        screen.fill(0x00404040);
        part.draw(screen.band());
        return screen.words;
    };
    const auto at0 = frame(0.0f), at1 = frame(1.0f), at2 = frame(2.0f), at32 = frame(32.0f);
    EXPECT_TRUE(same_words(frame(0.5f), at0));
    EXPECT_TRUE(same_words(frame(1.5f), at2));
    EXPECT_TRUE(same_words(frame(2.5f), at2));
    EXPECT_TRUE(same_words(frame(31.7f), at32));
    // Neighbouring opacities must differ visibly, or the equalities above would prove nothing.
    EXPECT_FALSE(same_words(at1, at0));
    EXPECT_FALSE(same_words(at2, at1));
}

TEST_F(FlareTest, FrameDarkensEveryByteThenAddsTheFlares)
{
    FlarePart part;
    park_flares();
    // One flare with its top-left corner at band (-10, 5): sprite rows of
    // 128 bytes, marked at a few positions.
    flare_x[7] = -10;
    flare_y[7] = 5;
    flare_colour[7] = 0x00C08040;
    // Sprite column c and row r land at band (c - 10, r + 5), so this byte shows at (10, 5).
    pic_flare2[0 * 128 + 20] = 255;
    pic_flare2[3 * 128 + 127] = 255;
    pic_flare2[127 * 128 + 10] = 128;
    pic_flare2[128 * 128 + 10] = 255;  // past the 128x128 sprite: never drawn
    part.darken = 193;
    part_screen screen;
    screen.fill(0xFFFFFFFF);
    part.draw(screen.band());

    const uint32_t dark = 0x3E3E3E3E;  // 255 - 193 in all four bytes
    EXPECT_EQ(screen.at(0, 0), dark);
    EXPECT_EQ(screen.at(639, 239), dark);
    // Byte by byte, 3E + C0, 80 and 40 give FE, BE and 7E; the top byte gets no tint.
    EXPECT_EQ(screen.at(10, 5), 0x3EFEBE7E);  // + tint at full intensity
    EXPECT_EQ(screen.at(117, 8), 0x3EFEBE7E);
    EXPECT_EQ(screen.at(0, 132), 0x3E9E7E5E);  // + tint * 128 / 255: 96, 64, 32
    EXPECT_EQ(screen.at(0, 133), dark);
    EXPECT_EQ(screen.words[0], 0xFFFFFFFF) << "rows above the band untouched";
    EXPECT_EQ(screen.words[640 * 360], 0xFFFFFFFF) << "rows below the band untouched";
}

TEST_F(FlareTest, LogoGoesThroughTheTwirlTwiceAQuarterApartThenPlain)
{
    // Noise: about half the logo pixels have every channel below 128 and
    // are keyed out; the others are blended.
    pattern_source src;
    for (uint32_t& w : pic_logo2)
        w = src.next() & 0xFFFFFF;
    FlarePart part;
    park_flares();
    part.twirl_phase = 200;  // the first pass's wave row wraps to 8
    // Rounds half to even, hence the 32 in the expected calls.
    part.logo_opacity = 31.5f;
    part.darken = 197;
    part_screen got;
    for (uint32_t& w : got.words)
        w = src.next();
    part_screen want = got;
    part.draw(got.band());
    // The order matters, as each blend works on the result of the one before. The first twirl uses
    // row 200 + 64 = 264, which wraps to 8.
    darken_band(want.band(), 197);
    blend_twirl_picture(want.band(), 128, 0, 32, pic_logo2, 128, 8);
    blend_twirl_picture(want.band(), 128, 0, 32, pic_logo2, 128, 200);
    blend_picture(want.band(), 128, 0, 384, 240, 32, pic_logo2, 128);
    EXPECT_TRUE(same_words(got.words, want.words));
}

TEST_F(FlareTest, FlaresBelowTheBandAreInvisible)
{
    for (uint8_t& b : pic_flare2)
        b = 255;
    FlarePart part;
    park_flares();
    // Rows 240 to 299 are start positions the constructor can really produce, though the band ends
    // at row 239.
    for (int i = 0; i < flare_count; ++i) {
        flare_x[i] = 5 * i;
        flare_y[i] = 240 + i % 60;
    }
    part_screen screen;
    part.draw(screen.band());
    for (uint32_t w : screen.words)
        ASSERT_EQ(w, 0u);
}

}  // namespace
