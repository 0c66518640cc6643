// The 3D scene part. Every face of every mesh is brought into camera space,
// clipped against z = 8, projected onto the band and filled by the depth
// tested fillers; lights show as glows (large where nothing hides them) and
// as trails of the positions recorded once at construction.
#include "parts/scene_part.h"
#include "parts/part_makers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/clock.h"
#include "core/depth.h"
#include "core/exact_math.h"
#include "core/nearest.h"
#include "draw2d/primitives.h"
#include "render3d/band_triangle.h"
#include "render3d/view_vertices.h"
#include "resources/pictures.h"
#include "resources/scene_loader.h"

TrailSlot trail_slots[trail_slot_count];

// The scene kit's frame follows `frame` at the next advance; the scratch
// arrays below are filled afresh by every draw.
void ScenePart::keep_state(PartState& state)
{
    state.keep(frame, end_frame, current_mesh, current_node, camera, pulse_phase, scroll_y,
               trail_slots);
}

namespace {

// The mesh being drawn, one entry per vertex: camera-space position,
// rounded mapping coordinates, projection and out-code (view_vertices); and
// the faces of a block that may draw.
constexpr int32_t max_vertices = 65536;
float camera_x[max_vertices], camera_y[max_vertices], camera_z[max_vertices];
int16_t rounded_u[max_vertices], rounded_v[max_vertices];
int32_t band_x[max_vertices], band_y[max_vertices], band_z[max_vertices];
uint8_t outcodes[max_vertices];
const ViewedVertices viewed{camera_x, camera_y, camera_z, rounded_u, rounded_v,
                            band_x,   band_y,   band_z,   outcodes};
constexpr int32_t face_block = 4096;
int32_t kept_faces[face_block];
uint32_t face_colours[face_block];

// The records as view_vertices and faces_in_sight read them.
static_assert(sizeof(MeshVertex) == 8 * sizeof(float) && offsetof(MeshVertex, position) == 0 &&
              offsetof(MeshVertex, u) == 6 * sizeof(float) &&
              offsetof(MeshVertex, v) == 7 * sizeof(float));
static_assert(sizeof(MeshFace) == 8 * sizeof(int32_t) && offsetof(MeshFace, i0) == 0 &&
              offsetof(MeshFace, i1) == 4 && offsetof(MeshFace, i2) == 8);

void to_camera(const CameraRecord* c, const float* q, float* p)
{
    const float dx = q[0] - c->position[0];
    const float dy = q[1] - c->position[1];
    const float dz = q[2] - c->position[2];
    for (int r = 0; r < 3; ++r)
        p[r] = c->matrix[r][0] * dx + c->matrix[r][1] * dy + c->matrix[r][2] * dz;
}

// Depths beyond the 16-bit range are far: 0x7fff is never drawn.
BandVertex project(const ClipVertex& c, const CameraRecord* camera)
{
    const BandPoint b = band_point(c.x, c.y, c.z, camera->persp_x, camera->persp_y);
    return {b.x, b.y, b.z, int16_t(255 * c.u), int16_t(255 * c.v)};
}

bool same_letters(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (x != y)
            return false;
        if (!x)
            return true;
    }
    return true;
}

}  // namespace

MeshFill mesh_fill(const char* name)
{
    if (same_letters(name, "cyl", 3) || same_letters(name, "sph", 3) ||
        same_letters(name, "tor", 3) || same_letters(name, "box01", 6))
        return fill_textured;
    if (name[0] == 'l' || name[0] == 'L')
        return fill_solid;
    return fill_flat;
}

uint32_t flat_colour(float normal_z)
{
    const float light = (1 + normal_z) * 0.5f;
    const int32_t s = nearest_int32_saturated(light * 127 + 128);
    return uint32_t(s / 16) << 16 | uint32_t(s / 4) << 8 | uint32_t(s / 3);
}

ScenePart::ScenePart()
    : frame(0), end_frame(0), current_mesh(nullptr), current_node(nullptr), camera(nullptr),
      pulse_phase(0), scroll_y(240)
{
    scene_select(show_scene);
    if (scene_find_node("Camera01", &current_node) != scene_ok)
        scene_find_node("rolli", &current_node);
    if (current_node)
        camera = current_node->camera();
    if (camera) {
        camera->view_width = band_width;
        camera->view_height = band_height;
        camera->aspect = 0.5f;
    }
    float first = 0, last = 0;
    scene_get_frames(&first, &last);
    frame = first;
    end_frame = last;
    scene_set_frame(frame);
    scene_update();
    scene_update_camera(camera);

    for (TrailSlot& slot : trail_slots)
        slot.used = 0;
    // Once every slot is taken the rest of the range records nothing, and a
    // scene without lights records nothing at all; the frame is set back
    // below either way, so stopping there leaves the same part behind, at a
    // cost bounded by the slots rather than the length of the range.
    bool has_light = false;
    for (SceneNode* n = scene_first_node(); n; n = n->next)
        has_light = has_light || n->kind == scene_node_light;
    int32_t free_slot = 0;
    for (float t = first; has_light && free_slot < trail_slot_count && t < end_frame; t = t + 1) {
        scene_set_frame(t);
        scene_update();
        scene_update_camera(camera);
        for (SceneNode* n = scene_first_node(); n; n = n->next) {
            if (n->kind != scene_node_light || free_slot >= trail_slot_count)
                continue;
            const LightRecord* light = n->light();
            TrailSlot& slot = trail_slots[free_slot++];
            std::memcpy(slot.position, light->position, sizeof slot.position);
            slot.frame = t;
            slot.used = 1;
        }
    }
    scene_set_frame(frame);
    scene_update();
    scene_update_camera(camera);
    pulse_phase = 0;
    scroll_y = 240;
}

void ScenePart::advance(int32_t ticks)
{
    pulse_phase = float(pulse_phase + 0.1 * ticks);
    scroll_y = float(scroll_y - 0.5 * ticks);
    if (scroll_y < -480)
        scroll_y += 720;
    frame = float(frame + 0.5 * ticks);
    if (frame > end_frame)
        frame = 0;
    update_cue(sync_cue_6, [ticks](int32_t cue) {
        if (cue != 0) {
            cue += ticks;
            if (cue > 255)
                cue = 255;
        }
        return cue;
    });
    scene_set_frame(frame);
    scene_update();
    scene_update_camera(camera);
}

namespace {

// Whether a mesh draws nothing for the camera: the box around its
// positions lies wholly behind the near plane, or wholly in front of it and
// beside, above or below the band. The box is taken to camera space and
// onto the band in double precision and widened by more than the rounding
// of the single-precision path, so a mesh is only passed over where every
// one of its faces would be (clipped away, or off the band in every
// corner). Non-finite positions or cameras never pass, so every value
// compared below is finite (std::min and std::max rather than the library's
// fmin and fmax, which are calls).
bool mesh_out_of_sight(const MeshRecord* m, const CameraRecord* c)
{
    if (!m->bounded || !std::isfinite(c->persp_x) || !std::isfinite(c->persp_y))
        return false;
    const double lo[3] = {m->low[0], m->low[1], m->low[2]};
    const double hi[3] = {m->high[0], m->high[1], m->high[2]};
    // The camera-space corners, and a bound on the single-precision error of
    // any vertex's camera-space coordinates.
    double corner[8][3];
    double error = 0;
    for (int r = 0; r < 3; ++r) {
        double row = 0;
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(c->matrix[r][a]) || !std::isfinite(c->position[a]))
                return false;
            const double far =
                std::max(std::fabs(lo[a] - c->position[a]), std::fabs(hi[a] - c->position[a]));
            row += std::fabs(double(c->matrix[r][a])) * far;
        }
        error = std::max(error, row);
    }
    if (!(error < 1e30))
        return false;
    error = error * 1e-6 + 1e-30;
    double z_low = HUGE_VAL, z_high = -HUGE_VAL;
    for (int k = 0; k < 8; ++k) {
        const double q[3] = {k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]};
        for (int r = 0; r < 3; ++r) {
            corner[k][r] = 0;
            for (int a = 0; a < 3; ++a)
                corner[k][r] += double(c->matrix[r][a]) * (q[a] - double(c->position[a]));
        }
        z_low = std::min(z_low, corner[k][2]);
        z_high = std::max(z_high, corner[k][2]);
    }
    if (z_high < near_plane_z - 2 * error)
        return true;  // every face clipped away
    if (!(z_low > near_plane_z + 2 * error))
        return false;  // some faces may be clipped: their crossings are not bounded here
    // Every vertex is projected. The projection of a point of a convex body
    // in front of the eye is bounded by its values at the body's corners:
    // here the box's corners moved by the error along each axis.
    double x_low = HUGE_VAL, x_high = -HUGE_VAL, y_low = HUGE_VAL, y_high = -HUGE_VAL;
    // (x depends on the corner's x and z only, y on its y and z.)
    for (const auto& p : corner)
        for (int k = 0; k < 4; ++k) {
            const double z = p[2] + (k & 2 ? error : -error);
            const double bx = (p[0] + (k & 1 ? error : -error)) * double(c->persp_x) / z;
            const double by = (p[1] + (k & 1 ? error : -error)) * double(c->persp_y) / z;
            // The rounding of the single-precision projection, widened.
            x_low = std::min(x_low, 320 + bx - 1e-6 * (std::fabs(bx) + 640));
            x_high = std::max(x_high, 320 + bx + 1e-6 * (std::fabs(bx) + 640));
            y_low = std::min(y_low, 120 - by - 1e-6 * (std::fabs(by) + 640));
            y_high = std::max(y_high, 120 - by + 1e-6 * (std::fabs(by) + 640));
        }
    // Rounded to the nearest pixel, every corner of every face lies left of
    // column 0, right of 639, above row 0 or below row 239.
    return x_high < -0.5 || x_low > 639.5 || y_high < -0.5 || y_low > 239.5;
}

// A flat face's colour: shaded by the camera-space face normal's z.
uint32_t face_colour(const CameraRecord* camera, const MeshFace& face)
{
    float n[3];
    for (int r = 0; r < 3; ++r)
        n[r] = camera->matrix[r][0] * face.normal[0] + camera->matrix[r][1] * face.normal[1] +
               camera->matrix[r][2] * face.normal[2];
    const double length =
        std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
    if (length > 0)
        n[2] = float(n[2] / length);
    return flat_colour(n[2]);
}

ViewCamera view_of(const CameraRecord* c)
{
    ViewCamera v;
    for (int a = 0; a < 3; ++a) {
        v.position[a] = c->position[a];
        for (int r = 0; r < 3; ++r)
            v.matrix[r][a] = c->matrix[r][a];
    }
    v.persp_x = c->persp_x;
    v.persp_y = c->persp_y;
    return v;
}

// One face that faces_in_sight kept, its corners viewed, filled in
// `colour` where it is not textured.
void draw_face(const MeshFace& face, const CameraRecord* camera, const uint32_t* texture,
               uint32_t colour, uint32_t* target)
{
    const int32_t index[3] = {face.i0, face.i1, face.i2};
    // A face wholly in front of the near plane is its three corners as
    // they are, and faces_in_sight has seen that they are not all beside
    // the band on one side.
    if (((outcodes[face.i0] | outcodes[face.i1] | outcodes[face.i2]) & behind_near_plane) == 0) {
        BandVertex s[3];
        for (int k = 0; k < 3; ++k) {
            const int32_t i = index[k];
            s[k] = {band_x[i], band_y[i], band_z[i], int16_t(255 * rounded_u[i]),
                    int16_t(255 * rounded_v[i])};
        }
        fill_band_triangle(s, texture, colour, target);
        return;
    }
    ClipVertex in[3];
    for (int k = 0; k < 3; ++k) {
        const int32_t i = index[k];
        in[k] = {camera_x[i], camera_y[i], camera_z[i], rounded_u[i], rounded_v[i]};
    }
    ClipVertex first[3], second[3];
    const int32_t count = clip_near(in, first, second);
    for (int32_t t = 0; t < count; ++t) {
        const ClipVertex* tri = t == 0 ? first : second;
        BandVertex s[3];
        for (int k = 0; k < 3; ++k)
            s[k] = project(tri[k], camera);
        // A triangle wholly beside, above or below the band would draw
        // nothing; skipping it leaves every pixel as the fillers would.
        if ((s[0].x < 0 && s[1].x < 0 && s[2].x < 0) ||
            (s[0].x >= band_width && s[1].x >= band_width && s[2].x >= band_width) ||
            (s[0].y < 0 && s[1].y < 0 && s[2].y < 0) ||
            (s[0].y >= band_height && s[1].y >= band_height && s[2].y >= band_height))
            continue;
        fill_band_triangle(s, texture, colour, target);
    }
}

}  // namespace

void ScenePart::draw_mesh(uint32_t* target)
{
    const MeshRecord* m = current_mesh;
    const MeshFill fill = mesh_fill(m->name);
    const int32_t vertex_count = m->vertex_count < max_vertices ? m->vertex_count : max_vertices;
    if (mesh_out_of_sight(m, camera))
        return;
    if (vertex_count > 0)
        view_vertices_forms.chosen()(
            view_of(camera), reinterpret_cast<const float*>(m->transformed),
            reinterpret_cast<const float*>(m->vertices), vertex_count, viewed);
    // The faces in blocks, each block's faces that may draw in their order.
    for (int32_t first = 0; first < m->face_count; first += face_block) {
        const int32_t count =
            m->face_count - first < face_block ? m->face_count - first : face_block;
        const MeshFace* faces = m->faces + first;
        const int32_t kept = faces_in_sight(reinterpret_cast<const int32_t*>(faces), count,
                                            vertex_count, outcodes, kept_faces);
        // Flat faces shaded all at once: the shadings do not wait on one
        // another (a face that then draws nothing is shaded for nothing).
        for (int32_t k = 0; k < kept; ++k)
            face_colours[k] =
                fill == fill_flat ? face_colour(camera, faces[kept_faces[k]]) : 0xffc060u;
        const uint32_t* texture = fill == fill_textured ? pic_spctex : nullptr;
        for (int32_t k = 0; k < kept; ++k)
            draw_face(faces[kept_faces[k]], camera, texture, face_colours[k], target);
    }
}

void ScenePart::draw(uint32_t* target)
{
    darken_band(target, 192);
    clear_depth_buffer();

    if (camera) {
        for (current_node = scene_first_node(); current_node; current_node = current_node->next) {
            if (current_node->kind != scene_node_mesh)
                continue;
            current_mesh = current_node->mesh();
            draw_mesh(target);
        }

        for (SceneNode* n = scene_first_node(); n; n = n->next) {
            if (n->kind != scene_node_light)
                continue;
            float p[3];
            to_camera(camera, n->light()->position, p);
            if (p[2] == 0)
                continue;
            const float inv = 1 / p[2];
            const int32_t x = nearest_int32_saturated(320 + p[0] * camera->persp_x * inv);
            const int32_t y = nearest_int32_saturated(120 - inv * (p[1] * camera->persp_y));
            if (x > 0 && x < band_width && y > 0 && y < 120 &&
                6 * p[2] < float(depth_buffer[band_width * y + x]))
                add_glow(target, x - 64, y - 64, 128, 128, 0xffc080, pic_flare2);
        }

        for (const TrailSlot& slot : trail_slots) {
            if (!slot.used || slot.frame > frame)
                continue;
            float p[3];
            to_camera(camera, slot.position, p);
            if (p[2] == 0)
                continue;
            const float inv = 1 / p[2];
            const int32_t x = nearest_int32_saturated(320 + p[0] * camera->persp_x * inv);
            const int32_t y = nearest_int32_saturated(120 - inv * (p[1] * camera->persp_y));
            const int32_t z = nearest_int32_saturated(6 * p[2]);
            if (x < -100000 || x > 100000 || y < -100000 || y > 100000)
                continue;  // far off the band (keeps x - 8 from overflowing)
            add_glow_depth(target, x - 8, y - 8, z, 16, 16, 0xffc080, pic_smallfl);
        }
    }

    blend_picture(target, 320, 0, 320, 240, 96, pic_3back3, 96);
    blend_picture(target, 0, 0, 320, 120, 96, pic_3back4m, 96);
    add_glow(target, 20, -90, 256, 256, 0xc0b280, pic_bigflare);
    blend_picture(target, 0, 176, 64, 64, 96, pic_circ, 96);
    const int32_t s = nearest_int32_saturated((vestrel_sin(double(pulse_phase)) - 1.0) * 20.0);
    blend_picture_scaled(target, 10 - s, 180 - s / 2, 200, 80, 200 + 2 * s, 80 + s, 64, pic_2k,
                         192);
    blend_picture(target, 30, 150, 180, 100, 96, pic_2know, 96);
    blend_picture_rows(target, 230, nearest_int32_saturated(scroll_y), 10, 480, 96, pic_text8, 96);
    blend_picture_rows(target, 230, nearest_int32_saturated(scroll_y + 480.0), 10, 480, 96,
                       pic_text8, 96);

    std::memset(target + band_pixels, 0, band_width * band_top * sizeof(uint32_t));

    const int32_t cue = sync_cue_6.load();
    if (cue != 0)
        brighten_band(target, uint32_t(cue) & 0xff);
}

Part* new_scene_part() { return new ScenePart(); }
