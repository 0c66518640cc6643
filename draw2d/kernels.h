// The pixel kernels of the 2D primitives, each in its plain form beside its
// vector forms: SSE2 (always present on x86-64), AVX2 and, for the clipped
// blend, the cross-fade and the planes' blocks, AVX-512BW. Every form gives
// the plain form's bytes. The primitives
// take the form in force for the run from each kernel's table of forms
// (core/kernel_forms.h); the vector forms are exposed so that the tests can
// run each one.
#pragma once
#include <cstdint>

#include "core/kernel_forms.h"
#include "draw2d/dark_imprint.h"
#include "draw2d/kernels_wasm.h"
#include "draw2d/plane_blocks.h"
#include "draw2d/primitives.h"

namespace draw2d_detail {

// darken_band and brighten_band over `pixels` pixels (the band: 640x240).
using fade_fn = void (*)(uint32_t* target, uint32_t amount, int32_t pixels);
void darken_band_plain(uint32_t* target, uint32_t amount, int32_t pixels);
void brighten_band_plain(uint32_t* target, uint32_t amount, int32_t pixels);
void darken_band_sse2(uint32_t* target, uint32_t amount, int32_t pixels);
void brighten_band_sse2(uint32_t* target, uint32_t amount, int32_t pixels);
void darken_band_avx2(uint32_t* target, uint32_t amount, int32_t pixels);
void brighten_band_avx2(uint32_t* target, uint32_t amount, int32_t pixels);
extern const kernel_forms<fade_fn> darken_band_forms;
extern const kernel_forms<fade_fn> brighten_band_forms;

// One row of n pixels of blend_picture; opacity and threshold are 0-255.
using blend_row_fn = void (*)(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                              uint32_t threshold);
extern const kernel_forms<blend_row_fn> blend_row_forms;
// n pixels of darken_and_blend_band: each destination byte lowered by
// `amount` (0-255) with saturation, then the row blended as blend_row does.
using darkened_blend_fn = void (*)(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                                   uint32_t threshold, uint32_t amount);
extern const kernel_forms<darkened_blend_fn> darkened_blend_forms;

// blend_twirl_picture: one pixel at a time, and four, eight or sixteen.
using twirl_fn = void (*)(uint32_t* target, int32_t x, int32_t y, uint32_t opacity,
                          const uint32_t* picture, uint32_t threshold, uint32_t wave_row);
void twirl_plain(uint32_t* target, int32_t x, int32_t y, uint32_t opacity, const uint32_t* picture,
                 uint32_t threshold, uint32_t wave_row);
void twirl_sse2(uint32_t* target, int32_t x, int32_t y, uint32_t opacity, const uint32_t* picture,
                uint32_t threshold, uint32_t wave_row);
void twirl_avx2(uint32_t* target, int32_t x, int32_t y, uint32_t opacity, const uint32_t* picture,
                uint32_t threshold, uint32_t wave_row);
void twirl_avx512(uint32_t* target, int32_t x, int32_t y, uint32_t opacity, const uint32_t* picture,
                  uint32_t threshold, uint32_t wave_row);
extern const kernel_forms<twirl_fn> twirl_forms;

// One row of n pixels of add_glow (sprite bytes src, tint 0x00RRGGBB).
using glow_row_fn = void (*)(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint);
void glow_row_plain(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint);
void glow_row_sse2(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint);
void glow_row_avx2(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint);
void glow_row_avx512(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint);
extern const kernel_forms<glow_row_fn> glow_row_forms;

// One row of n pixels of add_glow_depth, with the depth row z.
using glow_depth_row_fn = void (*)(uint32_t* dst, const uint8_t* src, const int16_t* z, int32_t n,
                                   uint32_t tint, int32_t depth);
void glow_depth_row_plain(uint32_t* dst, const uint8_t* src, const int16_t* z, int32_t n,
                          uint32_t tint, int32_t depth);
void glow_depth_row_avx2(uint32_t* dst, const uint8_t* src, const int16_t* z, int32_t n,
                         uint32_t tint, int32_t depth);
void glow_depth_row_avx512(uint32_t* dst, const uint8_t* src, const int16_t* z, int32_t n,
                           uint32_t tint, int32_t depth);
extern const kernel_forms<glow_depth_row_fn> glow_depth_row_forms;
// `rows` such rows, the sprite's `stride` bytes apart and the target's and
// depth rows 640 pixels apart: add_glow_depth's clipped rectangle in one
// call (the small trail sprites are drawn by the thousand).
using glow_depth_rows_fn = void (*)(uint32_t* dst, const uint8_t* src, int32_t stride,
                                    const int16_t* z, int32_t n, int32_t rows, uint32_t tint,
                                    int32_t depth);
extern const kernel_forms<glow_depth_rows_fn> glow_depth_rows_forms;

// One row of n pixels of blend_picture_scaled from source row src (its
// width source_width), with the 16.16 column step xstep.
using scaled_row_fn = void (*)(uint32_t* dst, const uint32_t* src, int32_t n, int32_t xstep,
                               int32_t source_width, uint32_t opacity, uint32_t threshold);
void scaled_row_plain(uint32_t* dst, const uint32_t* src, int32_t n, int32_t xstep,
                      int32_t source_width, uint32_t opacity, uint32_t threshold);
void scaled_row_avx2(uint32_t* dst, const uint32_t* src, int32_t n, int32_t xstep,
                     int32_t source_width, uint32_t opacity, uint32_t threshold);
void scaled_row_avx512(uint32_t* dst, const uint32_t* src, int32_t n, int32_t xstep,
                       int32_t source_width, uint32_t opacity, uint32_t threshold);
extern const kernel_forms<scaled_row_fn> scaled_row_forms;

// crossfade_rows at fade level `level`: SSE2 (any x86-64), AVX2, AVX-512BW.
using crossfade_fn = void (*)(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                              uint32_t count, uint32_t level);
void crossfade_plain(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                     uint32_t count, uint32_t level);
void crossfade_sse2(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                    uint32_t count, uint32_t level);
void crossfade_avx2(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                    uint32_t count, uint32_t level);
void crossfade_avx512(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                      uint32_t count, uint32_t level);
extern const kernel_forms<crossfade_fn> crossfade_forms;

// add_8x4_kernel's forms.
void add_8x4_plain(uint32_t* target, int32_t x, int32_t y, const uint32_t* adds);
void add_8x4_sse2(uint32_t* target, int32_t x, int32_t y, const uint32_t* adds);
void add_8x4_avx2(uint32_t* target, int32_t x, int32_t y, const uint32_t* adds);
extern const kernel_forms<add_8x4_fn> add_8x4_forms;

// fill_plane_block: `count` layers over one 8x8 block.
using fill_blocks_fn = void (*)(const BlockLayer* layers, int count, int32_t c, int32_t r,
                                uint32_t* block, int32_t stride_bytes);
void fill_blocks_plain(const BlockLayer* layers, int count, int32_t c, int32_t r, uint32_t* block,
                       int32_t stride_bytes);
void fill_blocks_sse2(const BlockLayer* layers, int count, int32_t c, int32_t r, uint32_t* block,
                      int32_t stride_bytes);
void fill_blocks_avx2(const BlockLayer* layers, int count, int32_t c, int32_t r, uint32_t* block,
                      int32_t stride_bytes);
void fill_blocks_avx512(const BlockLayer* layers, int count, int32_t c, int32_t r, uint32_t* block,
                        int32_t stride_bytes);
extern const kernel_forms<fill_blocks_fn> fill_blocks_forms;

// fill_grid_points: the planes' grid, point by point or four or eight rows at a time.
using grid_points_fn = void (*)(GridPoint* grid, const GridRays& rays, float distance);
void grid_points_plain(GridPoint* grid, const GridRays& rays, float distance);
void grid_points_sse2(GridPoint* grid, const GridRays& rays, float distance);
void grid_points_avx2(GridPoint* grid, const GridRays& rays, float distance);
extern const kernel_forms<grid_points_fn> grid_points_forms;

// dark_imprint_row: n pixels of the planes' dark imprint.
using dark_imprint_fn = void (*)(uint32_t* out, const uint8_t* picture, int32_t n);
void dark_imprint_plain(uint32_t* out, const uint8_t* picture, int32_t n);
void dark_imprint_sse2(uint32_t* out, const uint8_t* picture, int32_t n);
void dark_imprint_avx2(uint32_t* out, const uint8_t* picture, int32_t n);
extern const kernel_forms<dark_imprint_fn> dark_imprint_forms;

}  // namespace draw2d_detail
