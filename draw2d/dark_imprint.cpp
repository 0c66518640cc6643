// The dark imprint's row: the plain form with the blend tables, beside SSE2
// and AVX2 forms that compute the same truncated products (x / 255 exactly
// by one high multiply, vector_helpers.h) for four or eight pixels at once.
#include "draw2d/dark_imprint.h"

#include <immintrin.h>

#include "core/tables.h"
#include "draw2d/kernels.h"
#include "draw2d/vector_helpers.h"

namespace draw2d_detail {

// Darkens the bright pixels of a row, in place, where an 8-bit picture is dark. A pixel changes
// only where its picture byte is below 64 and its brightest channel is above 224; it then moves
// towards that byte as a grey, more strongly the brighter it was. dark_imprint_row passes the row
// to the chosen form. The vector forms skip groups without such a pixel and leave the row's last
// pixels to the plain form, so limits and rounding must stay equal in all three.
void dark_imprint_plain(uint32_t* out, const uint8_t* picture, int32_t n)
{
    for (int32_t col = 0; col < n; ++col) {
        const uint32_t d = picture[col];
        if (d >= 64)
            continue;
        const uint32_t p = out[col];
        const uint32_t red = (p >> 16) & 255, green = (p >> 8) & 255, blue = p & 255;
        uint32_t m = red > green ? red : green;
        m = m > blue ? m : blue;
        if (m <= 224)
            continue;
        // k runs from 2 (m = 225) to 62 (m = 255). White over d = 63 gives 63 * 62 / 255 = 15 plus
        // 193, so 208 in each channel.
        const uint32_t k = 2 * (m - 224);
        const uint32_t dark = alpha_table[k][d];
        // A changed pixel gets a top byte of 0; a skipped one keeps its own.
        out[col] = (dark + inv_alpha_table[k][red]) << 16 |
                   (dark + inv_alpha_table[k][green]) << 8 | (dark + inv_alpha_table[k][blue]);
    }
}

// Four pixels: d and the brightest channel m in 32-bit lanes, d * k / 255
// once a pixel, each channel * (255 - k) / 255 in 16-bit lanes (blue and
// red in the two halves, green alone); no sum exceeds 255, so the channels
// are put together with additions.
void dark_imprint_sse2(uint32_t* out, const uint8_t* picture, int32_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    int32_t col = 0;
    for (; col + 4 <= n; col += 4) {
        auto* at = reinterpret_cast<__m128i*>(out + col);
        const __m128i p = _mm_loadu_si128(at);
        int32_t bytes;
        // Reads exactly four picture bytes, at any alignment, so the last group stays within the
        // row.
        __builtin_memcpy(&bytes, picture + col, 4);
        const __m128i d =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        // The shifts bring green and red down over blue; only the low byte then holds the maximum
        // of the three.
        const __m128i m = _mm_and_si128(
            _mm_max_epu8(_mm_max_epu8(p, _mm_srli_epi32(p, 8)), _mm_srli_epi32(p, 16)), low_byte);
        const __m128i chosen = _mm_and_si128(_mm_cmpgt_epi32(m, _mm_set1_epi32(224)),
                                             _mm_cmplt_epi32(d, _mm_set1_epi32(64)));
        if (_mm_movemask_epi8(chosen) == 0)
            continue;
        // Where m is below 224, k goes negative and the lane's result is meaningless; the final
        // selection by chosen discards it.
        const __m128i k = _mm_slli_epi32(_mm_sub_epi32(m, _mm_set1_epi32(224)), 1);
        const __m128i dark = div255_sse2(_mm_mullo_epi16(d, k));  // below 256: one 16-bit lane
        const __m128i keep = _mm_sub_epi32(low_byte, k);
        // The weight stands in both halves, for blue and red. In chosen lanes it is at most 253,
        // so a product reaches 64515 and needs all 16 bits unsigned.
        const __m128i keep2 = _mm_or_si128(keep, _mm_slli_epi32(keep, 16));
        const __m128i blue_red =
            div255_sse2(_mm_mullo_epi16(_mm_and_si128(p, _mm_set1_epi32(0x00FF00FF)), keep2));
        const __m128i green =
            div255_sse2(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(p, 8), low_byte), keep));
        const __m128i mixed =
            _mm_add_epi32(_mm_add_epi32(blue_red, _mm_or_si128(dark, _mm_slli_epi32(dark, 16))),
                          _mm_slli_epi32(_mm_add_epi32(green, dark), 8));
        _mm_storeu_si128(at,
                         _mm_or_si128(_mm_and_si128(chosen, mixed), _mm_andnot_si128(chosen, p)));
    }
    dark_imprint_plain(out + col, picture + col, n - col);
}

// Takes the SSE2 form's steps on eight pixels. Only this function is compiled for AVX2, so it may
// run only where the processor has it.
__attribute__((target("avx2"))) void dark_imprint_avx2(uint32_t* out, const uint8_t* picture,
                                                       int32_t n)
{
    const __m256i low_byte = _mm256_set1_epi32(0xFF);
    int32_t col = 0;
    for (; col + 8 <= n; col += 8) {
        auto* at = reinterpret_cast<__m256i*>(out + col);
        const __m256i p = _mm256_loadu_si256(at);
        const __m256i d =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(picture + col)));
        const __m256i m = _mm256_and_si256(
            _mm256_max_epu8(_mm256_max_epu8(p, _mm256_srli_epi32(p, 8)), _mm256_srli_epi32(p, 16)),
            low_byte);
        // AVX2 compares integers only for greater or equal, so d < 64 is written as not d > 63.
        const __m256i chosen = _mm256_andnot_si256(_mm256_cmpgt_epi32(d, _mm256_set1_epi32(63)),
                                                   _mm256_cmpgt_epi32(m, _mm256_set1_epi32(224)));
        if (_mm256_testz_si256(chosen, chosen))
            continue;
        const __m256i k = _mm256_slli_epi32(_mm256_sub_epi32(m, _mm256_set1_epi32(224)), 1);
        const __m256i dark = div255_avx2(_mm256_mullo_epi16(d, k));
        const __m256i keep = _mm256_sub_epi32(low_byte, k);
        const __m256i keep2 = _mm256_or_si256(keep, _mm256_slli_epi32(keep, 16));
        const __m256i blue_red = div255_avx2(
            _mm256_mullo_epi16(_mm256_and_si256(p, _mm256_set1_epi32(0x00FF00FF)), keep2));
        const __m256i green = div255_avx2(
            _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(p, 8), low_byte), keep));
        const __m256i mixed = _mm256_add_epi32(
            _mm256_add_epi32(blue_red, _mm256_or_si256(dark, _mm256_slli_epi32(dark, 16))),
            _mm256_slli_epi32(_mm256_add_epi32(green, dark), 8));
        _mm256_storeu_si256(at, _mm256_blendv_epi8(p, mixed, chosen));
    }
    // Clears the upper register halves before the plain code, which may use SSE instructions that
    // would otherwise run slower.
    _mm256_zeroupper();
    dark_imprint_plain(out + col, picture + col, n - col);
}

// The order matters: plain, SSE2, AVX2.
const kernel_forms<dark_imprint_fn> dark_imprint_forms{dark_imprint_plain, dark_imprint_sse2,
                                                       dark_imprint_avx2};

}  // namespace draw2d_detail

void dark_imprint_row(uint32_t* out, const uint8_t* picture, int32_t n)
{
    draw2d_detail::dark_imprint_forms.chosen()(out, picture, n);
}
