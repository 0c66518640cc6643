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

// The first ray of each grid row and its step from column to column, one
// component at a time (row grid_rows is padding, never read into the grid).
struct GridRays {
    float x[grid_rows + 1], y[grid_rows + 1], z[grid_rows + 1];
    float step_x[grid_rows + 1], step_y[grid_rows + 1], step_z[grid_rows + 1];
};

// The sample of the ray with direction (dx, dy, dz) on the plane x + y =
// distance of the rotated frame; a ray parallel to it divides by 1.
GridPoint plane_grid_point(float dx, float dy, float dz, float distance);
// Every grid point: row r's ray starts at (x, y, z)[r] and takes the step
// after each column (single-precision additions, column after column).
void fill_grid_points(GridPoint* grid, const GridRays& rays, float distance);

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
// Every block of the grid, from `target` (the top-left pixel of cell 0, 0),
// block row by block row; with a `darken` amount, each block row's 8 rows
// of 640 pixels are first darkened by it (darken_pixels) while they are
// still in the cache. `count` 0 darkens alone.
void fill_plane_grid(const BlockLayer* layers, int count, uint32_t* target, int32_t stride_bytes,
                     uint32_t darken = 0);
