// The two band-wide fades: every byte of the 640x240 target, the top byte
// included, is lowered or raised by `amount` with per-byte saturation; and
// the darkening of a run of pixels, which the planes take strip by strip.
// The plain form works byte by byte; the SSE2 and AVX2 forms give the same
// bytes with the same saturating byte operation, sixteen or thirty-two at a
// time, and leave the last few pixels to the plain form.
#include <immintrin.h>

#include <cstdint>

#include "core/constants.h"
#include "draw2d/kernels.h"
#include "draw2d/primitives.h"

namespace {

enum class fade_op { darken, brighten };

template <fade_op op> void fade_plain(uint32_t* target, uint32_t amount, int32_t pixels)
{
    auto* p = reinterpret_cast<uint8_t*>(target);
    const int32_t a = static_cast<int32_t>(amount & 255);
    for (int32_t i = 0; i < pixels * 4; ++i) {
        const int32_t v = op == fade_op::darken ? p[i] - a : p[i] + a;
        p[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

template <fade_op op> void fade_sse2(uint32_t* target, uint32_t amount, int32_t pixels)
{
    auto* p = reinterpret_cast<__m128i*>(target);
    const __m128i a = _mm_set1_epi8(static_cast<char>(amount & 255));
    const int32_t whole = pixels / 4;
    for (int32_t i = 0; i < whole; ++i) {
        const __m128i v = _mm_loadu_si128(p + i);
        _mm_storeu_si128(p + i, op == fade_op::darken ? _mm_subs_epu8(v, a) : _mm_adds_epu8(v, a));
    }
    fade_plain<op>(target + whole * 4, amount, pixels - whole * 4);
}

template <fade_op op>
__attribute__((target("avx2"))) void fade_avx2(uint32_t* target, uint32_t amount, int32_t pixels)
{
    auto* p = reinterpret_cast<__m256i*>(target);
    const __m256i a = _mm256_set1_epi8(static_cast<char>(amount & 255));
    const int32_t whole = pixels / 8;
    for (int32_t i = 0; i < whole; ++i) {
        const __m256i v = _mm256_loadu_si256(p + i);
        _mm256_storeu_si256(p + i, op == fade_op::darken ? _mm256_subs_epu8(v, a)
                                                         : _mm256_adds_epu8(v, a));
    }
    _mm256_zeroupper();
    fade_plain<op>(target + whole * 8, amount, pixels - whole * 8);
}

}  // namespace

namespace draw2d_detail {

void darken_band_plain(uint32_t* target, uint32_t amount, int32_t pixels)
{
    fade_plain<fade_op::darken>(target, amount, pixels);
}
void brighten_band_plain(uint32_t* target, uint32_t amount, int32_t pixels)
{
    fade_plain<fade_op::brighten>(target, amount, pixels);
}
void darken_band_sse2(uint32_t* target, uint32_t amount, int32_t pixels)
{
    fade_sse2<fade_op::darken>(target, amount, pixels);
}
void brighten_band_sse2(uint32_t* target, uint32_t amount, int32_t pixels)
{
    fade_sse2<fade_op::brighten>(target, amount, pixels);
}
void darken_band_avx2(uint32_t* target, uint32_t amount, int32_t pixels)
{
    fade_avx2<fade_op::darken>(target, amount, pixels);
}
void brighten_band_avx2(uint32_t* target, uint32_t amount, int32_t pixels)
{
    fade_avx2<fade_op::brighten>(target, amount, pixels);
}

const kernel_forms<fade_fn> darken_band_forms{darken_band_plain, darken_band_sse2,
                                              darken_band_avx2};
const kernel_forms<fade_fn> brighten_band_forms{brighten_band_plain, brighten_band_sse2,
                                                brighten_band_avx2};

}  // namespace draw2d_detail

void darken_band(uint32_t* target, uint32_t amount)
{
    draw2d_detail::darken_band_forms.chosen()(target, amount, band_pixels);
}

void brighten_band(uint32_t* target, uint32_t amount)
{
    draw2d_detail::brighten_band_forms.chosen()(target, amount, band_pixels);
}

void darken_pixels(uint32_t* target, int32_t pixels, uint32_t amount)
{
    draw2d_detail::darken_band_forms.chosen()(target, amount, pixels);
}
