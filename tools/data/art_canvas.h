// Drawing helpers for the generated pictures: a float RGB canvas, a float
// mask plane, anti-aliased shapes (4x4 supersampled coverage of signed
// distance fields), soft glows, tileable noise and a small fixed-seed PRNG.
// Everything is deterministic: no clocks, no global state, no threads.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace art {

struct Rgb {
    float r = 0, g = 0, b = 0;
};
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Rgb mix(Rgb a, Rgb b, float t) { return a + (b - a) * t; }
// 0xRRGGBB to a colour with channels 0..1.
inline Rgb hex(uint32_t c)
{
    return {float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f,
            float(c & 255) / 255.0f};
}
inline float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
inline float smoothstep(float e0, float e1, float x)
{
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// The palette of the show.
namespace pal {
inline const Rgb ground0 = hex(0x000000), ground1 = hex(0x05040f), ground2 = hex(0x0d0b26),
                 ground3 = hex(0x1a1040);
inline const Rgb blue = hex(0x3050ff), sky = hex(0x30a0ff), ice = hex(0x80d0ff);
inline const Rgb peach = hex(0xffc080), cream = hex(0xffe0b0), amber = hex(0xff9040),
                 white = hex(0xffffff);
}  // namespace pal

// Splitmix-style generator with a fixed seed per use.
class Prng {
public:
    explicit Prng(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    float unit() { return float(next() >> 40) / float(1u << 24); }
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
    int below(int n) { return int(next() % uint64_t(n)); }

private:
    uint64_t state_;
};

// A single-channel float plane (masks, intensities, text coverage).
struct Plane {
    int w = 0, h = 0;
    std::vector<float> v;
    Plane() = default;
    Plane(int width, int height) : w(width), h(height), v(size_t(width) * height, 0.0f) {}
    float& at(int x, int y) { return v[size_t(y) * w + x]; }
    float at(int x, int y) const { return v[size_t(y) * w + x]; }
};

struct Canvas {
    int w = 0, h = 0;
    std::vector<Rgb> px;
    Canvas(int width, int height, Rgb fill = {})
        : w(width), h(height), px(size_t(width) * height, fill)
    {
    }
    Rgb& at(int x, int y) { return px[size_t(y) * w + x]; }
    const Rgb& at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// How a shape's ink meets the canvas.
struct Ink {
    Rgb core;           // colour inside the shape
    float opacity = 1;  // coverage scale of the core
    bool add = false;   // true: core adds onto the canvas; false: core covers it
    Rgb halo;           // additive halo colour (black: none)
    float sigma = 0;    // halo spread in pixels (gaussian of the distance outside the shape)
};

// Draws a shape given by a signed distance field (negative inside, in pixels,
// 1-Lipschitz) within the box [x0, x1) x [y0, y1). Coverage is the fraction of
// a 4x4 grid of subsamples inside the shape; pixels well inside or outside skip
// the subsampling.
template <class Sdf>
void draw_sdf(Canvas& c, float bx0, float by0, float bx1, float by1, Sdf sdf, const Ink& ink)
{
    const float reach = ink.sigma > 0 ? 3.5f * ink.sigma + 1.0f : 1.0f;
    const int x0 = std::max(0, int(std::floor(bx0 - reach)));
    const int y0 = std::max(0, int(std::floor(by0 - reach)));
    const int x1 = std::min(c.w, int(std::ceil(bx1 + reach)));
    const int y1 = std::min(c.h, int(std::ceil(by1 + reach)));
    const bool halo = ink.sigma > 0 && (ink.halo.r > 0 || ink.halo.g > 0 || ink.halo.b > 0);
    const float inv2s2 = halo ? 1.0f / (2.0f * ink.sigma * ink.sigma) : 0.0f;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float d = sdf(float(x) + 0.5f, float(y) + 0.5f);
            float cover;
            if (d >= 0.75f)
                cover = 0;
            else if (d <= -0.75f)
                cover = 1;
            else {
                int in = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i)
                        in += sdf(float(x) + (float(i) + 0.5f) * 0.25f,
                                  float(y) + (float(j) + 0.5f) * 0.25f) <= 0.0f;
                cover = float(in) / 16.0f;
            }
            Rgb& p = c.at(x, y);
            const float k = cover * ink.opacity;
            if (k > 0)
                p = ink.add ? p + ink.core * k : mix(p, ink.core, k);
            if (halo && d > 0)
                p = p + ink.halo * std::exp(-d * d * inv2s2);
        }
    }
}

// Distance from p to the segment a-b.
inline float segment_distance(float px, float py, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0f;
    t = clamp01(t);
    const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// A line of the given width with round caps.
void line(Canvas& c, float ax, float ay, float bx, float by, float width, const Ink& ink);
// A ring (circle outline) of the given stroke width.
void ring(Canvas& c, float cx, float cy, float radius, float width, const Ink& ink);
// A filled disc.
void disc(Canvas& c, float cx, float cy, float radius, const Ink& ink);
// An arc of a ring from angle a0 to a1 (radians, a0 < a1), with round ends.
void arc(Canvas& c, float cx, float cy, float radius, float a0, float a1, float width,
         const Ink& ink);
// Same shapes drawn on a torus: copies shifted by the canvas size, so the
// picture tiles seamlessly.
void line_wrapped(Canvas& c, float ax, float ay, float bx, float by, float width, const Ink& ink);
void ring_wrapped(Canvas& c, float cx, float cy, float radius, float width, const Ink& ink);
void disc_wrapped(Canvas& c, float cx, float cy, float radius, const Ink& ink);

// Adds a soft round light: colour * exp(-r^2 / (2 sigma^2)), cut smoothly to 0
// at 4 sigma.
void light_spot(Canvas& c, float cx, float cy, float sigma, Rgb colour);
// Radial falloff used by every glow sprite: 1 at the centre, exactly 0 at and
// beyond radius 1 (with r the distance divided by the sprite's radius), smooth.
inline float sprite_window(float r)
{
    if (r >= 1.0f)
        return 0.0f;
    const float q = 1.0f - r * r;
    return q * q * q;
}

// Tileable value noise: lattice of `period` cells across [0, 1), smooth
// interpolation, values 0..1. fbm sums octaves, each with a doubled period.
class Noise {
public:
    explicit Noise(uint32_t seed) : seed_(seed) {}
    float value(float x, float y, int period) const;  // x, y in cells
    float fbm(float u, float v, int base_period, int octaves,
              float gain = 0.5f) const;  // u, v in [0, 1)

private:
    float lattice(int x, int y, int period) const;
    uint32_t seed_;
};

// Separable gaussian blur of a plane (edges treated as zero, or wrapped).
Plane blur(const Plane& p, float sigma, bool wrap = false);
// Thickens the coverage of a mask: each pixel takes the largest value within
// `radius` pixels (an anti-aliased edge stays anti-aliased).
Plane embolden(const Plane& p, float radius);

// Paints a mask onto the canvas at (x, y) with a colour that may vary per
// pixel: covers (mix by mask) or adds (colour * mask).
template <class ColourAt>
void paint_mask(Canvas& c, const Plane& m, int x, int y, ColourAt colour_at, bool add,
                float opacity = 1.0f)
{
    for (int j = 0; j < m.h; ++j) {
        const int ty = y + j;
        if (ty < 0 || ty >= c.h)
            continue;
        for (int i = 0; i < m.w; ++i) {
            const int tx = x + i;
            if (tx < 0 || tx >= c.w)
                continue;
            const float k = m.at(i, j) * opacity;
            if (k <= 0)
                continue;
            Rgb& p = c.at(tx, ty);
            const Rgb col = colour_at(tx, ty);
            p = add ? p + col * k : mix(p, col, std::min(1.0f, k));
        }
    }
}

// Converts to 8-bit RGB triples: clamped, rounded to nearest (ties to even).
std::vector<uint8_t> to_rgb8(const Canvas& c);
// A grey canvas from an intensity plane.
Canvas grey(const Plane& p);

}  // namespace art
