// The kernels' forms written for WebAssembly SIMD, compiled in the web build
// only (the wasm form of core/cpu.h); each gives the plain form's bytes.
#pragma once
#include <cstdint>

#include "draw2d/plane_blocks.h"

namespace draw2d_detail {

void blend_row_wasm(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                    uint32_t threshold);
void darkened_blend_wasm(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                         uint32_t threshold, uint32_t amount);
void scaled_row_wasm(uint32_t* dst, const uint32_t* src, int32_t n, int32_t xstep,
                     int32_t source_width, uint32_t opacity, uint32_t threshold);
void twirl_wasm(uint32_t* target, int32_t x, int32_t y, uint32_t opacity, const uint32_t* picture,
                uint32_t threshold, uint32_t wave_row);
void glow_row_wasm(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint);
void glow_depth_row_wasm(uint32_t* dst, const uint8_t* src, const int16_t* z, int32_t n,
                         uint32_t tint, int32_t depth);
void fill_blocks_wasm(const BlockLayer* layers, int count, int32_t c, int32_t r, uint32_t* block,
                      int32_t stride_bytes);

}  // namespace draw2d_detail
