// A mesh's vertices sixteen at a time with AVX-512, each step the plain
// form's in single precision and in the same order (the build contracts no
// multiply-add), the roundings to nearest even saturating as
// nearest_int32_saturated does: NaN gives 0, a value at or beyond 2^31 the
// largest integer, one at or below -2^31 the smallest.
#include "render3d/view_vertices.h"

#if defined(__EMSCRIPTEN__)

// WebAssembly has no AVX-512 and the web build's CPU check never chooses
// this form; the table of forms still names it.
void view_vertices_avx512(const ViewCamera&, const float*, const float*, int32_t,
                          const ViewedVertices&)
{
    __builtin_trap();
}

#else

#include "core/avx512.h"

#include "core/constants.h"
#include "render3d/band_triangle.h"

namespace {

VESTREL_AVX512 inline __m512i nearest_saturated(__m512 v)
{
    const __m512i r = _mm512_cvt_roundps_epi32(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512i high =
        _mm512_mask_mov_epi32(r, _mm512_cmp_ps_mask(v, _mm512_set1_ps(2147483648.0f), _CMP_GE_OQ),
                              _mm512_set1_epi32(INT32_MAX));
    return _mm512_mask_mov_epi32(high, _mm512_cmp_ps_mask(v, v, _CMP_UNORD_Q),
                                 _mm512_setzero_si512());
}

// Sixteen records of eight floats, two to a register: record 2j in lanes
// 0..7 of r[j], record 2j + 1 in lanes 8..15 (records past `n` read as 0).
struct Records {
    __m512 r[8];
};

VESTREL_AVX512 inline Records load_records(const float* records, int32_t n)
{
    Records out;
    for (int32_t j = 0; j < 8; ++j) {
        const int32_t left = n - 2 * j;
        const __mmask16 lanes = left >= 2 ? 0xffff : left == 1 ? 0x00ff : 0;
        out.r[j] = _mm512_maskz_loadu_ps(lanes, records + 16 * j);
    }
    return out;
}

// Fields f0..f3 of records 4a..4a+3 from r[2a], r[2a+1]: lane 4g + k holds
// field g of record 4a + k.
VESTREL_AVX512 inline __m512 four_records(const Records& in, int32_t a, int32_t f0, int32_t f1,
                                          int32_t f2, int32_t f3)
{
    const int32_t f[4] = {f0, f1, f2, f3};
    alignas(64) int32_t index[16];
    for (int32_t g = 0; g < 4; ++g)
        for (int32_t k = 0; k < 4; ++k)
            index[4 * g + k] = (k / 2) * 16 + (k % 2) * 8 + f[g];
    return _mm512_permutex2var_ps(in.r[2 * a], _mm512_load_si512(index), in.r[2 * a + 1]);
}

// From two of those (records 4a.. and 4a + 4..): fields g and g + 1 of the
// eight records, field g in lanes 0..7.
VESTREL_AVX512 inline __m512 eight_records(__m512 low, __m512 high, int32_t g)
{
    const int32_t b = 4 * g;
    const __m512i index =
        _mm512_setr_epi32(b, b + 1, b + 2, b + 3, 16 + b, 17 + b, 18 + b, 19 + b, b + 4, b + 5,
                          b + 6, b + 7, 20 + b, 21 + b, 22 + b, 23 + b);
    return _mm512_permutex2var_ps(low, index, high);
}

// From two of those (records 0..7 and 8..15): the field in lanes 0..7 of
// each (first) or in lanes 8..15 (second), for all sixteen records.
VESTREL_AVX512 inline __m512 sixteen_records(__m512 low, __m512 high, bool second)
{
    const int32_t b = second ? 8 : 0;
    const __m512i index =
        _mm512_setr_epi32(b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, 16 + b, 17 + b,
                          18 + b, 19 + b, 20 + b, 21 + b, 22 + b, 23 + b);
    return _mm512_permutex2var_ps(low, index, high);
}

// Fields f0, f1, f2 of sixteen records.
struct Fields {
    __m512 a, b, c;
};

VESTREL_AVX512 inline Fields fields_of(const float* records, int32_t n, int32_t f0, int32_t f1,
                                       int32_t f2)
{
    const Records in = load_records(records, n);
    __m512 four[4];
    for (int32_t a = 0; a < 4; ++a)
        four[a] = four_records(in, a, f0, f1, f2, f2);
    const __m512 ab_low = eight_records(four[0], four[1], 0);
    const __m512 ab_high = eight_records(four[2], four[3], 0);
    const __m512 c_low = eight_records(four[0], four[1], 2);
    const __m512 c_high = eight_records(four[2], four[3], 2);
    return {sixteen_records(ab_low, ab_high, false), sixteen_records(ab_low, ab_high, true),
            sixteen_records(c_low, c_high, false)};
}

VESTREL_AVX512 inline __m512 row_of(const float* m, __m512 dx, __m512 dy, __m512 dz)
{
    return _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(m[0]), dx),
                                       _mm512_mul_ps(_mm512_set1_ps(m[1]), dy)),
                         _mm512_mul_ps(_mm512_set1_ps(m[2]), dz));
}

VESTREL_AVX512 inline __m512i bit_where(__mmask16 lanes, int32_t bit)
{
    return _mm512_maskz_mov_epi32(lanes, _mm512_set1_epi32(bit));
}

}  // namespace

VESTREL_AVX512 void view_vertices_avx512(const ViewCamera& c, const float* positions,
                                         const float* mapping, int32_t count,
                                         const ViewedVertices& out)
{
    for (int32_t i = 0; i < count; i += 16) {
        const int32_t n = count - i < 16 ? count - i : 16;
        const __mmask16 lanes = static_cast<__mmask16>((1u << n) - 1);
        const Fields q = fields_of(positions + 8 * i, n, 0, 1, 2);
        const __m512 dx = _mm512_sub_ps(q.a, _mm512_set1_ps(c.position[0]));
        const __m512 dy = _mm512_sub_ps(q.b, _mm512_set1_ps(c.position[1]));
        const __m512 dz = _mm512_sub_ps(q.c, _mm512_set1_ps(c.position[2]));
        const __m512 x = row_of(c.matrix[0], dx, dy, dz);
        const __m512 y = row_of(c.matrix[1], dx, dy, dz);
        const __m512 z = row_of(c.matrix[2], dx, dy, dz);
        _mm512_mask_storeu_ps(out.x + i, lanes, x);
        _mm512_mask_storeu_ps(out.y + i, lanes, y);
        _mm512_mask_storeu_ps(out.z + i, lanes, z);

        const Fields uv = fields_of(mapping + 8 * i, n, 6, 7, 7);
        _mm256_mask_storeu_epi16(out.u + i, lanes, _mm512_cvtepi32_epi16(nearest_saturated(uv.a)));
        _mm256_mask_storeu_epi16(out.v + i, lanes, _mm512_cvtepi32_epi16(nearest_saturated(uv.b)));

        const __m512 inv = _mm512_div_ps(_mm512_set1_ps(1.0f), z);
        const __m512i bx = nearest_saturated(_mm512_add_ps(
            _mm512_mul_ps(_mm512_mul_ps(x, _mm512_set1_ps(c.persp_x)), inv), _mm512_set1_ps(320)));
        const __m512i by = nearest_saturated(_mm512_sub_ps(
            _mm512_set1_ps(120), _mm512_mul_ps(inv, _mm512_mul_ps(y, _mm512_set1_ps(c.persp_y)))));
        const __m512i bz = _mm512_max_epi32(
            _mm512_min_epi32(nearest_saturated(_mm512_mul_ps(z, _mm512_set1_ps(6))),
                             _mm512_set1_epi32(32767)),
            _mm512_set1_epi32(-32768));
        _mm512_mask_storeu_epi32(out.band_x + i, lanes, bx);
        _mm512_mask_storeu_epi32(out.band_y + i, lanes, by);
        _mm512_mask_storeu_epi32(out.band_z + i, lanes, bz);

        const __m512i zero = _mm512_setzero_si512();
        const __m512i code = _mm512_or_si512(
            _mm512_or_si512(bit_where(_mm512_knot(_mm512_cmp_ps_mask(
                                          z, _mm512_set1_ps(near_plane_z), _CMP_GT_OQ)),
                                      behind_near_plane),
                            bit_where(_mm512_cmplt_epi32_mask(bx, zero), left_of_band)),
            _mm512_or_si512(
                _mm512_or_si512(
                    bit_where(_mm512_cmpge_epi32_mask(bx, _mm512_set1_epi32(band_width)),
                              right_of_band),
                    bit_where(_mm512_cmplt_epi32_mask(by, zero), above_band)),
                bit_where(_mm512_cmpge_epi32_mask(by, _mm512_set1_epi32(band_height)),
                          below_band)));
        _mm_mask_storeu_epi8(out.outcode + i, lanes, _mm512_cvtepi32_epi8(code));
    }
    _mm256_zeroupper();
}

#endif
