// AVX2 building blocks of the blends, eight pixels at a time: the key mask
// and the opacity mix. The mix equals alpha_table[a][s] + inv_alpha_table[a][d]
// per channel exactly (see blend.cpp for why the high multiply is exact).
#pragma once
#include <immintrin.h>

#include <cstdint>

namespace draw2d_detail {

// The high-multiply factor for v*a/255 (0 < a < 255): ceil(a * 65536 / 255).
inline int16_t scale_factor(uint32_t a)
{
    return static_cast<int16_t>((a * 65536 + 254) / 255);
}

struct mix_avx2 {
    __m256i ma, mi;
    bool partial;
    bool take_source;

    __attribute__((target("avx2"))) explicit mix_avx2(uint32_t opacity)
        : ma(_mm256_set1_epi16(scale_factor(opacity))),
          mi(_mm256_set1_epi16(scale_factor(255 - opacity))),
          partial(opacity != 0 && opacity != 255),
          take_source(opacity == 255)
    {
    }

    // Blended pixels with a top byte of 0.
    __attribute__((target("avx2"))) __m256i operator()(__m256i s, __m256i d) const
    {
        const __m256i colour = _mm256_set1_epi32(0x00ffffff);
        if (!partial)
            return _mm256_and_si256(take_source ? s : d, colour);
        const __m256i zero = _mm256_setzero_si256();
        // Unpack and pack both work within 128-bit lanes, so pixel order holds.
        const __m256i lo =
            _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(s, zero), ma),
                             _mm256_mulhi_epu16(_mm256_unpacklo_epi8(d, zero), mi));
        const __m256i hi =
            _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(s, zero), ma),
                             _mm256_mulhi_epu16(_mm256_unpackhi_epi8(d, zero), mi));
        return _mm256_and_si256(_mm256_packus_epi16(lo, hi), colour);
    }
};

// All-ones lanes where all three colour channels of s are below `threshold`
// (max(channel, threshold-1) is threshold-1); threshold 0 keys nothing.
struct key_below_avx2 {
    __m256i limit;
    bool keying;

    __attribute__((target("avx2"))) explicit key_below_avx2(uint32_t threshold)
        : limit(_mm256_set1_epi8(static_cast<char>(threshold - 1))), keying(threshold != 0)
    {
    }

    __attribute__((target("avx2"))) __m256i operator()(__m256i s) const
    {
        if (!keying)
            return _mm256_setzero_si256();
        const __m256i below = _mm256_cmpeq_epi8(_mm256_max_epu8(s, limit), limit);
        const __m256i top = _mm256_set1_epi32(static_cast<int32_t>(0xff000000u));
        return _mm256_cmpeq_epi32(_mm256_or_si256(below, top), _mm256_set1_epi32(-1));
    }
};

}  // namespace draw2d_detail
