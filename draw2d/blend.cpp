// Picture blends at a constant opacity with a dark-pixel key: clipped
// (blend_picture, also called blend_picture_rows) and nearest-neighbour scaled.
//
// The clipped blends run one (plain), four (SSE2), eight (AVX2) or sixteen
// (AVX-512BW) pixels at a time, in the form chosen for the run.
// alpha_table[a][v] is v*a/255 truncated, which the vector
// loops compute exactly with one 16-bit high multiply: (v * m) >> 16 with
// m = ceil(a * 65536 / 255) for 0 < a < 255 (the rounding-up error stays
// below v/65536 < 1/255, too small to reach the next integer). Opacity 0
// and 255 keep the destination or take the source as they stand. The
// leftover pixels of a row take the plain form. The forms give the same
// bytes; the tests check each against a reference.
#include <immintrin.h>

#include "core/constants.h"
#include "draw2d/kernels.h"
#include "draw2d/pixel.h"
#include "draw2d/primitives.h"
#include "draw2d/vector_helpers.h"

using namespace draw2d_detail;

namespace draw2d_detail {

// One clipped row of n pixels: keyed where all three channels are below
// `threshold`, else blended at `opacity` with a top byte of 0. With
// `darken`, each destination byte first loses `amount` with saturation as
// darken_band takes it (keyed pixels keep the darkened value).
template <bool darken>
void blend_pixels_plain(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                        uint32_t threshold, uint32_t amount)
{
    const uint8_t* alpha = alpha_table[opacity];
    const uint8_t* inv_alpha = inv_alpha_table[opacity];
    for (int32_t i = 0; i < n; ++i) {
        uint32_t d = dst[i];
        if constexpr (darken) {
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t byte = (d >> shift) & 255;
                out |= (byte > amount ? byte - amount : 0) << shift;
            }
            d = out;
        }
        dst[i] = keyed_below(src[i], threshold) ? d : blend_pixel(src[i], d, alpha, inv_alpha);
    }
}

template <bool darken>
void blend_pixels_sse2(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                       uint32_t threshold, uint32_t amount)
{
    const mix_sse2 mix(opacity);
    const key_below_sse2 key(threshold);
    const __m128i lower = _mm_set1_epi8(static_cast<char>(amount));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        if constexpr (darken)
            d = _mm_subs_epu8(d, lower);
        const __m128i keyed = key(s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(_mm_and_si128(keyed, d), _mm_andnot_si128(keyed, mix(s, d))));
    }
    blend_pixels_plain<darken>(dst + i, src + i, n - i, opacity, threshold, amount);
}

template <bool darken>
__attribute__((target("avx2"))) void blend_pixels_avx2(uint32_t* dst, const uint32_t* src,
                                                       int32_t n, uint32_t opacity,
                                                       uint32_t threshold, uint32_t amount)
{
    const mix_avx2 mix(opacity);
    const key_below_avx2 key(threshold);
    const __m256i lower = _mm256_set1_epi8(static_cast<char>(amount));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        if constexpr (darken)
            d = _mm256_subs_epu8(d, lower);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_blendv_epi8(mix(s, d), d, key(s)));
    }
    _mm256_zeroupper();
    blend_pixels_plain<darken>(dst + i, src + i, n - i, opacity, threshold, amount);
}

// Sixteen pixels at a time; the last 1..15 with masked loads and stores
// rather than the plain form.
template <bool darken>
__attribute__((target("avx512bw"))) void blend_pixels_avx512(uint32_t* dst, const uint32_t* src,
                                                             int32_t n, uint32_t opacity,
                                                             uint32_t threshold, uint32_t amount)
{
    const mix_avx512 mix(opacity);
    const drawn_avx512 drawn(threshold);
    const __m512i lower = _mm512_set1_epi8(static_cast<char>(amount));
    const __m512i colour = _mm512_set1_epi32(0x00ffffff);
    int32_t i = 0;
    if (opacity == 255 && threshold == 0) {
        // Every pixel the source's colour: the destination is not read.
        for (; i + 16 <= n; i += 16)
            _mm512_storeu_si512(dst + i, _mm512_and_si512(_mm512_loadu_si512(src + i), colour));
    }
    for (; i + 16 <= n; i += 16) {
        const __m512i s = _mm512_loadu_si512(src + i);
        __m512i d = _mm512_loadu_si512(dst + i);
        if constexpr (darken)
            d = _mm512_subs_epu8(d, lower);
        // Drawn pixels blended with a top byte of 0, the others as they were.
        _mm512_storeu_si512(dst + i, _mm512_mask_and_epi32(d, drawn(s), mix.any_top(s, d), colour));
    }
    if (i < n) {
        const __mmask16 rest = static_cast<__mmask16>((1u << (n - i)) - 1);
        const __m512i s = _mm512_maskz_loadu_epi32(rest, src + i);
        __m512i d = _mm512_maskz_loadu_epi32(rest, dst + i);
        if constexpr (darken)
            d = _mm512_subs_epu8(d, lower);
        _mm512_mask_storeu_epi32(dst + i, rest,
                                 _mm512_mask_and_epi32(d, drawn(s), mix.any_top(s, d), colour));
    }
    _mm256_zeroupper();
}

// A blend row's form: the pixels without the darkening.
template <darkened_blend_fn pixels>
void undarkened(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity, uint32_t threshold)
{
    pixels(dst, src, n, opacity, threshold, 0);
}

const kernel_forms<darkened_blend_fn> darkened_blend_forms{
    blend_pixels_plain<true>, blend_pixels_sse2<true>, blend_pixels_avx2<true>,
    blend_pixels_avx512<true>, VESTREL_WASM_FORM(darkened_blend_wasm)};

// Columns `first` .. n-1 of one row of blend_picture_scaled: target column
// c takes source column (c * xstep) >> 16, the steps added in wrapping
// 32-bit words as the row goes.
static void scaled_pixels(uint32_t* dst, const uint32_t* src, int32_t first, int32_t n,
                          int32_t xstep, uint32_t opacity, uint32_t threshold)
{
    const uint8_t* alpha = alpha_table[opacity];
    const uint8_t* inv_alpha = inv_alpha_table[opacity];
    int32_t u = static_cast<int32_t>(static_cast<uint32_t>(first) * static_cast<uint32_t>(xstep));
    for (int32_t c = first; c < n; ++c) {
        const uint32_t s = src[u >> 16];
        const uint32_t d = dst[c];
        dst[c] = keyed_not_above(s, threshold) ? d : blend_pixel(s, d, alpha, inv_alpha);
        u = static_cast<int32_t>(static_cast<uint32_t>(u) + static_cast<uint32_t>(xstep));
    }
}

void scaled_row_plain(uint32_t* dst, const uint32_t* src, int32_t n, int32_t xstep, int32_t,
                      uint32_t opacity, uint32_t threshold)
{
    scaled_pixels(dst, src, 0, n, xstep, opacity, threshold);
}

// Eight target pixels at a time. Enlarging (a step of at most one source
// pixel), the eight samples lie within eight pixels from the first and are
// one load permuted into place; otherwise, or near the row's end, a gather.
// The key "all channels not above the threshold" is the blend's key "all
// below threshold + 1".
__attribute__((target("avx2"))) void scaled_row_avx2(uint32_t* dst, const uint32_t* src, int32_t n,
                                                     int32_t xstep, int32_t source_width,
                                                     uint32_t opacity, uint32_t threshold)
{
    const mix_avx2 mix(opacity);
    const key_below_avx2 key(threshold + 1);
    const __m256i lane_steps =
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(xstep));
    const bool enlarging = xstep >= 0 && xstep <= 65536;
    int32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        const uint32_t u0 = static_cast<uint32_t>(c) * static_cast<uint32_t>(xstep);
        const __m256i columns = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(u0)), lane_steps), 16);
        const int32_t first = static_cast<int32_t>(u0) >> 16;
        __m256i s;
        if (enlarging && first >= 0 && first <= source_width - 8)
            s = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + first)),
                _mm256_sub_epi32(columns, _mm256_set1_epi32(first)));
        else
            s = _mm256_i32gather_epi32(reinterpret_cast<const int*>(src), columns, 4);
        auto* p = reinterpret_cast<__m256i*>(dst + c);
        const __m256i d = _mm256_loadu_si256(p);
        _mm256_storeu_si256(p, _mm256_blendv_epi8(mix(s, d), d, key(s)));
    }
    _mm256_zeroupper();
    scaled_pixels(dst, src, c, n, xstep, opacity, threshold);
}

#if defined(__EMSCRIPTEN__)
// The page has no AVX-512 and never chooses this form.
void scaled_row_avx512(uint32_t*, const uint32_t*, int32_t, int32_t, int32_t, uint32_t, uint32_t)
{
    __builtin_trap();
}
#else
// Sixteen target pixels at a time as the AVX2 form takes eight, the last
// 1..15 masked. (GCC 12 takes the unmasked AVX-512 intrinsics' undefined
// pass-through operand for an uninitialised read once they are inlined.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512bw"))) void scaled_row_avx512(uint32_t* dst, const uint32_t* src,
                                                           int32_t n, int32_t xstep,
                                                           int32_t source_width, uint32_t opacity,
                                                           uint32_t threshold)
{
    const mix_avx512 mix(opacity);
    const drawn_avx512 drawn(threshold + 1);
    const __m512i colour = _mm512_set1_epi32(0x00ffffff);
    const __m512i lane_steps =
        _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                           _mm512_set1_epi32(xstep));
    const bool enlarging = xstep >= 0 && xstep <= 65536;
    for (int32_t c = 0; c < n; c += 16) {
        const __mmask16 lanes = static_cast<__mmask16>(n - c >= 16 ? 0xffff : (1u << (n - c)) - 1);
        const uint32_t u0 = static_cast<uint32_t>(c) * static_cast<uint32_t>(xstep);
        const __m512i columns = _mm512_srai_epi32(
            _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(u0)), lane_steps), 16);
        const int32_t first = static_cast<int32_t>(u0) >> 16;
        __m512i s;
        if (enlarging && first >= 0 && first <= source_width - 16)
            s = _mm512_permutexvar_epi32(_mm512_sub_epi32(columns, _mm512_set1_epi32(first)),
                                         _mm512_loadu_si512(src + first));
        else
            s = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, columns, src, 4);
        const __m512i d = _mm512_maskz_loadu_epi32(lanes, dst + c);
        _mm512_mask_storeu_epi32(dst + c, lanes,
                                 _mm512_mask_and_epi32(d, drawn(s), mix.any_top(s, d), colour));
    }
    _mm256_zeroupper();
}
#pragma GCC diagnostic pop
#endif

const kernel_forms<scaled_row_fn> scaled_row_forms{scaled_row_plain, nullptr, scaled_row_avx2,
                                                   scaled_row_avx512,
                                                   VESTREL_WASM_FORM(scaled_row_wasm)};

const kernel_forms<blend_row_fn> blend_row_forms{
    undarkened<blend_pixels_plain<false>>, undarkened<blend_pixels_sse2<false>>,
    undarkened<blend_pixels_avx2<false>>, undarkened<blend_pixels_avx512<false>>,
    VESTREL_WASM_FORM(blend_row_wasm)};

}  // namespace draw2d_detail

void blend_picture(uint32_t* target, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint32_t opacity, const uint32_t* picture, uint32_t threshold)
{
    clip_rect k;
    if (!clip_to_target(x, y, width, height, k))
        return;
    opacity &= 255;
    threshold &= 255;
    const blend_row_fn blend_row = blend_row_forms.chosen();
    for (int32_t r = k.r0; r < k.r1; ++r)
        blend_row(target + r * band_width + k.c0,
                  picture + static_cast<int64_t>(r - y) * width + (k.c0 - x), k.c1 - k.c0, opacity,
                  threshold);
}

void darken_and_blend_band(uint32_t* target, uint32_t amount, uint32_t opacity,
                           const uint32_t* picture, uint32_t threshold)
{
    darkened_blend_forms.chosen()(target, picture, band_pixels, opacity & 255, threshold & 255,
                                  amount & 255);
}

void blend_picture_scaled(uint32_t* target, int32_t x, int32_t y, int32_t source_width,
                          int32_t source_height, int32_t destination_width,
                          int32_t destination_height, uint32_t opacity, const uint32_t* picture,
                          uint32_t threshold)
{
    // A rectangle starting left of or above the target is dropped whole.
    if (x < 0 || y < 0)
        return;
    if (source_width <= 0 || source_height <= 0 || destination_width <= 0 ||
        destination_height <= 0)
        return;
    // Callers stay within columns 0-639 and rows 0-359 (the target and the
    // spare rows below it); anything beyond is cut off there.
    constexpr int64_t last_row_end = band_height + band_top;
    const int64_t c_end = static_cast<int64_t>(x) + destination_width;
    const int64_t r_end = static_cast<int64_t>(y) + destination_height;
    const int32_t columns = static_cast<int32_t>((c_end > band_width ? band_width : c_end) - x);
    const int32_t rows = static_cast<int32_t>((r_end > last_row_end ? last_row_end : r_end) - y);
    if (columns <= 0 || rows <= 0)
        return;

    opacity &= 255;
    threshold &= 255;
    const int32_t xstep =
        static_cast<int32_t>((static_cast<int64_t>(source_width) * 65536) / destination_width);
    const int32_t ystep =
        static_cast<int32_t>((static_cast<int64_t>(source_height) * 65536) / destination_height);

    const scaled_row_fn row = scaled_row_forms.chosen();
    int32_t v = 0;
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t* dst = target + static_cast<int64_t>(y + r) * band_width + x;
        const uint32_t* src = picture + static_cast<int64_t>(v >> 16) * source_width;
        row(dst, src, columns, xstep, source_width, opacity, threshold);
        v += ystep;
    }
}
