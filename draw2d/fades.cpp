// The two band-wide fades: every byte of the 640x240 target, the top byte
// included, is lowered or raised by `amount` with per-byte saturation.
// SSE2 is always present on x86-64; the AVX2 form runs where the CPU has
// it and gives the same bytes (the same saturating byte operation, wider).
#include <immintrin.h>

#include <cstdint>

#include "draw2d/kernels.h"
#include "draw2d/primitives.h"

namespace {

constexpr int band_bytes = 640 * 240 * 4;

enum class fade_op { darken, brighten };

template <fade_op op>
void fade_sse2(uint32_t* target, uint32_t amount)
{
    auto* p = reinterpret_cast<__m128i*>(target);
    const __m128i a = _mm_set1_epi8(static_cast<char>(amount & 255));
    for (int i = 0; i < band_bytes / 16; ++i) {
        const __m128i v = _mm_loadu_si128(p + i);
        _mm_storeu_si128(p + i, op == fade_op::darken ? _mm_subs_epu8(v, a) : _mm_adds_epu8(v, a));
    }
}

template <fade_op op>
__attribute__((target("avx2"))) void fade_avx2(uint32_t* target, uint32_t amount)
{
    auto* p = reinterpret_cast<__m256i*>(target);
    const __m256i a = _mm256_set1_epi8(static_cast<char>(amount & 255));
    for (int i = 0; i < band_bytes / 32; ++i) {
        const __m256i v = _mm256_loadu_si256(p + i);
        _mm256_storeu_si256(p + i,
                            op == fade_op::darken ? _mm256_subs_epu8(v, a) : _mm256_adds_epu8(v, a));
    }
}

}  // namespace

namespace draw2d_detail {

bool have_avx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

bool have_avx512bw()
{
    static const bool avx512bw = __builtin_cpu_supports("avx512bw");
    return avx512bw;
}

void darken_band_sse2(uint32_t* target, uint32_t amount) { fade_sse2<fade_op::darken>(target, amount); }
void brighten_band_sse2(uint32_t* target, uint32_t amount) { fade_sse2<fade_op::brighten>(target, amount); }
void darken_band_avx2(uint32_t* target, uint32_t amount) { fade_avx2<fade_op::darken>(target, amount); }
void brighten_band_avx2(uint32_t* target, uint32_t amount) { fade_avx2<fade_op::brighten>(target, amount); }

}  // namespace draw2d_detail

using draw2d_detail::have_avx2;

void darken_band(uint32_t* target, uint32_t amount)
{
    if (have_avx2())
        fade_avx2<fade_op::darken>(target, amount);
    else
        fade_sse2<fade_op::darken>(target, amount);
}

void brighten_band(uint32_t* target, uint32_t amount)
{
    if (have_avx2())
        fade_avx2<fade_op::brighten>(target, amount);
    else
        fade_sse2<fade_op::brighten>(target, amount);
}
