// The glowing web: construction from the show's random sequence, the state
// after advance, the pixel and line routines against plain references, and
// what a frame draws on small fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/clock.h"
#include "core/constants.h"
#include "core/random.h"
#include "core/tables.h"
#include "parts/part_makers.h"
#include "parts/web_part.h"
#include "resources/pictures.h"
#include "tests/common/tables_fixture.h"
#include "tests/parts/plain_draw.h"

namespace {

constexpr double pi = show_pi;

// A 640x480 buffer whose rows 120..359 are the target; the rest are guard rows.
struct web_screen {
    std::vector<uint32_t> words = std::vector<uint32_t>(640 * 480);
    uint32_t* target() { return words.data() + 640 * 120; }
    uint32_t& at(int32_t c, int32_t r) { return words[static_cast<size_t>((r + 120) * 640 + c)]; }
};

// The generator written out plainly.
struct plain_lcg {
    uint32_t state = 1;
    int next()
    {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) & 0x7fff);
    }
};

class WebTest : public testing::Test {
protected:
    static void SetUpTestSuite() { build_all_tables(); }

    void SetUp() override
    {
        std::memset(pic_smflare2, 0, sizeof pic_smflare2);
        std::memset(pic_smflare3, 0, sizeof pic_smflare3);
        std::memset(pic_7back2, 0, sizeof pic_7back2);
        std::memset(pic_banner2, 0, sizeof pic_banner2);
        sync_cue_4 = 0;
        vestrel::srand(1);
    }

    std::mt19937 rng{20240607};
    int32_t uniform(int32_t lo, int32_t hi)
    {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    }
    web_screen random_screen()
    {
        web_screen s;
        for (auto& w : s.words)
            w = static_cast<uint32_t>(rng());
        return s;
    }
};

TEST_F(WebTest, ConstructorContinuesTheRandomSequenceAfterTheFlares)
{
    // As in the show: seeded with 1, the flare part takes the first 384 values.
    delete new_flare_part();
    WebPart web;

    plain_lcg lcg;
    for (int n = 0; n < 384; ++n)
        lcg.next();
    const double k = 3.0518509447574615e-05f;
    auto term = [&](double s) {
        const double v = std::nearbyint(lcg.next() * k * s);
        return static_cast<uint32_t>(v >= s ? s - 1 : v);
    };
    for (int i = 0; i < web_rings; ++i) {
        for (int k_node = 0; k_node < web_nodes; ++k_node) {
            const uint32_t red = 198 + term(58), green = 128 + term(116), blue = 192 + term(64);
            ASSERT_EQ(web_colours[i][k_node], red << 16 | green << 8 | blue)
                << "ring " << i << " node " << k_node;
            EXPECT_EQ(web_points[i][k_node].radius, 30.0f * i);
            EXPECT_EQ(web_points[i][k_node].angle,
                      static_cast<float>(pi * (2 * k_node) / 19 + std::sin(pi * i * 0.1)));
        }
    }
    // Exactly three values per node: the next value is the plain generator's next.
    EXPECT_EQ(vestrel::rand(), lcg.next());

    EXPECT_EQ(web.wobble_phase, 0.0f);
    EXPECT_EQ(web.twist_phase, 0.0f);
    EXPECT_EQ(web.drift_x_phase, 0.0f);
    EXPECT_EQ(web.drift_y_phase, 0.0f);
    EXPECT_EQ(web.banner_y, -1040.0f);
    EXPECT_EQ(web.banner_phase, 0.0f);
}

TEST_F(WebTest, RandomTermRoundsToNearestAndClampsTheTop)
{
    struct row {
        int32_t random;
        float s;
        int32_t term;
    } const rows[] = {
        {0, 58, 0},        {32767, 58, 57},  // 58 * 32767 * K rounds to 58: clamped
        {32767, 116, 115}, {32767, 64, 63},
        {283, 58, 1},       // 0.50093...: rounds up, truncation would give 0
        {282, 58, 0},       // 0.49916...
        {16384, 64, 32},    // 32.00098
        {16639, 64, 32},    // 32.49855
        {16640, 64, 33},    // 32.50051
        {32484, 116, 115},  // 114.998...: rounds to the top value itself
    };
    for (const row& r : rows)
        EXPECT_EQ(web_random_term(r.random, r.s), r.term) << r.random << " below " << r.s;
}

TEST_F(WebTest, AdvanceMovesPhasesBannerAndCueCountdown)
{
    WebPart web;
    web.advance(1);
    EXPECT_EQ(web.wobble_phase, static_cast<float>(0.02));
    EXPECT_EQ(web.twist_phase, static_cast<float>(0.014));
    EXPECT_EQ(web.drift_x_phase, static_cast<float>(0.01));
    EXPECT_EQ(web.drift_y_phase, static_cast<float>(0.02));
    EXPECT_EQ(web.banner_y, -1039.5f);
    EXPECT_EQ(web.banner_phase, static_cast<float>(0.01));
    // The phases accumulate in float: each step rounds once on the store.
    web.advance(2);
    EXPECT_EQ(web.wobble_phase, static_cast<float>(static_cast<float>(0.02) + 0.04));

    struct banner_case {
        float start;
        int32_t ticks;
        float end;
    } const banner_cases[] = {
        {-1040.0f, 2079, -0.5f}, {-1040.0f, 2080, 0.0f}, {-1040.0f, 5000, 0.0f},
        {-0.5f, 1, 0.0f},        {0.0f, 7, 0.0f},
    };
    for (const banner_case& c : banner_cases) {
        web.banner_y = c.start;
        web.advance(c.ticks);
        EXPECT_EQ(web.banner_y, c.end) << c.start << " + " << c.ticks << " ticks";
    }

    struct cue_case {
        int32_t cue, ticks, after;
    } const cue_cases[] = {{8, 1, 7}, {8, 3, 5}, {7, 1, 6}, {1, 1, 0},
                           {2, 5, 0}, {0, 3, 0}, {8, 0, 8}};
    for (const cue_case& c : cue_cases) {
        sync_cue_4 = c.cue;
        web.advance(c.ticks);
        EXPECT_EQ(sync_cue_4.load(), c.after) << c.cue << " - " << c.ticks;
    }
}

TEST_F(WebTest, AdvanceShapesTheRings)
{
    WebPart web;
    web.advance(40);
    const double wobble = std::sin(static_cast<double>(web.wobble_phase));
    const double twist = std::sin(static_cast<double>(web.twist_phase));
    for (int i = 0; i < web_rings; ++i) {
        // Ring 0 stays on the centre; node 0 (sine 0) keeps the plain radius,
        // node 5 (a quarter turn of the wobble) bulges by the full 80 sin(w).
        EXPECT_EQ(web_points[i][0].radius, 30.0f * i);
        EXPECT_NEAR(web_points[i][5].radius, i == 0 ? 0.0 : 30.0 * i + 80 * wobble, 1e-4);
        EXPECT_NEAR(web_points[i][15].radius, i == 0 ? 0.0 : 30.0 * i - 80 * wobble, 1e-4);
        // Outer rings twist further: 0.3 i sin(twist) against ring 0.
        EXPECT_NEAR(web_points[i][3].angle - web_points[0][3].angle, 0.3 * i * twist, 1e-5);
        // Node 19 points a full turn past node 0.
        EXPECT_NEAR(web_points[i][19].angle - web_points[i][0].angle, 2 * pi, 1e-5);
    }
    // The whole web turns at a third of the twist phase.
    EXPECT_EQ(web_points[0][0].angle,
              static_cast<float>(static_cast<double>(web.twist_phase) * 0.33333334f));

    // Every node bit for bit against the formulas written out in double, each
    // stored once as a float.
    for (int ticks : {1, 7, 300}) {
        web.advance(ticks);
        const double w = std::sin(static_cast<double>(web.wobble_phase));
        const double s = std::sin(static_cast<double>(web.twist_phase));
        for (int i = 0; i < web_rings; ++i) {
            for (int k = 0; k < web_nodes; ++k) {
                const int j = 2 * k;
                const float radius =
                    i == 0 ? 0.0f : static_cast<float>(80 * w * std::sin(pi * j * 0.05) + 30 * i);
                const float angle = static_cast<float>((9 * i) * (1.0 / 30) * s + pi * j / 19 +
                                                       static_cast<double>(web.twist_phase) *
                                                           static_cast<double>(0.33333334f));
                ASSERT_EQ(web_points[i][k].radius, radius) << "ring " << i << " node " << k;
                ASSERT_EQ(web_points[i][k].angle, angle) << "ring " << i << " node " << k;
            }
        }
    }
}

TEST_F(WebTest, AdvanceZeroKeepsTheFields)
{
    WebPart web;
    web.advance(13);
    sync_cue_4 = 5;
    const WebPart before = web;
    web.advance(0);
    EXPECT_EQ(web.wobble_phase, before.wobble_phase);
    EXPECT_EQ(web.twist_phase, before.twist_phase);
    EXPECT_EQ(web.drift_x_phase, before.drift_x_phase);
    EXPECT_EQ(web.drift_y_phase, before.drift_y_phase);
    EXPECT_EQ(web.banner_y, before.banner_y);
    EXPECT_EQ(web.banner_phase, before.banner_phase);
    EXPECT_EQ(sync_cue_4.load(), 5);
}

TEST_F(WebTest, BlendPixelBlendsInsideAndClipsOutside)
{
    web_screen screen = random_screen();
    const std::vector<uint32_t> before = screen.words;
    const int16_t outside[][2] = {{-1, 0},    {640, 0},   {0, -1},     {0, 240},       {-1, -1},
                                  {640, 240}, {32767, 5}, {5, -32768}, {-32768, 32767}};
    for (const auto& p : outside)
        blend_pixel(screen.target(), p[0], p[1], 0xffc080, 200);
    EXPECT_EQ(screen.words, before);

    struct inside_case {
        int16_t x, y;
        uint32_t colour, opacity;
    } const cases[] = {{0, 0, 0xffc080, 128},
                       {639, 239, 0xffc080, 255},
                       {639, 0, 0x123456, 0},
                       {0, 239, 0xffffff, 1},
                       {320, 120, 0x00ff00, 77}};
    for (const inside_case& c : cases) {
        const uint32_t old = screen.at(c.x, c.y);
        blend_pixel(screen.target(), c.x, c.y, c.colour, c.opacity);
        EXPECT_EQ(screen.at(c.x, c.y), plain_blend(c.colour, old, c.opacity)) << c.x << "," << c.y;
    }
    // Opacity uses its low 8 bits.
    const uint32_t old = screen.at(10, 10);
    blend_pixel(screen.target(), 10, 10, 0xffffff, 256 + 40);
    EXPECT_EQ(screen.at(10, 10), plain_blend(0xffffff, old, 40));
}

// Bresenham as a plain list of points.
std::vector<std::pair<int, int>> reference_line(int x0, int y0, int x1, int y1)
{
    std::vector<std::pair<int, int>> points{{x0, y0}};
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    int x = x0, y = y0;
    const bool x_major = dx >= dy;
    const int major = x_major ? dx : dy, minor = x_major ? dy : dx;
    int e = 2 * minor - major;
    for (int n = 0; n < major; ++n) {
        const bool side = e > 0;
        e += side ? 2 * (minor - major) : 2 * minor;
        if (x_major) {
            x += sx;
            if (side)
                y += sy;
        } else {
            y += sy;
            if (side)
                x += sx;
        }
        points.emplace_back(x, y);
    }
    return points;
}

TEST_F(WebTest, BlendLineMatchesPlainBresenham)
{
    web_screen screen = random_screen();
    web_screen expected = screen;
    for (int n = 0; n < 3000; ++n) {
        const int x0 = uniform(-200, 840), y0 = uniform(-150, 390);
        // Mostly short lines like the web's, some long ones across the band.
        const int reach = n % 4 == 0 ? 900 : 40;
        const int x1 = x0 + uniform(-reach, reach), y1 = y0 + uniform(-reach, reach);
        const uint32_t colour = static_cast<uint32_t>(rng()) & 0xffffff;
        const uint32_t opacity = static_cast<uint32_t>(uniform(0, 255));
        blend_line(screen.target(), static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                   static_cast<int16_t>(x1), static_cast<int16_t>(y1), colour, opacity);
        for (const auto& [x, y] : reference_line(x0, y0, x1, y1))
            if (x >= 0 && x < 640 && y >= 0 && y < 240)
                expected.at(x, y) = plain_blend(colour, expected.at(x, y), opacity);
        ASSERT_EQ(screen.words, expected.words)
            << "line " << n << ": (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
    }
}

TEST_F(WebTest, BlendLineEndCases)
{
    // Both ends equal: exactly one pixel.
    web_screen screen;
    blend_line(screen.target(), 5, 7, 5, 7, 0xffffff, 255);
    EXPECT_EQ(screen.at(5, 7), 0xffffffu);
    size_t lit = 0;
    for (uint32_t w : screen.words)
        lit += w != 0;
    EXPECT_EQ(lit, 1u);

    // Both ends included, one pixel per step of the major axis, in either direction.
    struct end_case {
        int16_t x0, y0, x1, y1;
        size_t pixels;
    } const cases[] = {{10, 10, 20, 13, 11},
                       {20, 13, 10, 10, 11},
                       {50, 50, 47, 80, 31},
                       {100, 100, 110, 110, 11},
                       {0, 0, 639, 0, 640}};
    for (const end_case& c : cases) {
        web_screen s;
        blend_line(s.target(), c.x0, c.y0, c.x1, c.y1, 0xffffff, 255);
        EXPECT_EQ(s.at(c.x0, c.y0), 0xffffffu);
        EXPECT_EQ(s.at(c.x1, c.y1), 0xffffffu);
        size_t count = 0;
        for (uint32_t w : s.words)
            count += w != 0;
        EXPECT_EQ(count, c.pixels) << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1;
    }
}

// Screen position of node (i, k) for the web's current points and a centre.
std::pair<int, int> node_position(int i, int k, int cx, int cy)
{
    const double r = web_points[i][k].radius, a = web_points[i][k].angle;
    return {static_cast<int>(std::nearbyint(r * std::cos(a) + cx)),
            static_cast<int>(std::nearbyint(r * std::sin(a) + cy))};
}

// With one lit sprite pixel at the sprite's centre and the line opacity at 0,
// a frame is the sum of the glow tints at the drawn nodes' positions: rings
// 0..3 draw their even nodes, rings 4..28 every node, ring 29 none.
TEST_F(WebTest, GlowsSitOnTheDrawnNodesWithTheCueSprite)
{
    struct sprite_case {
        int32_t cue;
        bool large;
    } const cases[] = {{0, false}, {8, false}, {7, false}, {6, true}, {3, true}, {1, true}};
    for (const sprite_case& c : cases) {
        SetUp();
        WebPart web;
        // sin(wobble) = -1 gives line opacity 0: lines change no colour.
        web.wobble_phase = static_cast<float>(1.5 * pi);
        // The other sprite stays black, so a wrong choice draws nothing.
        if (c.large)
            pic_smflare3[32 * 64 + 32] = 255;
        else
            pic_smflare2[24 * 48 + 24] = 255;
        sync_cue_4 = c.cue;

        web_screen screen;
        web.draw(screen.target());

        std::vector<uint32_t> expected(640 * 240);
        for (int i = 0; i < web_rings - 1; ++i) {
            for (int k = 0; k < web_nodes; ++k) {
                if (i < 4 && k % 2 != 0)
                    continue;
                const auto [x, y] = node_position(i, k, 320, 120);
                if (x < 0 || x > 639 || y < 0 || y > 239)
                    continue;
                uint32_t& p = expected[static_cast<size_t>(y * 640 + x)];
                uint32_t sum = 0;
                for (int shift = 0; shift <= 16; shift += 8)
                    sum |=
                        std::min(255u, ((p >> shift) & 255) + ((web_colours[i][k] >> shift) & 255))
                        << shift;
                p = sum;
            }
        }
        size_t wrong = 0;
        for (int r = 0; r < 240; ++r)
            for (int col = 0; col < 640; ++col)
                wrong +=
                    (screen.at(col, r) & 0xffffff) != expected[static_cast<size_t>(r * 640 + col)];
        EXPECT_EQ(wrong, 0u) << "sync_cue_4 = " << c.cue;
        // Ten glows stacked on the centre saturate it.
        EXPECT_EQ(screen.at(320, 120) & 0xffffff, 0xffffffu);
    }
}

TEST_F(WebTest, FrameDarkensThePreviousPictureAndStaysInTheBand)
{
    WebPart web;
    web.wobble_phase = static_cast<float>(1.5 * pi);
    web_screen screen;
    for (auto& w : screen.words)
        w = 0xffffffff;
    web.draw(screen.target());
    for (int r = -120; r < 360; ++r) {
        for (int c = 0; c < 640; ++c) {
            const uint32_t w = screen.at(c, r);
            if (r < 0 || r >= 240)
                ASSERT_EQ(w, 0xffffffffu) << "guard row " << r;
            else
                ASSERT_EQ(w & 0xffffff, 0xa3a3a3u) << c << "," << r;  // 255 - 92
        }
    }
}

// Lines alone (black sprites and pictures) against the plain reference: rings
// 0..3 join their even nodes two along the ring and two rings out, node 0 of
// ring 4 too, every later node its direct neighbours; rings and nodes wrap.
TEST_F(WebTest, LinesJoinTheNodesAtTheWobbleOpacity)
{
    WebPart web;
    web.advance(57);  // twisted, bulged, centre moved
    web.wobble_phase = 0.4f;
    const uint32_t a =
        static_cast<uint32_t>(std::nearbyint((std::sin(static_cast<double>(0.4f)) + 1) * 64));
    const int cx = static_cast<int>(
        std::nearbyint(100 * std::sin(static_cast<double>(web.drift_x_phase)) + 320));
    const int cy = static_cast<int>(
        std::nearbyint(80 * std::sin(static_cast<double>(web.drift_y_phase)) + 120));
    web_screen screen;
    web.draw(screen.target());

    web_screen expected;
    auto line = [&](int i, int k, int i2, int k2) {
        const auto [x0, y0] = node_position(i, k, cx, cy);
        const auto [x1, y1] = node_position(i2, k2, cx, cy);
        for (const auto& [x, y] : reference_line(x0, y0, x1, y1))
            if (x >= 0 && x < 640 && y >= 0 && y < 240)
                expected.at(x, y) = plain_blend(0xffc080, expected.at(x, y), a);
    };
    for (int i = 0; i < web_rings - 1; ++i) {
        for (int k = 0; k < web_nodes; ++k) {
            const int step = i < 4 || (i == 4 && k == 0) ? 2 : 1;
            if (step == 2 && k % 2 != 0)
                continue;
            line(i, k, i, (k + step) % web_nodes);
            line(i, k, (i + step) % web_rings, k);
        }
    }
    size_t wrong = 0;
    for (size_t n = 0; n < screen.words.size(); ++n)
        wrong += screen.words[n] != expected.words[n];
    EXPECT_EQ(wrong, 0u);
}

TEST_F(WebTest, PicturesLeftAndBannerRight)
{
    for (int n = 0; n < 300 * 240; ++n)
        pic_7back2[n] = 0xc0c0c0;
    for (int r = 0; r < 1280; ++r)
        for (int c = 0; c < 30; ++c)
            pic_banner2[r * 30 + c] =
                0xff0000u | static_cast<uint32_t>(r & 255) << 8 | static_cast<uint32_t>(r >> 8);

    WebPart web;
    web.wobble_phase = static_cast<float>(1.5 * pi);
    web_screen screen;
    web.draw(screen.target());
    // Banner opacity round((sin 0 + 1) 48 + 64) = 112, bottom 240 rows of the strip.
    EXPECT_EQ(screen.at(610, 0), plain_blend(pic_banner2[1040 * 30], 0, 112));
    EXPECT_EQ(screen.at(639, 239), plain_blend(pic_banner2[1279 * 30 + 29], 0, 112));
    EXPECT_EQ(screen.at(0, 0), plain_blend(0xc0c0c0, 0, 92));
    EXPECT_EQ(screen.at(299, 239), plain_blend(0xc0c0c0, 0, 92));
    EXPECT_EQ(screen.at(300, 5), 0u);

    // 2080 ticks later the strip's top rows show, at the banner phase's opacity.
    web.advance(2080);
    web.wobble_phase = static_cast<float>(1.5 * pi);
    screen = web_screen{};
    web.draw(screen.target());
    const uint32_t b = static_cast<uint32_t>(
        std::nearbyint((std::sin(static_cast<double>(web.banner_phase)) + 1) * 48 + 64));
    ASSERT_NE(b, 112u);
    for (int r : {0, 17, 239})
        EXPECT_EQ(screen.at(620, r), plain_blend(pic_banner2[r * 30 + 10], 0, b)) << r;
}

// A whole frame over a busy previous picture, against the steps written out
// plainly: darken, then per drawn node its two lines and then its glow (so a
// later line crosses an earlier glow), then the keyed picture and banner.
TEST_F(WebTest, WholeFrameMatchesThePlainSteps)
{
    // Picture channels around the key threshold 96, so the key's strictness shows.
    const uint8_t channels[] = {0, 95, 96, 97, 200, 255};
    auto picture_word = [&] {
        uint32_t w = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            w |= static_cast<uint32_t>(channels[uniform(0, 5)]) << shift;
        return w;
    };
    struct frame_case {
        int32_t ticks, cue;
    } const cases[] = {{0, 0}, {57, 8}, {57, 4}, {400, 1}, {2500, 7}};
    for (const frame_case& fc : cases) {
        SetUp();
        for (auto& b : pic_smflare2)
            b = uniform(0, 3) == 0 ? 0 : static_cast<uint8_t>(uniform(1, 255));
        for (auto& b : pic_smflare3)
            b = uniform(0, 3) == 0 ? 0 : static_cast<uint8_t>(uniform(1, 255));
        for (auto& w : pic_7back2)
            w = picture_word();
        for (auto& w : pic_banner2)
            w = picture_word();

        WebPart web;
        web.advance(fc.ticks);
        sync_cue_4 = fc.cue;
        web_screen screen = random_screen();
        web_screen expected = screen;
        web.draw(screen.target());

        for (int r = 0; r < 240; ++r)
            for (int c = 0; c < 640; ++c) {
                uint32_t& p = expected.at(c, r);
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    out |= static_cast<uint32_t>(
                               std::max(0, static_cast<int>((p >> shift) & 255) - 92))
                           << shift;
                p = out;
            }
        const int cx = static_cast<int>(
            std::nearbyint(100 * std::sin(static_cast<double>(web.drift_x_phase)) + 320));
        const int cy = static_cast<int>(
            std::nearbyint(80 * std::sin(static_cast<double>(web.drift_y_phase)) + 120));
        const uint32_t a = static_cast<uint32_t>(
            std::nearbyint((std::sin(static_cast<double>(web.wobble_phase)) + 1) * 64));
        const bool large = fc.cue >= 1 && fc.cue <= 6;
        auto line = [&](std::pair<int, int> p0, std::pair<int, int> p1) {
            for (const auto& [x, y] : reference_line(p0.first, p0.second, p1.first, p1.second))
                if (x >= 0 && x < 640 && y >= 0 && y < 240)
                    expected.at(x, y) = plain_blend(0xffc080, expected.at(x, y), a);
        };
        for (int i = 0; i < web_rings - 1; ++i) {
            for (int k = 0; k < web_nodes; ++k) {
                const int step = i < 4 || (i == 4 && k == 0) ? 2 : 1;
                if (step == 2 && k % 2 != 0)
                    continue;
                const auto p1 = node_position(i, k, cx, cy);
                line(p1, node_position(i, (k + step) % web_nodes, cx, cy));
                line(p1, node_position((i + step) % web_rings, k, cx, cy));
                if (large)
                    plain_glow(expected, p1.first - 32, p1.second - 32, 64, web_colours[i][k],
                               pic_smflare3);
                else
                    plain_glow(expected, p1.first - 24, p1.second - 24, 48, web_colours[i][k],
                               pic_smflare2);
            }
        }
        plain_picture(expected, 0, 0, 300, 240, 92, pic_7back2, 96);
        const uint32_t b = static_cast<uint32_t>(
            std::nearbyint((std::sin(static_cast<double>(web.banner_phase)) + 1) * 48 + 64));
        plain_picture(expected, 610, static_cast<int>(std::nearbyint(web.banner_y)), 30, 1280, b,
                      pic_banner2, 96);

        size_t wrong = 0;
        for (size_t n = 0; n < screen.words.size(); ++n)
            wrong += screen.words[n] != expected.words[n];
        EXPECT_EQ(wrong, 0u) << fc.ticks << " ticks, sync_cue_4 = " << fc.cue;
    }
}

}  // namespace
