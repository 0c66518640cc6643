// Dot cube.
#include "parts/dot_cube_part.h"
#include "parts/part_makers.h"

#include <cmath>
#include <cstring>

#include "core/clock.h"
#include "core/constants.h"
#include "core/exact_math.h"
#include "core/tables.h"
#include "draw2d/primitives.h"
#include "parts/part_math.h"
#include "resources/pictures.h"

namespace {

// Animates and draws a 20x20x20 block of glow sprites coloured by their distance from the dot at
// (10, 10, 10). Construction fills one tint per squared distance, and the first draw expands the
// tints into ready-made pixel additions for the glow sprite. Each draw rotates and projects the
// dots one row at a time, adds their sprites over the background and puts the pulsing texts on
// top. advance moves the phases and the camera cue that the next draw reads.
constexpr int grid = 20;
constexpr int dot_count = grid * grid * grid;
constexpr double pi = show_pi;

constexpr int max_d2 = dot_max_d2;

uint32_t tint_for_d2(int32_t d2)
{
    const double s = std::sqrt(static_cast<double>(d2)) / 18;
    // The centre has to leave here, because the red channel divides by s.
    if (s == 0.0)
        return 0;
    // Red falls with distance while green and blue rise. Near the centre 64 / s exceeds a byte and
    // only its low eight bits stay: d2 = 1 gives s = 0.056, 64 / s = 1152 and red 128. From d2 =
    // 21 on the quotient fits.
    const uint32_t red = static_cast<uint32_t>(round_to_int(64 / s)) & 255;
    const uint32_t green = static_cast<uint32_t>(round_to_int(172 * s));
    const uint32_t blue = static_cast<uint32_t>(round_to_int(192 * s));
    return red << 16 | green << 8 | blue;
}

}  // namespace

void DotCubePart::keep_state(PartState& state)
{
    state.keep(angle_x, angle_y, angle_z, radius_phase, sphere_phase, text_phase, glows);
}

void DotGlows::refresh(const uint8_t* glow_sprite)
{
    // built is tested first because sprite has no defined contents before the first copy. The
    // tints must already be filled, which the constructor does.
    if (built && std::memcmp(sprite, glow_sprite, 32) == 0)
        return;
    std::memcpy(sprite, glow_sprite, 32);
    for (int d2 = 0; d2 <= max_d2; ++d2) {
        const uint32_t tint = tints[d2];
        for (int i = 0; i < 32; ++i) {
            const uint8_t* scale = alpha_table[glow_sprite[i]];
            adds[d2][i] = uint32_t{scale[(tint >> 16) & 255]} << 16 |
                          uint32_t{scale[(tint >> 8) & 255]} << 8 | scale[tint & 255];
        }
    }
    built = true;
}

uint32_t dot_tint(int32_t ix, int32_t iy, int32_t iz)
{
    const int32_t dx = ix - 10, dy = iy - 10, dz = iz - 10;
    return tint_for_d2(dx * dx + dy * dy + dz * dz);
}

double sphere_centre_x(double sphere_phase) { return 80 * vestrel_sin(sphere_phase); }
double sphere_radius(double radius_phase) { return 100 * (vestrel_sin(radius_phase) + 1) + 20; }

DotCubePart::DotCubePart()
    : angle_x(0), angle_y(0), angle_z(0), radius_phase(0), sphere_phase(0), text_phase(0)
{
    sync_cue_9 = cue_start(cue_camera_back);
    for (int d2 = 0; d2 <= max_d2; ++d2)
        glows.tints[d2] = tint_for_d2(d2);
}

void DotCubePart::draw(uint32_t* target)
{
    float m[3][3];
    rotation_matrix(m, angle_x, angle_y, angle_z);
    darken_band(target, 96);
    blend_picture(target, 0, 0, 320, 240, 255, pic_back4, 0);
    const double centre_x = sphere_centre_x(sphere_phase);
    const double radius = sphere_radius(radius_phase);
    glows.refresh(pic_blob2);
    const add_8x4_fn add_glow_8x4_inside = add_8x4_kernel();
    const project_dot_row_fn project_row = project_dot_row_forms.chosen();

    for (int iz = 0; iz < grid; ++iz)
        for (int iy = 0; iy < grid; ++iy) {
            // The camera distance is re-read for every row of dots: a cue
            // may land mid-frame.
            int32_t xs[dot_row], ys[dot_row];
            uint8_t visible[dot_row];
            project_row(m, centre_x, radius, sync_cue_9, iy, iz, xs, ys, visible);
            for (int ix = 0; ix < grid; ++ix) {
                const int32_t d2 =
                    (ix - 10) * (ix - 10) + (iy - 10) * (iy - 10) + (iz - 10) * (iz - 10);
                if (d2 == 0 || visible[ix] == 0)
                    continue;  // the centre dot's tint is 0: it adds nothing
                const int32_t x = xs[ix], y = ys[ix];
                // The shift by 150 is done unsigned so that an extreme projected x wraps instead
                // of overflowing a signed integer.
                const int32_t gx = static_cast<int32_t>(static_cast<uint32_t>(x) + 150u);
                // The prepared additions are used only where the whole 8x4 sprite lies in the
                // band: the largest gx, band_width - 8, still ends on the last column. Other dots
                // go through add_glow with their plain tint.
                if (gx >= 0 && gx <= band_width - 8 && y >= 0 && y <= band_height - 4)
                    add_glow_8x4_inside(target, gx, y, glows.adds[d2]);
                else
                    add_glow(target, gx, y, 8, 4, glows.tints[d2], pic_blob2);
            }
        }

    const double t = text_phase;
    const int32_t c1 = round_to_int(30 * vestrel_sin(t));
    const int32_t c2 = round_to_int(15 * vestrel_sin(t + pi / 3));
    const int32_t c3 = round_to_int(25 * vestrel_sin(t + pi + pi / 6));
    const int32_t c4 = round_to_int(20 * vestrel_sin(t + 4 * pi / 5));
    blend_picture(target, 280, 55, 120, 30, 64, pic_text5, 192);
    // Moving left by c1 while widening by 2 * c1 keeps the middle at column 280: c1 = 30 gives x =
    // 130 and width 300. A negative c1 shrinks the picture about the same middle.
    blend_picture_scaled(target, 160 - c1, 40 - c1 / 2, 240, 40, 240 + 2 * c1, 40 + c1, 64,
                         pic_text1_, 192);
    blend_picture_scaled(target, 180 - c2, 190 - c2 / 2, 200, 30, 200 + 2 * c2, 30 + c2, 64,
                         pic_text2_, 192);
    blend_picture_scaled(target, 200 - c3, 150 - c3 / 2, 140, 40, 140 + 2 * c3, 40 + c3, 64,
                         pic_text3, 192);
    blend_picture_scaled(target, 240 - c4 / 2, 170 - c4 / 2, 50, 40, 50 + c4, 40 + c4, 64,
                         pic_text4, 192);
}

void DotCubePart::advance(int32_t ticks)
{
    const double n = ticks;
    angle_x += n * 0.01;
    angle_y += n * 0.02;
    angle_z += n * 0.015;
    radius_phase += n * 0.01;
    sphere_phase += n * 0.004;
    text_phase += n * 0.05;
    update_cue(sync_cue_9, [ticks](int32_t cue) {
        // The cue falls by 5 per tick and stops at 220, so 230 after 3 ticks gives 220, not 215.
        // The 64-bit product keeps a large tick count from overflowing.
        const int64_t next = int64_t{cue} - int64_t{5} * ticks;
        return next < 220 ? 220 : static_cast<int32_t>(next);
    });
}

Part* new_dot_cube_part() { return new DotCubePart(); }
