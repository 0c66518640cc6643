// The vector forms behind the band fades, the clipped blends and the twirl, exposed so
// that each can be checked on any machine: SSE2 (always present on x86-64),
// AVX2 (only where have_avx2() is true) and, for the clipped blend,
// AVX-512BW (only where have_avx512bw() is true). The public primitives pick
// the widest.
#pragma once
#include <cstdint>

namespace draw2d_detail {

bool have_avx2();
bool have_avx512bw();

void darken_band_sse2(uint32_t* target, uint32_t amount);
void brighten_band_sse2(uint32_t* target, uint32_t amount);
void darken_band_avx2(uint32_t* target, uint32_t amount);
void brighten_band_avx2(uint32_t* target, uint32_t amount);

// One row of n pixels of blend_picture; opacity and threshold are 0-255.
void blend_row_sse2(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                    uint32_t threshold);
void blend_row_avx2(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                    uint32_t threshold);
void blend_row_avx512(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                      uint32_t threshold);

// blend_twirl_picture: one pixel at a time, and eight at a time with gathers.
void twirl_scalar(uint32_t* target, int32_t x, int32_t y, uint32_t opacity,
                  const uint32_t* picture, uint32_t threshold, uint32_t wave_row);
void twirl_avx2(uint32_t* target, int32_t x, int32_t y, uint32_t opacity,
                const uint32_t* picture, uint32_t threshold, uint32_t wave_row);

// One row of n pixels of add_glow (sprite bytes src, tint 0x00RRGGBB).
void glow_row_sse2(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint);
void glow_row_avx2(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint);

// One row of n pixels of add_glow_depth, with the depth row z.
void glow_depth_row_plain(uint32_t* dst, const uint8_t* src, const int16_t* z, int32_t n, uint32_t tint,
                          int32_t depth);
void glow_depth_row_avx2(uint32_t* dst, const uint8_t* src, const int16_t* z, int32_t n, uint32_t tint,
                         int32_t depth);

}  // namespace draw2d_detail
