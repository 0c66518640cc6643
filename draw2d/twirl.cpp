// The twirl: each ring of a 384x240 picture turns by its own angle, read
// from one row of wave_table by the ring's radius; and the fixed-point
// point rotation it uses.
#include "draw2d/pixel.h"
#include "draw2d/primitives.h"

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

void blend_twirl_picture(uint32_t* target, int32_t x, int32_t y, uint32_t opacity,
                         const uint32_t* picture, uint32_t threshold, uint32_t wave_row)
{
    opacity &= 255;
    threshold &= 255;
    const uint8_t* alpha = alpha_table[opacity];
    const uint8_t* inv_alpha = inv_alpha_table[opacity];
    const int8_t* wave = wave_table[wave_row & 255];

    // The region is meant to lie inside the target; pixels of it that do
    // not are skipped rather than written.
    const int64_t cx = static_cast<int64_t>(x) + 192, cy = static_cast<int64_t>(y) + 120;
    const int64_t j_first = cy - 120 < 0 ? -cy : -120;
    const int64_t j_end = cy + 120 > 240 ? 240 - cy : 120;
    const int64_t i_first = cx - 192 < 0 ? -cx : -192;
    const int64_t i_end = cx + 192 > 640 ? 640 - cx : 192;

    for (int64_t jj = j_first; jj < j_end; ++jj) {
        const int32_t j = static_cast<int32_t>(jj);
        uint32_t* row = target + (cy + j) * 640 + cx;
        for (int64_t ii = i_first; ii < i_end; ++ii) {
            const int32_t i = static_cast<int32_t>(ii);
            const uint32_t angle = static_cast<uint8_t>(wave[sqrt_table[i * i + j * j]]);
            int32_t u, v;
            rotate_point_fixed(i, j, angle, &u, &v);
            u += 192;
            v += 120;
            // Branch-free: a sample outside the picture or keyed out keeps
            // the target pixel; the rotated samples make branches unpredictable.
            const bool inside = (static_cast<uint32_t>(u) < 384) & (static_cast<uint32_t>(v) < 240);
            const uint32_t s = picture[inside ? v * 384 + u : 0];
            const uint32_t d = row[i];
            const bool draw = inside & !keyed_below(s, threshold);
            row[i] = draw ? blend_pixel(s, d, alpha, inv_alpha) : d;
        }
    }
}
