// Greetings finale.
#include "parts/greetings_part.h"
#include "parts/part_makers.h"

#include <cmath>
#include <cstring>

#include "core/clock.h"
#include "core/constants.h"
#include "core/exact_math.h"
#include "draw2d/primitives.h"
#include "parts/part_math.h"
#include "resources/pictures.h"

namespace {

// Composes the closing picture from a background, four moving texts, three wandering glows, a tall
// scrolling picture and an emblem. advance turns ticks into a motion phase, a scroll row and
// brightness levels, and draw derives every position from them without changing them. The opening
// flash and the closing fade are applied to the finished band, so they cover everything drawn
// before.
constexpr double pi = show_pi;
// These are fractions and multiples of 3.141592653789, for example 4 * 0.78539816344725. Values
// with more digits could move a position that lies close to a rounding boundary.
constexpr double pi_4 = 0.78539816344725;
constexpr double pi_3 = 1.047197551263;
constexpr double pi_2 = 1.5707963268945;
constexpr double pi_x3 = 9.424777961367;
constexpr double pi_x13 = 40.840704499257;
constexpr float k19 = 0.05263157933950424f;  // nearest float to 1/19
constexpr float k5 = 0.20000000298023224f;   // nearest float to 0.2

constexpr int32_t half_rows = 265;  // each half of the greetings picture
constexpr const uint32_t* greetings_top = pic_greetz_;
constexpr const uint32_t* greetings_bottom = pic_greetz_ + 320 * half_rows;  // 84,800 pixels in

// The 32 rows below the target that this part keeps black.
constexpr int32_t cleared_rows = 32;

// Takes 64-bit input so that callers can add first and limit afterwards. The bounds themselves
// must fit in 32 bits.
int32_t clamp_to(int64_t value, int64_t low, int64_t high)
{
    return static_cast<int32_t>(value < low ? low : value > high ? high : value);
}

}  // namespace

void GreetingsPart::keep_state(PartState& state)
{
    state.keep(motion_phase, greetings_y, finale_glow, flash_level);
}

GreetingsPart::GreetingsPart()
    : motion_phase(0.0f), greetings_y(240.0f), finale_glow(0), flash_level(255)
{
}

void GreetingsPart::advance(int32_t ticks)
{
    const int64_t n = ticks;
    motion_phase = static_cast<float>(motion_phase + 0.1 * n);

    greetings_y = static_cast<float>(greetings_y - 0.75 * n);
    int64_t glow = finale_glow;
    // The emblem starts to brighten once the scroll reaches row -430 and goes on after it has
    // stopped at -530; at 4 per tick it is full after 64 ticks.
    if (greetings_y < -530.0f) {
        greetings_y = -530.0f;
        glow += 4 * n;
    } else if (greetings_y <= -430.0f) {
        glow += 4 * n;
    }
    // The limit must come before the narrowing, or a long step could wrap in 16 bits.
    finale_glow = static_cast<int16_t>(clamp_to(glow, INT16_MIN, 255));

    flash_level = clamp_to(static_cast<int64_t>(flash_level) - 8 * n, 0, INT32_MAX);

    update_cue(sync_cue_10, [n](int32_t fade) {
        // Zero means the fade has not begun and stays zero; any other value grows by 2 per tick up
        // to 255.
        return fade == 0 ? 0 : clamp_to(static_cast<int64_t>(fade) + 2 * n, INT32_MIN, 255);
    });
}

void GreetingsPart::draw(uint32_t* target)
{
    const double t = motion_phase;

    blend_picture(target, 0, 0, band_width, band_height, 255, pic_8back2, 0);

    const int32_t e1 = round_to_int(30 * vestrel_sin(t));
    const int32_t e2 = round_to_int(30 * vestrel_sin(t + pi_3));
    blend_picture(target, 20 + round_to_int(5 * vestrel_sin(t)), 40, 200, 40, 128, pic_text18, 192);
    blend_picture_scaled(target, 60 - e1, 60 - e1 / 2, 170, 40, 170 + 2 * e1, 40 + e1, 128,
                         pic_text19, 192);
    blend_picture(target, 20 + round_to_int(5 * vestrel_sin(t + pi_2)), 120, 170, 40, 128,
                  pic_text20, 192);
    blend_picture_scaled(target, 60 - e2, 140 - e2 / 2, 190, 40, 190 + 2 * e2, 40 + e2, 128,
                         pic_text21, 192);

    // 192 and 120 - 128 place the centre of the 256x256 glow around column 320 and row 120,
    // swinging 80 columns and 120 rows each way.
    const int32_t x1 = round_to_int(80 * vestrel_sin(0.05 * (t + pi_x13)) + 192);
    const int32_t y1 = round_to_int(120 * vestrel_sin(0.2 * (t + pi_x3 + pi_2 + pi_3)) + 120 - 128);
    // Products of two floats, taken exactly in double.
    const int32_t x2 = round_to_int(80 * vestrel_sin(t * static_cast<double>(k19)) + 192);
    const int32_t y2 = round_to_int(120 * vestrel_sin(t * static_cast<double>(k5)) + 120 - 128);
    const int32_t x3 = round_to_int(80 * vestrel_sin(0.05 * (t + pi + pi_4)) + 192);
    const int32_t y3 = round_to_int(120 * vestrel_sin(0.2 * (t + pi + pi_3)) + 120 - 128);
    add_glow(target, x1, y1, 256, 256, 0xffffff, pic_flare1);
    add_glow(target, x2, y2, 256, 256, 0xffffff, pic_flare1);
    add_glow(target, x3, y3, 256, 256, 0xffffff, pic_flare1);

    const int32_t y = round_to_int(greetings_y);
    if (y > -half_rows)
        blend_picture_rows(target, 310, y, 320, half_rows, 128, greetings_top, 192);
    // The lower half is drawn only while it reaches into the band. At y = -30 it starts on row 235
    // and shows; at y = -25 it would start on row 240 and is skipped. At the final -530 neither
    // half is drawn.
    if (y + half_rows < band_height && y + half_rows > -half_rows)
        blend_picture_rows(target, 310, y + half_rows, 320, half_rows, 128, greetings_bottom, 192);

    const uint32_t g = static_cast<uint32_t>(finale_glow) & 255;
    add_glow(target, 390, 0, 240, 240, g << 16 | g << 8 | g, pic_zlv2_);

    // The flash comes before the fade, so the fade darkens the flashed picture too.
    if (flash_level != 0)
        brighten_band(target, static_cast<uint32_t>(flash_level));
    const int32_t fade = sync_cue_10;
    if (fade != 0)
        darken_band(target, static_cast<uint32_t>(fade));

    // The target must have room for these 32 rows after the band's own pixels.
    std::memset(target + band_pixels, 0, cleared_rows * band_width * sizeof(uint32_t));
}

Part* new_greetings_part() { return new GreetingsPart(); }
