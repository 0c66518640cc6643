// Textures: the four plane patterns (bright lines on black, tiling at 256),
// the sphere's ornament (its top-left quarter, mirrored) and the scene's
// marble.
#include "tools/data/art_pictures.h"

namespace art {

namespace {

constexpr int tex = 256;
const Ink mask_ink{pal::white, 1.0f, false, {}, 0};

Plane red_plane(const Canvas& c)
{
    Plane m(c.w, c.h);
    for (size_t i = 0; i < c.px.size(); ++i)
        m.v[i] = c.px[i].r;
    return m;
}

// Line art mask -> coloured lines with a wrapped glow: white-hot cores,
// the tint in the glow. Black stays exactly black away from the lines.
Canvas glow_lines(const Plane& lines, const Plane& accents, Rgb tint, float far_gain = 0.7f)
{
    const Plane near = blur(lines, 1.5f, true), far = blur(lines, 5.0f, true);
    const Plane accent_glow = blur(accents, 3.0f, true);
    Canvas c(lines.w, lines.h);
    for (size_t i = 0; i < c.px.size(); ++i) {
        const float l = lines.v[i], a = accents.v[i];
        // The glow is kept low so the message drawn over the planes (at a
        // quarter opacity at most) stands out against them.
        Rgb p = mix(tint, pal::white, 0.3f) * l +
                tint * (0.6f * near.v[i] + 0.6f * far_gain * far.v[i]);
        p = p + pal::white * a + tint * (1.2f * accent_glow.v[i]);
        // Cut the faintest glow to pure black so the planes stay clean.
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
    // Grid: lines every 64 texels, thin lines halfway, dots at the crossings.
    Canvas lines(tex, tex), accents(tex, tex);
    for (int k = 0; k < tex; k += 32) {
        const bool major = k % 64 == 0;
        const float wdt = major ? 2.2f : 1.0f;
        const Ink ink{pal::white, major ? 1.0f : 0.3f, false, {}, 0};
        line_wrapped(lines, float(k), -4, float(k), float(tex + 4), wdt, ink);
        line_wrapped(lines, -4, float(k), float(tex + 4), float(k), wdt, ink);
    }
    for (int y = 0; y < tex; y += 64)
        for (int x = 0; x < tex; x += 64)
            disc_wrapped(accents, float(x), float(y), 3.2f, mask_ink);
    for (int y = 32; y < tex; y += 64)
        for (int x = 32; x < tex; x += 64)
            ring_wrapped(accents, float(x), float(y), 6.0f, 1.2f, mask_ink);
    return glow_lines(red_plane(lines), red_plane(accents), pal::sky, 0.35f);
}

Canvas draw_fl2(const Fonts&)
{
    // Concentric rings about two interleaved centres, so the rings interlock.
    Canvas lines(tex, tex), accents(tex, tex);
    const float centres[2][2] = {{0, 0}, {128, 128}};
    for (const auto& ctr : centres) {
        for (int k = 1; k <= 5; ++k) {
            const float r = float(k) * 16.0f + 4.0f;
            const Ink ink{pal::white, k % 2 ? 1.0f : 0.5f, false, {}, 0};
            ring_wrapped(lines, ctr[0], ctr[1], r, k == 5 ? 2.4f : 1.3f, ink);
        }
        disc_wrapped(accents, ctr[0], ctr[1], 4.0f, mask_ink);
    }
    for (int k = 0; k < 4; ++k)
        disc_wrapped(accents, k % 2 ? 128.0f : 0.0f, k < 2 ? 128.0f : 0.0f, 2.0f, mask_ink);
    return glow_lines(red_plane(lines), red_plane(accents), pal::amber, 0.3f);
}

Canvas draw_fl3(const Fonts&)
{
    // Hexagons: 5 across and 6 rows per tile (slightly squashed so they tile).
    Canvas lines(tex, tex), accents(tex, tex);
    const float sx = float(tex) / 5.0f, sy = float(tex) / 6.0f, rv = sy / 1.5f;
    const float vx[6] = {0, sx * 0.5f, sx * 0.5f, 0, -sx * 0.5f, -sx * 0.5f};
    const float vy[6] = {-rv, -rv * 0.5f, rv * 0.5f, rv, rv * 0.5f, -rv * 0.5f};
    const Ink ink{pal::white, 0.85f, false, {}, 0};
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 5; ++col) {
            const float cx = (float(col) + (row % 2 ? 0.5f : 0.0f)) * sx, cy = float(row) * sy;
            for (int e = 0; e < 6; ++e)
                line_wrapped(lines, cx + vx[e], cy + vy[e], cx + vx[(e + 1) % 6],
                             cy + vy[(e + 1) % 6], 1.3f, ink);
            if ((row + col) % 3 == 0)
                disc_wrapped(accents, cx, cy, 3.0f, mask_ink);
            else if ((row + col) % 3 == 1)
                ring_wrapped(accents, cx, cy, 9.0f, 1.0f, Ink{pal::white, 0.6f, false, {}, 0});
        }
    return glow_lines(red_plane(lines), red_plane(accents), pal::ice * 0.9f + pal::blue * 0.1f);
}

Canvas draw_fl4(const Fonts&)
{
    // Circuit traces on a 16-texel grid: runs at 0, 45 and 90 degrees ending
    // in pads, laid out by a fixed-seed walk.
    Canvas lines(tex, tex), accents(tex, tex);
    Prng rng(0xf14c1);
    const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    const Ink ink{pal::white, 1.0f, false, {}, 0};
    for (int t = 0; t < 16; ++t) {
        int gx = rng.below(16), gy = rng.below(16);
        int dir = rng.below(4) * 2;
        const int steps = 2 + rng.below(6);
        const float sx0 = float(gx * 16 + 8), sy0 = float(gy * 16 + 8);
        ring_wrapped(accents, sx0, sy0, 3.2f, 1.4f, mask_ink);
        for (int s = 0; s < steps; ++s) {
            const int run = 1 + rng.below(3);
            const int nx = gx + dx[dir] * run, ny = gy + dy[dir] * run;
            line_wrapped(lines, float(gx * 16 + 8), float(gy * 16 + 8), float(nx * 16 + 8),
                         float(ny * 16 + 8), 1.6f, ink);
            gx = (nx + 16) % 16;
            gy = (ny + 16) % 16;
            const int turn = rng.below(5);
            if (turn == 0)
                dir = (dir + 1) % 8;
            else if (turn == 1)
                dir = (dir + 7) % 8;
            else if (dir % 2 == 1)
                dir = (dir + (turn == 2 ? 1 : 7)) % 8;  // diagonals are short
        }
        disc_wrapped(accents, float(gx * 16 + 8), float(gy * 16 + 8), 3.0f, mask_ink);
    }
    return glow_lines(red_plane(lines), red_plane(accents), pal::peach, 0.45f);
}

Canvas draw_e4tex(const Fonts&)
{
    // The sphere samples only the top-left 128x128 quarter, mirrored at its
    // right and bottom edges; the whole texture is that quarter mirrored, so
    // it also tiles. Ornament: a rosette about the quarter's far corner
    // (a full rosette once mirrored), arcs about the near corner, a lozenge.
    const int q = 128;
    Noise noise(0xe4);
    Canvas quarter(q, q);
    for (int y = 0; y < q; ++y)
        for (int x = 0; x < q; ++x) {
            const float u = float(x) / float(2 * q), v = float(y) / float(2 * q);
            const float n = noise.fbm(u, v, 8, 4);
            quarter.at(x, y) = mix(pal::ground3, pal::blue * 0.55f, 0.25f + 0.5f * n);
        }
    const Ink gold{pal::peach, 1.0f, false, pal::amber * 0.25f, 2.0f};
    const Ink ice{pal::ice, 1.0f, false, pal::sky * 0.2f, 2.0f};
    const Ink cream{pal::cream, 1.0f, false, {}, 0};
    for (int k = 0; k < 3; ++k)
        ring(quarter, 128, 128, 18.0f + 14.0f * float(k), k == 1 ? 4.0f : 2.0f, gold);
    for (int k = 0; k < 8; ++k) {
        const float a = 3.14159265f + float(k) * 0.19634954f;  // petals towards the near corner
        disc(quarter, 128 + 70 * std::cos(a), 128 + 70 * std::sin(a), 6.0f, ice);
    }
    ring(quarter, 0, 0, 52, 3, ice);
    ring(quarter, 0, 0, 40, 1.5f, cream);
    line(quarter, 0, 96, 96, 0, 2.0f, gold);
    line(quarter, 32, 128, 128, 32, 2.0f, gold);
    disc(quarter, 0, 0, 12, gold);
    disc(quarter, 128, 0, 8, ice);
    disc(quarter, 0, 128, 8, ice);
    Canvas c(tex, tex);
    for (int y = 0; y < tex; ++y)
        for (int x = 0; x < tex; ++x)
            c.at(x, y) = quarter.at(x < q ? x : tex - 1 - x, y < q ? y : tex - 1 - y);
    return c;
}

Canvas draw_spctex(const Fonts&)
{
    // Blue-grey marble for the scene's pieces. The part maps the whole tile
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
            const Rgb base = mix(hex(0x2c3358), hex(0x6878a8), 0.2f + 0.7f * n);
            c.at(x, y) = mix(base, mix(pal::cream, pal::ice, 0.3f), 0.6f * vein);
        }
    return c;
}

}  // namespace art
