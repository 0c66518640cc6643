// The two forms of the band fades, exposed so that each can be checked on
// any machine: SSE2 (always present on x86-64) and AVX2 (only where
// have_avx2() is true). darken_band and brighten_band pick one.
#pragma once
#include <cstdint>

namespace draw2d_detail {

bool have_avx2();
void darken_band_sse2(uint32_t* target, uint32_t amount);
void brighten_band_sse2(uint32_t* target, uint32_t amount);
void darken_band_avx2(uint32_t* target, uint32_t amount);
void brighten_band_avx2(uint32_t* target, uint32_t amount);

}  // namespace draw2d_detail
