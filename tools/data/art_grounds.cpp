// Grounds and line art: composed backgrounds (gradients, fine noise, thin
// technical lines, soft light spots), dark overall; pictures blended with a
// key have pure black where they should vanish.
#include "tools/data/art_pictures.h"

namespace art {

namespace {

// Vertical three-stop gradient with fine noise, the usual ground.
void ground(Canvas& c, Rgb top, Rgb middle, Rgb bottom, uint32_t seed, float grain = 0.015f,
            float cloud = 0.0f, Rgb cloud_colour = {})
{
    Noise noise(seed);
    Prng rng(seed * 7u + 1u);
    for (int y = 0; y < c.h; ++y) {
        const float v = float(y) / float(c.h - 1);
        const Rgb g =
            v < 0.5f ? mix(top, middle, v * 2.0f) : mix(middle, bottom, v * 2.0f - 2.0f * 0.5f);
        for (int x = 0; x < c.w; ++x) {
            Rgb p = g;
            if (cloud > 0) {
                const float n = noise.fbm(float(x) / float(c.w), v, 3, 5);
                p = p + cloud_colour * (cloud * smoothstep(0.45f, 0.8f, n));
            }
            const float grainv = (rng.unit() - 0.5f) * 2.0f * grain;
            c.at(x, y) = p + Rgb{grainv, grainv, grainv * 1.3f};
        }
    }
}

// A receding floor grid below `horizon`, fading out towards the horizon
// where its lines crowd together.
void floor_grid(Canvas& c, float horizon, float cx, Rgb colour, int spokes, int rows, float spread)
{
    const float depth = float(c.h) - horizon;
    Canvas grid(c.w, c.h);
    for (int k = -spokes; k <= spokes; ++k) {
        const float bx = cx + float(k) * spread;
        line(grid, cx + float(k) * spread * 0.04f, horizon, bx, float(c.h) + 2, 1.0f,
             Ink{pal::white, 0.8f, false, {}, 0});
    }
    for (int r = 1; r <= rows; ++r) {
        const float t = float(r) / float(rows);
        const float y = horizon + depth * t * t;
        line(grid, -2, y, float(c.w) + 2, y, 1.0f, Ink{pal::white, 0.3f + 0.7f * t, false, {}, 0});
    }
    for (int y = 0; y < c.h; ++y) {
        const float fade = smoothstep(horizon, horizon + depth * 0.6f, float(y));
        for (int x = 0; x < c.w; ++x)
            c.at(x, y) = c.at(x, y) + colour * (grid.at(x, y).r * fade);
    }
    // A faint glow along the horizon itself.
    for (int y = 0; y < c.h; ++y) {
        const float d = (float(y) + 0.5f - horizon) / 3.0f;
        const float k = std::exp(-d * d);
        for (int x = 0; x < c.w; ++x)
            c.at(x, y) = c.at(x, y) + colour * (0.5f * k);
    }
}

Ink hair(Rgb c, float opacity = 1.0f) { return Ink{c, opacity, true, {}, 0}; }

}  // namespace

Canvas draw_pipes(const Fonts&)
{
    // Glowing tubes standing along the left edge, with collars; black beyond.
    const int w = 150, h = 240;
    Canvas c(w, h);
    struct Tube {
        float x, r;
        Rgb tint;
    };
    const Tube tubes[] = {{16, 13, pal::sky},
                          {42, 9, pal::ice},
                          {62, 6, pal::blue * 0.6f + pal::ice * 0.4f},
                          {77, 4, pal::ice},
                          {88, 2.5f, pal::sky}};
    for (const Tube& t : tubes) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float d = (float(x) + 0.5f - t.x) / t.r;
                if (std::fabs(d) >= 1.0f)
                    continue;
                // Cylinder shading: a sharp highlight left of the axis, dark rims.
                const float body = std::sqrt(1.0f - d * d);
                const float spec = std::exp(-(d + 0.35f) * (d + 0.35f) / 0.02f);
                const float edge = smoothstep(1.0f, 0.8f, std::fabs(d));
                c.at(x, y) = c.at(x, y) * (1.0f - edge) +
                             (t.tint * (0.75f * body) + pal::white * (0.8f * spec)) * edge;
            }
        for (int k = 0; k < 6; ++k) {
            const float y = 20.0f + float(k) * 40.0f + t.x * 0.6f;
            const float yy = std::fmod(y, float(h));
            line(c, t.x - t.r - 1.5f, yy, t.x + t.r + 1.5f, yy, 3.0f,
                 Ink{pal::white * 0.9f, 1.0f, false, {}, 0});
        }
    }
    return c;
}

Canvas draw_back4(const Fonts&)
{
    // Left half of the dot cube: violet night, a floor grid, a warm light low
    // on the left and a few thin circles.
    const int w = 320, h = 240;
    Canvas c(w, h);
    ground(c, pal::ground1, pal::ground2, pal::ground3, 0xb4c4, 0.012f, 0.10f, hex(0x2a1a60));
    floor_grid(c, 150, 160, pal::blue * 0.45f, 12, 9, 60);
    light_spot(c, 70, 150, 40, pal::amber * 0.35f);
    light_spot(c, 70, 150, 10, pal::cream * 0.4f);
    ring(c, 70, 150, 58, 1.0f, hair(pal::ice * 0.35f));
    ring(c, 70, 150, 74, 1.0f, hair(pal::ice * 0.2f));
    arc(c, 70, 150, 96, -2.4f, -0.4f, 1.0f, hair(pal::ice * 0.3f));
    for (int k = 0; k < 5; ++k) {
        const float y = 24.0f + float(k) * 10.0f;
        line(c, 200, y, 300 - float(k) * 14.0f, y, 1.0f, hair(pal::sky * 0.25f));
    }
    line(c, 190, 20, 190, 70, 1.0f, hair(pal::sky * 0.25f));
    // The dots fly on black right of the panel: its right part fades out to
    // black, with a thin cool rule that fades along with it.
    line(c, 262, 10, 262, 230, 1.0f, hair(pal::ice * 0.3f));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            c.at(x, y) = c.at(x, y) * (1.0f - smoothstep(230.0f, 318.0f, float(x) + 0.5f));
    // The slogans are blended at a quarter opacity over the panel's middle
    // and right: a calm, darker ground there lets them read.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            c.at(x, y) = c.at(x, y) * (1.0f - 0.55f * smoothstep(140.0f, 200.0f, float(x) + 0.5f));
    return c;
}

Canvas draw_circ(const Fonts&)
{
    // The hall's corner ring is left out: black everywhere, so the part's
    // keyed blend draws nothing and the night flight stays clear.
    return Canvas(64, 64);
}

Canvas draw_2back2(const Fonts&)
{
    // The sphere's ground: a deep radial glow behind the sphere's place
    // (column 190), thin orbit lines and a faint grain.
    const int w = 640, h = 240;
    Canvas c(w, h);
    ground(c, pal::ground1, pal::ground2, pal::ground1, 0x2b2, 0.01f, 0.12f, hex(0x201850));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (float(x) - 190) / 260, dy = (float(y) - 120) / 180;
            const float r2 = dx * dx + dy * dy;
            c.at(x, y) = c.at(x, y) + pal::blue * (0.22f * std::exp(-r2 * 2.0f));
        }
    for (int k = 0; k < 5; ++k)
        ring(c, 190, 120, 90.0f + 28.0f * float(k), 1.0f,
             hair(pal::ice * (0.22f - 0.03f * float(k))));
    for (int k = 0; k < 7; ++k) {
        const float x = 420.0f + float(k) * 34.0f;
        line(c, x, 0, x + 80, 240, 1.0f, hair(pal::sky * 0.12f));
    }
    light_spot(c, 560, 60, 30, pal::peach * 0.18f);
    return c;
}

Canvas draw_3back3(const Fonts&)
{
    // The hall's right half carries no overlay: black, keyed out entirely,
    // so only the night hall, its lamps and lights show there.
    return Canvas(320, 240);
}

Canvas draw_3back4m(const Fonts&)
{
    // Top-left quarter of the scene: only a small pair of corner brackets,
    // framing the big glow the part lays there.
    const int w = 320, h = 120;
    Canvas c(w, h);
    const Ink bright{pal::cream, 1.0f, false, pal::amber * 0.2f, 1.5f};
    line(c, 12, 12, 34, 12, 1.5f, bright);
    line(c, 12, 12, 12, 30, 1.5f, bright);
    return c;
}

Canvas draw_4back1(const Fonts&)
{
    // The sphere's flickering overlay: diagonal beams and soft cool spots.
    const int w = 640, h = 240;
    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float s = (float(x) + float(y) * 0.6f) / 640.0f;
            const float beam = std::pow(std::max(0.0f, std::sin(s * 6.2831853f * 3.0f)), 24.0f);
            c.at(x, y) = pal::sky * (0.35f * beam);
        }
    light_spot(c, 190, 120, 70, pal::blue * 0.5f);
    light_spot(c, 480, 60, 40, pal::ice * 0.35f);
    light_spot(c, 600, 200, 30, pal::peach * 0.3f);
    return c;
}

Canvas draw_7back2(const Fonts&)
{
    // The web's left panel: warm radar rings and spokes about the left edge.
    const int w = 300, h = 240;
    Canvas c(w, h);
    const Ink warm{pal::peach, 1.0f, false, pal::amber * 0.2f, 1.5f};
    const Ink dim{pal::amber * 0.75f, 1.0f, false, {}, 0};
    for (int k = 1; k <= 5; ++k)
        arc(c, 0, 120, 48.0f * float(k), -1.45f, 1.45f, k == 3 ? 1.8f : 1.0f, k == 3 ? warm : dim);
    for (int k = -4; k <= 4; ++k) {
        const float a = float(k) * 0.32f;
        line(c, 20 * std::cos(a), 120 + 20 * std::sin(a), 260 * std::cos(a),
             120 + 260 * std::sin(a), 1.0f, dim);
    }
    for (int k = 0; k < 30; ++k) {
        const float y = 8.0f * float(k) + 4.0f;
        line(c, 288, y, k % 5 == 0 ? 272.0f : 280.0f, y, 1.2f, dim);
    }
    disc(c, 144 * std::cos(0.64f), 120 + 144 * std::sin(0.64f), 3, warm);
    return c;
}

Canvas draw_8back2(const Fonts&)
{
    // The finale's ground: violet dusk with a nebula, a floor grid and two
    // warm lights, dark enough for the white text and glows on top.
    const int w = 640, h = 240;
    Canvas c(w, h);
    ground(c, pal::ground1, pal::ground3, pal::ground2, 0x8b2, 0.012f, 0.16f, hex(0x3a2070));
    floor_grid(c, 170, 320, pal::blue * 0.35f, 24, 8, 50);
    light_spot(c, 140, 170, 60, pal::amber * 0.22f);
    light_spot(c, 470, 40, 50, pal::blue * 0.25f);
    for (int k = 0; k < 3; ++k)
        ring(c, 470, 40, 30.0f + 16.0f * float(k), 1.0f, hair(pal::ice * 0.15f));
    // The greetings scroll through columns 310-629 at half opacity: the
    // ground is darker there so the names stand out.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            c.at(x, y) = c.at(x, y) * (1.0f - 0.6f * smoothstep(260.0f, 330.0f, float(x)));
    return c;
}

}  // namespace art
