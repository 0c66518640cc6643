// Checks a 3DS file's chunk tree and rebuilds the parts the kit reads (the
// world's meshes, cameras and lights; the keyframer's nodes and tracks) as
// fresh, well-formed chunk trees for lib3ds. Everything else (materials,
// viewports, smoothing groups, ...) is dropped. Every size, count, string
// and float of what is kept is checked; keyframer nodes are renumbered in
// file order (node id = index, parents remapped), so the reader's nodes can
// be put back into file order by their id.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct FilteredScene {
    std::vector<uint8_t> world;      // M3DMAGIC holding MDATA
    std::vector<uint8_t> keyframer;  // M3DMAGIC holding KFDATA (empty without one)
    bool has_keyframer = false;
    int32_t first_frame = 0;
    int32_t last_frame = 100;
    size_t node_count = 0;     // keyframer nodes kept (ids 0..count-1)
    const char* refusal = "";  // why a file within the format was refused (else empty)
};

// Frames lie within +-2^22, where a float holds every half frame, so the
// show's float frame counter steps through the range by whole and half frames.
inline constexpr int32_t max_scene_frame_magnitude = 1 << 22;

// Bounds far above any real scene (a few dozen objects, hierarchies a few
// levels deep), so that loading any file stays well within a second: the
// reader inserts objects and nodes one by one with a search by name or id,
// and evaluates a hierarchy by recursion, one stack frame per level.
inline constexpr size_t max_scene_objects = 4096;  // meshes, cameras and lights of the world
inline constexpr size_t max_scene_nodes = 4096;    // keyframer nodes
inline constexpr size_t max_scene_depth = 256;     // parents above a node

// Returns 0 or a scene_error code (3 for a file that fails a check).
int32_t filter_scene(const uint8_t* data, size_t size, FilteredScene& out);
