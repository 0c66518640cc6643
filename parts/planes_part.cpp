// Rotating planes and text lines.
#include "parts/planes_part.h"
#include "parts/part_makers.h"

#include <cmath>
#include <new>

#include "core/clock.h"
#include "core/constants.h"
#include "core/tables.h"
#include "draw2d/dark_imprint.h"
#include "draw2d/primitives.h"
#include "parts/part_math.h"
#include "resources/pictures.h"

// Turns textured planes in space and runs a chain of shrinking, fading text lines over them.
// advance rotates the first three layers and moves the timers, each of which waits for the one
// before it. draw rebuilds a coarse grid of viewing rays for each layer, fills all the layers in
// one pass, then adds the texts, the dark mask and a side picture. The timers are globals that the
// constructor resets, while the layers belong to the part.
float title_timer;
float line_timers[7];

void PlanesPart::keep_state(PartState& state)
{
    // A layer that could not be allocated is null and must be passed over here too.
    for (PlaneLayer* layer : layers)
        if (layer)
            state.keep(*layer);
    state.keep(title_timer, line_timers);
}

// Mode 255 and a null texture each keep a reset layer from being drawn. The grid is left as it is,
// since build_grid fills it before drawing.
void reset_layer(PlaneLayer* layer)
{
    layer->additive = 0;
    layer->mode = 255;
    layer->angle_x = 0.0f;
    layer->angle_y = 0.0f;
    layer->angle_z = 0.0f;
    layer->plane_distance = 0.0f;
    layer->texture = nullptr;
    layer->active = 0;
}

// The mode stays at 255 after this, so the caller must set another one before draw_layers accepts
// the layer.
void setup_layer(PlaneLayer* layer, const uint32_t* texture, float distance)
{
    reset_layer(layer);
    layer->active = 1;
    layer->texture = texture;
    layer->plane_distance = distance;
}

// Returns 1 if the layer was turned and 0 if it is null or inactive. The three rates differ in
// size and sign, so the plane tumbles instead of spinning about one axis.
int advance_layer(PlaneLayer* layer, float dt)
{
    if (layer == nullptr || !layer->active)
        return 0;
    layer->angle_x = static_cast<float>(layer->angle_x + 1.6 * dt);
    layer->angle_y = static_cast<float>(layer->angle_y - 2.5 * dt);
    layer->angle_z = static_cast<float>(layer->angle_z + 0.9 * dt);
    return 1;
}

namespace {

struct vec3 {
    float x, y, z;
};

vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator*(vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }

float length(vec3 a) { return static_cast<float>(std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)); }

// Multiplies a row vector by the matrix, the convention rotation_matrix builds for; using the
// columns the other way round would turn the planes backwards.
vec3 transform(vec3 p, const float m[3][3])
{
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
}

// The length must not be zero. build_grid's corners all have length 228 before rotation, and a
// rotation keeps it up to rounding.
vec3 normalise(vec3 a)
{
    const float l = length(a);
    return {a.x / l, a.y / l, a.z / l};
}

}  // namespace

// Only the four corner rays are rotated and normalised; the rest are linear steps between them and
// are not normalised again. The result depends on the angles and distance of the moment, so it has
// to run again after either changes.
void build_grid(PlaneLayer* layer)
{
    float m[3][3];
    rotation_matrix(m, layer->angle_x, layer->angle_y, layer->angle_z);
    const vec3 tl = normalise(transform({-160.0f, -100.0f, 128.0f}, m));
    const vec3 tr = normalise(transform({160.0f, -100.0f, 128.0f}, m));
    const vec3 bl = normalise(transform({-160.0f, 100.0f, 128.0f}, m));
    const vec3 br = normalise(transform({160.0f, 100.0f, 128.0f}, m));
    // Row 26 falls on the lower corners and column 41 on the right ones. Grid points past those
    // continue with the same steps, so row 30 lies 30/26 of the way down.
    const float row_scale = 1.0f / 26.0f;
    const float column_scale = 1.0f / 41.0f;
    const vec3 left_step = (bl - tl) * row_scale;
    const vec3 right_step = (br - tr) * row_scale;
    GridRays rays{};
    vec3 left = tl, right = tr;
    for (int r = 0; r < grid_rows; ++r) {
        const vec3 column_step = (right - left) * column_scale;
        rays.x[r] = left.x, rays.y[r] = left.y, rays.z[r] = left.z;
        rays.step_x[r] = column_step.x, rays.step_y[r] = column_step.y,
        rays.step_z[r] = column_step.z;
        left = left + left_step;
        right = right + right_step;
    }
    fill_grid_points(layer->grid, rays, layer->plane_distance);
}

// Reads the grid as it stands, so build_grid must have run for the layer's current angles.
void fill_block(const PlaneLayer* layer, int32_t c, int32_t r, uint32_t* block,
                int32_t stride_bytes)
{
    const BlockLayer one{layer->grid, layer->texture};
    fill_plane_block(&one, 1, c, r, block, stride_bytes);
}

int draw_layers(PlaneLayer* const* layers, int count, uint32_t* target, int32_t stride_bytes,
                uint32_t darken)
{
    BlockLayer drawn[max_block_layers];
    int n = 0;
    // Layers that can be drawn are packed to the front of drawn in their given order, so a skipped
    // one leaves no gap. Entries past max_block_layers are ignored.
    for (int l = 0; l < count && l < max_block_layers; ++l) {
        PlaneLayer* layer = layers[l];
        // A layer still in its reset mode (255) is never drawn; every other
        // mode draws the one blend there is, the saturating addition that
        // `additive` (1 on every layer of the part) names.
        if (layer == nullptr || !layer->active || layer->texture == nullptr || layer->mode == 255)
            continue;
        build_grid(layer);
        drawn[n++] = {layer->grid, layer->texture};
    }
    // The fill also does the darkening, so it must run for a nonzero amount even when no layer is
    // left to draw.
    if (n > 0 || (darken & 255) != 0)
        fill_plane_grid(drawn, n, target, stride_bytes, darken);
    return n;
}

int draw_layer(PlaneLayer* layer, uint32_t* target, int32_t stride_bytes)
{
    return draw_layers(&layer, 1, target, stride_bytes);
}

// Nothing is clipped here: the whole 200x160 mask must lie inside the target. The part's call at
// column 440 ends exactly at the right edge of a 640-pixel row.
void imprint_dark_mask(uint32_t* target, int32_t x, int32_t y, const uint8_t* picture)
{
    for (int row = 0; row < 160; ++row)
        dark_imprint_row(target + (y + row) * band_width + x, picture + row * 200, 200);
}

namespace {

// One text line: the picture stretched to (width + a) x a about a fixed
// centre, with the truncating halving of the table.
struct text_line {
    const uint32_t* picture;
    int32_t width, height;
    int32_t centre_x, centre_y;
    int32_t cue_growth;
    bool title;  // line 0: base height 80 - t and drawn from t = 0 on
};

const text_line text_lines[7] = {
    {pic_text9, 100, 30, 150, 40, 20, true},    {pic_text10, 160, 30, 190, 60, 20, false},
    {pic_text11, 50, 30, 130, 70, 20, false},   {pic_text12, 120, 30, 190, 90, 10, false},
    {pic_text13, 100, 30, 160, 110, 10, false}, {pic_text14, 150, 30, 180, 130, 10, false},
    {pic_text15, 90, 30, 120, 150, 10, false},
};

// Here a is both the height and the extra width. Column centre_x is the left edge for a = 0, so
// the middle stays at centre_x + width / 2: the title at a = 80 spans columns 110 to 290 around
// 200.
void draw_scaled(uint32_t* target, const uint32_t* picture, int32_t width, int32_t height,
                 int32_t centre_x, int32_t centre_y, int32_t a, uint32_t opacity)
{
    blend_picture_scaled(target, centre_x - a / 2, centre_y - a / 2, width, height, width + a, a,
                         opacity & 255, picture, 192);
}

void draw_text_lines(uint32_t* target)
{
    for (int line = 0; line < 7; ++line) {
        const text_line& l = text_lines[line];
        const double t = line == 0 ? title_timer : line_timers[line - 1];
        // At 64 the opacity has run out. The lines other than the title also wait below zero,
        // where their timers start.
        if (t >= 64.0 || (!l.title && t < 0.0))
            continue;
        int32_t a = round_to_int(l.title ? 80.0 - t : 40.0 - t * 0.5);
        uint32_t op = static_cast<uint32_t>(round_to_int(64.0 - t)) & 255;
        // While the cue runs the lines are larger and stronger: the title at t = 20 goes from a =
        // 60 and opacity 44 to 80 and 176.
        if (sync_cue_3 != 0) {
            a += l.cue_growth;
            op = (op << 2) & 255;
        }
        draw_scaled(target, l.picture, l.width, l.height, l.centre_x, l.centre_y, a, op);
    }
    // The last timer drives two pictures together, the second at half the size and half the
    // opacity of the first.
    const double t = line_timers[6];
    if (t >= 0.0 && t < 64.0) {
        const int32_t a = round_to_int(80.0 - t);
        draw_scaled(target, pic_text17, 400, 60, 140, 180, a,
                    static_cast<uint32_t>(round_to_int(64.0 - t)));
        const int32_t b = round_to_int(40.0 - t * 0.5);
        draw_scaled(target, pic_text16, 200, 30, 220, 80, b,
                    static_cast<uint32_t>(round_to_int(32.0 - t * 0.5)));
    }
}

}  // namespace

PlanesPart::PlanesPart()
{
    const uint32_t* textures[4] = {pic_fl1, pic_fl2, pic_fl3, pic_fl4};
    for (int i = 0; i < 4; ++i) {
        // A layer that cannot be allocated stays null and is skipped.
        layers[i] = new (std::nothrow) PlaneLayer();
        if (layers[i] == nullptr)
            continue;
        setup_layer(layers[i], textures[i], static_cast<float>(200 + 40 * i));
        // Any mode but 255 lets the layer be drawn.
        layers[i]->mode = 64;
        layers[i]->additive = 1;
    }
    // Uneven head starts keep the planes from turning in step: with the 1.5 below, layers 0, 1 and
    // 2 start at 2.0, 1.75 and 1.5 time units, so angle_x is 3.2, 2.8 and 2.4.
    advance_layer(layers[0], 0.25f);
    advance_layer(layers[0], 0.25f);
    advance_layer(layers[1], 0.25f);
    for (int k = 0; k < 3; ++k)
        advance_layer(layers[k], 1.5f);
    title_timer = 0.0f;
    // Just below zero, so a line stays hidden until its predecessor lets its timer run.
    for (float& timer : line_timers)
        timer = -0.25f;
}

PlanesPart::~PlanesPart()
{
    for (PlaneLayer* layer : layers)
        delete layer;
}

void PlanesPart::draw(uint32_t* target)
{
    // The planes go first because this call darkens what the band already holds; the texts and
    // pictures would otherwise be darkened as well.
    draw_layers(layers, 3, target, 2560, 64);  // the band darkened by 64 first
    draw_text_lines(target);
    imprint_dark_mask(target, 440, 20, pic_here2k);
    blend_picture(target, 0, 0, 150, 240, 32, pic_pipes, 64);
}

void PlanesPart::advance(int32_t ticks)
{
    const uint32_t n = static_cast<uint32_t>(ticks);
    const float dt = static_cast<float>(n * 0.005);
    for (int k = 0; k < 3; ++k)
        advance_layer(layers[k], dt);
    title_timer = static_cast<float>(title_timer + 0.25 * n);
    // The title gains 0.25 per tick, so it first exceeds 16 on the 65th single tick. The timers
    // are updated in chain order, so one long step can start several lines in the same call.
    if (title_timer > 16.0f)
        line_timers[0] = static_cast<float>(line_timers[0] + 0.15 * n);
    for (int k = 1; k < 6; ++k)
        if (line_timers[k - 1] > 16.0f)
            line_timers[k] = static_cast<float>(line_timers[k] + 0.15 * n);
    // The closing pair waits twice as long as the other lines.
    if (line_timers[5] > 32.0f)
        line_timers[6] = static_cast<float>(line_timers[6] + 0.15 * n);
    update_cue(sync_cue_3, [n](int32_t cue) {
        // Comparing first keeps the unsigned subtraction from wrapping: a cue of 3 after 5 ticks
        // becomes 0.
        return cue == 0 || n > static_cast<uint32_t>(cue) ? 0 : static_cast<int32_t>(cue - n);
    });
}

Part* new_planes_part() { return new PlanesPart(); }
