// The scene kit over lib3ds. A file's bytes are first checked and rebuilt by
// filter_scene, then read by lib3ds through io callbacks over that memory;
// the kit copies what it needs into its own records (y and z exchanged) and
// uses lib3ds only to evaluate the keyframer tracks.
#include "kits/scene/scene_kit.h"

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/light.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "core/exact_math.h"
#include "kits/scene/chunk_filter.h"
#include "kits/scene/point_transform.h"

namespace scene_detail {

// A set of scene_option_ bits, shared by all scenes. Mapping and normals are read in build_world,
// so a change there shows at the next world load; the transform bit is read in evaluate, so it
// takes effect at the next update.
int32_t options = 15;

struct FileDeleter {
    void operator()(Lib3dsFile* f) const { lib3ds_file_free(f); }
};
using FilePtr = std::unique_ptr<Lib3dsFile, FileDeleter>;

// One mesh of the world as loaded: vertices, faces and the matrix that takes
// its points back into the mesh's own space.
struct WorldMesh {
    std::string name;
    std::vector<MeshVertex> vertices;
    // Kept beside the exchanged positions because the matrix in evaluate works in the file's axes;
    // transform_points exchanges y and z as it stores each result.
    std::vector<float> file_points;  // x, y, z as in the file (lib3ds axes)
    // The box around the file points; `points_finite` when it is one.
    float point_low[3] = {0, 0, 0}, point_high[3] = {0, 0, 0};
    // False for a mesh without points and for one with a NaN or infinite coordinate;
    // bound_transformed then leaves the record unbounded.
    bool points_finite = false;
    std::vector<MeshFace> faces;
    Lib3dsMatrix inverse;  // inverse of the mesh matrix
};

// Position and target are already in the show's axes, so camera_record can copy them straight into
// a record.
struct WorldCamera {
    std::string name;
    float position[3], target[3], fov, roll;
};

struct WorldLight {
    std::string name;
    int32_t kind;
    float position[3];
};

// What a scene node is bound to, for update.
struct Binding {
    // Points into the file held by Scene::motion, so a binding must not outlive it.
    Lib3dsNode* node = nullptr;         // null for a static world object
    Lib3dsNode* target_node = nullptr;  // a camera's target node
    // This and the next two point at elements of the scene's world vectors. Those vectors must not
    // grow or be cleared while bindings exist, which is why scene_free_world drops the keyframer
    // first.
    const WorldMesh* mesh = nullptr;
    const WorldCamera* world_camera = nullptr;
    const WorldLight* world_light = nullptr;
    // The buffer behind MeshRecord::transformed. Each binding has its own, so two nodes that name
    // the same mesh can stand in different places.
    std::vector<MeshVertex> transformed;
};

}  // namespace scene_detail

using namespace scene_detail;

// Filled in two stages: the world first, then the keyframer, whose bindings and records point into
// the world's vectors and into `motion`. Freeing the world therefore frees the keyframer too,
// while the keyframer can be freed and loaded again on its own.
struct Scene {
    bool world_loaded = false;
    std::vector<WorldMesh> meshes;
    std::vector<WorldCamera> cameras;
    std::vector<WorldLight> lights;

    bool keyframer_loaded = false;
    FilePtr motion;
    float first = 0, last = 0, current = 0;
    std::vector<std::string> names;  // record names (stable: reserved up front)
    std::vector<Binding> bindings;
    std::vector<SceneNode> nodes;
    std::vector<CameraRecord> camera_records;
    std::vector<LightRecord> light_records;
    std::vector<MeshRecord> mesh_records;
    std::vector<TargetRecord> target_records;
};

namespace {

// The scene that the calls without a scene argument work on. When it is not null its keyframer is
// loaded: loading a keyframer and scene_select set it, and freeing that keyframer or destroying
// the scene clears it.
Scene* active = nullptr;
const char* last_refusal = "";

// The chunk check, with the reason of a refusal kept for scene_last_refusal.
int32_t filter(const std::vector<uint8_t>& bytes, FilteredScene& filtered)
{
    // The reason is copied on success as well, so a file that passes replaces the text of an
    // earlier refusal.
    const int32_t e = filter_scene(bytes.data(), bytes.size(), filtered);
    last_refusal = filtered.refusal;
    return e;
}

// lib3ds io over a read-only buffer.
struct MemoryIo {
    const uint8_t* data;
    size_t size;
    // Stays within 0..size: io_seek refuses anything outside and io_read advances by no more than
    // what is left. The subtraction size - pos in io_read relies on this.
    size_t pos;
    // Once set it stays set, so read_lib3ds can test it a single time after the whole read.
    bool error;
};

Lib3dsBool io_error(void* self) { return static_cast<MemoryIo*>(self)->error; }
long io_seek(void* self, long offset, Lib3dsIoSeek origin)
{
    auto* m = static_cast<MemoryIo*>(self);
    long base = origin == LIB3DS_SEEK_SET   ? 0
                : origin == LIB3DS_SEEK_CUR ? long(m->pos)
                                            : long(m->size);
    long to = base + offset;
    // The end itself is a valid position. With size 100 and pos 40, a relative seek by 60 lands on
    // 100 and succeeds; by 61 it sets the error and leaves pos at 40.
    if (to < 0 || size_t(to) > m->size) {
        m->error = true;
        return -1;
    }
    m->pos = size_t(to);
    return 0;
}
long io_tell(void* self) { return long(static_cast<MemoryIo*>(self)->pos); }
size_t io_read(void* self, void* buffer, size_t size)
{
    auto* m = static_cast<MemoryIo*>(self);
    // A short read is filled up with zeros so that lib3ds never sees uninitialised bytes. With 2
    // bytes left and 4 asked for, 2 are copied, 2 are zeroed, the error is set and 2 is returned.
    size_t n = std::min(size, m->size - m->pos);
    std::memcpy(buffer, m->data + m->pos, n);
    if (n < size) {
        std::memset(static_cast<uint8_t*>(buffer) + n, 0, size - n);
        m->error = true;
    }
    m->pos += n;
    return n;
}
// The buffer is read-only, so any attempt to write counts as an error and fails the load.
size_t io_write(void* self, const void*, size_t)
{
    static_cast<MemoryIo*>(self)->error = true;
    return 0;
}

// Returns null when the io or file object cannot be made, when lib3ds reports failure, or when a
// callback hit an error. The caller owns the result; `bytes` is needed just for the length of the
// call.
FilePtr read_lib3ds(const std::vector<uint8_t>& bytes)
{
    MemoryIo m{bytes.data(), bytes.size(), 0, false};
    Lib3dsIo* io = lib3ds_io_new(&m, io_error, io_seek, io_tell, io_read, io_write);
    if (!io)
        return nullptr;
    FilePtr file(lib3ds_file_new());
    // m.error is tested as well as lib3ds's own result, so a short read or a seek out of range
    // fails the file even if lib3ds carried on past it.
    bool ok = file && lib3ds_file_read(file.get(), io) && !m.error;
    lib3ds_io_free(io);
    if (!ok)
        return nullptr;
    return file;
}

// The show's axes from the file's: y and z exchanged.
void swap_in(float* to, const float* from)
{
    // The two arrays must not overlap: from[1] is read after to[1] has been written, so an
    // exchange in place would lose y.
    to[0] = from[0];
    to[1] = from[2];
    to[2] = from[1];
}

void normalise(float* v)
{
    // Summed in double, where the square of the largest float still fits. A zero vector is left as
    // it is, and so is one holding a NaN, since l > 0 is then false.
    double l = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    if (l > 0) {
        v[0] = float(v[0] / l);
        v[1] = float(v[1] / l);
        v[2] = float(v[2] / l);
    }
}

// Copies the meshes, cameras and lights of a lib3ds file into the scene's own records, after which
// the file can be freed. It stops at the first fault with the scene partly filled, so
// load_world_bytes hands it a temporary one.
int32_t build_world(Lib3dsFile* file, Scene& scene)
{
    for (Lib3dsMesh* m = file->meshes; m; m = m->next) {
        WorldMesh w;
        w.name = m->name;
        if (m->points > 0 && !m->pointL)
            return scene_error_corrupted;
        if (m->faces > 0 && !m->faceL)
            return scene_error_corrupted;
        w.vertices.resize(m->points);
        w.file_points.resize(size_t(m->points) * 3);
        // Texture coordinates may be fewer than the points; vertices past the last one keep 0, 0.
        const bool mapped = (options & scene_option_mapping) && m->texelL;
        w.points_finite = m->points > 0;
        for (uint32_t i = 0; i < m->points; ++i) {
            MeshVertex& v = w.vertices[i];
            std::memcpy(&w.file_points[3 * i], m->pointL[i].pos, 12);
            for (int a = 0; a < 3; ++a) {
                const float q = m->pointL[i].pos[a];
                w.points_finite = w.points_finite && std::isfinite(q);
                // The first point seeds the box. A NaN compares false and would leave the bounds
                // as they were, which is why points_finite is tracked separately instead of being
                // read off the box.
                w.point_low[a] = i == 0 || q < w.point_low[a] ? q : w.point_low[a];
                w.point_high[a] = i == 0 || q > w.point_high[a] ? q : w.point_high[a];
            }
            swap_in(v.position, m->pointL[i].pos);
            v.normal[0] = v.normal[1] = v.normal[2] = 0;
            v.u = v.v = 0;
            if (mapped && i < m->texels) {
                v.u = m->texelL[i][0];
                v.v = m->texelL[i][1];
            }
        }
        w.faces.resize(m->faces);
        for (uint32_t i = 0; i < m->faces; ++i) {
            const Lib3dsFace& f = m->faceL[i];
            // The indices are checked before they are used to look up vertices below, and every
            // later user of the faces relies on them being in range.
            for (int k = 0; k < 3; ++k)
                if (f.points[k] >= m->points)
                    return scene_error_corrupted;
            MeshFace& o = w.faces[i];
            o.i0 = f.points[0];
            o.i1 = f.points[1];
            o.i2 = f.points[2];
            o.flags = f.flags;
            o.material = 0;
            o.normal[0] = o.normal[1] = o.normal[2] = 0;
            // Vertex normals are summed from the face normals, so these are worked out for either
            // option and cleared again further down if the caller did not ask for them.
            if (options & (scene_option_face_normals | scene_option_vertex_normals)) {
                const float* a = w.vertices[o.i0].position;
                const float* b = w.vertices[o.i1].position;
                const float* c = w.vertices[o.i2].position;
                // The normal is (a - b) x (b - c) in the show's axes. For a = (0,0,0), b =
                // (1,0,0), c = (0,1,0) the edges are (-1,0,0) and (1,-1,0), giving (0,0,1). A face
                // without area gives zero.
                float e1[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
                float e2[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
                float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                              e1[0] * e2[1] - e1[1] * e2[0]};
                normalise(n);
                // Huge or non-finite coordinates can overflow the products. Such a face gets a
                // zero normal, so it adds nothing to its vertices instead of turning their sums
                // into NaN.
                if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2]))
                    n[0] = n[1] = n[2] = 0;
                std::memcpy(o.normal, n, 12);
            }
        }
        // Unit face normals are added, so each face weighs the same whatever its area. A vertex
        // that no face uses, or whose faces cancel out, keeps a zero normal.
        if (options & scene_option_vertex_normals) {
            for (const MeshFace& f : w.faces)
                for (int32_t i : {f.i0, f.i1, f.i2})
                    for (int k = 0; k < 3; ++k)
                        w.vertices[i].normal[k] += f.normal[k];
            for (MeshVertex& v : w.vertices)
                normalise(v.normal);
        }
        if (!(options & scene_option_face_normals))
            for (MeshFace& f : w.faces)
                f.normal[0] = f.normal[1] = f.normal[2] = 0;
        lib3ds_matrix_copy(w.inverse, m->matrix);
        // Tested before the inversion so that a matrix with NaN or infinite entries is reported as
        // a corrupted file, not as a singular matrix.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                if (!std::isfinite(w.inverse[c][r]))
                    return scene_error_corrupted;
        if (!lib3ds_matrix_inv(w.inverse))
            return scene_error_singular;
        scene.meshes.push_back(std::move(w));
    }
    for (Lib3dsCamera* c = file->cameras; c; c = c->next) {
        WorldCamera w;
        w.name = c->name;
        swap_in(w.position, c->position);
        swap_in(w.target, c->target);
        w.fov = c->fov;
        w.roll = c->roll;
        scene.cameras.push_back(w);
    }
    for (Lib3dsLight* l = file->lights; l; l = l->next) {
        WorldLight w;
        w.name = l->name;
        w.kind = l->spot_light ? scene_light_spot : scene_light_omni;
        swap_in(w.position, l->position);
        scene.lights.push_back(w);
    }
    return scene_ok;
}

// Appends the whole file to `bytes`. The name is checked before the file is opened: "a.3DS" passes
// because case is ignored, while a path of fewer than four characters is refused as a wrong
// format.
int32_t read_bytes(const char* path, std::vector<uint8_t>& bytes)
{
    if (!path)
        return scene_error_null;
    size_t n = std::strlen(path);
    if (n < 4 || strcasecmp(path + n - 4, ".3ds") != 0)
        return scene_error_format;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return errno == ENOMEM ? scene_error_memory : scene_error_not_found;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // Read before fclose, as the stream's error flag is gone once it is closed. fread returns 0 at
    // the end of the file and on an error alike, so this is what tells them apart.
    bool failed = std::ferror(f);
    std::fclose(f);
    return failed ? scene_error_corrupted : scene_ok;
}

// The first match wins when names repeat. The pointer refers to an element of the list, so it
// holds until the list is changed.
template <class T> const T* find_by_name(const std::vector<T>& list, const char* name)
{
    for (const T& t : list)
        if (t.name == name)
            return &t;
    return nullptr;
}

// evaluate asks this before taking a value from a node: a track without keys has nothing to say,
// and the record then keeps what the world gave it.
bool has_keys(const Lib3dsLin3Track& t) { return t.keyL != nullptr; }
bool has_keys(const Lib3dsLin1Track& t) { return t.keyL != nullptr; }

// The world position of a node evaluated by lib3ds (its matrix's
// translation), in the show's axes.
void node_position(const Lib3dsNode* node, float* out) { swap_in(out, node->matrix[3]); }

// lib3ds keeps its nodes in a name-sorted tree; our ids give file order.
std::vector<Lib3dsNode*> nodes_by_id(Lib3dsFile* motion, size_t node_count)
{
    // The tree is walked with a stack of its own, so depth costs no recursion. The order of the
    // visit does not matter, as each node goes to the slot of its id. An id out of range is
    // ignored, the first node to claim an id keeps it, and a slot nobody claims stays null for
    // gather_nodes to skip.
    std::vector<Lib3dsNode*> by_id(node_count, nullptr);
    std::vector<Lib3dsNode*> stack;
    for (Lib3dsNode* n = motion->nodes; n; n = n->next)
        stack.push_back(n);
    while (!stack.empty()) {
        Lib3dsNode* n = stack.back();
        stack.pop_back();
        if (n->node_id < by_id.size() && !by_id[n->node_id])
            by_id[n->node_id] = n;
        for (Lib3dsNode* c = n->childs; c; c = c->next)
            stack.push_back(c);
    }
    return by_id;
}

// The scene's node list while it is gathered: what each node is bound to,
// its kind and its name, in list order.
struct NodeList {
    std::vector<Binding> bindings;
    std::vector<SceneNodeKind> kinds;
    std::vector<std::string> names;

    // The three lists are parallel, with entry i of each describing the same node. Adding through
    // here keeps them the same length, which make_records depends on.
    void add(Binding b, SceneNodeKind kind, const std::string& name)
    {
        bindings.push_back(std::move(b));
        kinds.push_back(kind);
        names.push_back(name);
    }
};

// Which world objects of one list some keyframer node animates.
template <class World> struct Animated {
    const std::vector<World>& world;
    std::vector<bool> named;

    explicit Animated(const std::vector<World>& list) : world(list), named(list.size()) {}
    void mark(const char* name)
    {
        // Marks every object of that name, not just the first. find_by_name binds a node to the
        // first one, and later objects with the same name are then not added as static nodes
        // either.
        for (size_t i = 0; i < world.size(); ++i)
            if (world[i].name == name)
                named[i] = true;
    }
    // World objects that no node animates stay where the world puts them:
    // each becomes a node of its own, bound through `slot`.
    void add_the_rest(NodeList& list, const World* Binding::*slot, SceneNodeKind kind) const
    {
        for (size_t i = 0; i < world.size(); ++i)
            if (!named[i]) {
                // `node` stays null, which is how evaluate knows to leave the object's record
                // alone.
                Binding b;
                b.*slot = &world[i];
                list.add(std::move(b), kind, world[i].name);
            }
    }
};

// The keyframer's nodes in file order, each bound to its world object; the
// world objects no node animates follow (cameras, lights, then meshes).
NodeList gather_nodes(Lib3dsFile* motion, const FilteredScene& filtered, const Scene& scene)
{
    // An object node without a matching mesh is left out, while a camera or light node without a
    // world object is kept and starts from default values. Node types not listed in the switch are
    // skipped.
    NodeList list;
    Animated<WorldCamera> cameras(scene.cameras);
    Animated<WorldLight> lights(scene.lights);
    Animated<WorldMesh> meshes(scene.meshes);
    for (Lib3dsNode* n : nodes_by_id(motion, filtered.node_count)) {
        if (!n)
            continue;
        Binding b;
        b.node = n;
        SceneNodeKind kind;
        switch (n->type) {
        case LIB3DS_OBJECT_NODE:
            b.mesh = find_by_name(scene.meshes, n->name);
            if (!b.mesh)
                continue;  // a dummy or a node naming no mesh: nothing to draw
            meshes.mark(n->name);
            kind = scene_node_mesh;
            break;
        case LIB3DS_CAMERA_NODE:
            kind = scene_node_camera;
            b.world_camera = find_by_name(scene.cameras, n->name);
            cameras.mark(n->name);
            // A camera and its target are separate nodes that share a name; the type picks the
            // target. The result is null when the file has no such node, and evaluate tests for
            // that.
            b.target_node = lib3ds_file_node_by_name(motion, n->name, LIB3DS_TARGET_NODE);
            break;
        case LIB3DS_TARGET_NODE: kind = scene_node_camera_target; break;
        case LIB3DS_LIGHT_NODE:
            kind = scene_node_light;
            b.world_light = find_by_name(scene.lights, n->name);
            lights.mark(n->name);
            break;
        case LIB3DS_SPOT_NODE: kind = scene_node_light_target; break;
        default: continue;
        }
        list.add(std::move(b), kind, n->name);
    }
    cameras.add_the_rest(list, &Binding::world_camera, scene_node_camera);
    lights.add_the_rest(list, &Binding::world_light, scene_node_light);
    meshes.add_the_rest(list, &Binding::mesh, scene_node_mesh);
    return list;
}

// Everything not set here starts at zero, including the matrix and the perspective factors, which
// scene_update_camera fills in.
CameraRecord camera_record(const Binding& b, const char* name)
{
    CameraRecord c{};
    c.name = name;
    c.fov = 45;
    c.view_width = 640;
    c.view_height = 240;
    c.aspect = 0.5f;
    if (b.world_camera) {
        std::memcpy(c.position, b.world_camera->position, 12);
        std::memcpy(c.target, b.world_camera->target, 12);
        c.fov = b.world_camera->fov;
        c.roll = b.world_camera->roll;
    } else {
        // Without a world camera the record sits at the origin; a target one unit along z gives it
        // a direction to look in.
        c.target[2] = 1;
    }
    return c;
}

// A light node that matches no world light gets a zeroed record: kind 0, at the origin until
// evaluate moves it.
LightRecord light_record(const Binding& b, const char* name)
{
    LightRecord l{};
    l.name = name;
    if (b.world_light) {
        l.kind = b.world_light->kind;
        std::memcpy(l.position, b.world_light->position, 12);
    }
    return l;
}

// The box around a mesh's points taken through the matrix m (as the update
// takes each point: x' = m[0][r] x + m[1][r] y + m[2][r] z + m[3][r]): the
// file points' box through m in double precision, widened by more than the
// single-precision rounding of any point's sum, then exchanged to y up.
void bound_transformed(const WorldMesh& w, const Lib3dsMatrix m, MeshRecord& record)
{
    // An empty or non-finite mesh still gets numbers written to its box, so readers must look at
    // `bounded` before using it.
    bool finite = w.points_finite && record.vertex_count > 0;
    double low[3], high[3];
    for (int r = 0; r < 3; ++r) {
        // `size` adds up the largest magnitude of each term. Rounding error grows with the terms
        // and not with their sum, which may be close to zero after large values cancel.
        double lo = m[3][r], hi = m[3][r], size = std::fabs(double(m[3][r]));
        for (int j = 0; j < 3; ++j) {
            // A negative matrix entry swaps the ends of the interval. With an entry of -2 and a
            // box from 1 to 3 the products are -2 and -6, so -6 goes to the low side and -2 to the
            // high side.
            const double a = double(m[j][r]) * w.point_low[j];
            const double b = double(m[j][r]) * w.point_high[j];
            lo += a < b ? a : b;
            hi += a < b ? b : a;
            size += std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
        }
        // A term passes through at most four single-precision roundings of about 6e-8 each, some
        // 2.4e-7 in all, well below 1e-6. The tiny constant keeps the margin above zero when all
        // terms are zero or vanishingly small.
        const double margin = size * 1e-6 + 1e-30;
        low[r] = lo - margin;
        high[r] = hi + margin;
        // The 1e37 limit lies below the largest float, about 3.4e38, so a box called bounded is
        // still finite after the conversion and the outward step below.
        finite = finite && std::isfinite(low[r]) && std::isfinite(high[r]) && low[r] > -1e37 &&
                 high[r] < 1e37;
    }
    const int axis[3] = {0, 2, 1};  // x, z, y: the show's axes from the file's
    for (int a = 0; a < 3; ++a) {
        // Rounded outward to single precision.
        const float lo = float(low[axis[a]]), hi = float(high[axis[a]]);
        // Conversion to float rounds to nearest and may move a side inward. A low side of 0.1
        // becomes about 0.1000000015, which is above it, so it steps down to the next float below.
        record.low[a] = double(lo) > low[axis[a]] ? std::nextafter(lo, -HUGE_VALF) : lo;
        record.high[a] = double(hi) < high[axis[a]] ? std::nextafter(hi, HUGE_VALF) : hi;
    }
    record.bounded = finite;
}

// The box around a mesh's transformed positions.
void bound_positions(MeshRecord& m)
{
    bool finite = m.vertex_count > 0;
    for (int32_t v = 0; v < m.vertex_count; ++v)
        for (int a = 0; a < 3; ++a) {
            const float q = m.transformed[v].position[a];
            // q - q is 0 for a finite number and NaN for an infinity or a NaN, so one bad
            // coordinate makes the box unbounded. This box is exact and needs no margin, as it is
            // taken from the stored floats themselves.
            finite = finite && q - q == 0;
            m.low[a] = v == 0 || q < m.low[a] ? q : m.low[a];
            m.high[a] = v == 0 || q > m.high[a] ? q : m.high[a];
        }
    m.bounded = finite;
}

// A mesh's record, with its transformed vertices starting as read.
MeshRecord mesh_record(Binding& b, const char* name)
{
    // The copy brings normals and texture coordinates along. transform_points writes just the
    // three position floats, so these keep their world values at every frame, and a static mesh
    // keeps the whole copy unchanged.
    b.transformed = b.mesh->vertices;
    MeshRecord m{};
    m.name = name;
    m.vertex_count = int32_t(b.mesh->vertices.size());
    m.face_count = int32_t(b.mesh->faces.size());
    m.vertices = b.mesh->vertices.data();
    m.transformed = b.transformed.data();
    m.faces = b.mesh->faces.data();
    bound_positions(m);
    return m;
}

// The node list and one record per node. The record arrays are reserved
// for every node first, so the records' addresses stay put.
void make_records(Scene& scene, NodeList list)
{
    const size_t count = list.bindings.size();
    // The names and bindings reach their final place before any address is taken. A short string
    // may hold its characters inside the string object, so a c_str() taken earlier could dangle
    // once the string moved.
    scene.names = std::move(list.names);
    scene.bindings = std::move(list.bindings);
    // Sized in full at once, so the address of the next node can be stored before that node has
    // been filled in.
    scene.nodes.assign(count, SceneNode{});
    scene.camera_records.clear();
    scene.light_records.clear();
    scene.mesh_records.clear();
    scene.target_records.clear();
    scene.camera_records.reserve(count);
    scene.light_records.reserve(count);
    scene.mesh_records.reserve(count);
    scene.target_records.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Binding& b = scene.bindings[i];
        SceneNode& node = scene.nodes[i];
        node.kind = list.kinds[i];
        node.next = i + 1 < count ? &scene.nodes[i + 1] : nullptr;
        const char* name = scene.names[i].c_str();
        switch (node.kind) {
        case scene_node_camera:
            scene.camera_records.push_back(camera_record(b, name));
            node.record = &scene.camera_records.back();
            break;
        case scene_node_light:
            scene.light_records.push_back(light_record(b, name));
            node.record = &scene.light_records.back();
            break;
        case scene_node_mesh:
            scene.mesh_records.push_back(mesh_record(b, name));
            node.record = &scene.mesh_records.back();
            break;
        // Camera targets and light targets share this record type; the position stays zero until
        // evaluate sets it.
        default:
            scene.target_records.push_back(TargetRecord{name, {}});
            node.record = &scene.target_records.back();
            break;
        }
    }
}

int32_t build_keyframer(Lib3dsFile* motion, const FilteredScene& filtered, Scene& scene)
{
    make_records(scene, gather_nodes(motion, filtered, scene));
    return scene_ok;
}

// Brings every record to the scene's current frame.
void evaluate(Scene& scene)
{
    // Must come first: it brings the node matrices and track values read below to the current
    // frame.
    lib3ds_file_eval(scene.motion.get(), scene.current);
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
        const Binding& b = scene.bindings[i];
        SceneNode& node = scene.nodes[i];
        Lib3dsNode* n = b.node;
        switch (node.kind) {
        case scene_node_camera: {
            auto* c = static_cast<CameraRecord*>(node.record);
            if (!n)
                break;
            const Lib3dsCameraData& d = n->data.camera;
            // Each value is taken from the keyframer only if its track has keys; otherwise the
            // record keeps the world camera's value or the default from camera_record.
            if (has_keys(d.pos_track))
                node_position(n, c->position);
            if (has_keys(d.fov_track))
                c->fov = d.fov;
            if (has_keys(d.roll_track))
                c->roll = d.roll;
            if (b.target_node && has_keys(b.target_node->data.target.pos_track))
                node_position(b.target_node, c->target);
            break;
        }
        case scene_node_light: {
            auto* l = static_cast<LightRecord*>(node.record);
            if (n && has_keys(n->data.light.pos_track))
                node_position(n, l->position);
            break;
        }
        case scene_node_mesh: {
            // Without the transform option, as for a static mesh, the vertices and their box stay
            // as they were.
            if (!n || !(options & scene_option_transform))
                break;
            // node matrix x translate(-pivot) x inverse(mesh matrix)
            Lib3dsMatrix m;
            // The product is built left to right but acts on a point from the right: the inverse
            // mesh matrix takes it into the mesh's own space, then the pivot moves to the origin,
            // then the node places it. Another order would turn the mesh about the wrong point.
            lib3ds_matrix_copy(m, n->matrix);
            const float* pivot = n->data.object.pivot;
            lib3ds_matrix_translate_xyz(m, -pivot[0], -pivot[1], -pivot[2]);
            Lib3dsMatrix inverse;
            lib3ds_matrix_copy(inverse, const_cast<float(*)[4]>(b.mesh->inverse));
            lib3ds_matrix_mult(m, inverse);
            auto* record = static_cast<MeshRecord*>(node.record);
            // The transform sees the vertices as rows of eight floats and writes floats 0 to 2. A
            // change to MeshVertex that broke this layout would overwrite other fields, so it has
            // to stop the build.
            static_assert(sizeof(MeshVertex) == 8 * sizeof(float) &&
                          offsetof(MeshVertex, position) == 0);
            transform_points_forms.chosen()(m, b.mesh->file_points.data(), record->vertex_count,
                                            reinterpret_cast<float*>(record->transformed));
            // Works from the eight-corner extent of the file points instead of visiting every
            // vertex again, so the box may be larger than the tightest one.
            bound_transformed(*b.mesh, m, *record);
            break;
        }
        default: {
            auto* t = static_cast<TargetRecord*>(node.record);
            if (n)
                node_position(n, t->position);
            break;
        }
        }
    }
}

int32_t load_world_bytes(const std::vector<uint8_t>& bytes, Scene* scene)
{
    if (!scene)
        return scene_error_null;
    try {
        FilteredScene filtered;
        if (int32_t e = filter(bytes, filtered))
            return e;
        FilePtr file = read_lib3ds(filtered.world);
        if (!file)
            return scene_error_corrupted;
        // The old world goes only after the new file has passed the filter and lib3ds, so a file
        // refused up to there leaves the scene untouched. A failure in build_world leaves it
        // empty. The keyframer goes as well and must be loaded again.
        scene_free_world(scene);
        Scene fresh;
        if (int32_t e = build_world(file.get(), fresh))
            return e;
        scene->meshes = std::move(fresh.meshes);
        scene->cameras = std::move(fresh.cameras);
        scene->lights = std::move(fresh.lights);
        scene->world_loaded = true;
        return scene_ok;
    } catch (const std::bad_alloc&) {
        return scene_error_memory;
    }
}

int32_t load_keyframer_bytes(const std::vector<uint8_t>& bytes, Scene* scene)
{
    if (!scene)
        return scene_error_null;
    // The world has to come first because keyframer nodes are bound to its objects by name.
    if (!scene->world_loaded)
        return scene_error_not_loaded;
    try {
        FilteredScene filtered;
        if (int32_t e = filter(bytes, filtered))
            return e;
        if (!filtered.has_keyframer)
            return scene_error_no_keyframer;
        FilePtr file = read_lib3ds(filtered.keyframer);
        if (!file)
            return scene_error_corrupted;
        scene_free_keyframer(scene);
        // The scene keeps the lib3ds file, unlike the world's, because the bindings point at its
        // nodes and evaluate runs its tracks at every update.
        scene->motion = std::move(file);
        if (int32_t e = build_keyframer(scene->motion.get(), filtered, *scene)) {
            scene_free_keyframer(scene);
            return e;
        }
        scene->first = float(filtered.first_frame);
        scene->last = float(filtered.last_frame);
        scene->current = scene->first;
        scene->keyframer_loaded = true;
        // The scene just loaded becomes the active one, and its records are brought to the first
        // frame at once, so they can be read without a scene_update.
        active = scene;
        evaluate(*scene);
        return scene_ok;
    } catch (const std::bad_alloc&) {
        // Memory can run out with some records built and others not; freeing them all leaves a
        // scene with its world but no keyframer.
        scene_free_keyframer(scene);
        return scene_error_memory;
    }
}

}  // namespace

void scene_set_options(int32_t value) { options = value; }

// Returns null when memory runs out instead of throwing. The caller releases the scene with
// scene_destroy.
Scene* scene_alloc() { return new (std::nothrow) Scene(); }

void scene_destroy(Scene* scene)
{
    if (active == scene)
        active = nullptr;
    delete scene;
}

namespace {

using BytesLoader = int32_t (*)(const std::vector<uint8_t>& bytes, Scene* scene);

// Hands the bytes of a file to a loader; a file that cannot be read and
// memory that runs out become the kit's error codes.
int32_t load_file(const char* path, Scene* scene, BytesLoader load)
{
    // Cleared up front, so a file that fails before it reaches the filter does not report the
    // reason of an earlier refusal.
    last_refusal = "";
    std::vector<uint8_t> bytes;
    try {
        if (int32_t e = read_bytes(path, bytes))
            return e;
    } catch (const std::bad_alloc&) {
        return scene_error_memory;
    }
    return load(bytes, scene);
}

// The same for bytes already in memory (copied, so the caller keeps its own).
int32_t load_memory(const uint8_t* data, size_t size, Scene* scene, BytesLoader load)
{
    last_refusal = "";
    // A null pointer with size 0 is let through as an empty file and left to the filter to judge.
    if (!data && size)
        return scene_error_null;
    try {
        return load(std::vector<uint8_t>(data, data + size), scene);
    } catch (const std::bad_alloc&) {
        return scene_error_memory;
    }
}

}  // namespace

int32_t scene_load_world(const char* path, Scene* scene)
{
    return load_file(path, scene, load_world_bytes);
}

int32_t scene_load_world_memory(const uint8_t* data, size_t size, Scene* scene)
{
    return load_memory(data, size, scene, load_world_bytes);
}

int32_t scene_load_keyframer(const char* path, Scene* scene)
{
    return load_file(path, scene, load_keyframer_bytes);
}

int32_t scene_load_keyframer_memory(const uint8_t* data, size_t size, Scene* scene)
{
    return load_memory(data, size, scene, load_keyframer_bytes);
}

void scene_free_world(Scene* scene)
{
    if (!scene)
        return;
    scene_free_keyframer(scene);  // its records point into the world
    scene->meshes.clear();
    scene->cameras.clear();
    scene->lights.clear();
    scene->world_loaded = false;
}

void scene_free_keyframer(Scene* scene)
{
    if (!scene)
        return;
    // Cleared before the records go, so that the calls on the active scene report "not loaded"
    // instead of reaching into an emptied one.
    if (active == scene)
        active = nullptr;
    scene->keyframer_loaded = false;
    scene->nodes.clear();
    scene->bindings.clear();
    scene->names.clear();
    scene->camera_records.clear();
    scene->light_records.clear();
    scene->mesh_records.clear();
    scene->target_records.clear();
    scene->motion.reset();
    scene->first = scene->last = scene->current = 0;
}

const char* scene_error_text(int32_t code)
{
    static const char* const texts[] = {
        "not enough memory",
        "file not found",
        "corrupted file",
        "unsupported version",
        "unsupported format",
        "invalid frame number",
        "invalid object name",
        "no frames in keyframer",
        "scene not loaded",
        "null pointer assignment",
        "less than 2 keys in spline",
        "cannot inverse singlular matrix",
        "bad object id",
        "object already exist",
    };
    // Codes start at 1 and the table at 0: code 1 gives the first text and 14 the last, while 0
    // and 15 fall outside. The upper bound must change along with the table.
    if (code < 1 || code > 14)
        return "internal error";
    return texts[code - 1];
}

const char* scene_last_refusal() { return last_refusal; }

int32_t scene_select(Scene* scene)
{
    if (!scene)
        return scene_error_null;
    if (!scene->keyframer_loaded)
        return scene_error_not_loaded;
    // Does not evaluate: the records still show the frame of that scene's last evaluation.
    active = scene;
    return scene_ok;
}

int32_t scene_find_node(const char* name, SceneNode** node)
{
    if (!name || !node)
        return scene_error_null;
    *node = nullptr;
    if (!active)
        return scene_error_not_loaded;
    // Names and nodes share an index. The first match in list order wins, which matters because a
    // camera and its target carry the same name.
    for (size_t i = 0; i < active->nodes.size(); ++i)
        if (active->names[i] == name) {
            *node = &active->nodes[i];
            return scene_ok;
        }
    return scene_error_name;
}

SceneNode* scene_first_node()
{
    return active && !active->nodes.empty() ? &active->nodes[0] : nullptr;
}

int32_t scene_get_frames(float* first, float* last)
{
    if (!first || !last)
        return scene_error_null;
    if (!active)
        return scene_error_not_loaded;
    *first = active->first;
    *last = active->last;
    return scene_ok;
}

int32_t scene_set_frame(float frame)
{
    if (!active)
        return scene_error_not_loaded;
    // Written as a negated test so that a NaN is refused too. Both ends are allowed, and so are
    // fractions: with frames 0 to 100, 50.5 passes.
    if (!(frame >= active->first && frame <= active->last))
        return scene_error_frame;
    // This just stores the frame; the records follow at the next scene_update.
    active->current = frame;
    return scene_ok;
}

float scene_current_frame() { return active ? active->current : 0.0f; }

int32_t scene_update()
{
    if (!active)
        return scene_error_not_loaded;
    // Camera matrices and perspective factors are not part of this; call scene_update_camera
    // afterwards for a camera whose values have changed.
    evaluate(*active);
    return scene_ok;
}

// Works from the record alone and needs no active scene, so a caller may also fill in a camera by
// hand.
int32_t scene_update_camera(CameraRecord* camera)
{
    if (!camera)
        return scene_error_null;
    const double pi = scene_degrees_pi;
    // fov is the full horizontal angle in degrees. For fov 90 the half angle's tangent is 1, so a
    // view of 640 by 240 with aspect 0.5 gives persp_x = 320 and persp_y = 120 / 0.5 = 240.
    double half = camera->fov * pi / 180.0 / 2.0;
    double t = vestrel_tan(half);
    camera->persp_x = float((camera->view_width / 2.0) / t);
    camera->persp_y = float((camera->view_height / 2.0) / (camera->aspect * t));

    double dx = double(camera->target[0]) - camera->position[0];
    double dy = double(camera->target[1]) - camera->position[1];
    double dz = double(camera->target[2]) - camera->position[2];
    double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Measured from the z axis towards x: a target straight along z has yaw 0, one straight along
    // x has yaw 90 degrees.
    double yaw = vestrel_atan2(dx, dz);
    // A target on the camera looks straight ahead; rounding may put the
    // sine a hair beyond 1.
    double pitch = length > 0 ? vestrel_asin(std::clamp(dy / length, -1.0, 1.0)) : 0.0;
    double r = -camera->roll * pi / 180.0;
    double sy = vestrel_sin(-yaw), cy = vestrel_cos(-yaw);
    double sp = vestrel_sin(pitch), cp = vestrel_cos(pitch);
    double sr = vestrel_sin(r), cr = vestrel_cos(r);
    // Rows 0, 1 and 2 are the camera's right, up and view directions as unit vectors in the show's
    // axes, with the roll turning the first two about the third. With all angles zero they form
    // the identity; a target straight along x makes row 2 equal (1, 0, 0). The position is not
    // included, so points must be taken relative to the camera first.
    float(*m)[4] = camera->matrix;
    m[0][0] = float(sy * sp * sr + cy * cr);
    m[0][1] = float(cp * sr);
    m[0][2] = float(sy * cr - cy * sp * sr);
    m[0][3] = 0;
    m[1][0] = float(sy * sp * cr - cy * sr);
    m[1][1] = float(cp * cr);
    m[1][2] = float(-cy * sp * cr - sy * sr);
    m[1][3] = 0;
    m[2][0] = float(-sy * cp);
    m[2][1] = float(sp);
    m[2][2] = float(cy * cp);
    m[2][3] = 0;
    return scene_ok;
}
