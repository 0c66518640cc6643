// Flat and textured triangles with AVX-512, all of a triangle's rows set
// up at once: for sixteen rows at a time the values of the short side
// (P0-P1, then P1-P2 from P1's row on) and of the long side (P0-P2) come
// from the edges' 16.16 steps as tracing them gives, then the spans between
// them (ends in column order, 16.16 slopes over the unclipped width,
// columns clipped to 0..639, accumulators at the first drawn column); each
// row is then drawn sixteen columns at a time, the columns past its end
// masked out of the loads, the depth test and the stores. Sixteen depths
// are one 256-bit register (a 512-bit load of them would cross a cache
// line at almost every column); the texels of the pixels that pass are
// fetched one by one, which this machine does faster than a gather.
//
// The span slopes are the set-up's truncating divisions done as it does
// them: the quotient a * (1/width) nudged by 2^-19 away from zero, then
// truncated, with 1/width correctly rounded (a division here, the same
// double as the reciprocal table's), and 0 for a width of 0.
#include "render3d/span_kernels.h"

#if defined(__EMSCRIPTEN__)

// WebAssembly has no AVX-512 and the web build's CPU check never chooses
// this form; the table of forms still names it.
void render3d_detail::flat_triangle_avx512(const TriangleRows&) { __builtin_trap(); }
void render3d_detail::textured_triangle_avx512(const TriangleRows&) { __builtin_trap(); }
void render3d_detail::phong_triangle_avx512(const PhongTriangle&) { __builtin_trap(); }

#else

#include "core/avx512.h"
#include "core/depth.h"
#include "render3d/fillers.h"
#include "render3d/fixed_step.h"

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

// Sixteen rows' span ends: columns, depths and (textured) the low 8 bits
// of u and v, end a on the short side, end b on the long side.
struct SpanEnds {
    __m512i xa, xb, za, zb, ua, va, ub, vb;
};

// Sixteen spans' columns: ends in column order (exchanged where xa > xb),
// the reciprocal widths of lanes 0..7 and 8..15 (0 for a width of 0), the
// first drawn column and the columns stepped over left of it.
struct SpanColumns {
    __mmask16 exchange;
    __m512i left, right, start, skip;
    __m512d low, high;
};

__attribute__((target("avx512bw,avx512vl"))) inline SpanColumns span_columns(__m512i xa, __m512i xb)
{
    SpanColumns c;
    c.exchange = _mm512_cmpgt_epi32_mask(xa, xb);
    c.left = _mm512_min_epi32(xa, xb);
    c.right = _mm512_max_epi32(xa, xb);
    const __m512i width = _mm512_sub_epi32(c.right, c.left);
    const __m512d one = _mm512_set1_pd(1.0);
    const __mmask16 wide = _mm512_cmpneq_epi32_mask(width, _mm512_setzero_si512());
    c.low = _mm512_maskz_div_pd(static_cast<__mmask8>(wide), one,
                                _mm512_cvtepi32_pd(_mm512_castsi512_si256(width)));
    c.high = _mm512_maskz_div_pd(static_cast<__mmask8>(wide >> 8), one,
                                 _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(width, 1)));
    c.start = _mm512_max_epi32(c.left, _mm512_setzero_si512());
    c.skip = _mm512_sub_epi32(c.start, c.left);
    return c;
}

// One attribute stepped across sixteen spans from its values at ends a and
// b: the slopes and the accumulators at the first drawn columns.
__attribute__((target("avx512bw,avx512vl"))) inline void
step_across(const SpanColumns& c, __m512i a, __m512i b, uint32_t* accumulator, int32_t* slope)
{
    const __m512i from = _mm512_mask_blend_epi32(c.exchange, a, b);
    const __m512i to = _mm512_mask_blend_epi32(c.exchange, b, a);
    const __m512i s = slopes(from, to, c.low, c.high);
    _mm512_store_si512(slope, s);
    _mm512_store_si512(accumulator, accumulators(from, s, c.skip));
}

// The spans of sixteen rows between their ends a and b, as span_run sets
// up each; textured ones also step u and v.
template <bool textured>
__attribute__((target("avx512bw,avx512vl"))) inline void set_up_spans(const SpanEnds& e,
                                                                      RowSpans& out)
{
    const SpanColumns c = span_columns(e.xa, e.xb);
    const __m512i end = _mm512_min_epi32(c.right, _mm512_set1_epi32(band_width - 1));
    _mm512_store_si512(out.start, c.start);
    _mm512_store_si512(out.count,
                       _mm512_add_epi32(_mm512_sub_epi32(end, c.start), _mm512_set1_epi32(1)));
    step_across(c, e.za, e.zb, out.z, out.z_slope);
    if constexpr (textured) {
        step_across(c, e.ua, e.ub, out.u, out.u_slope);
        step_across(c, e.va, e.vb, out.v, out.v_slope);
    }
}

// The first `n` of sixteen lanes (all for n >= 16).
inline __mmask16 first_lanes(int32_t n)
{
    return static_cast<__mmask16>((1u << (n < 16 ? n : 16)) - 1);
}

// Sixteen depths from the accumulator `a` stepping by `steps` per lane, as
// 16-bit lanes.
__attribute__((target("avx512bw,avx512vl"))) inline __m256i depths(uint32_t a, __m512i steps)
{
    return _mm512_cvtepi32_epi16(
        _mm512_srai_epi32(_mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(a)), steps), 16));
}

// The lanes of `lanes` whose depth is strictly below the depth row's, and
// the depth row updated there.
__attribute__((target("avx512bw,avx512vl"))) inline __mmask16 test_depths(int16_t* depth, __m256i z,
                                                                          __mmask16 lanes)
{
    const __m256i d = _mm256_maskz_loadu_epi16(lanes, depth);
    const __mmask16 nearer = _mm256_mask_cmplt_epi16_mask(lanes, z, d);
    _mm256_mask_storeu_epi16(depth, nearer, z);
    return nearer;
}

__attribute__((target("avx512bw,avx512vl"))) inline __m512i lane_steps(int32_t slope)
{
    return _mm512_mullo_epi32(
        _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
        _mm512_set1_epi32(slope));
}

// One row's span of `n` columns from depth[0] and row[0].
__attribute__((target("avx512bw,avx512vl"))) inline void
flat_row(int16_t* depth, uint32_t* row, int32_t n, uint32_t z, int32_t z_slope, __m512i colour)
{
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
    const __m512i z_steps = lane_steps(s.z_slope[i]);
    const __m512i u_steps = lane_steps(s.u_slope[i]), v_steps = lane_steps(s.v_slope[i]);
    const uint32_t zc = static_cast<uint32_t>(s.z_slope[i]) * rows_at_once;
    const uint32_t uc = static_cast<uint32_t>(s.u_slope[i]) * rows_at_once;
    const uint32_t vc = static_cast<uint32_t>(s.v_slope[i]) * rows_at_once;
    uint32_t z = s.z[i], u = s.u[i], v = s.v[i];
    alignas(64) uint32_t index[rows_at_once];
    for (int32_t o = 0; o < n; o += 16, z += zc, u += uc, v += vc) {
        uint32_t nearer = test_depths(depth + o, depths(z, z_steps), first_lanes(n - o));
        const __m512i us = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(u)), u_steps);
        const __m512i vs = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(v)), v_steps);
        _mm512_store_si512(
            index,
            _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(_mm512_srai_epi32(vs, 16), byte), 8),
                            _mm512_and_si512(_mm512_srai_epi32(us, 16), byte)));
        for (; nearer != 0; nearer &= nearer - 1) {
            const int32_t lane = __builtin_ctz(nearer);
            row[o + lane] = texture[index[lane]];
        }
    }
}

// A sorted triangle's rows within the band, its short side's second edge
// (taking the rows from P1's on, where it has rows) and the reciprocal
// heights of its edges (0 for an edge of no rows).
struct TriangleEdges {
    int32_t first, last, y0, y1;
    bool has12;
    double r01, r12, r02;
};

inline bool triangle_edges(const ScreenVertex* p, TriangleEdges& e)
{
    e.first = p[0].y < 0 ? 0 : p[0].y;
    e.last = p[2].y > band_height - 1 ? band_height - 1 : p[2].y;
    e.y0 = p[0].y;
    e.y1 = p[1].y;
    e.has12 = p[2].y > p[1].y;
    e.r01 = p[1].y > p[0].y ? fixed_divide::reciprocal(p[1].y - p[0].y) : 0.0;
    e.r12 = e.has12 ? fixed_divide::reciprocal(p[2].y - p[1].y) : 0.0;
    e.r02 = fixed_divide::reciprocal(p[2].y - p[0].y);
    return e.first <= e.last;
}

// One attribute along a triangle's sides: its value at P0 and P1, and the
// 16.16 slopes of the edges P0-P1, P1-P2 and P0-P2 (0 for an edge of no
// rows).
struct Sides {
    int32_t a0, a1, slope01, slope12, slope02;
};

inline Sides sides_of(int16_t ScreenVertex::*field, const ScreenVertex* p, const TriangleEdges& e)
{
    const int32_t a0 = p[0].*field, a1 = p[1].*field, a2 = p[2].*field;
    return {a0, a1, fixed_slope(a0, a1, e.r01), fixed_slope(a1, a2, e.r12),
            fixed_slope(a0, a2, e.r02)};
}

// Where sixteen rows of a triangle lie on its edges: each row's step count
// along its short edge and along the long one, and which rows take the
// second short edge.
struct RowSteps {
    __m512i k_short, k_long;
    __mmask16 second;
};

// The values of an attribute on the short and the long side at those rows:
// the 16.16 accumulator after k steps from the edge's first corner, shifted
// right by 16, as trace_edge stores it.
__attribute__((target("avx512bw,avx512vl"))) inline __m512i on_short(const Sides& s,
                                                                     const RowSteps& k)
{
    const __m512i a =
        _mm512_mask_blend_epi32(k.second, _mm512_set1_epi32(s.a0), _mm512_set1_epi32(s.a1));
    const __m512i slope = _mm512_mask_blend_epi32(k.second, _mm512_set1_epi32(s.slope01),
                                                  _mm512_set1_epi32(s.slope12));
    return _mm512_srai_epi32(accumulators(a, slope, k.k_short), 16);
}

__attribute__((target("avx512bw,avx512vl"))) inline __m512i on_long(const Sides& s,
                                                                    const RowSteps& k)
{
    return _mm512_srai_epi32(
        accumulators(_mm512_set1_epi32(s.a0), _mm512_set1_epi32(s.slope02), k.k_long), 16);
}

// Rows y .. y + 15 on the triangle's edges.
__attribute__((target("avx512bw,avx512vl"))) inline RowSteps row_steps(const TriangleEdges& e,
                                                                       int32_t y)
{
    const __m512i row =
        _mm512_add_epi32(_mm512_set1_epi32(y),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    RowSteps k;
    k.second = e.has12 ? _mm512_cmpge_epi32_mask(row, _mm512_set1_epi32(e.y1)) : 0;
    k.k_short = _mm512_sub_epi32(
        row, _mm512_mask_blend_epi32(k.second, _mm512_set1_epi32(e.y0), _mm512_set1_epi32(e.y1)));
    k.k_long = _mm512_sub_epi32(row, _mm512_set1_epi32(e.y0));
    return k;
}

template <bool textured>
__attribute__((target("avx512bw,avx512vl"))) void triangle_rows(const TriangleRows& t)
{
    const ScreenVertex* p = t.corners;
    TriangleEdges edges;
    if (!triangle_edges(p, edges))
        return;
    const Sides x = sides_of(&ScreenVertex::x, p, edges);
    const Sides z = sides_of(&ScreenVertex::z, p, edges);
    Sides u{}, v{};
    if constexpr (textured) {
        u = sides_of(&ScreenVertex::u, p, edges);
        v = sides_of(&ScreenVertex::v, p, edges);
    }
    const __m512i byte = _mm512_set1_epi32(255);
    const __m512i colour = _mm512_set1_epi32(static_cast<int32_t>(t.colour));
    const int32_t last = edges.last;
    RowSpans s;
    for (int32_t y = edges.first; y <= last; y += rows_at_once) {
        const RowSteps k = row_steps(edges, y);
        SpanEnds e;
        e.xa = on_short(x, k);
        e.xb = on_long(x, k);
        e.za = on_short(z, k);
        e.zb = on_long(z, k);
        if constexpr (textured) {
            e.ua = _mm512_and_si512(on_short(u, k), byte);
            e.va = _mm512_and_si512(on_short(v, k), byte);
            e.ub = _mm512_and_si512(on_long(u, k), byte);
            e.vb = _mm512_and_si512(on_long(v, k), byte);
        }
        set_up_spans<textured>(e, s);
        const int32_t count = last - y + 1 < rows_at_once ? last - y + 1 : rows_at_once;
        for (int32_t i = 0; i < count; ++i) {
            if (s.count[i] <= 0)
                continue;
            const int32_t at = band_width * (y + i) + s.start[i];
            if constexpr (textured)
                textured_row(depth_buffer + at, t.target + at, s.count[i], s, i, t.texture);
            else
                flat_row(depth_buffer + at, t.target + at, s.count[i], s.z[i], s.z_slope[i],
                         colour);
        }
    }
}

template <bool textured>
__attribute__((target("avx512bw,avx512vl"))) void phong_rows(const PhongTriangle& t)
{
    const ScreenVertex* p = t.corners;
    TriangleEdges edges;
    if (!triangle_edges(p, edges))
        return;
    // The attributes in the order of the spans' accumulators; u and v stay
    // 0 where the triangle is not textured.
    Sides sides[7] = {};
    int16_t ScreenVertex::*const fields[7] = {
        &ScreenVertex::x,  &ScreenVertex::z,  &ScreenVertex::u, &ScreenVertex::v,
        &ScreenVertex::nx, &ScreenVertex::ny, &ScreenVertex::nz};
    for (int a = 0; a < 7; ++a)
        if (textured || (a != 2 && a != 3))
            sides[a] = sides_of(fields[a], p, edges);
    const bool z_light_only = light_vector[0] == 0 && light_vector[1] == 0;
    const __m512i byte = _mm512_set1_epi32(255);
    const int32_t last = edges.last;
    PhongSpans s;
    PhongRun run{};
    run.colour = t.colour;
    run.texture = t.texture;
    run.textured = textured;
    run.light_z = light_vector[2];
    for (int32_t y = edges.first; y <= last; y += rows_at_once) {
        const RowSteps k = row_steps(edges, y);
        const SpanColumns c = span_columns(on_short(sides[0], k), on_long(sides[0], k));
        _mm512_store_si512(s.start, c.start);
        _mm512_store_si512(s.end, _mm512_min_epi32(c.right, _mm512_set1_epi32(band_width - 1)));
        for (int a = 1; a < 7; ++a) {
            if (!textured && (a == 2 || a == 3))
                continue;
            __m512i ea = on_short(sides[a], k), eb = on_long(sides[a], k);
            if (a == 2 || a == 3) {
                ea = _mm512_and_si512(ea, byte);
                eb = _mm512_and_si512(eb, byte);
            }
            step_across(c, ea, eb, s.accumulator[a - 1], s.slope[a - 1]);
        }
        const int32_t count = last - y + 1 < rows_at_once ? last - y + 1 : rows_at_once;
        if (z_light_only) {
            phong_spans_avx512(s, {depth_buffer + band_width * y, t.target + band_width * y, count,
                                   t.colour, t.texture, textured, light_vector[2]});
            continue;
        }
        for (int32_t i = 0; i < count; ++i) {
            run.start = s.start[i];
            run.end = s.end[i];
            if (run.start > run.end)
                continue;
            run.z = s.accumulator[0][i];
            run.z_slope = s.slope[0][i];
            if constexpr (textured) {
                run.u = s.accumulator[1][i];
                run.u_slope = s.slope[1][i];
                run.v = s.accumulator[2][i];
                run.v_slope = s.slope[2][i];
            }
            run.nx = s.accumulator[3][i];
            run.nx_slope = s.slope[3][i];
            run.ny = s.accumulator[4][i];
            run.ny_slope = s.slope[4][i];
            run.nz = s.accumulator[5][i];
            run.nz_slope = s.slope[5][i];
            run.depth = depth_buffer + band_width * (y + i);
            run.row = t.target + band_width * (y + i);
            // Lit by any light: the plain pixels, as phong_span takes them.
            phong_pixels_plain(run);
        }
    }
}

}  // namespace

__attribute__((target("avx512bw,avx512vl"))) void phong_triangle_avx512(const PhongTriangle& t)
{
    if (t.textured != 0)
        phong_rows<true>(t);
    else
        phong_rows<false>(t);
    _mm256_zeroupper();
}

__attribute__((target("avx512bw,avx512vl"))) void flat_triangle_avx512(const TriangleRows& t)
{
    triangle_rows<false>(t);
    _mm256_zeroupper();
}

__attribute__((target("avx512bw,avx512vl"))) void textured_triangle_avx512(const TriangleRows& t)
{
    triangle_rows<true>(t);
    _mm256_zeroupper();
}

}  // namespace render3d_detail

#endif
