// Flare stream and twirling logo.
#include "parts/flare_part.h"
#include "parts/part_makers.h"

#include <cmath>

#include "core/clock.h"
#include "core/constants.h"
#include "core/random.h"
#include "draw2d/primitives.h"
#include "parts/part_math.h"
#include "resources/pictures.h"

// Keeps a fixed set of flares streaming from left to right and fades a twirling logo in and out
// over them. The flares live in these global arrays, one index per flare, which the constructor
// seeds, advance moves and draw reads. A flare that leaves on the right is reused with new random
// values. sync_cue_2 switches both the logo's fade and the darkening of the band between their two
// behaviours.
int32_t flare_x[flare_count];
int32_t flare_y[flare_count];
int32_t flare_speed[flare_count];
uint32_t flare_colour[flare_count];

void FlarePart::keep_state(PartState& state)
{
    state.keep(logo_opacity, twirl_phase, darken, flare_x, flare_y, flare_speed, flare_colour);
}

// The cap is needed because the largest random value scales to s itself: for s = 4, 32767 gives 4
// and is returned as 3.
int32_t flare_random_below(float s)
{
    const float k = 3.0518509447574615e-05f;
    const float scaled = static_cast<float>(vestrel::rand()) * (k * s);
    const int32_t value = round_to_int(scaled);
    const int32_t top = static_cast<int32_t>(s) - 1;
    return value > top ? top : value;
}

namespace {

// Blue, green, red in this order, each 128 plus a random value.
uint32_t random_tint()
{
    // Separate statements fix the order of the three random draws; inside one expression the order
    // would be unspecified and the channels could swap values. Green stays within 128..159, the
    // other two within 128..255.
    const uint32_t blue = 128 + static_cast<uint32_t>(flare_random_below(128.0f));
    const uint32_t green = 128 + static_cast<uint32_t>(flare_random_below(32.0f));
    const uint32_t red = 128 + static_cast<uint32_t>(flare_random_below(128.0f));
    return red << 16 | green << 8 | blue;
}

}  // namespace

FlarePart::FlarePart() : logo_opacity(0.0f), twirl_phase(0), darken(0)
{
    sync_cue_2 = cue_start(cue_logo_out);
    for (int i = 0; i < flare_count; ++i) {
        // Starting columns run from -767 to -128, so the 128-wide flares begin left of the band
        // and enter spread out in time.
        flare_x[i] = -128 - flare_random_below(640.0f);
        flare_y[i] = flare_random_below(360.0f) - 60;
        flare_speed[i] = 1 + flare_random_below(4.0f);
        flare_colour[i] = random_tint();
    }
}

void FlarePart::draw(uint32_t* buffer)
{
    const uint32_t opacity = static_cast<uint32_t>(round_to_int(logo_opacity)) & 255;
    darken_band(buffer, darken);
    for (int i = 0; i < flare_count; ++i)
        add_glow(buffer, flare_x[i], flare_y[i], 128, 128, flare_colour[i], pic_flare2);
    // The two twirled copies are 64 steps of the 256-step wave apart; the mask wraps the sum, so
    // phase 200 pairs with 8.
    blend_twirl_picture(buffer, 128, 0, opacity, pic_logo2, 128, (twirl_phase + 64u) & 255);
    blend_twirl_picture(buffer, 128, 0, opacity, pic_logo2, 128, twirl_phase);
    blend_picture(buffer, 128, 0, 384, 240, opacity, pic_logo2, 128);
}

void FlarePart::advance(int32_t ticks)
{
    // Ticks are never negative; unsigned arithmetic keeps huge counts defined.
    const uint32_t t = ticks < 0 ? 0u : static_cast<uint32_t>(ticks);
    for (int i = 0; i < flare_count; ++i)
        flare_x[i] = static_cast<int32_t>(static_cast<uint32_t>(flare_x[i]) +
                                          static_cast<uint32_t>(flare_speed[i]) * t);
    for (int i = 0; i < flare_count; ++i) {
        if (flare_x[i] < band_width)
            continue;
        flare_x[i] = -128;
        flare_y[i] = flare_random_below(360.0f) - 60;
        flare_speed[i] = 1 + flare_random_below(4.0f);
        flare_colour[i] = random_tint();
    }
    twirl_phase = static_cast<uint8_t>(twirl_phase + t);

    if (sync_cue_2 == 0) {
        if (logo_opacity >= 32.0f)
            logo_opacity = 32.0f;
        else
            logo_opacity = static_cast<float>(logo_opacity + 0.125 * t);
    } else {
        logo_opacity = static_cast<float>(logo_opacity - 0.25 * t);
        if (logo_opacity < 0.0f)
            logo_opacity = 0.0f;
    }

    if (sync_cue_2 != 0) {
        // The band brightens by 1.5 per tick, truncated per call: 5 ticks take off 7, a single
        // tick 1. The 64-bit product cannot overflow.
        const uint64_t d = uint64_t{3} * t / 2;
        darken = darken >= d ? static_cast<uint8_t>(darken - d) : 0;
    } else {
        uint32_t next = (darken + t) & 255;
        // After wrapping past 255 the amount is lifted back into 192..255, so the pulse never
        // restarts from a light band: 250 + 10 wraps to 4 and becomes 196.
        if (next < 64)
            next = (next + 192) & 255;
        darken = static_cast<uint8_t>(next);
    }
}

Part* new_flare_part() { return new FlarePart(); }
