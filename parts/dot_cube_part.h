// The dot cube: 8000 glowing dots on a 20x20x20 grid, turning in front of a
// camera that flies in, dented by an invisible swinging sphere that pulls
// the dots inside it toward the centre; a background picture on the left
// and five text pictures on top.
#pragma once
#include <cstdint>

#include "core/part.h"
#include "render3d/dot_projection.h"

// A dot's tint depends only on its squared grid distance d2 (0..300) from
// the centre dot; what add_glow adds with each tint to the pixels of the 8x4
// glow sprite is kept per d2: alpha_table[l][tint channel] per channel, top
// byte 0. It is rebuilt whenever the sprite's 32 bytes differ from `sprite`.
inline constexpr int dot_max_d2 = 300;
struct DotGlows {
    uint32_t tints[dot_max_d2 + 1];
    uint32_t adds[dot_max_d2 + 1][32];
    uint8_t sprite[32];
    bool built = false;

    void refresh(const uint8_t* glow_sprite);
};

class DotCubePart final : public Part {
public:
    DotCubePart();
    void draw(uint32_t* target) override;
    void advance(int32_t ticks) override;
    void keep_state(PartState& state) override;

    double angle_x;       // +0.01 per tick
    double angle_y;       // +0.02 per tick
    double angle_z;       // +0.015 per tick
    double radius_phase;  // +0.01 per tick
    double sphere_phase;  // +0.004 per tick
    double text_phase;    // +0.05 per tick
    DotGlows glows;
};

// Tint of the dot at grid position (ix, iy, iz), by its distance from the
// centre dot (10, 10, 10); 0 for the centre dot itself.
uint32_t dot_tint(int32_t ix, int32_t iy, int32_t iz);

// The invisible sphere: centre (sphere_centre_x(phase), 0, 0), radius 20..220.
double sphere_centre_x(double sphere_phase);
double sphere_radius(double radius_phase);
