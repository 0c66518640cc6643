// Building blocks of the pixel kernels' vector forms, written once: x / 255
// per 16-bit lane, and the blends' opacity mix and key mask four (SSE2),
// eight (AVX2) or sixteen (AVX-512BW) pixels at a time. The mix equals
// alpha_table[a][s] + inv_alpha_table[a][d] per channel exactly (see
// blend.cpp for why the high multiply is exact).
#pragma once
#include <immintrin.h>

#include <cstdint>

namespace draw2d_detail {

// x / 255 truncated per 16-bit lane: (x * 0x8081) >> 23 is exact for every
// 16-bit x, so c * a / 255 (c, a <= 255) is the blend table's value.
inline __m128i div255_sse2(__m128i x)
{
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

__attribute__((target("avx2"))) inline __m256i div255_avx2(__m256i x)
{
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))),
                             7);
}

// The high-multiply factor for v*a/255 (0 < a < 255): ceil(a * 65536 / 255).
inline int16_t scale_factor(uint32_t a) { return static_cast<int16_t>((a * 65536 + 254) / 255); }

struct mix_sse2 {
    __m128i ma, mi;
    bool partial;
    bool take_source;

    explicit mix_sse2(uint32_t opacity)
        : ma(_mm_set1_epi16(scale_factor(opacity))),
          mi(_mm_set1_epi16(scale_factor(255 - opacity))), partial(opacity != 0 && opacity != 255),
          take_source(opacity == 255)
    {
    }

    // Blended pixels with a top byte of 0.
    __m128i operator()(__m128i s, __m128i d) const
    {
        const __m128i colour = _mm_set1_epi32(0x00ffffff);
        if (!partial)
            return _mm_and_si128(take_source ? s : d, colour);
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(s, zero), ma),
                                         _mm_mulhi_epu16(_mm_unpacklo_epi8(d, zero), mi));
        const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(s, zero), ma),
                                         _mm_mulhi_epu16(_mm_unpackhi_epi8(d, zero), mi));
        return _mm_and_si128(_mm_packus_epi16(lo, hi), colour);
    }
};

// All-ones lanes where all three colour channels of s are below `threshold`
// (max(channel, threshold-1) is threshold-1); threshold 0 keys nothing.
struct key_below_sse2 {
    __m128i limit;
    bool keying;

    explicit key_below_sse2(uint32_t threshold)
        : limit(_mm_set1_epi8(static_cast<char>(threshold - 1))), keying(threshold != 0)
    {
    }

    __m128i operator()(__m128i s) const
    {
        if (!keying)
            return _mm_setzero_si128();
        const __m128i below = _mm_cmpeq_epi8(_mm_max_epu8(s, limit), limit);
        const __m128i top = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
        return _mm_cmpeq_epi32(_mm_or_si128(below, top), _mm_set1_epi32(-1));
    }
};

struct mix_avx2 {
    __m256i ma, mi;
    bool partial;
    bool take_source;

    __attribute__((target("avx2"))) explicit mix_avx2(uint32_t opacity)
        : ma(_mm256_set1_epi16(scale_factor(opacity))),
          mi(_mm256_set1_epi16(scale_factor(255 - opacity))),
          partial(opacity != 0 && opacity != 255), take_source(opacity == 255)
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
        const __m256i lo = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(s, zero), ma),
                                            _mm256_mulhi_epu16(_mm256_unpacklo_epi8(d, zero), mi));
        const __m256i hi = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(s, zero), ma),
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

struct mix_avx512 {
    __m512i ma, mi;
    bool partial;
    bool take_source;

    __attribute__((target("avx512bw"))) explicit mix_avx512(uint32_t opacity)
        : ma(_mm512_set1_epi16(scale_factor(opacity))),
          mi(_mm512_set1_epi16(scale_factor(255 - opacity))),
          partial(opacity != 0 && opacity != 255), take_source(opacity == 255)
    {
    }

    // Blended pixels with a top byte of 0.
    __attribute__((target("avx512bw"))) __m512i operator()(__m512i s, __m512i d) const
    {
        return _mm512_and_si512(any_top(s, d), _mm512_set1_epi32(0x00ffffff));
    }

    // The same with some top byte, for callers that clear it themselves.
    __attribute__((target("avx512bw"))) __m512i any_top(__m512i s, __m512i d) const
    {
        if (!partial)
            return take_source ? s : d;
        const __m512i zero = _mm512_setzero_si512();
        const __m512i lo = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpacklo_epi8(s, zero), ma),
                                            _mm512_mulhi_epu16(_mm512_unpacklo_epi8(d, zero), mi));
        const __m512i hi = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpackhi_epi8(s, zero), ma),
                                            _mm512_mulhi_epu16(_mm512_unpackhi_epi8(d, zero), mi));
        return _mm512_packus_epi16(lo, hi);
    }
};

// The pixels to draw: those with some colour channel at or above
// `threshold` (above threshold-1); threshold 0 draws every pixel.
struct drawn_avx512 {
    __m512i limit;
    bool keying;

    __attribute__((target("avx512bw"))) explicit drawn_avx512(uint32_t threshold)
        : limit(_mm512_set1_epi8(static_cast<char>(threshold - 1))), keying(threshold != 0)
    {
    }

    __attribute__((target("avx512bw"))) __mmask16 operator()(__m512i s) const
    {
        if (!keying)
            return 0xffff;
        // A byte above the limit is the one left nonzero by subtracting it.
        return _mm512_test_epi32_mask(_mm512_subs_epu8(s, limit), _mm512_set1_epi32(0x00ffffff));
    }
};

}  // namespace draw2d_detail
