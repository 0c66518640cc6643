// Fuzzes the scene load path: any bytes go through the kit's world and
// keyframer loads; a scene that loads is played over its range and, when its
// range is short, drawn by the 3D scene part.
#include <cstddef>
#include <cstdint>

#include "kits/scene/scene_kit.h"
#include "parts/scene_part.h"
#include "resources/scene_loader.h"

namespace {
uint32_t screen[640 * 480];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    scene_set_options(15);
    Scene* scene = scene_alloc();
    if (scene_load_world_memory(data, size, scene) == scene_ok &&
        scene_load_keyframer_memory(data, size, scene) == scene_ok) {
        float first = 0, last = 0;
        scene_get_frames(&first, &last);
        for (int step = 0; step <= 8; ++step) {
            scene_set_frame(first + (last - first) * float(step) / 8);
            scene_update();
            for (SceneNode* n = scene_first_node(); n; n = n->next)
                if (CameraRecord* camera = n->camera())
                    scene_update_camera(camera);
        }
        if (last - first <= 64) {
            show_scene = scene;
            ScenePart part;
            part.draw(screen + 640 * 120);
            part.advance(3);
            part.draw(screen + 640 * 120);
            show_scene = nullptr;
        }
    }
    scene_free_world(scene);
    scene_free_keyframer(scene);
    scene_destroy(scene);
    return 0;
}
