// Rotating planes and text lines: three translucent textured planes
// ray-cast on a coarse grid and interpolated in 8x8 blocks, under text
// lines that shrink and fade one after another.
#pragma once
#include <cstdint>

#include "core/part.h"
#include "draw2d/plane_blocks.h"

struct PlaneLayer {
    int32_t additive;
    uint8_t mode;
    float angle_x;
    float angle_y;
    float angle_z;
    float plane_distance;
    GridPoint grid[grid_columns * grid_rows];  // column by column: 31 * c + r
    const uint32_t* texture;                   // 256x256 texels, row-major
    int32_t active;
};

extern float title_timer;
extern float line_timers[7];  // line timer k is line_timers[k - 1]

void reset_layer(PlaneLayer* layer);
void setup_layer(PlaneLayer* layer, const uint32_t* texture, float distance);
int advance_layer(PlaneLayer* layer, float dt);
void build_grid(PlaneLayer* layer);
// Fills the 8x8 block of grid cell (c, r) whose top-left pixel is `block`.
void fill_block(const PlaneLayer* layer, int32_t c, int32_t r, uint32_t* block,
                int32_t stride_bytes);
int draw_layer(PlaneLayer* layer, uint32_t* target, int32_t stride_bytes);
// draw_layer for each of `count` (at most 4) layers in order, with the same
// result, but block by block: each block takes every layer before the next
// block is drawn. With a `darken` amount, the result of darken_band by it
// first (as the part draws), done strip by strip. Returns the number of
// layers drawn.
int draw_layers(PlaneLayer* const* layers, int count, uint32_t* target, int32_t stride_bytes,
                uint32_t darken = 0);
void imprint_dark_mask(uint32_t* target, int32_t x, int32_t y, const uint8_t* picture);

class PlanesPart final : public Part {
public:
    PlanesPart();
    ~PlanesPart() override;
    PlanesPart(const PlanesPart&) = delete;
    PlanesPart& operator=(const PlanesPart&) = delete;
    void draw(uint32_t* target) override;
    void advance(int32_t ticks) override;
    void keep_state(PartState& state) override;

    PlaneLayer* layers[4];  // owned: freed with the part
};
