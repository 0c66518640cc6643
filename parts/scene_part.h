// The 3D scene part: plays show_scene's camera flight with its meshes,
// light glows and light trails, pictures over it and a fade to white on
// music cue 6.
#pragma once
#include <cstdint>

#include "core/part.h"
#include "kits/scene/scene_kit.h"

// One camera-space vertex before the near clip.
struct ClipVertex {
    float x, y, z;
    int16_t u, v;
};
static_assert(sizeof(ClipVertex) == 16);

struct TrailSlot {
    float position[3];  // scene coordinates
    float frame;
    uint8_t used;
};

inline constexpr int32_t trail_slot_count = 2000;
extern TrailSlot trail_slots[trail_slot_count];

// Clips a camera-space triangle against the near plane z = 8 (inside: z > 8).
// Returns how many triangles it wrote: 0, 1 (first) or 2 (first, second).
int32_t clip_near(const ClipVertex* in, ClipVertex* first, ClipVertex* second);

// How a mesh's faces are filled, chosen by its name (letter case ignored).
enum MeshFill { fill_flat = 0, fill_textured = 1, fill_solid = 2 };
MeshFill mesh_fill(const char* name);

// A vertex projected onto the band, before it is narrowed to the fillers'
// 16-bit fields (z already within them).
struct BandVertex {
    int32_t x, y, z;
    int16_t u, v;
};
// Fills one projected triangle (textured with pic_spctex, else in `colour`):
// unchanged where the fillers can take it, else the part of it that lies
// within 16383 pixels of the band's centre, which holds the whole band.
void fill_band_triangle(const BandVertex* triangle, MeshFill fill, uint32_t colour,
                        uint32_t* target);
// The dark blue of a flat face whose camera-space unit normal has this z.
uint32_t flat_colour(float normal_z);

class ScenePart final : public Part {
public:
    ScenePart();
    void draw(uint32_t* target) override;
    void advance(int32_t ticks) override;

    float frame;
    float end_frame;
    MeshRecord* current_mesh;
    SceneNode* current_node;
    CameraRecord* camera;
    float pulse_phase;
    float scroll_y;

private:
    void draw_mesh(uint32_t* target);
};
