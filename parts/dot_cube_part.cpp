// Dot cube.
#include "parts/dot_cube_part.h"
#include "parts/part_makers.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "core/clock.h"
#include "core/constants.h"
#include "core/exact_math.h"
#include "core/tables.h"
#include "draw2d/primitives.h"
#include "parts/part_math.h"
#include "resources/pictures.h"

namespace {

constexpr int grid = 20;
constexpr int dot_count = grid * grid * grid;
constexpr double pi = show_pi;

constexpr int max_d2 = dot_max_d2;

uint32_t tint_for_d2(int32_t d2)
{
    const double s = std::sqrt(static_cast<double>(d2)) / 18;
    if (s == 0.0)
        return 0;
    const uint32_t red = static_cast<uint32_t>(round_to_int(64 / s)) & 255;
    const uint32_t green = static_cast<uint32_t>(round_to_int(172 * s));
    const uint32_t blue = static_cast<uint32_t>(round_to_int(192 * s));
    return red << 16 | green << 8 | blue;
}

}  // namespace

void DotCubePart::keep_state(PartState& state)
{
    state.keep(angle_x, angle_y, angle_z, radius_phase, sphere_phase, text_phase, glows);
}

void DotGlows::refresh(const uint8_t* glow_sprite)
{
    if (built && std::memcmp(sprite, glow_sprite, 32) == 0)
        return;
    std::memcpy(sprite, glow_sprite, 32);
    for (int d2 = 0; d2 <= max_d2; ++d2) {
        const uint32_t tint = tints[d2];
        for (int i = 0; i < 32; ++i) {
            const uint8_t* scale = alpha_table[glow_sprite[i]];
            adds[d2][i] = uint32_t{scale[(tint >> 16) & 255]} << 16 |
                          uint32_t{scale[(tint >> 8) & 255]} << 8 | scale[tint & 255];
        }
    }
    built = true;
}

uint32_t dot_tint(int32_t ix, int32_t iy, int32_t iz)
{
    const int32_t dx = ix - 10, dy = iy - 10, dz = iz - 10;
    return tint_for_d2(dx * dx + dy * dy + dz * dz);
}

double sphere_centre_x(double sphere_phase) { return 80 * vestrel_sin(sphere_phase); }
double sphere_radius(double radius_phase) { return 100 * (vestrel_sin(radius_phase) + 1) + 20; }

bool project_dot(const float m[3][3], double centre_x, double radius, int32_t distance, int32_t ix,
                 int32_t iy, int32_t iz, int32_t* x, int32_t* y)
{
    const float gx = static_cast<float>(-100 + 10 * ix);
    const float gy = static_cast<float>(-100 + 10 * iy);
    const float gz = static_cast<float>(-100 + 10 * iz);
    const float px = gx * m[0][0] + gy * m[1][0] + gz * m[2][0];
    const float py = gx * m[0][1] + gy * m[1][1] + gz * m[2][1];
    const float pz = gx * m[0][2] + gy * m[1][2] + gz * m[2][2];

    // The sphere pulls the dots inside it toward the cube's centre.
    const double ex = centre_x - px, ey = 0.0 - py, ez = 0.0 - pz;
    const double dist = std::sqrt(ex * ex + ey * ey + ez * ez);
    double qx = px, qy = py, qz = pz;
    if (dist <= radius) {
        const double k = dist / radius;
        qx = px * k;
        qy = py * k;
        qz = pz * k;
    }

    const double d = distance;
    if (!(qz > -d))
        return false;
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
    for (int ix = 0; ix < dot_row; ix += 4) {
        const __m128 gx = _mm_setr_ps(
            static_cast<float>(-100 + 10 * ix), static_cast<float>(-100 + 10 * (ix + 1)),
            static_cast<float>(-100 + 10 * (ix + 2)), static_cast<float>(-100 + 10 * (ix + 3)));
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
        const __m256d k = _mm256_div_pd(dist, r);
        const __m256d qx = _mm256_blendv_pd(p[0], _mm256_mul_pd(p[0], k), inside);
        const __m256d qy = _mm256_blendv_pd(p[1], _mm256_mul_pd(p[1], k), inside);
        const __m256d qz = _mm256_blendv_pd(p[2], _mm256_mul_pd(p[2], k), inside);
        const __m256d w = _mm256_div_pd(one, _mm256_add_pd(d, qz));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(x + ix),
            _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(focal, qx), w), mid_x)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(y + ix),
            _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(focal, qy), w), mid_y)));
        const int front = _mm256_movemask_pd(_mm256_cmp_pd(qz, minus_d, _CMP_GT_OQ));
        for (int lane = 0; lane < 4; ++lane)
            visible[ix + lane] = static_cast<uint8_t>((front >> lane) & 1);
    }
    _mm256_zeroupper();
}

const kernel_forms<project_dot_row_fn> project_dot_row_forms{.plain = project_dot_row_plain,
                                                             .avx2 = project_dot_row_avx2};

DotCubePart::DotCubePart()
    : angle_x(0), angle_y(0), angle_z(0), radius_phase(0), sphere_phase(0), text_phase(0)
{
    sync_cue_9 = cue_start(cue_camera_back);
    for (int d2 = 0; d2 <= max_d2; ++d2)
        glows.tints[d2] = tint_for_d2(d2);
}

void DotCubePart::draw(uint32_t* target)
{
    float m[3][3];
    rotation_matrix(m, angle_x, angle_y, angle_z);
    darken_band(target, 96);
    blend_picture(target, 0, 0, 320, 240, 255, pic_back4, 0);
    const double centre_x = sphere_centre_x(sphere_phase);
    const double radius = sphere_radius(radius_phase);
    glows.refresh(pic_blob2);
    const add_8x4_fn add_glow_8x4_inside = add_8x4_kernel();
    const project_dot_row_fn project_row = project_dot_row_forms.chosen();

    for (int iz = 0; iz < grid; ++iz)
        for (int iy = 0; iy < grid; ++iy) {
            // The camera distance is re-read for every row of dots: a cue
            // may land mid-frame.
            int32_t xs[dot_row], ys[dot_row];
            uint8_t visible[dot_row];
            project_row(m, centre_x, radius, sync_cue_9, iy, iz, xs, ys, visible);
            for (int ix = 0; ix < grid; ++ix) {
                const int32_t d2 =
                    (ix - 10) * (ix - 10) + (iy - 10) * (iy - 10) + (iz - 10) * (iz - 10);
                if (d2 == 0 || visible[ix] == 0)
                    continue;  // the centre dot's tint is 0: it adds nothing
                const int32_t x = xs[ix], y = ys[ix];
                const int32_t gx = static_cast<int32_t>(static_cast<uint32_t>(x) + 150u);
                if (gx >= 0 && gx <= band_width - 8 && y >= 0 && y <= band_height - 4)
                    add_glow_8x4_inside(target, gx, y, glows.adds[d2]);
                else
                    add_glow(target, gx, y, 8, 4, glows.tints[d2], pic_blob2);
            }
        }

    const double t = text_phase;
    const int32_t c1 = round_to_int(30 * vestrel_sin(t));
    const int32_t c2 = round_to_int(15 * vestrel_sin(t + pi / 3));
    const int32_t c3 = round_to_int(25 * vestrel_sin(t + pi + pi / 6));
    const int32_t c4 = round_to_int(20 * vestrel_sin(t + 4 * pi / 5));
    blend_picture(target, 280, 55, 120, 30, 64, pic_text5, 192);
    blend_picture_scaled(target, 160 - c1, 40 - c1 / 2, 240, 40, 240 + 2 * c1, 40 + c1, 64,
                         pic_text1_, 192);
    blend_picture_scaled(target, 180 - c2, 190 - c2 / 2, 200, 30, 200 + 2 * c2, 30 + c2, 64,
                         pic_text2_, 192);
    blend_picture_scaled(target, 200 - c3, 150 - c3 / 2, 140, 40, 140 + 2 * c3, 40 + c3, 64,
                         pic_text3, 192);
    blend_picture_scaled(target, 240 - c4 / 2, 170 - c4 / 2, 50, 40, 50 + c4, 40 + c4, 64,
                         pic_text4, 192);
}

void DotCubePart::advance(int32_t ticks)
{
    const double n = ticks;
    angle_x += n * 0.01;
    angle_y += n * 0.02;
    angle_z += n * 0.015;
    radius_phase += n * 0.01;
    sphere_phase += n * 0.004;
    text_phase += n * 0.05;
    update_cue(sync_cue_9, [ticks](int32_t cue) {
        const int64_t next = int64_t{cue} - int64_t{5} * ticks;
        return next < 220 ? 220 : static_cast<int32_t>(next);
    });
}

Part* new_dot_cube_part() { return new DotCubePart(); }
