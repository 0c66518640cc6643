// A mesh's file points into the show's axes, one at a time and, with
// AVX-512, sixteen at a time: each sum the plain form's in single precision
// and in the same order (the build contracts no multiply-add).
#include "kits/scene/point_transform.h"

void transform_points_plain(const float (*m)[4], const float* points, int32_t count, float* records)
{
    const float* p = points;
    for (int32_t v = 0; v < count; ++v, p += 3) {
        const float x = m[0][0] * p[0] + m[1][0] * p[1] + m[2][0] * p[2] + m[3][0];
        const float y = m[0][1] * p[0] + m[1][1] * p[1] + m[2][1] * p[2] + m[3][1];
        const float z = m[0][2] * p[0] + m[1][2] * p[1] + m[2][2] * p[2] + m[3][2];
        float* out = records + 8 * v;
        out[0] = x;
        out[1] = z;
        out[2] = y;
    }
}

#if defined(__EMSCRIPTEN__)

// WebAssembly has no AVX-512 and the web build's CPU check never chooses
// this form; the table of forms still names it.
void transform_points_avx512(const float (*)[4], const float*, int32_t, float*)
{
    __builtin_trap();
}

#else

#include "core/avx512.h"

namespace {

// Coordinate c (0..2) of sixteen packed points from their 48 floats a, b, d.
VESTREL_AVX512 inline __m512 coordinate(__m512 a, __m512 b, __m512 d, int32_t c)
{
    alignas(64) int32_t from_ab[16], from_d[16];
    for (int32_t k = 0; k < 16; ++k) {
        const int32_t at = 3 * k + c;
        from_ab[k] = at < 32 ? at : 0;
        from_d[k] = at < 32 ? k : 16 + at - 32;
    }
    const __m512 low = _mm512_permutex2var_ps(a, _mm512_load_si512(from_ab), b);
    return _mm512_permutex2var_ps(low, _mm512_load_si512(from_d), d);
}

VESTREL_AVX512 inline __m512 sum_of(const float (*m)[4], int32_t r, __m512 x, __m512 y, __m512 z)
{
    return _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(m[0][r]), x),
                                                     _mm512_mul_ps(_mm512_set1_ps(m[1][r]), y)),
                                       _mm512_mul_ps(_mm512_set1_ps(m[2][r]), z)),
                         _mm512_set1_ps(m[3][r]));
}

// Floats 16k .. 16k + 15 of n packed points, none read past the 3n.
VESTREL_AVX512 inline __m512 part(const float* p, int32_t n, int32_t k)
{
    const int32_t left = 3 * n - 16 * k;
    const __mmask16 lanes = left >= 16 ? 0xffff
                            : left > 0 ? static_cast<__mmask16>((1u << left) - 1)
                                       : 0;
    return _mm512_maskz_loadu_ps(lanes, p + 16 * k);
}

// Records 2j and 2j + 1 of sixteen: a (0..15) at lane 0 and 8, b at 1 and 9,
// c at 2 and 10.
VESTREL_AVX512 inline __m512 record_pair(__m512 a, __m512 b, __m512 c, int32_t j)
{
    const int32_t e = 2 * j, o = 2 * j + 1;
    const __m512i ab = _mm512_setr_epi32(e, 16 + e, 0, 0, 0, 0, 0, 0, o, 16 + o, 0, 0, 0, 0, 0, 0);
    const __m512i abc = _mm512_setr_epi32(0, 1, 16 + e, 0, 0, 0, 0, 0, 8, 9, 16 + o, 0, 0, 0, 0, 0);
    return _mm512_permutex2var_ps(_mm512_permutex2var_ps(a, ab, b), abc, c);
}

}  // namespace

VESTREL_AVX512 void transform_points_avx512(const float (*m)[4], const float* points, int32_t count,
                                            float* records)
{
    for (int32_t v = 0; v < count; v += 16) {
        const int32_t n = count - v < 16 ? count - v : 16;
        const float* p = points + 3 * v;
        const __m512 a = part(p, n, 0), b = part(p, n, 1), d = part(p, n, 2);
        const __m512 x = coordinate(a, b, d, 0), y = coordinate(a, b, d, 1),
                     z = coordinate(a, b, d, 2);
        const __m512 tx = sum_of(m, 0, x, y, z), ty = sum_of(m, 1, x, y, z),
                     tz = sum_of(m, 2, x, y, z);
        for (int32_t j = 0; 2 * j < n; ++j) {
            const __mmask16 lanes = 2 * j + 1 < n ? 0x0707 : 0x0007;
            _mm512_mask_storeu_ps(records + 8 * (v + 2 * j), lanes, record_pair(tx, tz, ty, j));
        }
    }
    _mm256_zeroupper();
}

#endif

const kernel_forms<transform_points_fn> transform_points_forms{transform_points_plain, nullptr,
                                                               nullptr, transform_points_avx512};
