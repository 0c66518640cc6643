// The transitions' two composing routines: the cross-fade of two windows
// through the fade tables' level (plain form beside its SSE2, AVX2 and
// AVX-512BW forms, all giving the plain form's bytes) and the row stretch.
#include "draw2d/transitions.h"

#include <immintrin.h>

#include <cstring>

#include "core/constants.h"
#include "draw2d/kernels.h"

// Two 256-byte tables back to back, the first on a 256-byte boundary.
alignas(256) static uint8_t fade_table_area[512];
uint8_t* const fade_table_new = fade_table_area;
uint8_t* const fade_table_old = fade_table_area + 256;
// The level the tables were last built for; crossfade_rows computes the
// same two products arithmetically, sixteen bytes at a time.
static uint32_t fade_tables_level = 0;

void build_fade_tables(int32_t level)
{
    for (int32_t i = 0; i < 256; ++i) {
        fade_table_new[i] = static_cast<uint8_t>((i * level) >> 8);
        fade_table_old[i] = static_cast<uint8_t>(((255 - level) * i) >> 8);
    }
    fade_tables_level = static_cast<uint32_t>(level);
}

// One pixel's three colour bytes: fade_table_old[v] = ((255 - L) * v) >> 8
// and fade_table_new[v] = (v * L) >> 8, computed rather than looked up.
static inline uint32_t crossfade_pixel(uint32_t o, uint32_t n, uint32_t out_weight,
                                       uint32_t in_weight)
{
    const uint32_t r =
        ((((o >> 16) & 255) * out_weight) >> 8) + ((((n >> 16) & 255) * in_weight) >> 8);
    const uint32_t g =
        ((((o >> 8) & 255) * out_weight) >> 8) + ((((n >> 8) & 255) * in_weight) >> 8);
    const uint32_t b = (((o & 255) * out_weight) >> 8) + (((n & 255) * in_weight) >> 8);
    return r << 16 | g << 8 | b;
}

namespace draw2d_detail {

void crossfade_plain(uint32_t* __restrict dest, const uint32_t* __restrict outgoing,
                     const uint32_t* __restrict incoming, uint32_t count, uint32_t level)
{
    for (uint32_t i = 0; i < count; ++i)
        dest[i] = crossfade_pixel(outgoing[i], incoming[i], 255 - level, level);
}

// Four pixels at a time in 16-bit lanes: a byte times a weight below 256
// fits 16 bits, so the low half of the product is the exact product.
void crossfade_sse2(uint32_t* __restrict dest, const uint32_t* __restrict outgoing,
                    const uint32_t* __restrict incoming, uint32_t count, uint32_t level)
{
    uint32_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i w_out = _mm_set1_epi16(static_cast<short>(255 - level));
    const __m128i w_in = _mm_set1_epi16(static_cast<short>(level));
    const __m128i colour = _mm_set1_epi32(0x00ffffff);
    for (; i + 4 <= count; i += 4) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(outgoing + i));
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(incoming + i));
        const __m128i lo =
            _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(o, zero), w_out), 8),
                          _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(n, zero), w_in), 8));
        const __m128i hi =
            _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(o, zero), w_out), 8),
                          _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(n, zero), w_in), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                         _mm_and_si128(_mm_packus_epi16(lo, hi), colour));
    }
    crossfade_plain(dest + i, outgoing + i, incoming + i, count - i, level);
}

// The bytes go into the high halves of 16-bit lanes (even bytes shifted up,
// odd bytes masked in place), so that the high half of the product with the
// weight is (byte * weight) >> 8 at once: no unpacking, no shifts back.
__attribute__((target("avx2"))) void crossfade_avx2(uint32_t* __restrict dest,
                                                    const uint32_t* __restrict outgoing,
                                                    const uint32_t* __restrict incoming,
                                                    uint32_t count, uint32_t level)
{
    uint32_t i = 0;
    const __m256i w_out = _mm256_set1_epi16(static_cast<short>(255 - level));
    const __m256i w_in = _mm256_set1_epi16(static_cast<short>(level));
    const __m256i odd = _mm256_set1_epi32(0x0000ff00);  // green; the top byte stays 0
    for (; i + 8 <= count; i += 8) {
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(outgoing + i));
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(incoming + i));
        const __m256i blue_red =
            _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(o, 8), w_out),
                             _mm256_mulhi_epu16(_mm256_slli_epi16(n, 8), w_in));
        const __m256i green = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_and_si256(o, odd), w_out),
                                               _mm256_mulhi_epu16(_mm256_and_si256(n, odd), w_in));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i),
                            _mm256_or_si256(blue_red, _mm256_slli_epi16(green, 8)));
    }
    _mm256_zeroupper();
    crossfade_plain(dest + i, outgoing + i, incoming + i, count - i, level);
}

__attribute__((target("avx512f,avx512bw"))) void
crossfade_avx512(uint32_t* __restrict dest, const uint32_t* __restrict outgoing,
                 const uint32_t* __restrict incoming, uint32_t count, uint32_t level)
{
    uint32_t i = 0;
    const __m512i w_out = _mm512_set1_epi16(static_cast<short>(255 - level));
    const __m512i w_in = _mm512_set1_epi16(static_cast<short>(level));
    const __m512i odd = _mm512_set1_epi32(0x0000ff00);
    for (; i + 16 <= count; i += 16) {
        const __m512i o = _mm512_loadu_si512(outgoing + i);
        const __m512i n = _mm512_loadu_si512(incoming + i);
        const __m512i blue_red =
            _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_slli_epi16(o, 8), w_out),
                             _mm512_mulhi_epu16(_mm512_slli_epi16(n, 8), w_in));
        const __m512i green = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_and_si512(o, odd), w_out),
                                               _mm512_mulhi_epu16(_mm512_and_si512(n, odd), w_in));
        _mm512_storeu_si512(dest + i, _mm512_or_si512(blue_red, _mm512_slli_epi16(green, 8)));
    }
    _mm256_zeroupper();
    crossfade_plain(dest + i, outgoing + i, incoming + i, count - i, level);
}

// In the page the SSE2 form outruns the AVX2 one (no 16-bit high multiply there).
const kernel_forms<crossfade_fn> crossfade_forms{crossfade_plain, crossfade_sse2, crossfade_avx2,
                                                 crossfade_avx512,
                                                 VESTREL_WASM_FORM(crossfade_sse2)};

}  // namespace draw2d_detail

void crossfade_rows(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                    uint32_t count)
{
    draw2d_detail::crossfade_forms.chosen()(dest, outgoing, incoming, count, fade_tables_level);
}

void stretch_rows(uint32_t* dest, const uint32_t* src, int32_t first_row, uint32_t height)
{
    if (height == 0)
        return;
    const uint32_t step = (240u * 65536u) / height;
    uint32_t position = 0;
    for (uint32_t i = 0; i < height; ++i) {
        const int64_t row = static_cast<int64_t>(first_row) + i;
        std::memcpy(dest + row * band_width, src + (position >> 16) * band_width,
                    band_width * sizeof(uint32_t));
        position += step;
    }
}
