// Picture blends at a constant opacity with a dark-pixel key: clipped
// (blend_picture, blend_picture_rows) and nearest-neighbour scaled.
//
// The clipped blends run four pixels at a time in SSE2. alpha_table[a][v]
// is v*a/255 truncated, which the vector loop computes exactly in 16-bit
// lanes as (x + 1 + (x >> 8)) >> 8 for x = v*a <= 65025; the leftover
// pixels of a row use the tables themselves. The two give the same bytes.
#include <emmintrin.h>

#include "draw2d/pixel.h"
#include "draw2d/primitives.h"

using namespace draw2d_detail;

namespace {

// floor(x / 255) for every 16-bit lane x <= 65025.
inline __m128i div255_epu16(__m128i x)
{
    const __m128i one = _mm_set1_epi16(1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}

// One clipped row of n pixels: keyed where all three channels are below
// `threshold`, else blended at `opacity` with a top byte of 0.
void blend_row(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity, uint32_t threshold)
{
    const uint8_t* alpha = alpha_table[opacity];
    const uint8_t* inv_alpha = inv_alpha_table[opacity];
    const __m128i zero = _mm_setzero_si128();
    const __m128i a16 = _mm_set1_epi16(static_cast<int16_t>(opacity));
    const __m128i ia16 = _mm_set1_epi16(static_cast<int16_t>(255 - opacity));
    const __m128i colour = _mm_set1_epi32(0x00ffffff);
    const __m128i top = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
    const __m128i all = _mm_set1_epi32(-1);
    // A channel is below the threshold when max(channel, threshold-1) is
    // threshold-1; threshold 0 keys nothing.
    const bool keying = threshold != 0;
    const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold - 1));

    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i s_lo = _mm_unpacklo_epi8(s, zero), s_hi = _mm_unpackhi_epi8(s, zero);
        const __m128i d_lo = _mm_unpacklo_epi8(d, zero), d_hi = _mm_unpackhi_epi8(d, zero);
        const __m128i out_lo = _mm_add_epi16(div255_epu16(_mm_mullo_epi16(s_lo, a16)),
                                             div255_epu16(_mm_mullo_epi16(d_lo, ia16)));
        const __m128i out_hi = _mm_add_epi16(div255_epu16(_mm_mullo_epi16(s_hi, a16)),
                                             div255_epu16(_mm_mullo_epi16(d_hi, ia16)));
        __m128i out = _mm_and_si128(_mm_packus_epi16(out_lo, out_hi), colour);
        if (keying) {
            const __m128i below = _mm_cmpeq_epi8(_mm_max_epu8(s, limit), limit);
            const __m128i keyed = _mm_cmpeq_epi32(_mm_or_si128(below, top), all);
            out = _mm_or_si128(_mm_and_si128(keyed, d), _mm_andnot_si128(keyed, out));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    for (; i < n; ++i)
        if (!keyed_below(src[i], threshold))
            dst[i] = blend_pixel(src[i], dst[i], alpha, inv_alpha);
}

}  // namespace

void blend_picture(uint32_t* target, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint32_t opacity, const uint32_t* picture, uint32_t threshold)
{
    clip_rect k;
    if (!clip_to_target(x, y, width, height, k))
        return;
    opacity &= 255;
    threshold &= 255;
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
            if (!keyed_not_above(s, threshold))
                dst[c] = blend_pixel(s, dst[c], alpha, inv_alpha);
            u += xstep;
        }
        v += ystep;
    }
}
