// The twirl: each ring of a 384x240 picture turns by its own angle, read
// from one row of wave_table by the ring's radius; and the fixed-point
// point rotation it uses. The plain form does one pixel at a time (its SSE2
// form too); the AVX2 form does eight pixels at a time, with
// the ring's turn from a per-call table by radius, and gives the same bytes.
#include <immintrin.h>

#include "core/constants.h"
#include "draw2d/kernels.h"
#include "draw2d/pixel.h"
#include "draw2d/primitives.h"
#include "draw2d/vector_helpers.h"

using namespace draw2d_detail;

void rotate_point_fixed(int32_t x, int32_t y, uint32_t angle, int32_t* out_x, int32_t* out_y)
{
    angle &= 255;
    // 32-bit products that wrap like the machine's, then an arithmetic shift
    // (rounding toward minus infinity).
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const uint32_t c = static_cast<uint32_t>(cos_table[angle]);
    const uint32_t s = static_cast<uint32_t>(sin_table[angle]);
    *out_x = static_cast<int32_t>(ux * c - uy * s) >> 8;
    *out_y = static_cast<int32_t>(ux * s + uy * c) >> 8;
}

namespace {

// Radii of the region: at most sqrt(192^2 + 120^2) rounded, 226.
constexpr int32_t twirl_radii = 227;

// The region's offsets from its centre pixel that lie on the target: rows
// j_first .. j_end-1, columns i_first .. i_end-1. The region is meant to lie
// inside the target; pixels of it that do not are skipped, not written.
struct twirl_span {
    int64_t cx, cy, j_first, j_end, i_first, i_end;
};

twirl_span twirl_region(int32_t x, int32_t y)
{
    twirl_span t;
    t.cx = static_cast<int64_t>(x) + 192;
    t.cy = static_cast<int64_t>(y) + 120;
    t.j_first = t.cy - 120 < 0 ? -t.cy : -120;
    t.j_end = t.cy + 120 > band_height ? band_height - t.cy : 120;
    t.i_first = t.cx - 192 < 0 ? -t.cx : -192;
    t.i_end = t.cx + 192 > band_width ? band_width - t.cx : 192;
    return t;
}

// Pixels i_first .. i_end-1 of region row j, one at a time. Branch-free: a
// sample outside the picture or keyed out keeps the target pixel, and the
// rotated samples would make branches unpredictable.
inline void twirl_pixels(uint32_t* row, int32_t j, int64_t i_first, int64_t i_end,
                         const int8_t* wave, const uint32_t* picture, uint32_t threshold,
                         const uint8_t* alpha, const uint8_t* inv_alpha)
{
    for (int64_t ii = i_first; ii < i_end; ++ii) {
        const int32_t i = static_cast<int32_t>(ii);
        const uint32_t angle = static_cast<uint8_t>(wave[sqrt_table[i * i + j * j]]);
        int32_t u, v;
        rotate_point_fixed(i, j, angle, &u, &v);
        u += 192;
        v += 120;
        const bool inside = (static_cast<uint32_t>(u) < 384) & (static_cast<uint32_t>(v) < 240);
        const uint32_t s = picture[inside ? v * 384 + u : 0];
        const uint32_t d = row[i];
        const bool draw = inside & !keyed_below(s, threshold);
        row[i] = draw ? blend_pixel(s, d, alpha, inv_alpha) : d;
    }
}

}  // namespace

namespace draw2d_detail {

void twirl_plain(uint32_t* target, int32_t x, int32_t y, uint32_t opacity, const uint32_t* picture,
                 uint32_t threshold, uint32_t wave_row)
{
    opacity &= 255;
    threshold &= 255;
    const twirl_span t = twirl_region(x, y);
    const int8_t* wave = wave_table[wave_row & 255];
    for (int64_t j = t.j_first; j < t.j_end; ++j)
        twirl_pixels(target + (t.cy + j) * band_width + t.cx, static_cast<int32_t>(j), t.i_first,
                     t.i_end, wave, picture, threshold, alpha_table[opacity],
                     inv_alpha_table[opacity]);
}

__attribute__((target("avx2"))) void twirl_avx2(uint32_t* target, int32_t x, int32_t y,
                                                uint32_t opacity, const uint32_t* picture,
                                                uint32_t threshold, uint32_t wave_row)
{
    opacity &= 255;
    threshold &= 255;
    const twirl_span t = twirl_region(x, y);
    const int8_t* wave = wave_table[wave_row & 255];
    const mix_avx2 mix(opacity);
    const key_below_avx2 key(threshold);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i minus_one = _mm256_set1_epi32(-1);
    const __m256i width = _mm256_set1_epi32(384), height = _mm256_set1_epi32(240);
    const __m256i centre_u = _mm256_set1_epi32(192), centre_v = _mm256_set1_epi32(120);
    const __m256i zero = _mm256_setzero_si256();
    // The turn depends on the ring only: cosine (low half) and sine (high
    // half) for each radius 0..226, so that a pixel needs one gather from a
    // small table instead of three dependent ones.
    // Eight more entries past the last radius so that a window of eight
    // can start at any radius.
    alignas(32) int32_t turn[twirl_radii + 8] = {};
    for (int32_t r = 0; r < twirl_radii; ++r) {
        const uint32_t angle = static_cast<uint8_t>(wave[r]);
        turn[r] = static_cast<int32_t>((static_cast<uint32_t>(cos_table[angle]) & 0xffff) |
                                       static_cast<uint32_t>(sin_table[angle]) << 16);
    }

    for (int64_t jj = t.j_first; jj < t.j_end; ++jj) {
        const int32_t j = static_cast<int32_t>(jj);
        uint32_t* row = target + (t.cy + j) * band_width + t.cx;
        const __m256i vj = _mm256_set1_epi32(j);
        const __m256i jj2 = _mm256_set1_epi32(j * j);
        int64_t ii = t.i_first;
        for (; ii + 8 <= t.i_end; ii += 8) {
            const __m256i vi = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(ii)), lane);
            const __m256i d2 = _mm256_add_epi32(_mm256_mullo_epi32(vi, vi), jj2);
            // The rounded root in single precision equals sqrt_table here: d2
            // is exact in a float, and no root of a whole number lies within
            // float error of a half.
            const __m256i rad =
                _mm256_cvttps_epi32(_mm256_round_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(d2)),
                                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
            // Along a row the radius changes by at most 1 from one pixel to
            // the next and only one way on each side of the centre column:
            // the eight radii of a chunk on one side lie within the window of
            // eight turns from the smaller of its end radii.
            __m256i cs;
            if (ii >= 0 || ii + 7 < 0) {
                const int32_t first = _mm256_cvtsi256_si32(rad),
                              last = _mm256_extract_epi32(rad, 7);
                const int32_t base = first < last ? first : last;
                cs = _mm256_permutevar8x32_epi32(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(turn + base)),
                    _mm256_sub_epi32(rad, _mm256_set1_epi32(base)));
            } else {
                cs = _mm256_i32gather_epi32(turn, rad, 4);
            }
            const __m256i c = _mm256_srai_epi32(_mm256_slli_epi32(cs, 16), 16);
            const __m256i s = _mm256_srai_epi32(cs, 16);
            const __m256i u = _mm256_add_epi32(
                _mm256_srai_epi32(
                    _mm256_sub_epi32(_mm256_mullo_epi32(vi, c), _mm256_mullo_epi32(vj, s)), 8),
                centre_u);
            const __m256i v = _mm256_add_epi32(
                _mm256_srai_epi32(
                    _mm256_add_epi32(_mm256_mullo_epi32(vi, s), _mm256_mullo_epi32(vj, c)), 8),
                centre_v);
            const __m256i inside = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(u, minus_one), _mm256_cmpgt_epi32(width, u)),
                _mm256_and_si256(_mm256_cmpgt_epi32(v, minus_one), _mm256_cmpgt_epi32(height, v)));
            const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(v, width), u);
            const __m256i p = _mm256_mask_i32gather_epi32(
                zero, reinterpret_cast<const int*>(picture), index, inside, 4);
            const __m256i draw = _mm256_andnot_si256(key(p), inside);
            auto* dst = reinterpret_cast<__m256i*>(row + ii);
            const __m256i d = _mm256_loadu_si256(dst);
            _mm256_storeu_si256(dst, _mm256_blendv_epi8(d, mix(p, d), draw));
        }
        twirl_pixels(row, j, ii, t.i_end, wave, picture, threshold, alpha_table[opacity],
                     inv_alpha_table[opacity]);
    }
    _mm256_zeroupper();
}

const kernel_forms<twirl_fn> twirl_forms{.plain = twirl_plain, .avx2 = twirl_avx2};

}  // namespace draw2d_detail

void blend_twirl_picture(uint32_t* target, int32_t x, int32_t y, uint32_t opacity,
                         const uint32_t* picture, uint32_t threshold, uint32_t wave_row)
{
    draw2d_detail::twirl_forms.chosen()(target, x, y, opacity, picture, threshold, wave_row);
}
