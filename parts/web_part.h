// The glowing web: a polar net of 30 rings by 20 spokes, joined by thin
// blended lines, every node carrying a warm glow; the rings twist and
// breathe, the centre drifts, a picture sits on the left and a banner strip
// slides down the right edge. Music cue 4 swaps in a larger glow for a while.
#pragma once
#include <cstdint>

#include "core/part.h"

inline constexpr int web_rings = 30;
inline constexpr int web_nodes = 20;

struct WebPoint {
    float radius;  // pixels from the web's centre
    float angle;   // radians
};

// Ring-major: web_points[ring][node].
extern WebPoint web_points[web_rings][web_nodes];
extern uint32_t web_colours[web_rings][web_nodes];  // 0x00RRGGBB, fixed at construction

// One random colour term: rand * K * s evaluated exactly in double (K = 1/32767
// as a float), rounded to nearest with ties to even, s - 1 if it reaches s.
int32_t web_random_term(int32_t random_value, float s);

// Blends `colour` into pixel (x, y) at `opacity` (low 8 bits) when the pixel
// lies inside the 640x240 target; the top byte becomes 0.
void blend_pixel(uint32_t* target, int16_t x, int16_t y, uint32_t colour, uint32_t opacity);
// Bresenham line from (x0, y0) to (x1, y1), both ends included, each pixel
// through blend_pixel (so clipped pixel by pixel).
void blend_line(uint32_t* target, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint32_t colour,
                uint32_t opacity);

class WebPart final : public Part {
public:
    WebPart();
    void draw(uint32_t* target) override;
    void advance(int32_t ticks) override;
    void keep_state(PartState& state) override;

    float wobble_phase;   // radius wobble and line opacity
    float twist_phase;    // ring twist and overall turn
    float drift_x_phase;  // horizontal drift of the centre
    float drift_y_phase;  // vertical drift of the centre
    float banner_y;       // top row of the banner strip, -1040 rising to 0
    float banner_phase;   // banner opacity
};
