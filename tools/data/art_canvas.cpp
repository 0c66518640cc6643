// Anti-aliased shapes, glows, noise and plane operations for the pictures.
#include "tools/data/art_canvas.h"

namespace art {

// The box spans only the stroke itself; draw_sdf widens it for the halo. Subtracting hw from the
// segment distance puts the outline hw pixels from the segment, which also rounds the caps: with
// width 3, a point 1 pixel away measures -0.5, inside.
void line(Canvas& c, float ax, float ay, float bx, float by, float width, const Ink& ink)
{
    const float hw = width * 0.5f;
    draw_sdf(
        c, std::min(ax, bx) - hw, std::min(ay, by) - hw, std::max(ax, bx) + hw,
        std::max(ay, by) + hw,
        [=](float x, float y) { return segment_distance(x, y, ax, ay, bx, by) - hw; }, ink);
}

void ring(Canvas& c, float cx, float cy, float radius, float width, const Ink& ink)
{
    // The box must reach the outer edge of the stroke, half a width beyond the radius.
    const float hw = width * 0.5f, e = radius + hw;
    draw_sdf(
        c, cx - e, cy - e, cx + e, cy + e,
        [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - radius) - hw; }, ink);
}

void disc(Canvas& c, float cx, float cy, float radius, const Ink& ink)
{
    draw_sdf(
        c, cx - radius, cy - radius, cx + radius, cy + radius,
        [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; }, ink);
}

void arc(Canvas& c, float cx, float cy, float radius, float a0, float a1, float width,
         const Ink& ink)
{
    const float hw = width * 0.5f, e = radius + hw;
    const float mid = 0.5f * (a0 + a1), half = 0.5f * (a1 - a0);
    const float ex0 = cx + radius * std::cos(a0), ey0 = cy + radius * std::sin(a0);
    const float ex1 = cx + radius * std::cos(a1), ey1 = cy + radius * std::sin(a1);
    draw_sdf(
        c, cx - e, cy - e, cx + e, cy + e,
        [=](float x, float y) {
            const float dx = x - cx, dy = y - cy;
            // The angle is measured from the middle of the arc and brought to the nearest turn, so
            // an arc may cross the atan2 seam at pi. For a0 = -2.4 and a1 = -0.4, mid is -1.4 and
            // half is 1.0; a point at angle 3.0 gives 4.4, becomes about -1.88, and so lies
            // outside the sweep.
            float a = std::atan2(dy, dx) - mid;
            const float two_pi = 6.2831853f;
            a -= two_pi * std::nearbyint(a / two_pi);
            if (std::fabs(a) <= half)
                return std::fabs(std::hypot(dx, dy) - radius) - hw;
            // Outside the sweep the nearest stroke point belongs to one of the two ends, so the
            // distance to them forms the round caps.
            return std::min(std::hypot(x - ex0, y - ey0), std::hypot(x - ex1, y - ey1)) - hw;
        },
        ink);
}

namespace {
// Calls draw with the nine shifts of one canvas size or none along each axis, so what leaves one
// edge comes in at the opposite one. Shifts go no further than that, so shapes should lie on or
// near the canvas.
template <class Draw> void wrapped(const Canvas& c, Draw draw)
{
    for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -1; ox <= 1; ++ox)
            draw(float(ox * c.w), float(oy * c.h));
}
}  // namespace

void line_wrapped(Canvas& c, float ax, float ay, float bx, float by, float width, const Ink& ink)
{
    wrapped(c, [&](float ox, float oy) {
        // The margin must stay at least as large as what draw_sdf touches, or visible copies would
        // be dropped. With width 1 and sigma 2 it is 11 pixels, against 0.5 + 8 actually drawn.
        const float m = width + 4.0f * ink.sigma + 2.0f;
        if (std::max(ax, bx) + ox + m < 0 || std::min(ax, bx) + ox - m > float(c.w) ||
            std::max(ay, by) + oy + m < 0 || std::min(ay, by) + oy - m > float(c.h))
            return;
        line(c, ax + ox, ay + oy, bx + ox, by + oy, width, ink);
    });
}

void ring_wrapped(Canvas& c, float cx, float cy, float radius, float width, const Ink& ink)
{
    wrapped(c, [&](float ox, float oy) {
        const float m = radius + width + 4.0f * ink.sigma + 2.0f;
        if (cx + ox + m < 0 || cx + ox - m > float(c.w) || cy + oy + m < 0 ||
            cy + oy - m > float(c.h))
            return;
        ring(c, cx + ox, cy + oy, radius, width, ink);
    });
}

void disc_wrapped(Canvas& c, float cx, float cy, float radius, const Ink& ink)
{
    wrapped(c, [&](float ox, float oy) {
        const float m = radius + 4.0f * ink.sigma + 2.0f;
        if (cx + ox + m < 0 || cx + ox - m > float(c.w) || cy + oy + m < 0 ||
            cy + oy - m > float(c.h))
            return;
        disc(c, cx + ox, cy + oy, radius, ink);
    });
}

void light_spot(Canvas& c, float cx, float cy, float sigma, Rgb colour)
{
    const float reach = 4.0f * sigma;
    const int x0 = std::max(0, int(std::floor(cx - reach))),
              x1 = std::min(c.w, int(std::ceil(cx + reach)));
    const int y0 = std::max(0, int(std::floor(cy - reach))),
              y1 = std::min(c.h, int(std::ceil(cy + reach)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            // The window takes the gaussian to exactly 0 at the box edge, where it would otherwise
            // stop at exp(-8) and leave a faint step. sigma must be above 0 because it divides
            // here.
            const float r = std::sqrt(dx * dx + dy * dy) / reach;
            const float k =
                std::exp(-(dx * dx + dy * dy) / (2.0f * sigma * sigma)) * sprite_window(r);
            c.at(x, y) = c.at(x, y) + colour * k;
        }
}

float Noise::lattice(int x, int y, int period) const
{
    // The second modulo handles negative cells: with period 4, -1 becomes 3. This wrap is what
    // makes the noise tile.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    // Mixing in the period gives each octave of fbm its own pattern, even at equal cell
    // coordinates. Unsigned overflow wraps, so the hash is well defined.
    uint32_t h = seed_ * 0x9e3779b1u ^ uint32_t(x) * 0x85ebca6bu ^ uint32_t(y) * 0xc2b2ae35u ^
                 uint32_t(period) * 0x27d4eb2fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    // The top 24 bits fit a float exactly, so the result stays below 1.
    return float(h >> 8) / float(1u << 24);
}

float Noise::value(float x, float y, int period) const
{
    // floor, unlike a plain cast, keeps the fractions in 0..1 for negative coordinates too.
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    float tx = x - fx, ty = y - fy;
    // This fade has zero slope and curvature at 0 and 1, so cell borders do not show as creases. A
    // fraction of 0.25 becomes about 0.104.
    tx = tx * tx * tx * (tx * (tx * 6.0f - 15.0f) + 10.0f);
    ty = ty * ty * ty * (ty * (ty * 6.0f - 15.0f) + 10.0f);
    const float a = lattice(ix, iy, period), b = lattice(ix + 1, iy, period);
    const float c = lattice(ix, iy + 1, period), d = lattice(ix + 1, iy + 1, period);
    const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// Scaling u and v by the period gives each octave a whole number of cells across the picture, so
// the sum tiles as well. Base 3 with 5 octaves uses 3, 6, 12, 24 and 48 cells. Dividing by the
// summed amplitudes (1.9375 at gain 0.5) keeps the result in 0..1; octaves must be at least 1.
float Noise::fbm(float u, float v, int base_period, int octaves, float gain) const
{
    float sum = 0, amp = 1, total = 0;
    int period = base_period;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * value(u * float(period), v * float(period), period);
        total += amp;
        amp *= gain;
        period *= 2;
    }
    return sum / total;
}

Plane blur(const Plane& p, float sigma, bool wrap)
{
    if (sigma <= 0)
        return p;
    // Three sigmas hold nearly all of the gaussian's weight; sigma 1.5 gives r = 5 and 11 weights.
    const int r = int(std::ceil(3.0f * sigma));
    std::vector<float> k(size_t(2 * r + 1));
    float sum = 0;
    for (int i = -r; i <= r; ++i) {
        k[size_t(i + r)] = std::exp(-float(i * i) / (2.0f * sigma * sigma));
        sum += k[size_t(i + r)];
    }
    // Weights summing to 1 keep a flat area at its level. Samples skipped at an unwrapped edge are
    // not made up for, so the plane darkens there.
    for (float& v : k)
        v /= sum;
    Plane tmp(p.w, p.h), out(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i) {
                int xx = x + i;
                // The double modulo also covers a kernel wider than the plane.
                if (wrap)
                    xx = ((xx % p.w) + p.w) % p.w;
                else if (xx < 0 || xx >= p.w)
                    continue;
                s += k[size_t(i + r)] * p.at(xx, y);
            }
            tmp.at(x, y) = s;
        }
    // The vertical pass reads the finished horizontal one; a single shared plane would mix blurred
    // and unblurred samples.
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i) {
                int yy = y + i;
                if (wrap)
                    yy = ((yy % p.h) + p.h) % p.h;
                else if (yy < 0 || yy >= p.h)
                    continue;
                s += k[size_t(i + r)] * tmp.at(x, yy);
            }
            out.at(x, y) = s;
        }
    return out;
}

Plane embolden(const Plane& p, float radius)
{
    // Offsets past r lie at least a pixel beyond the radius, where the weight below is 0.
    const int r = int(std::ceil(radius));
    Plane out(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            float m = 0;
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i) {
                    const int xx = x + i, yy = y + j;
                    if (xx < 0 || yy < 0 || xx >= p.w || yy >= p.h)
                        continue;
                    // Offsets beyond the radius count by how far they fall short.
                    const float d = std::sqrt(float(i * i + j * j));
                    // With radius 1.5, the offset (1, 0) counts fully, (1, 1) about 0.59 and (2,
                    // 0) not at all.
                    const float w = clamp01(radius + 0.5f - d);
                    m = std::max(m, p.at(xx, yy) * w);
                }
            out.at(x, y) = m;
        }
    return out;
}

std::vector<uint8_t> to_rgb8(const Canvas& c)
{
    std::vector<uint8_t> out(size_t(c.w) * c.h * 3);
    // Added lights can push channels past 1, so clamping comes before the cast: 1.3 becomes 255
    // instead of wrapping.
    auto q = [](float v) { return uint8_t(std::lrint(clamp01(v) * 255.0f)); };
    for (size_t i = 0; i < c.px.size(); ++i) {
        out[3 * i] = q(c.px[i].r);
        out[3 * i + 1] = q(c.px[i].g);
        out[3 * i + 2] = q(c.px[i].b);
    }
    return out;
}

Canvas grey(const Plane& p)
{
    Canvas c(p.w, p.h);
    // Plane and Canvas share the same row order, so one flat index serves both.
    for (size_t i = 0; i < p.v.size(); ++i)
        c.px[i] = {p.v[i], p.v[i], p.v[i]};
    return c;
}

}  // namespace art
