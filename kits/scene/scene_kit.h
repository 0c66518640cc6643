// The scene kit: keyframed 3DS scenes read through lib3ds into our own
// records. Positions are in the show's coordinates, y up: the kit exchanges
// y and z of the file's coordinates when it reads them.
//
// One scene is active at a time (scene_select); the frame, update and node
// operations act on it. Every operation returns 0 on success or one of the
// scene_error codes, whose texts scene_error_text gives.
#pragma once
#include <cstddef>
#include <cstdint>

// pi as the kit turns a camera's field of view and roll from degrees into
// radians (scene_update_camera).
inline constexpr double scene_degrees_pi = 3.14159265359;

enum SceneError : int32_t {
    scene_ok = 0,
    scene_error_memory = 1,
    scene_error_not_found = 2,
    scene_error_corrupted = 3,
    scene_error_version = 4,
    scene_error_format = 5,
    scene_error_frame = 6,
    scene_error_name = 7,
    scene_error_no_keyframer = 8,
    scene_error_not_loaded = 9,
    scene_error_null = 10,
    scene_error_spline = 11,
    scene_error_singular = 12,
    scene_error_object_id = 13,
    scene_error_exists = 14,
};

// Option bits of scene_set_options; the show sets all four (15).
enum SceneOption : int32_t {
    scene_option_face_normals = 1,    // face normals computed when a world loads
    scene_option_vertex_normals = 2,  // vertex normals (mean of the faces around)
    scene_option_transform = 4,       // transformed vertex arrays refilled by update
    scene_option_mapping = 8,         // mapping coordinates kept (else 0, 0)
};

enum SceneNodeKind : int32_t {
    scene_node_camera = 1,
    scene_node_light = 2,
    scene_node_mesh = 4,
    scene_node_camera_target = 8,
    scene_node_light_target = 16,
};

struct CameraRecord;
struct LightRecord;
struct MeshRecord;
struct TargetRecord;

struct SceneNode {
    SceneNodeKind kind;
    void* record;     // the record of `kind`; read it through the accessors
    SceneNode* next;  // file order; null at the end

    // The node's record when the node is of that kind, else null.
    CameraRecord* camera() const { return as<CameraRecord>(scene_node_camera); }
    LightRecord* light() const { return as<LightRecord>(scene_node_light); }
    MeshRecord* mesh() const { return as<MeshRecord>(scene_node_mesh); }
    // The target of a camera or of a spot light.
    TargetRecord* target() const
    {
        return kind == scene_node_camera_target || kind == scene_node_light_target
                   ? static_cast<TargetRecord*>(record)
                   : nullptr;
    }

private:
    template <class Record> Record* as(SceneNodeKind wanted) const
    {
        return kind == wanted ? static_cast<Record*>(record) : nullptr;
    }
};

struct CameraRecord {
    const char* name;
    float position[3];
    float target[3];
    float fov;         // degrees
    float roll;        // degrees
    float view_width;  // set by the caller before scene_update_camera
    float view_height;
    float aspect;
    float persp_x;  // computed by scene_update_camera
    float persp_y;
    float matrix[3][4];  // rows right, up, forward; fourth column 0
};

enum SceneLightKind : int32_t { scene_light_omni = 0, scene_light_spot = 1 };

struct LightRecord {
    const char* name;
    int32_t kind;  // SceneLightKind
    float position[3];
};

// Camera and light targets (kinds 8 and 16).
struct TargetRecord {
    const char* name;
    float position[3];
};

struct MeshVertex {
    float position[3];
    float normal[3];
    float u, v;
};
static_assert(sizeof(MeshVertex) == 32);

struct MeshFace {
    int32_t i0, i1, i2;
    int32_t flags;
    int32_t material;
    float normal[3];
};
static_assert(sizeof(MeshFace) == 32);

struct MeshRecord {
    const char* name;
    int32_t vertex_count;
    int32_t face_count;
    const MeshVertex* vertices;  // as read from the file (scene coordinates)
    MeshVertex* transformed;     // positions at the current frame
    const MeshFace* faces;
};

struct Scene;  // kit-owned

// Sets the option bits used by later loads and updates.
void scene_set_options(int32_t options);
// A new empty scene record (null only when memory runs out).
Scene* scene_alloc();
// Frees the record itself (after its world and keyframer).
void scene_destroy(Scene* scene);

// The world (meshes, cameras, lights). By name: the reader is picked by the
// ".3ds" extension (letter case ignored).
int32_t scene_load_world(const char* path, Scene* scene);
int32_t scene_load_world_memory(const uint8_t* data, size_t size, Scene* scene);
// The keyframer (nodes, tracks, frame range); needs the world loaded. Makes
// the scene active and brings it to its first frame.
int32_t scene_load_keyframer(const char* path, Scene* scene);
int32_t scene_load_keyframer_memory(const uint8_t* data, size_t size, Scene* scene);
void scene_free_world(Scene* scene);
void scene_free_keyframer(Scene* scene);

// "not enough memory", "file not found", ... ; "internal error" for codes
// outside 1..14.
const char* scene_error_text(int32_t code);
// Why the last world or keyframer load refused a well-formed file that is
// too large to play (such as "more than 4096 keyframer nodes, far above any
// real scene"); empty after a load that succeeded or failed for another reason.
const char* scene_last_refusal();

int32_t scene_select(Scene* scene);
// The first node in list order of kind 1, 2, 4, 8 or 16 whose record's name
// equals `name` exactly.
int32_t scene_find_node(const char* name, SceneNode** node);
// First node of the active scene's list (null when none is active).
SceneNode* scene_first_node();
int32_t scene_get_frames(float* first, float* last);
// Refuses frames outside first..last; the current frame then stays.
int32_t scene_set_frame(float frame);
float scene_current_frame();
// Evaluates every track at the current frame, then refills every mesh's
// transformed vertex array.
int32_t scene_update();
// persp_x, persp_y and the view matrix from position, target, fov, roll and
// the view size.
int32_t scene_update_camera(CameraRecord* camera);
