// The rows of a flat or textured triangle with AVX-512: the spans of
// sixteen rows are set up at once (ends in column order, 16.16 slopes over
// the unclipped width, columns clipped to 0..639, accumulators at the first
// drawn column), then each row is drawn sixteen columns at a time, the
// columns past its end masked out of the loads, the test and the stores.
//
// The slopes are the set-up's truncating divisions done as it does them:
// the quotient a * (1/width) nudged by 2^-19 away from zero, then
// truncated, with 1/width correctly rounded (a division here, the same
// double as the reciprocal table's), and 0 for a width of 0.
// GCC 12's AVX-512 headers give the unused lanes of many intrinsics from a
// self-initialised variable, which -Wmaybe-uninitialized reports at each use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "core/depth.h"
#include "render3d/span_kernels.h"

namespace render3d_detail {

namespace {

constexpr int32_t rows_at_once = 16;

// The spans of up to sixteen rows, entry i for row y + i: the first drawn
// column, the number of columns (0 or less: none) and the accumulators at
// the first column with their slopes.
struct RowSpans {
    alignas(64) int32_t start[rows_at_once];
    alignas(64) int32_t count[rows_at_once];
    alignas(64) uint32_t z[rows_at_once];
    alignas(64) int32_t z_slope[rows_at_once];
    alignas(64) uint32_t u[rows_at_once];
    alignas(64) int32_t u_slope[rows_at_once];
    alignas(64) uint32_t v[rows_at_once];
    alignas(64) int32_t v_slope[rows_at_once];
};

// Sixteen edge-table entries from row y, widened to 32 bits; the rows
// outside `rows` are not read.
__attribute__((target("avx512bw,avx512vl"))) inline __m512i load_rows(const int16_t* table,
                                                                      int32_t y, __mmask16 rows)
{
    return _mm512_cvtepi16_epi32(_mm512_castsi512_si256(_mm512_maskz_loadu_epi16(rows, table + y)));
}

// a / width truncated toward zero as fixed_divide::divide gives it, for
// eight lanes with their reciprocal widths.
__attribute__((target("avx512bw,avx512vl"))) inline __m256i divide(__m256i a, __m512d reciprocal)
{
    const __m512d wide = _mm512_cvtepi32_pd(a);
    const __m512d sign = _mm512_castsi512_pd(
        _mm512_and_si512(_mm512_castpd_si512(wide), _mm512_set1_epi64(INT64_MIN)));
    const __m512d nudge = _mm512_castsi512_pd(
        _mm512_or_si512(_mm512_castpd_si512(sign), _mm512_castpd_si512(_mm512_set1_pd(0x1p-19))));
    return _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_mul_pd(wide, reciprocal), nudge));
}

// ((b - a) << 16) / width in wrapping 32-bit words, truncated: the slopes
// of fixed_slope for sixteen lanes, `low` and `high` the reciprocal widths
// of lanes 0..7 and 8..15.
__attribute__((target("avx512bw,avx512vl"))) inline __m512i slopes(__m512i a, __m512i b,
                                                                   __m512d low, __m512d high)
{
    const __m512i scaled = _mm512_slli_epi32(_mm512_sub_epi32(b, a), 16);
    const __m256i lo = divide(_mm512_castsi512_si256(scaled), low);
    const __m256i hi = divide(_mm512_extracti64x4_epi64(scaled, 1), high);
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// The accumulator `skip` columns on from a: (a << 16) + skip * slope.
__attribute__((target("avx512bw,avx512vl"))) inline __m512i accumulators(__m512i a, __m512i slope,
                                                                         __m512i skip)
{
    return _mm512_add_epi32(_mm512_slli_epi32(a, 16), _mm512_mullo_epi32(skip, slope));
}

// The spans of rows y .. y + 15 (those in `rows`) between the tables' ends
// a and b, as span_run sets up each; textured ones also step the low 8 bits
// of u and v.
template <bool textured>
__attribute__((target("avx512bw,avx512vl"))) inline void
set_up_rows(const int16_t* xa_table, const int16_t* xb_table, const int16_t* za_table,
            const int16_t* zb_table, const int16_t* const* uv_tables, int32_t y, __mmask16 rows,
            RowSpans& out)
{
    const __m512i xa = load_rows(xa_table, y, rows), xb = load_rows(xb_table, y, rows);
    // Ends in column order: exchanged where xa > xb.
    const __mmask16 exchange = _mm512_cmpgt_epi32_mask(xa, xb);
    const __m512i za0 = load_rows(za_table, y, rows), zb0 = load_rows(zb_table, y, rows);
    const __m512i left = _mm512_min_epi32(xa, xb), right = _mm512_max_epi32(xa, xb);
    const __m512i za = _mm512_mask_blend_epi32(exchange, za0, zb0);
    const __m512i zb = _mm512_mask_blend_epi32(exchange, zb0, za0);
    const __m512i width = _mm512_sub_epi32(right, left);
    const __m512d one = _mm512_set1_pd(1.0);
    const __mmask16 wide = _mm512_cmpneq_epi32_mask(width, _mm512_setzero_si512());
    const __m512d low = _mm512_maskz_div_pd(static_cast<__mmask8>(wide), one,
                                            _mm512_cvtepi32_pd(_mm512_castsi512_si256(width)));
    const __m512d high =
        _mm512_maskz_div_pd(static_cast<__mmask8>(wide >> 8), one,
                            _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(width, 1)));
    const __m512i start = _mm512_max_epi32(left, _mm512_setzero_si512());
    const __m512i end = _mm512_min_epi32(right, _mm512_set1_epi32(band_width - 1));
    const __m512i skip = _mm512_sub_epi32(start, left);
    _mm512_store_si512(out.start, start);
    _mm512_store_si512(out.count,
                       _mm512_add_epi32(_mm512_sub_epi32(end, start), _mm512_set1_epi32(1)));
    const __m512i z_slope = slopes(za, zb, low, high);
    _mm512_store_si512(out.z_slope, z_slope);
    _mm512_store_si512(out.z, accumulators(za, z_slope, skip));
    if constexpr (textured) {
        const __m512i byte = _mm512_set1_epi32(255);
        const __m512i ua0 = _mm512_and_si512(load_rows(uv_tables[0], y, rows), byte);
        const __m512i va0 = _mm512_and_si512(load_rows(uv_tables[1], y, rows), byte);
        const __m512i ub0 = _mm512_and_si512(load_rows(uv_tables[2], y, rows), byte);
        const __m512i vb0 = _mm512_and_si512(load_rows(uv_tables[3], y, rows), byte);
        const __m512i ua = _mm512_mask_blend_epi32(exchange, ua0, ub0);
        const __m512i ub = _mm512_mask_blend_epi32(exchange, ub0, ua0);
        const __m512i va = _mm512_mask_blend_epi32(exchange, va0, vb0);
        const __m512i vb = _mm512_mask_blend_epi32(exchange, vb0, va0);
        const __m512i u_slope = slopes(ua, ub, low, high);
        const __m512i v_slope = slopes(va, vb, low, high);
        _mm512_store_si512(out.u_slope, u_slope);
        _mm512_store_si512(out.u, accumulators(ua, u_slope, skip));
        _mm512_store_si512(out.v_slope, v_slope);
        _mm512_store_si512(out.v, accumulators(va, v_slope, skip));
    }
}

// The first `n` of sixteen lanes (all for n >= 16).
inline __mmask16 first_lanes(int32_t n)
{
    return static_cast<__mmask16>((1u << (n < 16 ? n : 16)) - 1);
}

// Sixteen depths from the accumulator `a` stepping by `steps` per lane, as
// 16-bit lanes in the low half.
__attribute__((target("avx512bw,avx512vl"))) inline __m512i depths(uint32_t a, __m512i steps)
{
    const __m512i z =
        _mm512_srai_epi32(_mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(a)), steps), 16);
    return _mm512_castsi256_si512(_mm512_cvtepi32_epi16(z));
}

// The lanes of `lanes` whose depth is strictly below the depth row's, and
// the depth row updated there.
__attribute__((target("avx512bw,avx512vl"))) inline __mmask16 test_depths(int16_t* depth, __m512i z,
                                                                          __mmask16 lanes)
{
    const __m512i d = _mm512_maskz_loadu_epi16(lanes, depth);
    const __mmask16 nearer = static_cast<__mmask16>(_mm512_mask_cmplt_epi16_mask(lanes, z, d));
    _mm512_mask_storeu_epi16(depth, nearer, z);
    return nearer;
}

__attribute__((target("avx512bw,avx512vl"))) inline __m512i lane_steps(int32_t slope)
{
    return _mm512_mullo_epi32(
        _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
        _mm512_set1_epi32(slope));
}

// The same for a span of at most eight columns, in eight lanes: half the
// work of sixteen where the vector units take 256 bits at a time.
__attribute__((target("avx512bw,avx512vl"))) inline __m256i short_steps(int32_t slope)
{
    return _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(slope));
}

__attribute__((target("avx512bw,avx512vl"))) inline __mmask8
short_test_depths(int16_t* depth, uint32_t a, int32_t slope, int32_t n)
{
    const __mmask8 lanes = static_cast<__mmask8>((1u << n) - 1);
    const __m128i z = _mm256_cvtepi32_epi16(_mm256_srai_epi32(
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(a)), short_steps(slope)), 16));
    const __m128i d = _mm_maskz_loadu_epi16(lanes, depth);
    const __mmask8 nearer = _mm_mask_cmplt_epi16_mask(lanes, z, d);
    _mm_mask_storeu_epi16(depth, nearer, z);
    return nearer;
}

// One row's span of `n` columns from depth[0] and row[0].
__attribute__((target("avx512bw,avx512vl"))) inline void
flat_row(int16_t* depth, uint32_t* row, int32_t n, uint32_t z, int32_t z_slope, __m512i colour)
{
    if (n <= 8) {
        const __mmask8 nearer = short_test_depths(depth, z, z_slope, n);
        _mm256_mask_storeu_epi32(row, nearer, _mm512_castsi512_si256(colour));
        return;
    }
    const __m512i steps = lane_steps(z_slope);
    const uint32_t chunk_step = static_cast<uint32_t>(z_slope) * rows_at_once;
    for (int32_t o = 0; o < n; o += 16, z += chunk_step) {
        const __mmask16 nearer = test_depths(depth + o, depths(z, steps), first_lanes(n - o));
        _mm512_mask_storeu_epi32(row + o, nearer, colour);
    }
}

__attribute__((target("avx512bw,avx512vl"))) inline void textured_row(int16_t* depth, uint32_t* row,
                                                                      int32_t n, const RowSpans& s,
                                                                      int32_t i,
                                                                      const uint32_t* texture)
{
    const __m512i byte = _mm512_set1_epi32(255);
    if (n <= 8) {
        const __mmask8 nearer = short_test_depths(depth, s.z[i], s.z_slope[i], n);
        const __m256i us = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(s.u[i])),
                                            short_steps(s.u_slope[i]));
        const __m256i vs = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(s.v[i])),
                                            short_steps(s.v_slope[i]));
        const __m256i low8 = _mm512_castsi512_si256(byte);
        const __m256i index =
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(_mm256_srai_epi32(vs, 16), low8), 8),
                            _mm256_and_si256(_mm256_srai_epi32(us, 16), low8));
        const __m256i texel =
            _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), nearer, index, texture, 4);
        _mm256_mask_storeu_epi32(row, nearer, texel);
        return;
    }
    const __m512i z_steps = lane_steps(s.z_slope[i]);
    const __m512i u_steps = lane_steps(s.u_slope[i]), v_steps = lane_steps(s.v_slope[i]);
    const uint32_t zc = static_cast<uint32_t>(s.z_slope[i]) * rows_at_once;
    const uint32_t uc = static_cast<uint32_t>(s.u_slope[i]) * rows_at_once;
    const uint32_t vc = static_cast<uint32_t>(s.v_slope[i]) * rows_at_once;
    uint32_t z = s.z[i], u = s.u[i], v = s.v[i];
    for (int32_t o = 0; o < n; o += 16, z += zc, u += uc, v += vc) {
        const __mmask16 nearer = test_depths(depth + o, depths(z, z_steps), first_lanes(n - o));
        const __m512i us = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(u)), u_steps);
        const __m512i vs = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(v)), v_steps);
        const __m512i index =
            _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(_mm512_srai_epi32(vs, 16), byte), 8),
                            _mm512_and_si512(_mm512_srai_epi32(us, 16), byte));
        const __m512i texel =
            _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), nearer, index, texture, 4);
        _mm512_mask_storeu_epi32(row + o, nearer, texel);
    }
}

}  // namespace

__attribute__((target("avx512bw,avx512vl"))) void flat_rows_avx512(const FlatRows& rows)
{
    const __m512i colour = _mm512_set1_epi32(static_cast<int32_t>(rows.colour));
    RowSpans s;
    for (int32_t y = rows.first; y <= rows.last; y += rows_at_once) {
        const int32_t count = rows.last - y + 1 < rows_at_once ? rows.last - y + 1 : rows_at_once;
        set_up_rows<false>(rows.xa, rows.xb, rows.za, rows.zb, nullptr, y, first_lanes(count), s);
        for (int32_t i = 0; i < count; ++i) {
            if (s.count[i] <= 0)
                continue;
            const int32_t at = band_width * (y + i) + s.start[i];
            flat_row(depth_buffer + at, rows.target + at, s.count[i], s.z[i], s.z_slope[i], colour);
        }
    }
    _mm256_zeroupper();
}

__attribute__((target("avx512bw,avx512vl"))) void textured_rows_avx512(const TexturedRows& rows)
{
    const int16_t* const uv_tables[4] = {rows.ua, rows.va, rows.ub, rows.vb};
    RowSpans s;
    for (int32_t y = rows.first; y <= rows.last; y += rows_at_once) {
        const int32_t count = rows.last - y + 1 < rows_at_once ? rows.last - y + 1 : rows_at_once;
        set_up_rows<true>(rows.xa, rows.xb, rows.za, rows.zb, uv_tables, y, first_lanes(count), s);
        for (int32_t i = 0; i < count; ++i) {
            if (s.count[i] <= 0)
                continue;
            const int32_t at = band_width * (y + i) + s.start[i];
            textured_row(depth_buffer + at, rows.target + at, s.count[i], s, i, rows.texture);
        }
    }
    _mm256_zeroupper();
}

}  // namespace render3d_detail
