// Forced into every file of the web build (-include). The show's pixel
// kernels come in a plain form, an SSE2 form and forms for AVX2 and
// AVX-512 chosen by a run-time CPU check. WebAssembly SIMD runs the SSE2
// forms through emscripten's SSE headers (-msse4.1, bit for bit the x86
// results); the CPU check answers no to every feature, so the wider forms
// are compiled but never run. Their intrinsics are declared here as stubs
// that trap.
#pragma once
#include <immintrin.h>

#define __builtin_cpu_supports(feature) 0
#define __builtin_cpu_init() ((void)0)

typedef long long __m256i __attribute__((vector_size(32), aligned(32)));
typedef float __m256 __attribute__((vector_size(32), aligned(32)));
typedef double __m256d __attribute__((vector_size(32), aligned(32)));
typedef long long __m512i __attribute__((vector_size(64), aligned(64)));
typedef unsigned short __mmask16;
typedef unsigned long long __mmask64;

#define VESTREL_WIDE static inline __attribute__((always_inline))
#define VESTREL_NEVER __builtin_trap()

// 256-bit integer and float operations.
#define VESTREL_AB(name)                                                                           \
    VESTREL_WIDE __m256i name(__m256i, __m256i) { VESTREL_NEVER; }
VESTREL_AB(_mm256_add_epi16)
VESTREL_AB(_mm256_add_epi32)
VESTREL_AB(_mm256_adds_epu8)
VESTREL_AB(_mm256_and_si256)
VESTREL_AB(_mm256_andnot_si256)
VESTREL_AB(_mm256_cmpeq_epi16)
VESTREL_AB(_mm256_cmpeq_epi32)
VESTREL_AB(_mm256_cmpeq_epi8)
VESTREL_AB(_mm256_cmpgt_epi32)
VESTREL_AB(_mm256_max_epi32)
VESTREL_AB(_mm256_max_epu8)
VESTREL_AB(_mm256_mulhi_epu16)
VESTREL_AB(_mm256_mullo_epi16)
VESTREL_AB(_mm256_mullo_epi32)
VESTREL_AB(_mm256_or_si256)
VESTREL_AB(_mm256_packus_epi16)
VESTREL_AB(_mm256_permutevar8x32_epi32)
VESTREL_AB(_mm256_shuffle_epi8)
VESTREL_AB(_mm256_sub_epi32)
VESTREL_AB(_mm256_subs_epu8)
VESTREL_AB(_mm256_unpackhi_epi32)
VESTREL_AB(_mm256_unpackhi_epi8)
VESTREL_AB(_mm256_unpacklo_epi32)
VESTREL_AB(_mm256_unpacklo_epi8)
VESTREL_AB(_mm256_xor_si256)
#undef VESTREL_AB
VESTREL_WIDE __m256i _mm256_blendv_epi8(__m256i, __m256i, __m256i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_abs_epi32(__m256i) { VESTREL_NEVER; }
VESTREL_WIDE int _mm256_cvtsi256_si32(__m256i) { VESTREL_NEVER; }
VESTREL_WIDE int _mm256_extract_epi32(__m256i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_set_m128i(__m128i, __m128i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_setr_epi8(char, char, char, char, char, char, char, char, char, char,
                                      char, char, char, char, char, char, char, char, char, char,
                                      char, char, char, char, char, char, char, char, char, char,
                                      char, char)
{
    VESTREL_NEVER;
}
VESTREL_WIDE __m256i _mm256_slli_epi16(__m256i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_broadcastsi128_si256(__m128i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_castsi128_si256(__m128i) { VESTREL_NEVER; }
VESTREL_WIDE __m128i _mm256_castsi256_si128(__m256i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_cvtepi16_epi32(__m128i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_cvtepu8_epi32(__m128i) { VESTREL_NEVER; }
VESTREL_WIDE __m256 _mm256_cvtepi32_ps(__m256i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_cvttps_epi32(__m256) { VESTREL_NEVER; }
VESTREL_WIDE __m256 _mm256_round_ps(__m256, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256 _mm256_sqrt_ps(__m256) { VESTREL_NEVER; }
VESTREL_WIDE __m128i _mm256_extracti128_si256(__m256i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_inserti128_si256(__m256i, __m128i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_i32gather_epi32(const int*, __m256i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_mask_i32gather_epi32(__m256i, const int*, __m256i, __m256i, int)
{
    VESTREL_NEVER;
}
VESTREL_WIDE __m256i _mm256_loadu_si256(const __m256i*) { VESTREL_NEVER; }
VESTREL_WIDE void _mm256_store_si256(__m256i*, __m256i) { VESTREL_NEVER; }
VESTREL_WIDE void _mm256_storeu_si256(__m256i*, __m256i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_set1_epi16(short) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_set1_epi32(int) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_set1_epi8(char) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_setr_epi32(int, int, int, int, int, int, int, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_setzero_si256(void) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_slli_epi32(__m256i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_srai_epi32(__m256i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_srli_epi16(__m256i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm256_srli_epi32(__m256i, int) { VESTREL_NEVER; }
VESTREL_WIDE int _mm256_testz_si256(__m256i, __m256i) { VESTREL_NEVER; }
VESTREL_WIDE void _mm256_zeroupper(void) { VESTREL_NEVER; }

// 256-bit float operations (the planes' grid).
#ifndef _CMP_EQ_OQ
#define _CMP_EQ_OQ 0
#endif
VESTREL_WIDE __m256 _mm256_add_ps(__m256, __m256) { VESTREL_NEVER; }
VESTREL_WIDE __m256 _mm256_andnot_ps(__m256, __m256) { VESTREL_NEVER; }
VESTREL_WIDE __m256 _mm256_blendv_ps(__m256, __m256, __m256) { VESTREL_NEVER; }
VESTREL_WIDE __m128 _mm256_castps256_ps128(__m256) { VESTREL_NEVER; }
VESTREL_WIDE __m256 _mm256_cmp_ps(__m256, __m256, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256 _mm256_div_ps(__m256, __m256) { VESTREL_NEVER; }
VESTREL_WIDE __m128 _mm256_extractf128_ps(__m256, int) { VESTREL_NEVER; }
VESTREL_WIDE __m256 _mm256_loadu_ps(const float*) { VESTREL_NEVER; }
VESTREL_WIDE __m256 _mm256_mul_ps(__m256, __m256) { VESTREL_NEVER; }
VESTREL_WIDE __m256 _mm256_set1_ps(float) { VESTREL_NEVER; }
VESTREL_WIDE __m256 _mm256_setzero_ps(void) { VESTREL_NEVER; }

// 256-bit double operations.
VESTREL_WIDE __m256d _mm256_add_pd(__m256d, __m256d) { VESTREL_NEVER; }
VESTREL_WIDE __m256d _mm256_cvtepi32_pd(__m128i) { VESTREL_NEVER; }
VESTREL_WIDE __m128i _mm256_cvtpd_epi32(__m256d) { VESTREL_NEVER; }
VESTREL_WIDE __m128i _mm256_cvttpd_epi32(__m256d) { VESTREL_NEVER; }
VESTREL_WIDE __m256d _mm256_cvtps_pd(__m128) { VESTREL_NEVER; }
VESTREL_WIDE __m256d _mm256_div_pd(__m256d, __m256d) { VESTREL_NEVER; }
VESTREL_WIDE __m256d _mm256_mul_pd(__m256d, __m256d) { VESTREL_NEVER; }
VESTREL_WIDE __m256d _mm256_set1_pd(double) { VESTREL_NEVER; }
VESTREL_WIDE __m256d _mm256_sqrt_pd(__m256d) { VESTREL_NEVER; }

// 512-bit operations.
VESTREL_WIDE __m512i _mm512_add_epi16(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_and_si512(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __mmask64 _mm512_cmpgt_epu8_mask(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_loadu_si512(const void*) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_maskz_loadu_epi32(__mmask16, const void*) { VESTREL_NEVER; }
VESTREL_WIDE void _mm512_mask_storeu_epi32(void*, __mmask16, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_mask_blend_epi32(__mmask16, __m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_movm_epi8(__mmask64) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_mulhi_epu16(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_or_si512(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_packus_epi16(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_set1_epi16(short) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_set1_epi32(int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_set1_epi8(char) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_setzero_si512(void) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_slli_epi16(__m512i, unsigned int) { VESTREL_NEVER; }
VESTREL_WIDE void _mm512_storeu_si512(void*, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __mmask16 _mm512_test_epi32_mask(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_unpackhi_epi8(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_unpacklo_epi8(__m512i, __m512i) { VESTREL_NEVER; }
// The planes' block filler.
VESTREL_WIDE __m512i _mm512_add_epi32(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_adds_epu8(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_castsi256_si512(__m256i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm512_castsi512_si256(__m512i) { VESTREL_NEVER; }
VESTREL_WIDE __mmask16 _mm512_cmpge_epu32_mask(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm512_cvtepi32_epi16(__m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm512_extracti64x4_epi64(__m512i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_inserti64x4(__m512i, __m256i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_mask_add_epi32(__m512i, __mmask16, __m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_mask_mov_epi32(__m512i, __mmask16, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_mullo_epi32(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_set4_epi32(int, int, int, int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_setr_epi32(int, int, int, int, int, int, int, int, int, int, int, int,
                                       int, int, int, int)
{
    VESTREL_NEVER;
}
VESTREL_WIDE __m512i _mm512_shuffle_epi8(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_slli_epi32(__m512i, unsigned int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_srli_epi32(__m512i, unsigned int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_sub_epi32(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_ternarylogic_epi32(__m512i, __m512i, __m512i, int) { VESTREL_NEVER; }

#undef VESTREL_WIDE
#undef VESTREL_NEVER
