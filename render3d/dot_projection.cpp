// The dot cube's projection, one dot and a row of dots at a time.
#include "render3d/dot_projection.h"

#include <immintrin.h>

#include <cmath>

#include "core/nearest.h"

// Places grid dots on the band by rotating, squeezing and then perspective-dividing them. The
// scalar routine does this for one dot and is the reference: the plain row form calls it once per
// column, and the AVX2 form repeats its arithmetic on four columns at once. Both row forms fill
// the same three arrays, and the table at the end offers them as alternatives, so a change to one
// step's order or precision has to be made in both paths. Nothing is kept between calls.
bool project_dot(const float m[3][3], double centre_x, double radius, int32_t distance, int32_t ix,
                 int32_t iy, int32_t iz, int32_t* x, int32_t* y)
{
    // Indices 0..19 map to -100..90, so index 10 sits on 0 and the grid reaches one step further
    // on the negative side.
    const float gx = static_cast<float>(-100 + 10 * ix);
    const float gy = static_cast<float>(-100 + 10 * iy);
    const float gz = static_cast<float>(-100 + 10 * iz);
    // The grid position is a row vector on the left of m; swapping the indices would apply the
    // transpose, which turns a rotation the other way.
    const float px = gx * m[0][0] + gy * m[1][0] + gz * m[2][0];
    const float py = gx * m[0][1] + gy * m[1][1] + gz * m[2][1];
    const float pz = gx * m[0][2] + gy * m[1][2] + gz * m[2][2];

    // The sphere pulls the dots inside it toward the cube's centre.
    const double ex = centre_x - px, ey = 0.0 - py, ez = 0.0 - pz;
    const double dist = std::sqrt(ex * ex + ey * ey + ez * ez);
    double qx = px, qy = py, qz = pz;
    // Distance is measured from (centre_x, 0, 0), but the scaling is about the origin. With
    // centre_x 40 and radius 60, a dot at (10, 0, 0) has dist 30 and k 0.5, and moves to (5, 0,
    // 0). At dist == radius k is 1, so there is no jump at the surface.
    if (dist <= radius) {
        const double k = dist / radius;
        qx = px * k;
        qy = py * k;
        qz = pz * k;
    }

    const double d = distance;
    // Written as a negated test so that a NaN depth (0 / 0 when radius and dist are both 0) is
    // rejected too. Past it d + qz is positive, and on rejection x and y stay unwritten.
    if (!(qz > -d))
        return false;
    // For example, qx = 50, qz = 0 and d = 200 give column 256 * 50 / 200 + 320 = 384.
    const double w = 1 / (d + qz);
    *x = round_to_int(256 * qx * w + 320);
    *y = round_to_int(256 * qy * w + 120);
    return true;
}

void project_dot_row_plain(const float m[3][3], double centre_x, double radius, int32_t distance,
                           int32_t iy, int32_t iz, int32_t* x, int32_t* y, uint8_t* visible)
{
    for (int ix = 0; ix < dot_row; ++ix)
        visible[ix] =
            project_dot(m, centre_x, radius, distance, ix, iy, iz, &x[ix], &y[ix]) ? 1 : 0;
}

// Each step in the order and precision of project_dot: the rotation in
// single precision ((gx*m0 + gy*m1) + gz*m2), the squeeze and projection in
// double, the conversions in the default rounding mode as round_to_int's
// (a value beyond the 32-bit range gives INT32_MIN in both).
__attribute__((target("avx2"))) void project_dot_row_avx2(const float m[3][3], double centre_x,
                                                          double radius, int32_t distance,
                                                          int32_t iy, int32_t iz, int32_t* x,
                                                          int32_t* y, uint8_t* visible)
{
    const float gy = static_cast<float>(-100 + 10 * iy);
    const float gz = static_cast<float>(-100 + 10 * iz);
    // The iy and iz products are the same for the whole row, so they are formed once, still
    // rounded to float as in the scalar sum.
    const __m128 y_terms[3] = {_mm_set1_ps(gy * m[1][0]), _mm_set1_ps(gy * m[1][1]),
                               _mm_set1_ps(gy * m[1][2])};
    const __m128 z_terms[3] = {_mm_set1_ps(gz * m[2][0]), _mm_set1_ps(gz * m[2][1]),
                               _mm_set1_ps(gz * m[2][2])};
    const __m256d zero = _mm256_setzero_pd();
    const __m256d centre = _mm256_set1_pd(centre_x), r = _mm256_set1_pd(radius);
    const __m256d d = _mm256_set1_pd(static_cast<double>(distance));
    const __m256d minus_d = _mm256_set1_pd(-static_cast<double>(distance));
    const __m256d focal = _mm256_set1_pd(256), one = _mm256_set1_pd(1);
    const __m256d mid_x = _mm256_set1_pd(320), mid_y = _mm256_set1_pd(120);
    // Each pass stores four whole lanes, so dot_row must stay a multiple of 4 or the last pass
    // would write beyond the row.
    for (int ix = 0; ix < dot_row; ix += 4) {
        const __m128 gx = _mm_setr_ps(
            static_cast<float>(-100 + 10 * ix), static_cast<float>(-100 + 10 * (ix + 1)),
            static_cast<float>(-100 + 10 * (ix + 2)), static_cast<float>(-100 + 10 * (ix + 3)));
        // The sums finish in float before widening; widening earlier would round differently from
        // project_dot.
        __m256d p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = _mm256_cvtps_pd(_mm_add_ps(
                _mm_add_ps(_mm_mul_ps(gx, _mm_set1_ps(m[0][k])), y_terms[k]), z_terms[k]));
        const __m256d ex = _mm256_sub_pd(centre, p[0]);
        const __m256d ey = _mm256_sub_pd(zero, p[1]);
        const __m256d ez = _mm256_sub_pd(zero, p[2]);
        const __m256d dist = _mm256_sqrt_pd(_mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(ex, ex), _mm256_mul_pd(ey, ey)), _mm256_mul_pd(ez, ez)));
        const __m256d inside = _mm256_cmp_pd(dist, r, _CMP_LE_OQ);
        // Computed for all four lanes, also those outside the sphere; the blends below keep the
        // unscaled position there.
        const __m256d k = _mm256_div_pd(dist, r);
        const __m256d qx = _mm256_blendv_pd(p[0], _mm256_mul_pd(p[0], k), inside);
        const __m256d qy = _mm256_blendv_pd(p[1], _mm256_mul_pd(p[1], k), inside);
        const __m256d qz = _mm256_blendv_pd(p[2], _mm256_mul_pd(p[2], k), inside);
        // Lanes at or behind the camera are divided and stored as well, even by zero; only the
        // visible flag tells them apart.
        const __m256d w = _mm256_div_pd(one, _mm256_add_pd(d, qz));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(x + ix),
            _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(focal, qx), w), mid_x)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(y + ix),
            _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(focal, qy), w), mid_y)));
        // The ordered compare is false for NaN, matching the scalar rejection. Bit n belongs to
        // column ix + n, so a mask of 5 marks ix and ix + 2.
        const int front = _mm256_movemask_pd(_mm256_cmp_pd(qz, minus_d, _CMP_GT_OQ));
        for (int lane = 0; lane < 4; ++lane)
            visible[ix + lane] = static_cast<uint8_t>((front >> lane) & 1);
    }
    // Clears the upper register halves so that later SSE code pays no transition penalty.
    _mm256_zeroupper();
}

const kernel_forms<project_dot_row_fn> project_dot_row_forms{.plain = project_dot_row_plain,
                                                             .avx2 = project_dot_row_avx2};
