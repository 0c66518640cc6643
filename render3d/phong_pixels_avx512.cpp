// Lit pixels with AVX-512, sixteen at a time, for a light along z only.
//
// Each pixel's normal length and quotient as phong_pixels_plain takes them,
// in single precision with exact results:
// - the rounded root of n = nx^2 + ny^2 + nz^2 (below 3 * 2^30): the single
//   precision root is within 0.01 of the true one, so rounded it is the
//   nearest integer or one off; r is the nearest exactly when
//   r^2 - r < n <= r^2 + r, and one step up or down mends it;
// - mz = nz * 256 / len truncated: with |nz * 256| <= 2^23 both operands
//   are exact and the rounded quotient lies within |q| * 2^-24 < 1 / len of
//   the true one, nearer than any integer the true quotient is not, so
//   truncating it gives the truncated true quotient.
// A triangle's spans are drawn in three passes over sixteen rows at a time:
// each row's depth test, writing the row and column of every pixel into one
// list; then the colours of that list, sixteen pixels at a time whatever
// rows they lie on (a triangle's spans average seven pixels); then each
// row's colours stored where its depth test passed. The rows' pixels are
// distinct, so testing all their depths first changes nothing.
#include "render3d/span_kernels.h"

#if defined(__EMSCRIPTEN__)

// WebAssembly has no AVX-512 and the web build's CPU check never chooses
// these forms; the tables of forms still name them.
void render3d_detail::phong_pixels_avx512(const PhongRun&) { __builtin_trap(); }
void render3d_detail::phong_spans_avx512(const PhongSpans&, const PhongSpansTarget&)
{
    __builtin_trap();
}

#else

#include "render3d/avx512_intrinsics.h"

namespace render3d_detail {

namespace {

#define AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

constexpr int rounding = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// The nearest integers to the square roots of n (unsigned, below 3 * 2^30).
AVX512 inline __m512i rounded_roots(__m512i n)
{
    const __m512 root = _mm512_sqrt_round_ps(_mm512_cvt_roundepu32_ps(n, rounding), rounding);
    __m512i r = _mm512_cvt_roundps_epi32(root, rounding);
    const __m512i squared = _mm512_mullo_epi32(r, r);
    const __mmask16 low = _mm512_cmpgt_epu32_mask(n, _mm512_add_epi32(squared, r));
    const __mmask16 high =
        _mm512_mask_cmple_epu32_mask(_mm512_test_epi32_mask(r, r), n, _mm512_sub_epi32(squared, r));
    r = _mm512_mask_add_epi32(r, low, r, _mm512_set1_epi32(1));
    return _mm512_mask_sub_epi32(r, high, r, _mm512_set1_epi32(1));
}

// c * a / 255 truncated for channels c and weights 257a + 1 (a 0..255).
AVX512 inline __m512i scale_channel(__m512i c, __m512i weight)
{
    return _mm512_srli_epi32(_mm512_mullo_epi32(c, weight), 16);
}

AVX512 inline __m512i weight_of(__m512i a)
{
    return _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(a, 8), a), _mm512_set1_epi32(1));
}

// Sixteen lit pixels from their normals (the accumulators' values) and
// base colours, the light (0, 0, lz).
AVX512 inline __m512i lit_pixels(__m512i nx, __m512i ny, __m512i nz, __m512i base, __m512i lz)
{
    const __m512i byte = _mm512_set1_epi32(255);
    const __m512i squared =
        _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(nx, nx), _mm512_mullo_epi32(ny, ny)),
                         _mm512_mullo_epi32(nz, nz));
    const __m512i len = _mm512_max_epi32(rounded_roots(squared), _mm512_set1_epi32(1));
    const __m512 quotient = _mm512_div_round_ps(_mm512_cvtepi32_ps(_mm512_slli_epi32(nz, 8)),
                                                _mm512_cvtepi32_ps(len), rounding);
    const __m512i mz = _mm512_cvttps_epi32(quotient);
    const __m512i lit = _mm512_mullo_epi32(mz, lz);
    const __m512i diffuse = _mm512_and_si512(_mm512_srli_epi32(_mm512_abs_epi32(lit), 8), byte);
    const __m512i s = _mm512_srai_epi32(_mm512_max_epi32(lit, _mm512_setzero_si512()), 8);

    const __m512i wd = weight_of(diffuse);
    __m512i r = scale_channel(_mm512_and_si512(_mm512_srli_epi32(base, 16), byte), wd);
    __m512i g = scale_channel(_mm512_and_si512(_mm512_srli_epi32(base, 8), byte), wd);
    __m512i b = scale_channel(_mm512_and_si512(base, byte), wd);
    // The highlight where s > 240: c * (255 - h) / 255 + h with
    // h = 16 * ((s - 240) >> 1), h * 255 / 255 being h.
    const __mmask16 shine = _mm512_cmpgt_epi32_mask(s, _mm512_set1_epi32(240));
    if (shine != 0) {
        const __m512i h =
            _mm512_slli_epi32(_mm512_srai_epi32(_mm512_sub_epi32(s, _mm512_set1_epi32(240)), 1), 4);
        const __m512i wh = weight_of(_mm512_sub_epi32(byte, h));
        r = _mm512_mask_add_epi32(r, shine, scale_channel(r, wh), h);
        g = _mm512_mask_add_epi32(g, shine, scale_channel(g, wh), h);
        b = _mm512_mask_add_epi32(b, shine, scale_channel(b, wh), h);
    }
    return _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(r, 16), _mm512_slli_epi32(g, 8)), b);
}

AVX512 inline __m512i lane_steps(int32_t slope)
{
    return _mm512_mullo_epi32(
        _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
        _mm512_set1_epi32(slope));
}

// The values of an accumulator `a` stepping by `slope` at lanes o .. o + 15
// (steps: lane_steps(slope)).
AVX512 inline __m512i values_at(uint32_t a, int32_t slope, uint32_t o, __m512i steps)
{
    const uint32_t first = a + o * static_cast<uint32_t>(slope);
    return _mm512_srai_epi32(
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(first)), steps), 16);
}

// The texels at sixteen u and v (the accumulators' values), where `lanes`
// asks for them.
AVX512 inline __m512i texels(__m512i u, __m512i v, const uint32_t* texture, __mmask16 lanes)
{
    const __m512i byte = _mm512_set1_epi32(255);
    const __m512i index =
        _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(v, byte), 8), _mm512_and_si512(u, byte));
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, index, texture, 4);
}

inline __mmask16 first_lanes(int32_t n)
{
    return static_cast<__mmask16>(n >= 16 ? 0xffff : (1u << n) - 1);
}

// Depths of sixteen columns from o on, tested against the depth row from
// its column o, which takes them where nearer: the lanes drawn.
AVX512 inline __mmask16 test_depths(int16_t* depth, uint32_t z, int32_t z_slope, uint32_t o,
                                    __m512i z_steps, __mmask16 lanes)
{
    const __m256i z16 = _mm512_cvtepi32_epi16(values_at(z, z_slope, o, z_steps));
    const __m256i d = _mm256_maskz_loadu_epi16(lanes, depth + o);
    const __mmask16 nearer = _mm256_mask_cmplt_epi16_mask(lanes, z16, d);
    _mm256_mask_storeu_epi16(depth + o, nearer, z16);
    return nearer;
}

template <bool textured> AVX512 void phong_run(const PhongRun& run)
{
    const int32_t n = run.end - run.start + 1;
    int16_t* depth = run.depth + run.start;
    uint32_t* row = run.row + run.start;
    const __m512i z_steps = lane_steps(run.z_slope);
    const __m512i nx_steps = lane_steps(run.nx_slope), ny_steps = lane_steps(run.ny_slope),
                  nz_steps = lane_steps(run.nz_slope);
    __m512i u_steps = _mm512_setzero_si512(), v_steps = u_steps;
    if constexpr (textured) {
        u_steps = lane_steps(run.u_slope);
        v_steps = lane_steps(run.v_slope);
    }
    const __m512i lz = _mm512_set1_epi32(run.light_z);
    const __m512i colour = _mm512_set1_epi32(static_cast<int32_t>(run.colour));
    for (int32_t o = 0; o < n; o += 16) {
        const uint32_t k = static_cast<uint32_t>(o);
        const __mmask16 nearer =
            test_depths(depth, run.z, run.z_slope, k, z_steps, first_lanes(n - o));
        if (nearer == 0)
            continue;
        __m512i base = colour;
        if constexpr (textured)
            base = texels(values_at(run.u, run.u_slope, k, u_steps),
                          values_at(run.v, run.v_slope, k, v_steps), run.texture, nearer);
        const __m512i pixels = lit_pixels(values_at(run.nx, run.nx_slope, k, nx_steps),
                                          values_at(run.ny, run.ny_slope, k, ny_steps),
                                          values_at(run.nz, run.nz_slope, k, nz_steps), base, lz);
        _mm512_mask_storeu_epi32(row + o, nearer, pixels);
    }
}

// The pixel lists of one call: for each pixel its row (0..15) in bits
// 16..19, its column from the row's first in bits 0..15 and bit 31 set
// where it passed the depth test; then its colour. Room for sixteen whole
// rows and a chunk past them.
constexpr int32_t list_size = 16 * band_width + 16;
alignas(64) uint32_t pixel_places[list_size];
alignas(64) uint32_t pixel_colours[list_size];

// An attribute's values at sixteen listed pixels: each lane's row's
// accumulator stepped over its column.
AVX512 inline __m512i listed_values(const uint32_t* accumulator, const int32_t* slope, __m512i rows,
                                    __m512i columns)
{
    const __m512i a = _mm512_permutexvar_epi32(rows, _mm512_load_si512(accumulator));
    const __m512i s = _mm512_permutexvar_epi32(rows, _mm512_load_si512(slope));
    return _mm512_srai_epi32(_mm512_add_epi32(a, _mm512_mullo_epi32(columns, s)), 16);
}

template <bool textured> AVX512 void phong_spans(const PhongSpans& s, const PhongSpansTarget& t)
{
    // Pass 1: the depth tests, and the list of the rows' pixels.
    int32_t first[16];
    int32_t listed = 0;
    const __m512i lanes16 = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i drawn_bit = _mm512_set1_epi32(static_cast<int32_t>(0x80000000u));
    for (int32_t i = 0; i < t.rows; ++i) {
        first[i] = listed;
        const int32_t n = s.end[i] - s.start[i] + 1;
        if (n <= 0)
            continue;
        int16_t* depth = t.depth + band_width * i + s.start[i];
        const __m512i z_steps = lane_steps(s.slope[0][i]);
        for (int32_t o = 0; o < n; o += 16) {
            const __mmask16 nearer =
                test_depths(depth, s.accumulator[0][i], s.slope[0][i], static_cast<uint32_t>(o),
                            z_steps, first_lanes(n - o));
            const __m512i place = _mm512_add_epi32(_mm512_set1_epi32(i << 16 | o), lanes16);
            _mm512_storeu_si512(pixel_places + listed + o,
                                _mm512_mask_or_epi32(place, nearer, place, drawn_bit));
        }
        listed += n;
    }

    // Pass 2: the colours of the listed pixels, sixteen at a time.
    const __m512i lz = _mm512_set1_epi32(t.light_z);
    const __m512i colour = _mm512_set1_epi32(static_cast<int32_t>(t.colour));
    const __m512i low16 = _mm512_set1_epi32(0xffff);
    for (int32_t q = 0; q < listed; q += 16) {
        const __m512i places = _mm512_load_si512(pixel_places + q);
        const __mmask16 drawn = static_cast<__mmask16>(_mm512_test_epi32_mask(places, drawn_bit) &
                                                       first_lanes(listed - q));
        if (drawn == 0)
            continue;
        const __m512i rows = _mm512_srli_epi32(places, 16);  // bit 31 ignored by the permutes
        const __m512i columns = _mm512_and_si512(places, low16);
        __m512i base = colour;
        if constexpr (textured)
            base = texels(listed_values(s.accumulator[1], s.slope[1], rows, columns),
                          listed_values(s.accumulator[2], s.slope[2], rows, columns), t.texture,
                          drawn);
        _mm512_store_si512(pixel_colours + q,
                           lit_pixels(listed_values(s.accumulator[3], s.slope[3], rows, columns),
                                      listed_values(s.accumulator[4], s.slope[4], rows, columns),
                                      listed_values(s.accumulator[5], s.slope[5], rows, columns),
                                      base, lz));
    }

    // Pass 3: each row's colours where its depth test passed.
    for (int32_t i = 0; i < t.rows; ++i) {
        const int32_t n = s.end[i] - s.start[i] + 1;
        uint32_t* row = t.target + band_width * i + s.start[i];
        for (int32_t o = 0; o < n; o += 16) {
            const int32_t at = first[i] + o;
            const __mmask16 drawn = static_cast<__mmask16>(
                _mm512_test_epi32_mask(_mm512_loadu_si512(pixel_places + at), drawn_bit) &
                first_lanes(n - o));
            _mm512_mask_storeu_epi32(row + o, drawn, _mm512_loadu_si512(pixel_colours + at));
        }
    }
}

}  // namespace

AVX512 void phong_pixels_avx512(const PhongRun& run)
{
    if (run.textured)
        phong_run<true>(run);
    else
        phong_run<false>(run);
    _mm256_zeroupper();
}

AVX512 void phong_spans_avx512(const PhongSpans& s, const PhongSpansTarget& t)
{
    if (t.textured)
        phong_spans<true>(s, t);
    else
        phong_spans<false>(s, t);
    _mm256_zeroupper();
}

}  // namespace render3d_detail

#endif
