// The greetings finale: a background picture with four swaying or pulsing
// text lines, three roaming white glows, a greetings picture scrolling up
// the right half and an emblem that brightens at the end; it opens with a
// white flash and fades to black after the music's last cue.
#pragma once
#include <cstdint>

#include "core/part.h"

class GreetingsPart final : public Part {
public:
    GreetingsPart();
    void draw(uint32_t* target) override;
    void advance(int32_t ticks) override;
    void keep_state(PartState& state) override;

    float motion_phase;   // sway and pulse of the text lines, paths of the glows
    float greetings_y;    // band row of the greetings picture's top, 240 down to -530
    int16_t finale_glow;  // emblem brightness, 0..255
    int32_t flash_level;  // opening flash, 255 down to 0
};
