// Glowing web.
#include "parts/web_part.h"
#include "parts/part_makers.h"

#include <cmath>

#include "core/clock.h"
#include "core/constants.h"
#include "core/exact_math.h"
#include "core/random.h"
#include "core/tables.h"
#include "draw2d/primitives.h"
#include "parts/part_math.h"
#include "resources/pictures.h"

// Animates and draws a polar net of glowing nodes. The constructor gives each node its colour and
// starting place, advance recomputes the polar coordinates from accumulated phases, and draw
// converts them to screen points, joins them with blended lines and adds the glows. Points and
// colours live in globals, so two WebPart objects alive together would overwrite each other's web.
// advance also counts down the music cue that draw reads to choose the glow.
WebPoint web_points[web_rings][web_nodes];
uint32_t web_colours[web_rings][web_nodes];

void WebPart::keep_state(PartState& state)
{
    state.keep(wobble_phase, twist_phase, drift_x_phase, drift_y_phase, banner_y, banner_phase,
               web_points, web_colours);
}

namespace {

constexpr double pi = show_pi;
constexpr uint32_t line_colour = 0xffc080;

// Base direction of node k: pi * 2k / 19, so node 19 points like node 0.
double base_angle(int k) { return pi * (2 * k) / 19; }

struct ScreenPoint {
    int16_t x, y;
};

}  // namespace

int32_t web_random_term(int32_t random_value, float s)
{
    const float k = 3.0518509447574615e-05f;
    // A 15-bit integer times a float times a float is exact in double.
    const int32_t term = round_to_int(static_cast<double>(random_value) * k * s);
    // The cap keeps the constructor's channels within a byte: 32767 with s = 58 rounds to 58, is
    // cut to 57, and red becomes 198 + 57 = 255 instead of 256.
    const int32_t top = static_cast<int32_t>(s) - 1;
    return term > top ? top : term;
}

void blend_pixel(uint32_t* target, int16_t x, int16_t y, uint32_t colour, uint32_t opacity)
{
    if (x < 0 || x >= band_width || y < 0 || y >= band_height)
        return;
    const uint8_t* alpha = alpha_table[opacity & 255];
    const uint8_t* inv_alpha = inv_alpha_table[opacity & 255];
    uint32_t& pixel = target[y * band_width + x];
    const uint32_t old = pixel;
    const uint32_t red = alpha[(colour >> 16) & 255] + inv_alpha[(old >> 16) & 255];
    const uint32_t green = alpha[(colour >> 8) & 255] + inv_alpha[(old >> 8) & 255];
    const uint32_t blue = alpha[colour & 255] + inv_alpha[old & 255];
    // Nothing clamps the sums, so a channel's two table entries must total at most 255 or they
    // would spill into the next channel.
    pixel = red << 16 | green << 8 | blue;
}

void blend_line(uint32_t* target, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint32_t colour,
                uint32_t opacity)
{
    // Two int16_t values can lie 65535 apart, hence the 32-bit distances.
    const int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    const int32_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const int32_t sx = x1 < x0 ? -1 : 1;
    const int32_t sy = y1 < y0 ? -1 : 1;
    // Every plotted pixel lies in the end points' bounding box: a box off the
    // band plots nothing (the outer rings' lines mostly are).
    if ((x0 < 0 && x1 < 0) || (x0 >= band_width && x1 >= band_width) || (y0 < 0 && y1 < 0) ||
        (y0 >= band_height && y1 >= band_height))
        return;
    // blend_pixel with the colour's share worked out once for the line.
    const uint8_t* alpha = alpha_table[opacity & 255];
    const uint8_t* inv_alpha = inv_alpha_table[opacity & 255];
    const uint32_t share = uint32_t{alpha[(colour >> 16) & 255]} << 16 |
                           uint32_t{alpha[(colour >> 8) & 255]} << 8 | alpha[colour & 255];
    auto plot = [&](int32_t x, int32_t y) {
        const int16_t px = static_cast<int16_t>(x), py = static_cast<int16_t>(y);
        if (px < 0 || px >= band_width || py < 0 || py >= band_height)
            return;
        uint32_t& pixel = target[py * band_width + px];
        const uint32_t old = pixel;
        // One addition blends all three channels. It equals blend_pixel's result only while no
        // channel carries into its neighbour.
        pixel = share + (uint32_t{inv_alpha[(old >> 16) & 255]} << 16 |
                         uint32_t{inv_alpha[(old >> 8) & 255]} << 8 | inv_alpha[old & 255]);
    };
    int32_t x = x0, y = y0;
    // The loops step before they plot, so the start pixel is drawn here. A zero-length line draws
    // just this one.
    plot(x, y);
    if (dx >= dy) {
        // The sign of e decides when y steps. From (0,0) to (4,2) e runs 0, 4, 0, 4, 0 and the
        // pixels are (0,0), (1,0), (2,1), (3,1), (4,2). A tie at 0 does not step, so the reversed
        // line can cover different pixels.
        int32_t e = 2 * dy - dx;
        for (int32_t n = 0; n < dx; ++n) {
            if (e > 0) {
                y += sy;
                e += 2 * (dy - dx);
            } else {
                e += 2 * dy;
            }
            x += sx;
            plot(x, y);
        }
    } else {
        // Same scheme with the axes swapped, for lines steeper than 45 degrees.
        int32_t e = 2 * dx - dy;
        for (int32_t n = 0; n < dy; ++n) {
            if (e > 0) {
                x += sx;
                e += 2 * (dx - dy);
            } else {
                e += 2 * dx;
            }
            y += sy;
            plot(x, y);
        }
    }
}

WebPart::WebPart()
{
    for (int i = 0; i < web_rings; ++i) {
        for (int k = 0; k < web_nodes; ++k) {
            web_points[i][k].radius = static_cast<float>(30 * i);
            web_points[i][k].angle = static_cast<float>(base_angle(k) + vestrel_sin(pi * i * 0.1));
            // Separate statements fix the order of the random draws as red, green, blue. Merging
            // them into one expression would leave that order open and could change the colours.
            const uint32_t red =
                198 + static_cast<uint32_t>(web_random_term(vestrel::rand(), 58.0f));
            const uint32_t green =
                128 + static_cast<uint32_t>(web_random_term(vestrel::rand(), 116.0f));
            const uint32_t blue =
                192 + static_cast<uint32_t>(web_random_term(vestrel::rand(), 64.0f));
            web_colours[i][k] = red << 16 | green << 8 | blue;
        }
    }
    wobble_phase = 0.0f;
    twist_phase = 0.0f;
    drift_x_phase = 0.0f;
    drift_y_phase = 0.0f;
    // The strip is 1280 rows tall, so starting at -1040 shows its last 240 rows, a full band
    // height.
    banner_y = -1040.0f;
    banner_phase = 0.0f;
}

void WebPart::advance(int32_t ticks)
{
    const double t = ticks;
    wobble_phase = static_cast<float>(wobble_phase + 0.02 * t);
    twist_phase = static_cast<float>(twist_phase + 0.014 * t);

    const double wobble = vestrel_sin(static_cast<double>(wobble_phase));
    const double twist = vestrel_sin(static_cast<double>(twist_phase));
    // The whole web turns at a third of the twist phase (a float 1/3; the
    // product of the two floats is exact in double).
    const double turn = static_cast<double>(twist_phase) * static_cast<double>(0.33333334f);
    // The bulge's sine depends on the node only: once per node, not per ring.
    double bulge[web_nodes];
    // One sine period spans the 20 nodes: node 5 gets 1, node 15 gets -1, nodes 0 and 10 about 0.
    for (int k = 0; k < web_nodes; ++k)
        bulge[k] = vestrel_sin(pi * (2 * k) * 0.05);
    for (int i = 0; i < web_rings; ++i) {
        for (int k = 0; k < web_nodes; ++k) {
            // Ring 0 keeps the constructor's radius 0, so its nodes all sit on the centre. Other
            // radii may turn negative: with wobble 1, node 15 of ring 1 gets -80 + 30 = -50, which
            // draw places on the opposite side.
            const int j = 2 * k;
            if (i != 0)
                web_points[i][k].radius = static_cast<float>(80 * wobble * bulge[k] + 30 * i);
            // Each ring swings 0.3 * twist radians further than the one inside it, up to 8.7
            // radians for ring 29, which coils the spokes.
            web_points[i][k].angle =
                static_cast<float>((9 * i) * (1.0 / 30) * twist + pi * j / 19 + turn);
        }
    }

    drift_x_phase = static_cast<float>(drift_x_phase + 0.01 * t);
    drift_y_phase = static_cast<float>(drift_y_phase + 0.02 * t);
    // Half a row per tick brings the strip from -1040 to its stop at 0 in 2080 ticks.
    banner_y = static_cast<float>(banner_y + 0.5 * t);
    if (banner_y > 0.0f)
        banner_y = 0.0f;
    banner_phase = static_cast<float>(banner_phase + 0.01 * t);

    // Counts down to 0 and stays there; the 64-bit difference cannot overflow. With 4 ticks per
    // call, 10 becomes 6, 2, then 0.
    update_cue(sync_cue_4, [ticks](int32_t cue) {
        const int64_t left = static_cast<int64_t>(cue) - ticks;
        return cue == 0 || left < 0 ? 0 : static_cast<int32_t>(left);
    });
}

void WebPart::draw(uint32_t* target)
{
    darken_band(target, 92);

    // The centre stays within columns 220 to 420 and rows 40 to 200.
    const int32_t cx = round_to_int(100 * vestrel_sin(static_cast<double>(drift_x_phase)) + 320);
    const int32_t cy = round_to_int(80 * vestrel_sin(static_cast<double>(drift_y_phase)) + 120);
    ScreenPoint screen[web_rings][web_nodes];
    for (int i = 0; i < web_rings; ++i) {
        for (int k = 0; k < web_nodes; ++k) {
            const double radius = web_points[i][k].radius;
            const double angle = web_points[i][k].angle;
            // The narrowing loses nothing: a radius is at most 80 + 870 = 950, so coordinates stay
            // far inside the int16_t range.
            screen[i][k].x = static_cast<int16_t>(round_to_int(radius * vestrel_cos(angle) + cx));
            screen[i][k].y = static_cast<int16_t>(round_to_int(radius * vestrel_sin(angle) + cy));
        }
    }

    // Swings between 0 and 128, so the lines vanish completely at the low point of the wobble.
    const uint32_t line_opacity = static_cast<uint32_t>(round_to_int(
                                      (vestrel_sin(static_cast<double>(wobble_phase)) + 1) * 64)) &
                                  255;
    // The large glow shows while the cue-4 countdown is at 6..1.
    const int32_t cue = sync_cue_4;
    const bool large = cue >= 1 && cue <= 6;
    const uint8_t* sprite = large ? pic_smflare3 : pic_smflare2;
    const int32_t size = large ? 64 : 48;
    const int32_t half = size / 2;

    // step lives outside both loops because it changes midway. Rings 0 to 3 use even nodes only
    // and link two nodes and two rings ahead. On ring 4 node 0 still links by two, then step
    // becomes 1 and the net is dense from node 1 on.
    int step = 2;
    for (int i = 0; i < web_rings - 1; ++i) {
        for (int k = 0; k < web_nodes; k += step) {
            // Only the node index ever wraps, closing each ring back to node 0. The ring index
            // peaks at 28 + 1 = 29, so the last ring serves just as the far end of spokes and gets
            // no glow.
            const int i2 = (i + step) % web_rings;
            const int k2 = (k + step) % web_nodes;
            const ScreenPoint p1 = screen[i][k];
            const ScreenPoint p2 = screen[i][k2];
            const ScreenPoint p3 = screen[i2][k];
            blend_line(target, p1.x, p1.y, p2.x, p2.y, line_colour, line_opacity);
            blend_line(target, p1.x, p1.y, p3.x, p3.y, line_colour, line_opacity);
            add_glow(target, p1.x - half, p1.y - half, size, size, web_colours[i][k], sprite);
            if (i > 3)
                step = 1;
        }
    }

    blend_picture(target, 0, 0, 300, 240, 92, pic_7back2, 96);
    // Ranges from 64 to 160, so the strip pulses but never disappears.
    const uint32_t banner_opacity =
        static_cast<uint32_t>(
            round_to_int((vestrel_sin(static_cast<double>(banner_phase)) + 1) * 48 + 64)) &
        255;
    blend_picture(target, 610, round_to_int(banner_y), 30, 1280, banner_opacity, pic_banner2, 96);
}

Part* new_web_part() { return new WebPart(); }
