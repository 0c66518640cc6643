// The planes' block filler: a layer's texture drawn through its coarse grid
// of ray-cast samples, each 8x8 block interpolated from the four samples at
// its corners (16.16 steps from 8.8 values) and added with saturation.
#pragma once
#include <cstdint>

inline constexpr int grid_columns = 81;
inline constexpr int grid_rows = 31;
inline constexpr int max_block_layers = 4;

// One ray-cast sample, 8.8 fixed point.
struct GridPoint {
    int32_t u;      // texture column in texels
    int32_t v;      // texture row in texels
    int32_t shade;  // brightness 0..128
};

// A layer as the filler reads it.
struct BlockLayer {
    const GridPoint* grid;    // column by column: grid_rows * c + r
    const uint32_t* texture;  // 256x256 texels, row-major
};

// Fills the 8x8 block of grid cell (c, r), whose top-left pixel is `block`,
// with `count` (1..max_block_layers) layers in order: each pixel takes the
// layers' saturating adds one after another; a texel of 0 adds nothing.
void fill_plane_block(const BlockLayer* layers, int count, int32_t c, int32_t r, uint32_t* block,
                      int32_t stride_bytes);
// Every block of the grid, from `target` (the top-left pixel of cell 0, 0).
void fill_plane_grid(const BlockLayer* layers, int count, uint32_t* target, int32_t stride_bytes);
