// The flare stream with the twirling logo: sixty-four tinted flares drift
// across a band that is darkened by a pulsing amount each frame, under a
// logo drawn twice through the twirl and once plain.
#pragma once
#include <cstdint>

#include "core/part.h"

inline constexpr int flare_count = 64;

extern int32_t flare_x[flare_count];        // left column of the sprite
extern int32_t flare_y[flare_count];        // top row of the sprite
extern int32_t flare_speed[flare_count];    // columns per tick, 1..4
extern uint32_t flare_colour[flare_count];  // tint 0x00RRGGBB

// A random value below s: rand * (K * s) in single precision, K = 1/32767
// as a float, rounded to nearest (ties to even), s - 1 if that reaches s.
int32_t flare_random_below(float s);

class FlarePart final : public Part {
public:
    FlarePart();
    void draw(uint32_t* buffer) override;
    void advance(int32_t ticks) override;
    void keep_state(PartState& state) override;

    float logo_opacity;   // 0..32 while fading in, falls to 0 after cue 2
    uint8_t twirl_phase;  // wave row of the twirl, +1 per tick
    uint8_t darken;       // subtracted from every band byte before the flares
};
