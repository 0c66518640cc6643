// Additive tinted glow sprites, with and without the depth test.
//
// A sprite byte l adds alpha_table[l][tint channel] to each colour channel
// with saturation; the top byte is untouched (its add is 0). l = 0 adds 0,
// so it leaves the pixel exactly as it was without a separate test.
#include <immintrin.h>

#include "core/depth.h"
#include "draw2d/kernels.h"
#include "draw2d/pixel.h"
#include "draw2d/primitives.h"
#include "draw2d/vector_helpers.h"

using namespace draw2d_detail;

namespace {

uint32_t tint_add(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint32_t l)
{
    const uint32_t row = l * 256;
    return uint32_t{red[row]} << 16 | uint32_t{green[row]} << 8 | blue[row];
}

uint32_t add_saturated(uint32_t d, uint32_t t)
{
    const __m128i sum = _mm_adds_epu8(_mm_cvtsi32_si128(static_cast<int32_t>(d)),
                                      _mm_cvtsi32_si128(static_cast<int32_t>(t)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

// The tint's channels as 16-bit lanes b, g, r, 0 per pixel: the top byte
// gains l * 0 / 255 = 0 and so stays as it was.
inline __m128i tint_lanes_sse2(uint32_t tint)
{
    return _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int32_t>(tint & 0x00FFFFFFu)),
                             _mm_setzero_si128());
}

// Four pixels from four sprite bytes in the low word of `bytes`.
inline __m128i glow_four_sse2(__m128i pixels, __m128i bytes, __m128i tint16)
{
    const __m128i pairs = _mm_unpacklo_epi8(bytes, bytes);  // l0 l0 l1 l1 ...
    const __m128i each = _mm_unpacklo_epi16(pairs, pairs);  // l0 x4, l1 x4, l2 x4, l3 x4
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = div255_sse2(_mm_mullo_epi16(_mm_unpacklo_epi8(each, zero), tint16));
    const __m128i hi = div255_sse2(_mm_mullo_epi16(_mm_unpackhi_epi8(each, zero), tint16));
    return _mm_adds_epu8(pixels, _mm_packus_epi16(lo, hi));
}

// Eight pixels from eight sprite bytes in the low quadword of `bytes`.
__attribute__((target("avx2"))) inline __m256i glow_eight_avx2(__m256i pixels, __m128i bytes,
                                                               __m256i tint16)
{
    const __m128i pairs = _mm_unpacklo_epi8(bytes, bytes);
    const __m256i each =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(pairs, pairs)),
                                _mm_unpackhi_epi16(pairs, pairs), 1);
    const __m256i zero = _mm256_setzero_si256();
    // In each 128-bit lane: pixels 0-1 (4-5) below, 2-3 (6-7) above; the pack
    // puts them back in order within the lane.
    const __m256i lo = div255_avx2(_mm256_mullo_epi16(_mm256_unpacklo_epi8(each, zero), tint16));
    const __m256i hi = div255_avx2(_mm256_mullo_epi16(_mm256_unpackhi_epi8(each, zero), tint16));
    return _mm256_adds_epu8(pixels, _mm256_packus_epi16(lo, hi));
}

}  // namespace

namespace draw2d_detail {

// One pixel at a time through alpha_table.
void glow_row_plain(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint)
{
    const uint8_t* red = &alpha_table[0][(tint >> 16) & 255];
    const uint8_t* green = &alpha_table[0][(tint >> 8) & 255];
    const uint8_t* blue = &alpha_table[0][tint & 255];
    for (int32_t i = 0; i < n; ++i)
        if (src[i] != 0)
            dst[i] = add_saturated(dst[i], tint_add(red, green, blue, src[i]));
}

// Sixteen sprite bytes of 0 add nothing: such stretches (over half of the
// flare sprites) are passed over with one compare.
void glow_row_sse2(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint)
{
    const __m128i tint16 = tint_lanes_sse2(tint);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) == 0xFFFF)
            continue;
        auto* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(p, glow_four_sse2(_mm_loadu_si128(p), bytes, tint16));
        _mm_storeu_si128(p + 1,
                         glow_four_sse2(_mm_loadu_si128(p + 1), _mm_srli_si128(bytes, 4), tint16));
        _mm_storeu_si128(p + 2,
                         glow_four_sse2(_mm_loadu_si128(p + 2), _mm_srli_si128(bytes, 8), tint16));
        _mm_storeu_si128(p + 3,
                         glow_four_sse2(_mm_loadu_si128(p + 3), _mm_srli_si128(bytes, 12), tint16));
    }
    for (; i + 4 <= n; i += 4) {
        int32_t word;
        __builtin_memcpy(&word, src + i, 4);
        if (word == 0)
            continue;
        auto* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(p, glow_four_sse2(_mm_loadu_si128(p), _mm_cvtsi32_si128(word), tint16));
    }
    glow_row_plain(dst + i, src + i, n - i, tint);
}

__attribute__((target("avx2"))) void glow_row_avx2(uint32_t* dst, const uint8_t* src, int32_t n,
                                                   uint32_t tint)
{
    const __m256i tint16 = _mm256_broadcastsi128_si256(tint_lanes_sse2(tint));
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) == 0xFFFF)
            continue;
        auto* p = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(p, glow_eight_avx2(_mm256_loadu_si256(p), bytes, tint16));
        _mm256_storeu_si256(
            p + 1, glow_eight_avx2(_mm256_loadu_si256(p + 1), _mm_srli_si128(bytes, 8), tint16));
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        auto* p = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(p, glow_eight_avx2(_mm256_loadu_si256(p), bytes, tint16));
    }
    _mm256_zeroupper();
    glow_row_plain(dst + i, src + i, n - i, tint);
}

// (GCC 12 takes the unmasked AVX-512 intrinsics' undefined pass-through
// operand for an uninitialised read once they are inlined.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The adds of sixteen sprite bytes: each channel's add the high half of l
// times the tint's factor (a tint channel of 255 adds l itself), blue and
// red in one register's 16-bit lanes, green in another's.
struct glow_adds_avx512 {
    __m512i factor_br, whole_br, factor_g, whole_g;

    __attribute__((target("avx512f,avx512bw"))) explicit glow_adds_avx512(uint32_t tint)
    {
        auto factor = [](uint32_t c) {
            return c == 255 ? 0u : static_cast<uint16_t>(scale_factor(c));
        };
        auto whole = [](uint32_t c) { return c == 255 ? 0xffffu : 0u; };
        const uint32_t r = (tint >> 16) & 255, g = (tint >> 8) & 255, b = tint & 255;
        factor_br = _mm512_set1_epi32(static_cast<int32_t>(factor(b) | factor(r) << 16));
        whole_br = _mm512_set1_epi32(static_cast<int32_t>(whole(b) | whole(r) << 16));
        factor_g = _mm512_set1_epi32(static_cast<int32_t>(factor(g)));
        whole_g = _mm512_set1_epi32(static_cast<int32_t>(whole(g)));
    }

    __attribute__((target("avx512f,avx512bw"))) __m512i operator()(__m128i bytes) const
    {
        const __m512i l = _mm512_cvtepu8_epi32(bytes);
        const __m512i ll = _mm512_or_si512(l, _mm512_slli_epi32(l, 16));
        // (factor product) | (l & whole): 0xF8 is a | (b & c).
        const __m512i br =
            _mm512_ternarylogic_epi32(_mm512_mulhi_epu16(ll, factor_br), ll, whole_br, 0xF8);
        const __m512i gg =
            _mm512_ternarylogic_epi32(_mm512_mulhi_epu16(l, factor_g), l, whole_g, 0xF8);
        return _mm512_or_si512(br, _mm512_slli_epi32(gg, 8));
    }
};

// Sixteen at a time, the last 1..15 with masked loads and stores.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void
glow_row_avx512(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint)
{
    const glow_adds_avx512 adds(tint);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) == 0xFFFF)
            continue;
        _mm512_storeu_si512(dst + i, _mm512_adds_epu8(_mm512_loadu_si512(dst + i), adds(bytes)));
    }
    if (i < n) {
        const __mmask16 rest = static_cast<__mmask16>((1u << (n - i)) - 1);
        const __m128i bytes = _mm_maskz_loadu_epi8(rest, src + i);
        _mm512_mask_storeu_epi32(
            dst + i, rest, _mm512_adds_epu8(_mm512_maskz_loadu_epi32(rest, dst + i), adds(bytes)));
    }
    _mm256_zeroupper();
}

#if defined(__EMSCRIPTEN__)
// The page has no AVX-512 and never chooses these forms (the masked loads
// they take have no stand-in there).
void glow_depth_row_avx512(uint32_t*, const uint8_t*, const int16_t*, int32_t, uint32_t, int32_t)
{
    __builtin_trap();
}
void glow_depth_rows_avx512(uint32_t*, const uint8_t*, int32_t, const int16_t*, int32_t, int32_t,
                            uint32_t, int32_t)
{
    __builtin_trap();
}
#else
// One row of add_glow_depth sixteen pixels at a time, the last 1..15 with
// masked loads and stores: the depths widened to 32 bits and compared with
// `depth` as they stand; a pixel is read and written only where it passes.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void
glow_depth_pixels_avx512(uint32_t* dst, const uint8_t* src, const int16_t* z, int32_t n,
                         const glow_adds_avx512& adds, __m512i limit)
{
    for (int32_t i = 0; i < n; i += 16) {
        const __mmask16 lanes = static_cast<__mmask16>(n - i >= 16 ? 0xffff : (1u << (n - i)) - 1);
        const __m128i bytes = _mm_maskz_loadu_epi8(lanes, src + i);
        if (_mm_testz_si128(bytes, bytes))
            continue;
        const __mmask16 farther = _mm512_mask_cmpgt_epi32_mask(
            lanes, _mm512_cvtepi16_epi32(_mm256_maskz_loadu_epi16(lanes, z + i)), limit);
        const __m512i pixels = _mm512_maskz_loadu_epi32(farther, dst + i);
        _mm512_mask_storeu_epi32(dst + i, farther, _mm512_adds_epu8(pixels, adds(bytes)));
    }
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void
glow_depth_row_avx512(uint32_t* dst, const uint8_t* src, const int16_t* z, int32_t n, uint32_t tint,
                      int32_t depth)
{
    glow_depth_pixels_avx512(dst, src, z, n, glow_adds_avx512(tint), _mm512_set1_epi32(depth));
    _mm256_zeroupper();
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void
glow_depth_rows_avx512(uint32_t* dst, const uint8_t* src, int32_t stride, const int16_t* z,
                       int32_t n, int32_t rows, uint32_t tint, int32_t depth)
{
    const glow_adds_avx512 adds(tint);
    const __m512i limit = _mm512_set1_epi32(depth);
    for (int32_t r = 0; r < rows; ++r)
        glow_depth_pixels_avx512(dst + r * band_width, src + static_cast<int64_t>(r) * stride,
                                 z + r * band_width, n, adds, limit);
    _mm256_zeroupper();
}
#endif
#pragma GCC diagnostic pop

// One row of add_glow_depth: a pixel takes its sprite byte only where the
// depth row's value is greater than `depth`.
void glow_depth_row_plain(uint32_t* dst, const uint8_t* src, const int16_t* z, int32_t n,
                          uint32_t tint, int32_t depth)
{
    const uint8_t* red = &alpha_table[0][(tint >> 16) & 255];
    const uint8_t* green = &alpha_table[0][(tint >> 8) & 255];
    const uint8_t* blue = &alpha_table[0][tint & 255];
    for (int32_t i = 0; i < n; ++i)
        if (int32_t{z[i]} > depth)
            dst[i] = add_saturated(dst[i], tint_add(red, green, blue, src[i]));
}

// Eight at a time: the glow of add_glow kept where the depths, widened to
// 32 bits, are greater; eight sprite bytes of 0 or eight failed tests leave
// the pixels as they are.
__attribute__((target("avx2"))) void glow_depth_row_avx2(uint32_t* dst, const uint8_t* src,
                                                         const int16_t* z, int32_t n, uint32_t tint,
                                                         int32_t depth)
{
    const __m256i tint16 = _mm256_broadcastsi128_si256(tint_lanes_sse2(tint));
    const __m256i limit = _mm256_set1_epi32(depth);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        if (_mm_cvtsi128_si64(bytes) == 0)
            continue;
        const __m256i farther = _mm256_cmpgt_epi32(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(z + i))), limit);
        if (_mm256_testz_si256(farther, farther))
            continue;
        auto* p = reinterpret_cast<__m256i*>(dst + i);
        const __m256i pixels = _mm256_loadu_si256(p);
        _mm256_storeu_si256(
            p, _mm256_blendv_epi8(pixels, glow_eight_avx2(pixels, bytes, tint16), farther));
    }
    _mm256_zeroupper();
    glow_depth_row_plain(dst + i, src + i, z + i, n - i, tint, depth);
}

// The 8x4 block of prepared adds: byte by byte, or four pixels at a time.
void add_8x4_plain(uint32_t* target, int32_t x, int32_t y, const uint32_t* adds)
{
    for (int row = 0; row < 4; ++row) {
        uint32_t* dst = target + (y + row) * band_width + x;
        const uint32_t* add = adds + 8 * row;
        for (int i = 0; i < 8; ++i) {
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t sum = ((dst[i] >> shift) & 255) + ((add[i] >> shift) & 255);
                out |= (sum > 255 ? 255 : sum) << shift;
            }
            dst[i] = out;
        }
    }
}

void add_8x4_sse2(uint32_t* target, int32_t x, int32_t y, const uint32_t* adds)
{
    for (int row = 0; row < 4; ++row) {
        auto* dst = reinterpret_cast<__m128i*>(target + (y + row) * band_width + x);
        const auto* add = reinterpret_cast<const __m128i*>(adds + 8 * row);
        _mm_storeu_si128(dst, _mm_adds_epu8(_mm_loadu_si128(dst), _mm_loadu_si128(add)));
        _mm_storeu_si128(dst + 1,
                         _mm_adds_epu8(_mm_loadu_si128(dst + 1), _mm_loadu_si128(add + 1)));
    }
}

__attribute__((target("avx2"))) void add_8x4_avx2(uint32_t* target, int32_t x, int32_t y,
                                                  const uint32_t* adds)
{
    for (int row = 0; row < 4; ++row) {
        auto* dst = reinterpret_cast<__m256i*>(target + (y + row) * band_width + x);
        const auto* add = reinterpret_cast<const __m256i*>(adds + 8 * row);
        _mm256_storeu_si256(dst,
                            _mm256_adds_epu8(_mm256_loadu_si256(dst), _mm256_loadu_si256(add)));
    }
    _mm256_zeroupper();
}

const kernel_forms<glow_row_fn> glow_row_forms{glow_row_plain, glow_row_sse2, glow_row_avx2,
                                               glow_row_avx512, VESTREL_WASM_FORM(glow_row_wasm)};
const kernel_forms<add_8x4_fn> add_8x4_forms{add_8x4_plain, add_8x4_sse2, add_8x4_avx2};
const kernel_forms<glow_depth_row_fn> glow_depth_row_forms{
    glow_depth_row_plain, nullptr, glow_depth_row_avx2, glow_depth_row_avx512,
    VESTREL_WASM_FORM(glow_depth_row_wasm)};

// The rows one by one with the row form.
template <glow_depth_row_fn row>
void glow_depth_rows(uint32_t* dst, const uint8_t* src, int32_t stride, const int16_t* z, int32_t n,
                     int32_t rows, uint32_t tint, int32_t depth)
{
    for (int32_t r = 0; r < rows; ++r)
        row(dst + r * band_width, src + static_cast<int64_t>(r) * stride, z + r * band_width, n,
            tint, depth);
}

const kernel_forms<glow_depth_rows_fn> glow_depth_rows_forms{
    glow_depth_rows<glow_depth_row_plain>, nullptr, glow_depth_rows<glow_depth_row_avx2>,
    glow_depth_rows_avx512, VESTREL_WASM_FORM(glow_depth_rows<glow_depth_row_wasm>)};

}  // namespace draw2d_detail

void add_glow(uint32_t* target, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t tint,
              const uint8_t* sprite)
{
    clip_rect k;
    if (!clip_to_target(x, y, width, height, k))
        return;
    const int32_t n = k.c1 - k.c0;
    const glow_row_fn glow_row = glow_row_forms.chosen();
    for (int32_t r = k.r0; r < k.r1; ++r)
        glow_row(target + r * band_width + k.c0,
                 sprite + static_cast<int64_t>(r - y) * width + (k.c0 - x), n, tint);
}

add_8x4_fn add_8x4_kernel() { return add_8x4_forms.chosen(); }

void add_glow_depth(uint32_t* target, int32_t x, int32_t y, int32_t depth, int32_t width,
                    int32_t height, uint32_t tint, const uint8_t* sprite)
{
    clip_rect k;
    if (!clip_to_target(x, y, width, height, k))
        return;
    glow_depth_rows_forms.chosen()(target + k.r0 * band_width + k.c0,
                                   sprite + static_cast<int64_t>(k.r0 - y) * width + (k.c0 - x),
                                   width, depth_buffer + k.r0 * band_width + k.c0, k.c1 - k.c0,
                                   k.r1 - k.r0, tint, depth);
}
