// The 3D scene part: plays show_scene's camera flight with its meshes,
// light glows and light trails, pictures over it and a fade to white on
// music cue 6.
#pragma once
#include <cstdint>

#include "core/part.h"
#include "kits/scene/scene_kit.h"
#include "render3d/band_triangle.h"

struct TrailSlot {
    float position[3];  // scene coordinates
    float frame;
    uint8_t used;
};

inline constexpr int32_t trail_slot_count = 2000;
extern TrailSlot trail_slots[trail_slot_count];

// How a mesh's faces are filled, chosen by its name (letter case ignored).
enum MeshFill { fill_flat = 0, fill_textured = 1, fill_solid = 2 };
MeshFill mesh_fill(const char* name);

// The dark blue of a flat face whose camera-space unit normal has this z.
uint32_t flat_colour(float normal_z);

class ScenePart final : public Part {
public:
    ScenePart();
    void draw(uint32_t* target) override;
    void advance(int32_t ticks) override;
    void keep_state(PartState& state) override;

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
