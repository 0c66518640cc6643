// Textures: the four plane patterns (bright lines on black, tiling at 256),
// the sphere's ornament (its top-left quarter, mirrored) and the scene's
// marble.
#include "tools/data/art_pictures.h"

namespace art {

namespace {

constexpr int tex = 256;
const Ink mask_ink{pal::white, 1.0f, false, {}, 0};
Ink ink_full() { return mask_ink; }

Plane red_plane(const Canvas& c)
{
    Plane m(c.w, c.h);
    for (size_t i = 0; i < c.px.size(); ++i)
        m.v[i] = c.px[i].r;
    return m;
}

// Line art mask -> coloured soft bands with a wrapped glow. The planes
// sample these by nearest texel, far away many texels to a pixel, so
// anything finer than a few texels breaks into noise that changes every
// frame: the lines are drawn wide and the whole mask is blurred, leaving
// only broad, smooth features. Black stays exactly black between them, and
// the bands stay dim enough for the message drawn over the planes.
Canvas glow_lines(const Plane& lines, const Plane& accents, Rgb tint)
{
    const Plane soft = blur(lines, 2.5f, true), far = blur(lines, 7.0f, true);
    const Plane accent_glow = blur(accents, 4.0f, true);
    Canvas c(lines.w, lines.h);
    for (size_t i = 0; i < c.px.size(); ++i) {
        const float l = soft.v[i], a = accent_glow.v[i];
        Rgb p = mix(tint, pal::white, 0.2f) * (0.36f * l) + tint * (0.16f * far.v[i]);
        p = p + mix(tint, pal::white, 0.5f) * (0.45f * a);
        const float m = std::max(p.r, std::max(p.g, p.b));
        if (m < 3.0f / 255.0f)
            p = {};
        c.px[i] = p;
    }
    return c;
}

}  // namespace

Canvas draw_fl1(const Fonts&)
{
    // A grid of broad bars every 64 texels, soft glows where they cross.
    Canvas lines(tex, tex), accents(tex, tex);
    const Ink ink{pal::white, 1.0f, false, {}, 0};
    for (int k = 0; k < tex; k += 64) {
        line_wrapped(lines, float(k), -8, float(k), float(tex + 8), 7.0f, ink);
        line_wrapped(lines, -8, float(k), float(tex + 8), float(k), 7.0f, ink);
    }
    for (int y = 0; y < tex; y += 64)
        for (int x = 0; x < tex; x += 64)
            disc_wrapped(accents, float(x), float(y), 9.0f, mask_ink);
    return glow_lines(red_plane(lines), red_plane(accents), pal::sky);
}

Canvas draw_fl2(const Fonts&)
{
    // Wide rings about two interleaved centres, 32 texels apart.
    Canvas lines(tex, tex), accents(tex, tex);
    const float centres[2][2] = {{0, 0}, {128, 128}};
    for (const auto& ctr : centres) {
        for (int k = 1; k <= 3; ++k)
            ring_wrapped(lines, ctr[0], ctr[1], float(k) * 32.0f - 6.0f, 8.0f, ink_full());
        disc_wrapped(accents, ctr[0], ctr[1], 10.0f, mask_ink);
    }
    return glow_lines(red_plane(lines), red_plane(accents), pal::amber);
}

Canvas draw_fl3(const Fonts&)
{
    // Large hexagons: 2 across and 3 rows per tile (squashed so they tile).
    Canvas lines(tex, tex), accents(tex, tex);
    const float sx = float(tex) / 2.0f, sy = float(tex) / 3.0f, rv = sy / 1.5f;
    const float vx[6] = {0, sx * 0.5f, sx * 0.5f, 0, -sx * 0.5f, -sx * 0.5f};
    const float vy[6] = {-rv, -rv * 0.5f, rv * 0.5f, rv, rv * 0.5f, -rv * 0.5f};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col) {
            const float cx = (float(col) + (row % 2 ? 0.5f : 0.0f)) * sx, cy = float(row) * sy;
            for (int e = 0; e < 6; ++e)
                line_wrapped(lines, cx + vx[e], cy + vy[e], cx + vx[(e + 1) % 6],
                             cy + vy[(e + 1) % 6], 7.0f, ink_full());
            disc_wrapped(accents, cx, cy, 10.0f, mask_ink);
        }
    return glow_lines(red_plane(lines), red_plane(accents), pal::ice * 0.9f + pal::blue * 0.1f);
}

Canvas draw_fl4(const Fonts&)
{
    // Broad circuit traces on a 32-texel grid: runs at 0, 45 and 90 degrees
    // ending in wide pads, laid out by a fixed-seed walk.
    Canvas lines(tex, tex), accents(tex, tex);
    Prng rng(0xf14c1);
    const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    for (int t = 0; t < 6; ++t) {
        int gx = rng.below(8), gy = rng.below(8);
        int dir = rng.below(4) * 2;
        const int steps = 2 + rng.below(3);
        disc_wrapped(accents, float(gx * 32 + 16), float(gy * 32 + 16), 9.0f, mask_ink);
        for (int s = 0; s < steps; ++s) {
            const int run = 1 + rng.below(2);
            const int nx = gx + dx[dir] * run, ny = gy + dy[dir] * run;
            line_wrapped(lines, float(gx * 32 + 16), float(gy * 32 + 16), float(nx * 32 + 16),
                         float(ny * 32 + 16), 7.0f, ink_full());
            gx = (nx + 8) % 8;
            gy = (ny + 8) % 8;
            const int turn = rng.below(5);
            if (turn == 0)
                dir = (dir + 1) % 8;
            else if (turn == 1)
                dir = (dir + 7) % 8;
            else if (dir % 2 == 1)
                dir = (dir + (turn == 2 ? 1 : 7)) % 8;  // diagonals are short
        }
        disc_wrapped(accents, float(gx * 32 + 16), float(gy * 32 + 16), 9.0f, mask_ink);
    }
    return glow_lines(red_plane(lines), red_plane(accents), pal::peach);
}

Canvas draw_e4tex(const Fonts&)
{
    // The sphere samples only the top-left 128x128 quarter, mirrored at its
    // right and bottom edges; the whole texture is that quarter mirrored, so
    // it also tiles. Broad smooth bands of warm light on deep blue, bent by a
    // slow wave, with soft glows at the quarter's corners: large features
    // with no hard edge, so the bulges show as the bands bend and the
    // per-pixel light, not as jagged steps.
    const int q = 128;
    Canvas quarter(q, q);
    for (int y = 0; y < q; ++y)
        for (int x = 0; x < q; ++x) {
            const float u = (float(x) + 0.5f) / float(q), v = (float(y) + 0.5f) / float(q);
            const float bend = 0.18f * std::sin(3.14159265f * v * 2.0f);
            const float band = 0.5f + 0.5f * std::cos(3.14159265f * 2.0f * (1.5f * u + bend + v));
            const float glow_near = std::exp(-(u * u + v * v) * 9.0f);
            const float far_u = 1.0f - u, far_v = 1.0f - v;
            const float glow_far = std::exp(-(far_u * far_u + far_v * far_v) * 7.0f);
            Rgb p = mix(pal::ground3, pal::blue * 0.55f, 0.3f + 0.4f * v);
            p = mix(p, mix(pal::amber, pal::peach, 0.5f), 0.75f * smoothstep(0.35f, 1.0f, band));
            p = p + pal::cream * (0.55f * glow_near) + pal::ice * (0.45f * glow_far);
            quarter.at(x, y) = p;
        }
    Canvas c(tex, tex);
    for (int y = 0; y < tex; ++y)
        for (int x = 0; x < tex; ++x)
            c.at(x, y) = quarter.at(x < q ? x : tex - 1 - x, y < q ? y : tex - 1 - y);
    return c;
}

Canvas draw_spctex(const Fonts&)
{
    // Dark blue marble with warm veins for the scene's pieces. The part maps the whole tile
    // onto every quad (mirrored from quad to quad) and samples it by nearest
    // texel, often from far away, so the marble is broad: two wide soft
    // veins and a slow cloud, no fine grain. The vein phase runs a whole
    // number of turns across the tile, so it wraps.
    Noise noise(0x5bc7);
    Canvas c(tex, tex);
    for (int y = 0; y < tex; ++y)
        for (int x = 0; x < tex; ++x) {
            const float u = float(x) / float(tex), v = float(y) / float(tex);
            const float n = noise.fbm(u, v, 2, 2);
            const float phase = 6.2831853f * (1.0f * u + 1.0f * v) + 2.5f * n;
            const float vein = std::pow(0.5f + 0.5f * std::cos(phase), 4.0f);
            // Night marble: deep blue, warm veins that catch the lamps' light.
            const Rgb base = mix(hex(0x121634), hex(0x34407a), 0.2f + 0.7f * n);
            c.at(x, y) = mix(base, mix(pal::peach, pal::cream, 0.4f), 0.75f * vein);
        }
    return c;
}

}  // namespace art
