// Picture blends at a constant opacity with a dark-pixel key: clipped
// (blend_picture, blend_picture_rows) and nearest-neighbour scaled.
//
// The clipped blends run four (SSE2), eight (AVX2) or sixteen (AVX-512BW)
// pixels at a time, the widest form the CPU has. alpha_table[a][v] is v*a/255 truncated, which the vector
// loops compute exactly with one 16-bit high multiply: (v * m) >> 16 with
// m = ceil(a * 65536 / 255) for 0 < a < 255 (the rounding-up error stays
// below v/65536 < 1/255, too small to reach the next integer). Opacity 0
// and 255 keep the destination or take the source as they stand. The
// leftover pixels of a row use the tables themselves. The forms give the
// same bytes; the tests check each against a reference.
#include <immintrin.h>

#include "draw2d/kernels.h"
#include "draw2d/mix_avx2.h"
#include "draw2d/pixel.h"
#include "draw2d/primitives.h"

using namespace draw2d_detail;

namespace {

void blend_tail(uint32_t* dst, const uint32_t* src, int32_t i, int32_t n, uint32_t opacity,
                uint32_t threshold)
{
    const uint8_t* alpha = alpha_table[opacity];
    const uint8_t* inv_alpha = inv_alpha_table[opacity];
    for (; i < n; ++i)
        if (!keyed_below(src[i], threshold))
            dst[i] = blend_pixel(src[i], dst[i], alpha, inv_alpha);
}

}  // namespace

namespace draw2d_detail {

// One clipped row of n pixels: keyed where all three channels are below
// `threshold`, else blended at `opacity` with a top byte of 0. A channel is
// below the threshold when max(channel, threshold-1) is threshold-1;
// threshold 0 keys nothing.
void blend_row_sse2(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                    uint32_t threshold)
{
    const __m128i zero = _mm_setzero_si128();
    const bool partial = opacity != 0 && opacity != 255;
    const __m128i ma = _mm_set1_epi16(scale_factor(opacity));
    const __m128i mi = _mm_set1_epi16(scale_factor(255 - opacity));
    const __m128i colour = _mm_set1_epi32(0x00ffffff);
    const __m128i top = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
    const __m128i all = _mm_set1_epi32(-1);
    const bool keying = threshold != 0;
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold - 1));

    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i out;
        if (partial) {
            const __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(s, zero), ma),
                                             _mm_mulhi_epu16(_mm_unpacklo_epi8(d, zero), mi));
            const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(s, zero), ma),
                                             _mm_mulhi_epu16(_mm_unpackhi_epi8(d, zero), mi));
            out = _mm_and_si128(_mm_packus_epi16(lo, hi), colour);
        } else {
            out = _mm_and_si128(opacity == 255 ? s : d, colour);
        }
        if (keying) {
            const __m128i below = _mm_cmpeq_epi8(_mm_max_epu8(s, limit), limit);
            const __m128i keyed = _mm_cmpeq_epi32(_mm_or_si128(below, top), all);
            out = _mm_or_si128(_mm_and_si128(keyed, d), _mm_andnot_si128(keyed, out));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    blend_tail(dst, src, i, n, opacity, threshold);
}

__attribute__((target("avx2"))) void blend_row_avx2(uint32_t* dst, const uint32_t* src,
                                                    int32_t n, uint32_t opacity,
                                                    uint32_t threshold)
{
    const mix_avx2 mix(opacity);
    const key_below_avx2 key(threshold);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_blendv_epi8(mix(s, d), d, key(s)));
    }
    blend_tail(dst, src, i, n, opacity, threshold);
}

namespace {

// The sixteen-pixel step of blend_row_avx512.
struct blend_avx512 {
    bool partial, keying;
    uint32_t opacity;
    __m512i ma, mi, colour, limit;

    __attribute__((target("avx512bw"))) __m512i operator()(__m512i s, __m512i d) const
    {
        const __m512i zero = _mm512_setzero_si512();
        __m512i out;
        if (partial) {
            const __m512i lo =
                _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpacklo_epi8(s, zero), ma),
                                 _mm512_mulhi_epu16(_mm512_unpacklo_epi8(d, zero), mi));
            const __m512i hi =
                _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpackhi_epi8(s, zero), ma),
                                 _mm512_mulhi_epu16(_mm512_unpackhi_epi8(d, zero), mi));
            out = _mm512_and_si512(_mm512_packus_epi16(lo, hi), colour);
        } else {
            out = _mm512_and_si512(opacity == 255 ? s : d, colour);
        }
        if (keying) {
            // Drawn where some colour byte is above threshold-1.
            const __m512i above = _mm512_movm_epi8(_mm512_cmpgt_epu8_mask(s, limit));
            out = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(above, colour), d, out);
        }
        return out;
    }
};

}  // namespace

// Sixteen pixels at a time; the last 1..15 with masked loads and stores.
__attribute__((target("avx512bw"))) void blend_row_avx512(uint32_t* dst, const uint32_t* src,
                                                          int32_t n, uint32_t opacity,
                                                          uint32_t threshold)
{
    const blend_avx512 blend{opacity != 0 && opacity != 255,
                             threshold != 0,
                             opacity,
                             _mm512_set1_epi16(scale_factor(opacity)),
                             _mm512_set1_epi16(scale_factor(255 - opacity)),
                             _mm512_set1_epi32(0x00ffffff),
                             _mm512_set1_epi8(static_cast<char>(threshold - 1))};
    int32_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_si512(dst + i, blend(_mm512_loadu_si512(src + i), _mm512_loadu_si512(dst + i)));
    if (i < n) {
        const __mmask16 rest = static_cast<__mmask16>((1u << (n - i)) - 1);
        const __m512i s = _mm512_maskz_loadu_epi32(rest, src + i);
        const __m512i d = _mm512_maskz_loadu_epi32(rest, dst + i);
        _mm512_mask_storeu_epi32(dst + i, rest, blend(s, d));
    }
    _mm256_zeroupper();
}

}  // namespace draw2d_detail

void blend_picture(uint32_t* target, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint32_t opacity, const uint32_t* picture, uint32_t threshold)
{
    clip_rect k;
    if (!clip_to_target(x, y, width, height, k))
        return;
    opacity &= 255;
    threshold &= 255;
    const auto blend_row = have_avx512bw() ? blend_row_avx512
                           : have_avx2()   ? blend_row_avx2
                                           : blend_row_sse2;
    for (int32_t r = k.r0; r < k.r1; ++r)
        blend_row(target + r * 640 + k.c0,
                  picture + static_cast<int64_t>(r - y) * width + (k.c0 - x), k.c1 - k.c0,
                  opacity, threshold);
}

// The same operation; kept as its own entry point for the tall scrolling
// pictures that call it.
void blend_picture_rows(uint32_t* target, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t opacity, const uint32_t* picture, uint32_t threshold)
{
    blend_picture(target, x, y, width, height, opacity, picture, threshold);
}

void blend_picture_scaled(uint32_t* target, int32_t x, int32_t y, int32_t source_width,
                          int32_t source_height, int32_t destination_width,
                          int32_t destination_height, uint32_t opacity,
                          const uint32_t* picture, uint32_t threshold)
{
    // A rectangle starting left of or above the target is dropped whole.
    if (x < 0 || y < 0)
        return;
    if (source_width <= 0 || source_height <= 0 || destination_width <= 0 ||
        destination_height <= 0)
        return;
    // Callers stay within columns 0-639 and rows 0-359 (the target and the
    // spare rows below it); anything beyond is cut off there.
    constexpr int64_t last_row_end = 360;
    const int64_t c_end = static_cast<int64_t>(x) + destination_width;
    const int64_t r_end = static_cast<int64_t>(y) + destination_height;
    const int32_t columns = static_cast<int32_t>((c_end > 640 ? 640 : c_end) - x);
    const int32_t rows = static_cast<int32_t>((r_end > last_row_end ? last_row_end : r_end) - y);
    if (columns <= 0 || rows <= 0)
        return;

    opacity &= 255;
    threshold &= 255;
    const uint8_t* alpha = alpha_table[opacity];
    const uint8_t* inv_alpha = inv_alpha_table[opacity];
    const int32_t xstep =
        static_cast<int32_t>((static_cast<int64_t>(source_width) * 65536) / destination_width);
    const int32_t ystep =
        static_cast<int32_t>((static_cast<int64_t>(source_height) * 65536) / destination_height);

    int32_t v = 0;
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t* dst = target + static_cast<int64_t>(y + r) * 640 + x;
        const uint32_t* src = picture + static_cast<int64_t>(v >> 16) * source_width;
        int32_t u = 0;
        for (int32_t c = 0; c < columns; ++c) {
            const uint32_t s = src[u >> 16];
            const uint32_t d = dst[c];
            dst[c] = keyed_not_above(s, threshold) ? d : blend_pixel(s, d, alpha, inv_alpha);
            u += xstep;
        }
        v += ystep;
    }
}
