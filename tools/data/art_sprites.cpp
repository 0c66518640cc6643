// Glow sprites: neutral white light that falls smoothly to exact black at the
// inscribed circle (less a margin against JPEG ringing). The parts tint them.
#include "tools/data/art_jpeg.h"
#include "tools/data/art_pictures.h"

namespace art {

namespace {

struct FlareLook {
    int size;      // square sprite edge
    float margin;  // black pixels kept inside the border
    float core;    // width of the hot core, as a fraction of the radius
    float core_gain;
    float glow;  // width of the soft glow
    float glow_gain;
    float halo_radius;  // soft ring (0: none)
    float halo_width;
    float halo_gain;
    float ray_gain;       // streaks at 0 and 90 degrees (0: none)
    float ray_width;      // streak half-thickness in pixels
    float diagonal_gain;  // streaks at 45 degrees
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
                    s += flare_at(f, float(x) + (float(i) + 0.5f) * 0.25f - c,
                                  float(y) + (float(j) + 0.5f) * 0.25f - c);
            p.at(x, y) = s / 16.0f;
        }
    return grey(p);
}

// True when, after the JPEG round trip, the border rows and columns (and with
// `circle`, everything at and beyond the inscribed circle) decode to exact 0.
bool black_after_jpeg(const Canvas& c, bool circle)
{
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (!decode_jpeg(encode_jpeg(to_rgb8(c), c.w, c.h), rgb, w, h))
        return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = float(x) + 0.5f - float(w) * 0.5f,
                        dy = float(y) + 0.5f - float(h) * 0.5f;
            const bool must = x == 0 || y == 0 || x == w - 1 || y == h - 1 ||
                              (circle && dx * dx + dy * dy >= float(w * w) * 0.25f);
            const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            if (must && (p[0] | p[1] | p[2]))
                return false;
        }
    return true;
}

}  // namespace

Canvas draw_flare2(const Fonts&)
{
    // A hot core in a tighter glow: once the flares' trails stop being
    // cleared they smear into streaks about as wide as the core.
    return flare({128, 5, 0.07f, 1.0f, 0.20f, 0.45f, 0.55f, 0.04f, 0.08f, 0.35f, 0.6f, 0.0f});
}

Canvas draw_bigflare(const Fonts&)
{
    return flare({256, 8, 0.05f, 1.0f, 0.22f, 0.6f, 0.58f, 0.04f, 0.12f, 0.45f, 0.8f, 0.18f});
}

Canvas draw_flare1(const Fonts&)
{
    // The greetings' roaming lights: broad and soft, with rays and a faint
    // halo ring that sweep the ground as they move, to the end of the show.
    return flare({256, 8, 0.09f, 0.9f, 0.34f, 0.55f, 0.62f, 0.07f, 0.2f, 0.4f, 1.2f, 0.15f});
}

Canvas draw_smallfl(const Fonts&)
{
    // At 16x16 every 8x8 JPEG block holds a quarter of the glow, so ringing can
    // reach the border; take the first of a fixed series of shapes (widest
    // first) whose round trip leaves the border and corners exactly black.
    Canvas last(16, 16);
    for (float radius = 7.0f; radius >= 4.0f; radius -= 0.25f)
        for (float core = 0.35f; core <= 0.6f; core += 0.05f) {
            Plane p(16, 16);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const float dx = float(x) + 0.5f - 8.0f, dy = float(y) + 0.5f - 8.0f;
                    const float r = std::sqrt(dx * dx + dy * dy) / radius;
                    p.at(x, y) = std::min(1.0f, 1.1f * std::exp(-r * r / (2.0f * core * core))) *
                                 sprite_window(r);
                }
            last = grey(p);
            if (black_after_jpeg(last, true))
                return last;
        }
    return last;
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
    // 8x4: a small soft core in the middle pixels of rows 1-2, black border, so the
    // dots of the cube stay apart and its edges and corners read. The
    // block is padded to 8x8 by the encoder and rings hard at this size, so the
    // grey levels are tuned by a fixed greedy search: keep the border exactly
    // black after the round trip, stay as close to the core as possible.
    // The core is bright but only two pixels wide: the dots overlap little
    // except in the cube's dense middle, so the lattice and its edges read.
    int levels[4][8] = {};
    for (int peak = 120; peak >= 50; peak -= 5) {
        int target[4][8] = {};
        for (int y = 1; y <= 2; ++y)
            for (int x = 1; x <= 6; ++x) {
                const float d = (float(x) + 0.5f - 4.0f) / 1.2f;
                target[y][x] = int(std::lrint(float(peak) * std::exp(-d * d)));
            }
        std::copy(&target[0][0], &target[0][0] + 32, &levels[0][0]);
        long border = 0;
        auto cost = [&]() {
            std::vector<uint8_t> rgb(8 * 4 * 3);
            for (int i = 0; i < 32; ++i)
                rgb[size_t(3 * i)] = rgb[size_t(3 * i + 1)] = rgb[size_t(3 * i + 2)] =
                    uint8_t((&levels[0][0])[i]);
            std::vector<uint8_t> out;
            int w = 0, h = 0;
            decode_jpeg(encode_jpeg(rgb, 8, 4), out, w, h);
            long c = 0;
            border = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x) {
                    const uint8_t* p = &out[size_t(y * 8 + x) * 3];
                    const int m = std::max(p[0], std::max(p[1], p[2]));
                    if (x == 0 || y == 0 || x == 7 || y == 3)
                        border += m;
                    else
                        c += std::abs(m - target[y][x]);
                }
            return c + 1000L * border;
        };
        long best = cost();
        for (int round = 0; round < 40 && border != 0; ++round) {
            bool improved = false;
            for (int step : {16, 8, 4, 2, 1})
                for (int y = 1; y <= 2; ++y)
                    for (int x = 1; x <= 6; ++x)
                        for (int sign : {-1, 1}) {
                            const int old = levels[y][x];
                            levels[y][x] = std::clamp(old + sign * step, 0, 255);
                            const long c = cost();
                            if (c < best) {
                                best = c;
                                improved = true;
                            } else {
                                levels[y][x] = old;
                            }
                        }
            if (!improved)
                break;
        }
        cost();
        if (border == 0)
            break;
    }
    Plane p(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            p.at(x, y) = float(levels[y][x]) / 255.0f;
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
        line(strokes, c + 86 * std::cos(a), c + 86 * std::sin(a), c + 95 * std::cos(a),
             c + 95 * std::sin(a), 4, white);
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
            const float centre = 0.22f * std::exp(-r * r / (2.0f * 0.3f * 0.3f));
            const float v =
                0.8f * m.at(x, y) + 0.4f * soft.at(x, y) + 0.55f * wide.at(x, y) + centre;
            out.at(x, y) = std::min(1.0f, v) * (1.0f - smoothstep(0.8f, 1.0f, r));
        }
    return grey(out);
}

}  // namespace art
