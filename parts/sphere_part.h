// The deforming sphere: the built-in sphere, lit and textured, spinning left
// of the band's centre with three push points raising bulges, four flares
// circling it, a background with trails and a sliding banner.
#pragma once
#include <cstdint>

#include "core/part.h"

// Corners of the flare square, filled by the SpherePart constructor.
struct FlareCorners {
    double x[4];
    double y[4];
};
extern FlareCorners flare_corners;

// (x cos a - y sin a, x sin a + y cos a).
void rotate_2d(double x, double y, double a, double* out_x, double* out_y);

class SpherePart final : public Part {
public:
    SpherePart();
    void draw(uint32_t* target) override;
    void advance(int32_t ticks) override;
    void keep_state(PartState& state) override;

    int32_t scroll_x;          // banner's left column, 320 falling to -640
    double flare_phase;        // size of the flare square
    double flare_angle;        // its rotation
    double push_points[3][3];  // in the sphere's view space
    double push_phase_a, push_phase_b, push_phase_c;
    double spin_a, spin_b, spin_c;
};
