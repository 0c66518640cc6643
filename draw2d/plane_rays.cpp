// The planes' ray-cast grid points: each ray of a grid row meets the plane
// x + y = distance, and its hit point gives the texture coordinates and the
// fog. The plain form point by point beside SSE2 and AVX2 forms that take
// four or eight grid rows at once (the same single-precision operations in
// each lane, the same double products and conversions); all give the same
// words.
#include <immintrin.h>

#include <cmath>

#include "core/nearest.h"
#include "draw2d/kernels.h"
#include "draw2d/plane_blocks.h"

GridPoint plane_grid_point(float dx, float dy, float dz, float distance)
{
    float s = dx + dy;
    if (s == 0.0f)
        s = 1.0f;
    const float t = distance / s;
    const float px = dx * t, py = dy * t, pz = dz * t;
    GridPoint g;
    g.u = round_to_int(std::fabs(py) * 1.2 * 256);
    g.v = round_to_int(std::fabs(pz + 128.0f) * 1.5 * 256);
    const float length = std::sqrt(px * px + py * py + pz * pz);
    // 32-bit wrap-around as the machine does it: a distance beyond the
    // integer range converts to INT32_MIN and still ends as shade 0.
    const int32_t shade =
        static_cast<int32_t>(32768u - static_cast<uint32_t>(round_to_int(length * 0.08 * 256)));
    g.shade = shade < 0 ? 0 : shade;
    return g;
}

namespace draw2d_detail {

void grid_points_plain(GridPoint* grid, const GridRays& rays, float distance)
{
    for (int r = 0; r < grid_rows; ++r) {
        float x = rays.x[r], y = rays.y[r], z = rays.z[r];
        for (int c = 0; c < grid_columns; ++c) {
            grid[grid_rows * c + r] = plane_grid_point(x, y, z, distance);
            x = x + rays.step_x[r];
            y = y + rays.step_y[r];
            z = z + rays.step_z[r];
        }
    }
}

namespace {

// rnd(|a| * scale * 256) of four floats, each product in double as the
// plain form's.
inline __m128i rounded_scaled(__m128 a, double scale)
{
    const __m128d k = _mm_set1_pd(scale), k256 = _mm_set1_pd(256.0);
    const __m128d lo = _mm_mul_pd(_mm_mul_pd(_mm_cvtps_pd(a), k), k256);
    const __m128d hi = _mm_mul_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), k), k256);
    return _mm_unpacklo_epi64(_mm_cvtpd_epi32(lo), _mm_cvtpd_epi32(hi));
}

inline __m128 absolute(__m128 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }

}  // namespace

// Rows r .. r + 3 in the four lanes; grid column c holds them one after
// another (element 31 c + r), so each column's four points are one store of
// twelve words. The last group's fourth lane (row 31) is worked out and
// dropped.
void grid_points_sse2(GridPoint* grid, const GridRays& rays, float distance)
{
    const __m128 dist = _mm_set1_ps(distance), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    for (int r = 0; r < grid_rows; r += 4) {
        __m128 x = _mm_loadu_ps(rays.x + r), y = _mm_loadu_ps(rays.y + r),
               z = _mm_loadu_ps(rays.z + r);
        const __m128 sx = _mm_loadu_ps(rays.step_x + r), sy = _mm_loadu_ps(rays.step_y + r),
                     sz = _mm_loadu_ps(rays.step_z + r);
        const int lanes = grid_rows - r < 4 ? grid_rows - r : 4;
        for (int c = 0; c < grid_columns; ++c) {
            __m128 s = _mm_add_ps(x, y);
            const __m128 parallel = _mm_cmpeq_ps(s, zero);  // either sign
            s = _mm_or_ps(_mm_and_ps(parallel, one), _mm_andnot_ps(parallel, s));
            const __m128 t = _mm_div_ps(dist, s);
            const __m128 px = _mm_mul_ps(x, t), py = _mm_mul_ps(y, t), pz = _mm_mul_ps(z, t);
            const __m128i u = rounded_scaled(absolute(py), 1.2);
            const __m128i v = rounded_scaled(absolute(_mm_add_ps(pz, _mm_set1_ps(128.0f))), 1.5);
            const __m128 length = _mm_sqrt_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(py, py)), _mm_mul_ps(pz, pz)));
            __m128i shade = _mm_sub_epi32(_mm_set1_epi32(32768), rounded_scaled(length, 0.08));
            shade = _mm_andnot_si128(_mm_srai_epi32(shade, 31), shade);  // negative: 0
            alignas(16) int32_t at[3][4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at[0]), u);
            _mm_store_si128(reinterpret_cast<__m128i*>(at[1]), v);
            _mm_store_si128(reinterpret_cast<__m128i*>(at[2]), shade);
            GridPoint* out = grid + grid_rows * c + r;
            for (int i = 0; i < lanes; ++i)
                out[i] = {at[0][i], at[1][i], at[2][i]};
            x = _mm_add_ps(x, sx);
            y = _mm_add_ps(y, sy);
            z = _mm_add_ps(z, sz);
        }
    }
}

namespace {

__attribute__((target("avx2"))) inline __m256i rounded_scaled8(__m256 a, double scale)
{
    const __m256d k = _mm256_set1_pd(scale), k256 = _mm256_set1_pd(256.0);
    const __m256d lo =
        _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a)), k), k256);
    const __m256d hi =
        _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)), k), k256);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvtpd_epi32(lo)),
                                   _mm256_cvtpd_epi32(hi), 1);
}

}  // namespace

// As the SSE2 form, eight grid rows at a time.
__attribute__((target("avx2"))) void grid_points_avx2(GridPoint* grid, const GridRays& rays,
                                                      float distance)
{
    const __m256 dist = _mm256_set1_ps(distance), one = _mm256_set1_ps(1.0f),
                 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f);
    for (int r = 0; r < grid_rows; r += 8) {
        __m256 x = _mm256_loadu_ps(rays.x + r), y = _mm256_loadu_ps(rays.y + r),
               z = _mm256_loadu_ps(rays.z + r);
        const __m256 sx = _mm256_loadu_ps(rays.step_x + r), sy = _mm256_loadu_ps(rays.step_y + r),
                     sz = _mm256_loadu_ps(rays.step_z + r);
        const int lanes = grid_rows - r < 8 ? grid_rows - r : 8;
        for (int c = 0; c < grid_columns; ++c) {
            const __m256 sum = _mm256_add_ps(x, y);
            const __m256 s = _mm256_blendv_ps(sum, one, _mm256_cmp_ps(sum, zero, _CMP_EQ_OQ));
            const __m256 t = _mm256_div_ps(dist, s);
            const __m256 px = _mm256_mul_ps(x, t), py = _mm256_mul_ps(y, t),
                         pz = _mm256_mul_ps(z, t);
            const __m256i u = rounded_scaled8(_mm256_andnot_ps(sign, py), 1.2);
            const __m256i v = rounded_scaled8(
                _mm256_andnot_ps(sign, _mm256_add_ps(pz, _mm256_set1_ps(128.0f))), 1.5);
            const __m256 length = _mm256_sqrt_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(px, px), _mm256_mul_ps(py, py)),
                              _mm256_mul_ps(pz, pz)));
            const __m256i shade = _mm256_max_epi32(
                _mm256_sub_epi32(_mm256_set1_epi32(32768), rounded_scaled8(length, 0.08)),
                _mm256_setzero_si256());
            alignas(32) int32_t at[3][8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(at[0]), u);
            _mm256_store_si256(reinterpret_cast<__m256i*>(at[1]), v);
            _mm256_store_si256(reinterpret_cast<__m256i*>(at[2]), shade);
            GridPoint* out = grid + grid_rows * c + r;
            for (int i = 0; i < lanes; ++i)
                out[i] = {at[0][i], at[1][i], at[2][i]};
            x = _mm256_add_ps(x, sx);
            y = _mm256_add_ps(y, sy);
            z = _mm256_add_ps(z, sz);
        }
    }
    _mm256_zeroupper();
}

const kernel_forms<grid_points_fn> grid_points_forms{grid_points_plain, grid_points_sse2,
                                                     grid_points_avx2};

}  // namespace draw2d_detail

void fill_grid_points(GridPoint* grid, const GridRays& rays, float distance)
{
    draw2d_detail::grid_points_forms.chosen()(grid, rays, distance);
}
