// Helpers shared by the 2D primitives' source files: rectangle clipping
// against the 640x240 target and the per-pixel key and blend.
#pragma once
#include <cstdint>

#include "core/constants.h"
#include "core/tables.h"

namespace draw2d_detail {

inline constexpr int32_t target_width = band_width;
inline constexpr int32_t target_height = band_height;

// The part of a width x height rectangle at (x, y) that lies on the target:
// columns c0 .. c1-1, rows r0 .. r1-1. Computed in 64 bits, so extreme
// positions and sizes cannot overflow.
struct clip_rect {
    int32_t c0, c1, r0, r1;
};

inline bool clip_to_target(int32_t x, int32_t y, int32_t width, int32_t height, clip_rect& out)
{
    if (width <= 0 || height <= 0)
        return false;
    const int64_t c0 = x < 0 ? 0 : x;
    const int64_t r0 = y < 0 ? 0 : y;
    const int64_t c_end = static_cast<int64_t>(x) + width;
    const int64_t r_end = static_cast<int64_t>(y) + height;
    const int64_t c1 = c_end > target_width ? target_width : c_end;
    const int64_t r1 = r_end > target_height ? target_height : r_end;
    if (c0 >= c1 || r0 >= r1)
        return false;
    out = {static_cast<int32_t>(c0), static_cast<int32_t>(c1), static_cast<int32_t>(r0),
           static_cast<int32_t>(r1)};
    return true;
}

// True when all three colour channels of s are below `threshold` (the key
// of the clipped blends and the twirl). Threshold 0 keys nothing out.
// Bitwise ands, not &&: the test stays free of branches that pictures with
// noisy dark areas would mispredict.
inline bool keyed_below(uint32_t s, uint32_t threshold)
{
    return (((s >> 16) & 255) < threshold) & (((s >> 8) & 255) < threshold) &
           ((s & 255) < threshold);
}

// True when no colour channel of s exceeds `threshold` (the scaled blend).
inline bool keyed_not_above(uint32_t s, uint32_t threshold)
{
    return (((s >> 16) & 255) <= threshold) & (((s >> 8) & 255) <= threshold) &
           ((s & 255) <= threshold);
}

// alpha[s] + inv_alpha[d] per channel, top byte 0. `alpha` and `inv_alpha`
// are the opacity's rows of alpha_table and inv_alpha_table.
inline uint32_t blend_pixel(uint32_t s, uint32_t d, const uint8_t* alpha, const uint8_t* inv_alpha)
{
    const uint32_t red = alpha[(s >> 16) & 255] + inv_alpha[(d >> 16) & 255];
    const uint32_t green = alpha[(s >> 8) & 255] + inv_alpha[(d >> 8) & 255];
    const uint32_t blue = alpha[s & 255] + inv_alpha[d & 255];
    return red << 16 | green << 8 | blue;
}

}  // namespace draw2d_detail
