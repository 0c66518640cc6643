// Glow sprites: neutral white light that falls smoothly to exact black at the
// inscribed circle (less a margin against JPEG ringing). The parts tint them.
#include "tools/data/art_pictures.h"

namespace art {

namespace {

struct FlareLook {
    int size;            // square sprite edge
    float margin;        // black pixels kept inside the border
    float core;          // width of the hot core, as a fraction of the radius
    float core_gain;
    float glow;          // width of the soft glow
    float glow_gain;
    float halo_radius;   // soft ring (0: none)
    float halo_width;
    float halo_gain;
    float ray_gain;      // streaks at 0 and 90 degrees (0: none)
    float ray_width;     // streak half-thickness in pixels
    float diagonal_gain; // streaks at 45 degrees
};

float flare_at(const FlareLook& f, float dx, float dy)
{
    const float radius = float(f.size) * 0.5f - f.margin;
    const float r = std::sqrt(dx * dx + dy * dy) / radius;
    const float window = sprite_window(r);
    if (window <= 0)
        return 0;
    float v = f.core_gain * std::exp(-r * r / (2.0f * f.core * f.core)) +
              f.glow_gain * std::exp(-r * r / (2.0f * f.glow * f.glow));
    if (f.halo_gain > 0) {
        const float h = (r - f.halo_radius) / f.halo_width;
        v += f.halo_gain * std::exp(-h * h * 0.5f);
    }
    auto streak = [&](float along, float across) {
        const float a = std::fabs(along) / radius;
        const float w = f.ray_width * (1.0f + 2.0f * a);
        return std::exp(-across * across / (2.0f * w * w)) * (1.0f - a) * (1.0f - a) * (1.0f - a);
    };
    if (f.ray_gain > 0)
        v += f.ray_gain * (streak(dx, dy) + streak(dy, dx));
    if (f.diagonal_gain > 0) {
        const float u = (dx + dy) * 0.70710678f, w = (dx - dy) * 0.70710678f;
        v += f.diagonal_gain * (streak(u, w) + streak(w, u));
    }
    return std::min(1.0f, v) * window;
}

// Each pixel is the mean of 4x4 samples, so thin rays stay smooth.
Canvas flare(const FlareLook& f)
{
    Plane p(f.size, f.size);
    const float c = float(f.size) * 0.5f;
    for (int y = 0; y < f.size; ++y)
        for (int x = 0; x < f.size; ++x) {
            float s = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    s += flare_at(f, float(x) + (float(i) + 0.5f) * 0.25f - c, float(y) + (float(j) + 0.5f) * 0.25f - c);
            p.at(x, y) = s / 16.0f;
        }
    return grey(p);
}

}  // namespace

Canvas draw_flare2(const Fonts&)
{
    return flare({128, 5, 0.07f, 1.0f, 0.26f, 0.55f, 0.62f, 0.05f, 0.10f, 0.35f, 0.6f, 0.0f});
}

Canvas draw_bigflare(const Fonts&)
{
    return flare({256, 8, 0.05f, 1.0f, 0.22f, 0.6f, 0.58f, 0.04f, 0.12f, 0.45f, 0.8f, 0.18f});
}

Canvas draw_flare1(const Fonts&)
{
    // The greetings' roaming lights: broad and soft, faint rays.
    return flare({256, 8, 0.09f, 0.9f, 0.34f, 0.55f, 0.0f, 1.0f, 0.0f, 0.2f, 1.0f, 0.0f});
}

Canvas draw_smallfl(const Fonts&)
{
    return flare({16, 1.5f, 0.22f, 1.0f, 0.45f, 0.35f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f});
}

Canvas draw_smflare2(const Fonts&)
{
    return flare({48, 3, 0.10f, 1.0f, 0.32f, 0.5f, 0.0f, 1.0f, 0.0f, 0.3f, 0.5f, 0.0f});
}

Canvas draw_smflare3(const Fonts&)
{
    return flare({64, 4, 0.09f, 1.0f, 0.30f, 0.55f, 0.66f, 0.05f, 0.12f, 0.4f, 0.5f, 0.0f});
}

Canvas draw_blob2(const Fonts&)
{
    // 8x4: a soft horizontal pill in the inner 6x2 pixels, black border.
    static const float rows[4][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0.20f, 0.62f, 0.95f, 0.95f, 0.62f, 0.20f, 0},
        {0, 0.20f, 0.62f, 0.95f, 0.95f, 0.62f, 0.20f, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    Plane p(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            p.at(x, y) = rows[y][x];
    return grey(p);
}

Canvas draw_zlv2_(const Fonts&)
{
    // The group's emblem: a "Z" inside a ring, drawn as glowing strokes.
    const int n = 240;
    Canvas strokes(n, n);
    const Ink white{pal::white, 1.0f, false, {}, 0};
    const float c = 120;
    ring(strokes, c, c, 78, 7, white);
    ring(strokes, c, c, 64, 2, white);
    const float zx = 36, zy = 36;
    line(strokes, c - zx, c - zy, c + zx, c - zy, 11, white);
    line(strokes, c + zx, c - zy, c - zx, c + zy, 11, white);
    line(strokes, c - zx, c + zy, c + zx, c + zy, 11, white);
    // Four short ticks on the ring at the diagonals.
    for (int k = 0; k < 4; ++k) {
        const float a = 0.78539816f + float(k) * 1.5707963f;
        line(strokes, c + 86 * std::cos(a), c + 86 * std::sin(a), c + 95 * std::cos(a), c + 95 * std::sin(a), 4, white);
    }
    Plane m(n, n);
    for (int i = 0; i < n * n; ++i)
        m.v[size_t(i)] = strokes.px[size_t(i)].r;
    const Plane soft = blur(m, 4.0f), wide = blur(m, 14.0f);
    Plane out(n, n);
    const float radius = 120 - 8;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = float(x) + 0.5f - c, dy = float(y) + 0.5f - c;
            const float r = std::sqrt(dx * dx + dy * dy) / radius;
            const float centre = 0.35f * std::exp(-r * r / (2.0f * 0.3f * 0.3f));
            const float v = 0.85f * m.at(x, y) + 0.9f * soft.at(x, y) + 1.1f * wide.at(x, y) + centre;
            out.at(x, y) = std::min(1.0f, v) * (1.0f - smoothstep(0.8f, 1.0f, r));
        }
    return grey(out);
}

}  // namespace art
