// The generated scene "1.3ds": read back by lib3ds itself, and played
// through the kit over its whole frame range.
#include <gtest/gtest.h>

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/light.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kits/scene/scene_kit.h"
#include "tools/data/scene.h"

namespace {

// A read-only stream over bytes it borrows, for lib3ds to read through callbacks. `pos` never
// passes the end: the seek refuses such a target and the read stops there.
struct Source {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};
// Reports no error at any time; running out of data shows up in the count that `source_read`
// returns.
Lib3dsBool source_error(void*) { return LIB3DS_FALSE; }
long source_seek(void* self, long offset, Lib3dsIoSeek origin)
{
    auto* s = static_cast<Source*>(self);
    long base = origin == LIB3DS_SEEK_SET   ? 0
                : origin == LIB3DS_SEEK_CUR ? long(s->pos)
                                            : long(s->bytes->size());
    // The sign is tested before the cast, which would turn a negative position into a huge one.
    // The end itself is allowed: with 100 bytes and `pos` 90, an offset of 10 from the current
    // place works, while 11 returns -1 and leaves `pos` alone.
    if (base + offset < 0 || size_t(base + offset) > s->bytes->size())
        return -1;
    s->pos = size_t(base + offset);
    return 0;
}
long source_tell(void* self) { return long(static_cast<Source*>(self)->pos); }
size_t source_read(void* self, void* buffer, size_t size)
{
    auto* s = static_cast<Source*>(self);
    // Cuts the request to what is left: at 96 of 100 bytes, asking for 8 copies 4, and at the end
    // the result is 0. The subtraction can't wrap because `pos` is at most the size.
    size_t n = std::min(size, s->bytes->size() - s->pos);
    std::memcpy(buffer, s->bytes->data() + s->pos, n);
    s->pos += n;
    return n;
}
// Fills the write slot that `lib3ds_io_new` asks for, and accepts nothing.
size_t source_write(void*, const void*, size_t) { return 0; }

// Generated once on first use; the tests read the same bytes, and the reference stays valid
// throughout.
const std::vector<uint8_t>& scene_bytes()
{
    static const std::vector<uint8_t> bytes = make_scene();
    return bytes;
}

// The generated scene as lib3ds reads it from memory; null when it cannot.
Lib3dsFile* read_scene()
{
    // `source` lives on this stack frame, so the io object that points at it is freed before
    // returning. A file that was read belongs to the caller, who releases it with
    // `lib3ds_file_free`.
    Source source{&scene_bytes()};
    Lib3dsIo* io =
        lib3ds_io_new(&source, source_error, source_seek, source_tell, source_read, source_write);
    Lib3dsFile* file = lib3ds_file_new();
    const bool read = lib3ds_file_read(file, io);
    lib3ds_io_free(io);
    if (read)
        return file;
    lib3ds_file_free(file);
    return nullptr;
}

}  // namespace

TEST(SceneData, TwoRunsGiveTheSameBytes)
{
    ASSERT_FALSE(scene_bytes().empty());
    EXPECT_EQ(make_scene(), scene_bytes());
}

TEST(SceneData, Lib3dsReadsTheNamedNodesRangeAndMapping)
{
    Lib3dsFile* file = read_scene();
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(file->segment_from, 0);
    EXPECT_GE(file->segment_to, 500);
    EXPECT_LE(file->segment_to, 700);
    EXPECT_NE(lib3ds_file_camera_by_name(file, "Camera01"), nullptr);
    EXPECT_NE(lib3ds_file_node_by_name(file, "Camera01", LIB3DS_CAMERA_NODE), nullptr);
    EXPECT_NE(lib3ds_file_node_by_name(file, "Camera01", LIB3DS_TARGET_NODE), nullptr);

    int lights = 0;
    for (Lib3dsLight* l = file->lights; l; l = l->next) {
        ++lights;
        EXPECT_FALSE(l->spot_light) << l->name;
        // A light needs a keyframer node under the same name besides its own record.
        EXPECT_NE(lib3ds_file_node_by_name(file, l->name, LIB3DS_LIGHT_NODE), nullptr) << l->name;
    }
    EXPECT_GE(lights, 3);
    EXPECT_LE(lights, 4);
    // Every recorded light position fits the part's 2000 trail slots.
    EXPECT_LE(lights * (file->segment_to - file->segment_from), 2000);

    for (const char* name : {"cyl01", "sph01", "tor01", "box01"}) {
        Lib3dsMesh* m = lib3ds_file_mesh_by_name(file, name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_GT(m->faces, 0u) << name;
        // One mapping coordinate per vertex, which lets both arrays share an index.
        EXPECT_EQ(m->texels, m->points) << name;
        EXPECT_NE(lib3ds_file_node_by_name(file, name, LIB3DS_OBJECT_NODE), nullptr) << name;
    }
    EXPECT_NE(lib3ds_file_mesh_by_name(file, "box02"), nullptr);
    EXPECT_NE(lib3ds_file_mesh_by_name(file, "floor"), nullptr);
    int lamps = 0;
    long faces = 0;
    for (Lib3dsMesh* m = file->meshes; m; m = m->next) {
        lamps += m->name[0] == 'l';
        faces += m->faces;
    }
    EXPECT_GE(lamps, 1);
    EXPECT_GE(faces, 2000);
    EXPECT_LE(faces, 8000);
    lib3ds_file_free(file);
}

// The box the hall encloses: the floor's extent across and along, from the
// floor up to the lowest point of the vault.
struct HallBox {
    // Axes 0 and 2 start inside out, so the first floor vertex sets both ends; with no floor mesh
    // the box stays that way and no position fits in it. On axis 1 the bottom is fixed at 0 and
    // the top starts very high, to be lowered by the vault.
    float min[3] = {1e30f, 0, 1e30f}, max[3] = {-1e30f, 1e30f, -1e30f};
};

HallBox hall_box()
{
    HallBox box;
    for (SceneNode* n = scene_first_node(); n; n = n->next) {
        if (n->kind != scene_node_mesh)
            continue;
        auto* m = static_cast<MeshRecord*>(n->record);
        for (int32_t v = 0; v < m->vertex_count; ++v) {
            // Reads transformed positions, so the result belongs to the frame last set and
            // updated.
            const float* p = m->transformed[v].position;
            if (std::string(m->name) == "floor")
                for (int k : {0, 2}) {
                    box.min[k] = std::min(box.min[k], p[k]);
                    box.max[k] = std::max(box.max[k], p[k]);
                }
            if (std::string(m->name) == "vault")
                box.max[1] = std::min(box.max[1], p[1]);
        }
    }
    return box;
}

TEST(SceneData, TheCameraFliesInsideTheHallWithEverythingWithinReach)
{
    Scene* scene = scene_alloc();
    scene_set_options(15);
    const auto& b = scene_bytes();
    // The same bytes are loaded twice, first for the world and then for the keyframer; the camera
    // is looked up after both.
    ASSERT_EQ(scene_load_world_memory(b.data(), b.size(), scene), scene_ok);
    ASSERT_EQ(scene_load_keyframer_memory(b.data(), b.size(), scene), scene_ok);
    SceneNode* node = nullptr;
    ASSERT_EQ(scene_find_node("Camera01", &node), scene_ok);
    ASSERT_EQ(node->kind, scene_node_camera);
    auto* camera = node->camera();
    float first = 0, last = 0;
    scene_get_frames(&first, &last);
    bool animated = false;
    float start_of_tor[3] = {};
    for (float t = first; t <= last; t += 10) {
        // Setting the frame and updating come before any position is read. The loop samples every
        // tenth frame, not each one.
        ASSERT_EQ(scene_set_frame(t), scene_ok);
        scene_update();
        // Inside the hall every view ray meets a wall, the floor or the
        // vault: the band is full from the first frame on.
        const HallBox hall = hall_box();
        for (int k = 0; k < 3; ++k) {
            EXPECT_GT(camera->position[k], hall.min[k]) << "axis " << k << " at frame " << t;
            EXPECT_LT(camera->position[k], hall.max[k]) << "axis " << k << " at frame " << t;
        }
        long in_front = 0, total = 0;
        for (SceneNode* n = scene_first_node(); n; n = n->next) {
            if (n->kind != scene_node_mesh)
                continue;
            auto* m = n->mesh();
            // Remembers where the first vertex of `tor01` starts; 12 bytes are its three floats. A
            // later shift of more than one unit along axis 0 in any sampled frame is enough to
            // prove the animation plays.
            if (t == first && std::string(m->name) == "tor01")
                std::memcpy(start_of_tor, m->transformed[0].position, 12);
            if (t > first && std::string(m->name) == "tor01" &&
                std::fabs(m->transformed[0].position[0] - start_of_tor[0]) > 1)
                animated = true;
            for (int32_t v = 0; v < m->vertex_count; ++v) {
                const float* p = m->transformed[v].position;
                const double dx = p[0] - camera->position[0], dy = p[1] - camera->position[1],
                             dz = p[2] - camera->position[2];
                ASSERT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 5000.0) << m->name << " at " << t;
                // The dot product of the vertex offset and the view direction; only its sign is
                // used, so neither is normalised. For a view along (0, 0, 10), an offset of (3, 0,
                // 2) gives 20 and lies ahead.
                const double toward = dx * (camera->target[0] - camera->position[0]) +
                                      dy * (camera->target[1] - camera->position[1]) +
                                      dz * (camera->target[2] - camera->position[2]);
                in_front += toward > 0;
                ++total;
            }
        }
        // More than a third of the vertices must be ahead. Multiplying avoids integer division,
        // and a scene without vertices fails as well.
        EXPECT_GT(in_front * 3, total) << "a good part of the hall lies ahead at frame " << t;
    }
    EXPECT_TRUE(animated);
    scene_destroy(scene);
}

TEST(SceneData, FlatShadedFacesFaceManyWays)
{
    // The part shades untextured faces by their angle to the view alone:
    // the hall's faces point in many directions, not a handful.
    Lib3dsFile* file = read_scene();
    ASSERT_NE(file, nullptr);
    std::vector<std::array<int, 3>> directions;
    for (Lib3dsMesh* m = file->meshes; m; m = m->next) {
        // Skips meshes with mapping coordinates and those whose name starts with 'l', leaving the
        // untextured faces.
        if (m->texels || m->name[0] == 'l')
            continue;
        for (Lib3dsDword i = 0; i < m->faces; ++i) {
            const float* a = m->pointL[m->faceL[i].points[0]].pos;
            const float* b = m->pointL[m->faceL[i].points[1]].pos;
            const float* c = m->pointL[m->faceL[i].points[2]].pos;
            // Two edges of the triangle; their cross product is the face normal. A triangle with
            // no area gives length 0 and is passed over, since it has no direction to divide out.
            const double u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            const double w[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
            double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                           u[0] * w[1] - u[1] * w[0]};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len == 0)
                continue;
            // Directions on a coarse grid (steps of 0.25 per component).
            std::array<int, 3> d;
            for (int k = 0; k < 3; ++k)
                d[k] = int(std::lrint(n[k] / len * 4));
            if (std::find(directions.begin(), directions.end(), d) == directions.end())
                directions.push_back(d);
        }
    }
    EXPECT_GE(directions.size(), 40u);
    lib3ds_file_free(file);
}
