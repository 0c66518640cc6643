// Plain forms of the 2D primitives, pixel by pixel straight from their
// rules, for checking whole part frames. A screen is any 640x480 buffer
// type whose at(c, r) reaches band pixel (c, r).
#pragma once
#include <algorithm>
#include <cstdint>

// One blended pixel: each channel s*a/255 + d*(255-a)/255, top byte 0.
inline uint32_t plain_blend(uint32_t s, uint32_t d, uint32_t a)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= (((s >> shift) & 255) * a / 255 + ((d >> shift) & 255) * (255 - a) / 255) << shift;
    return out;
}

// The clipped blend: keyed out where every channel is below the threshold.
template <typename Screen>
void plain_picture(Screen& s, int x0, int y0, int w, int h, uint32_t a, const uint32_t* picture,
                   uint32_t threshold)
{
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int x = x0 + c, y = y0 + r;
            if (x < 0 || x > 639 || y < 0 || y > 239)
                continue;
            const uint32_t p = picture[r * w + c];
            if (((p >> 16) & 255) < threshold && ((p >> 8) & 255) < threshold &&
                (p & 255) < threshold)
                continue;
            s.at(x, y) = plain_blend(p, s.at(x, y), a);
        }
}

// Nearest-neighbour scaling in 16.16 steps; keys channels not above the threshold.
template <typename Screen>
void plain_scaled(Screen& s, int x0, int y0, int sw, int sh, int dw, int dh, uint32_t a,
                  const uint32_t* picture, uint32_t threshold)
{
    const int32_t xstep = sw * 65536 / dw, ystep = sh * 65536 / dh;
    for (int r = 0; r < dh; ++r)
        for (int c = 0; c < dw; ++c) {
            const uint32_t p = picture[((r * ystep) >> 16) * sw + ((c * xstep) >> 16)];
            if (((p >> 16) & 255) <= threshold && ((p >> 8) & 255) <= threshold &&
                (p & 255) <= threshold)
                continue;
            s.at(x0 + c, y0 + r) = plain_blend(p, s.at(x0 + c, y0 + r), a);
        }
}

// The additive glow of a square sprite: tint * l / 255 per channel, saturated.
template <typename Screen>
void plain_glow(Screen& s, int x0, int y0, int size, uint32_t tint, const uint8_t* sprite)
{
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const uint32_t l = sprite[r * size + c];
            const int x = x0 + c, y = y0 + r;
            if (l == 0 || x < 0 || x > 639 || y < 0 || y > 239)
                continue;
            uint32_t& p = s.at(x, y);
            uint32_t out = p & 0xff000000u;
            for (int shift = 0; shift <= 16; shift += 8)
                out |= std::min(255u, ((p >> shift) & 255) + ((tint >> shift) & 255) * l / 255)
                       << shift;
            p = out;
        }
}
