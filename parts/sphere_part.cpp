// The deforming sphere part.
#include "parts/sphere_part.h"
#include "parts/part_makers.h"

#include <cmath>
#include <cstring>

#include "core/depth.h"
#include "core/exact_math.h"
#include "core/nearest.h"
#include "draw2d/primitives.h"
#include "render3d/fillers.h"
#include "render3d/mesh.h"
#include "render3d/sphere.h"
#include "resources/pictures.h"

// Moves and draws the deforming sphere scene. advance turns elapsed ticks into the phases, the
// banner column and the three push points; draw leaves these unchanged, so the speed of the motion
// does not depend on how often it is called. The mesh is shared global data that draw reworks on
// each call by rotating, pushing and relighting it before rendering.
FlareCorners flare_corners;

void SpherePart::keep_state(PartState& state)
{
    state.keep(scroll_x, flare_phase, flare_angle, push_points, push_phase_a, push_phase_b,
               push_phase_c, spin_a, spin_b, spin_c, flare_corners);
}

void rotate_2d(double x, double y, double a, double* out_x, double* out_y)
{
    // Both inputs arrive by value, so the outputs may point at the caller's own x and y.
    const double c = vestrel_cos(a), s = vestrel_sin(a);
    *out_x = x * c - y * s;
    *out_y = x * s + y * c;
}

SpherePart::SpherePart()
    : scroll_x(320), flare_phase(0), flare_angle(0), push_points{}, push_phase_a(0),
      push_phase_b(0), push_phase_c(0), spin_a(0), spin_b(0), spin_c(0)
{
    static const double corner_x[4] = {-1, 1, -1, 1};
    static const double corner_y[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
        flare_corners.x[k] = corner_x[k];
        flare_corners.y[k] = corner_y[k];
    }
    normalize_light();
    // Start-up sets the sphere up before any part exists; a harness that
    // builds the part alone gets the same rest pose instead of empty arrays.
    if (sphere_mesh.vertices == nullptr)
        init_sphere_mesh();
}

void SpherePart::advance(int32_t ticks)
{
    // 64 bits keep the subtraction from overflowing before the clamp. At -640 the 1280-wide banner
    // ends exactly at the band's right edge, 960 ticks after starting at 320.
    const int64_t scrolled = static_cast<int64_t>(scroll_x) - ticks;
    scroll_x = scrolled < -640 ? -640 : static_cast<int32_t>(scrolled);

    flare_phase += 0.01 * ticks;
    flare_angle += 0.02 * ticks;
    spin_a += 0.05 * ticks;
    spin_b += 0.07 * ticks;
    spin_c += 0.06 * ticks;
    push_phase_a += 0.05 * ticks;
    push_phase_b += 0.008 * ticks;
    push_phase_c -= 0.02 * ticks;

    double* p = push_points[0];
    // Each point takes the same three phases in a different order, so their paths differ. Until
    // the first advance they stay at the origin.
    rotate_xyz(push_phase_a, push_phase_c, push_phase_b, 25, 0, 0, &p[0], &p[1], &p[2]);
    p = push_points[1];
    rotate_xyz(push_phase_b, push_phase_a, push_phase_c, 27, 0, 0, &p[0], &p[1], &p[2]);
    p = push_points[2];
    rotate_xyz(push_phase_c, push_phase_b, push_phase_a, 25, 0, 0, &p[0], &p[1], &p[2]);
}

void SpherePart::draw(uint32_t* target)
{
    darken_and_blend_band(target, 92, 96, pic_2back2, 0);

    // Runs from 60 to 120 and is half the side of the flare square, whose corners lie at -1 and 1.
    const double size = (vestrel_sin(flare_phase) + 1) * 30 + 60;
    for (int k = 0; k < 4; ++k) {
        double ox, oy;
        rotate_2d(flare_corners.x[k], flare_corners.y[k], flare_angle, &ox, &oy);
        ox *= size;
        oy *= size;
        // The sprite's middle lands at (ox + 178, oy + 120), so the square turns about (178, 120).
        add_glow(target, nearest_int32(ox + 50), nearest_int32(oy + 120 - 128), 256, 256, 0xc0aca2,
                 pic_bigflare);
    }

    clear_depth_buffer();
    // The order matters: the push points are in view space, so the vertices must be rotated first,
    // and normals taken before the pushes would light the bulges as a round sphere.
    rotate_mesh_vertices(sphere_mesh, spin_a, spin_b, spin_c);
    push_vertices(sphere_mesh, push_points[0][0], push_points[0][1], push_points[0][2], 35.0f);
    push_vertices(sphere_mesh, push_points[1][0], push_points[1][1], push_points[1][2], 35.0f);
    push_vertices(sphere_mesh, push_points[2][0], push_points[2][1], push_points[2][2], 40.0f);
    compute_face_normals(sphere_mesh);
    compute_vertex_normals(sphere_mesh);
    copy_vertex_normals(sphere_mesh);
    render_mesh(sphere_mesh, target, pic_e4tex, -130);

    blend_picture(target, scroll_x, 60, 1280, 120, 128, pic_banner, 192);
    // The mask skips bit 4 and caps the opacity at 47, so it jumps as the banner slides: column
    // 303 gives 47, 304 gives 32, and the final -640 gives 0.
    blend_picture(target, 0, 0, band_width, band_height, static_cast<uint32_t>(scroll_x) & 0x2f,
                  pic_4back1, 32);

    // The first eight spare rows below the window.
    std::memset(target + band_pixels, 0, band_width * 8 * sizeof(uint32_t));
}

Part* new_sphere_part() { return new SpherePart(); }
