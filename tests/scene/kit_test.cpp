// The scene kit on scenes written with lib3ds: transforms at chosen frames,
// the camera formula, frame refusal, error texts, and files as other tools
// write them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "kits/scene/scene_kit.h"
#include "tests/scene/fixture.h"

using namespace fixture;

namespace {

// Scenes are built in memory, written to bytes, loaded, moved to a frame and read back through
// records found by name. Loaded runs the two loads in their required order, world first and then
// keyframer, and keeps both result codes. The frame and update calls take no scene, so they act on
// what was loaded last, and transformed positions are read only after scene_set_frame and
// scene_update. Records are reached through the scene's nodes, so the tests read them while their
// Loaded is alive. Damaged and unusual files are made by editing the written chunks.
struct Loaded {
    Scene* scene = scene_alloc();
    // -1 is not one of the kit's codes. It stays in keyframer when the world failed and the second
    // load was never tried.
    int32_t world = -1, keyframer = -1;
    explicit Loaded(const std::vector<uint8_t>& b)
    {
        scene_set_options(15);
        world = scene_load_world_memory(b.data(), b.size(), scene);
        if (world == scene_ok)
            keyframer = scene_load_keyframer_memory(b.data(), b.size(), scene);
    }
    ~Loaded() { scene_destroy(scene); }
    // The cast is unchecked, so T must match the kind of the named node. A missing name records a
    // failure and returns null, which callers test before going on.
    template <class T> T* record(const char* name)
    {
        SceneNode* n = nullptr;
        EXPECT_EQ(scene_find_node(name, &n), scene_ok) << name;
        return n ? static_cast<T*>(n->record) : nullptr;
    }
};

void expect_xyz(const float* p, float x, float y, float z, float tolerance = 1e-3f)
{
    EXPECT_NEAR(p[0], x, tolerance);
    EXPECT_NEAR(p[1], y, tolerance);
    EXPECT_NEAR(p[2], z, tolerance);
}

// A mesh with a mesh matrix, a pivot and animated position and rotation,
// plus a camera with a target and two lights (one without keyframes).
std::vector<uint8_t> animated_scene()
{
    // The tracks below have keys at both ends of this range, 0 and 10.
    Lib3dsFile* f = new_file(0, 10);
    Lib3dsMesh* m = add_mesh(f, "rotor", {12, 0, 0, 10, 3, 0, 10, 0, 4}, {0, 1, 2});
    // Mesh matrix: a translation by (10, 0, 0) in the file's axes.
    lib3ds_matrix_identity(m->matrix);
    m->matrix[3][0] = 10;
    Lib3dsNode* n = add_node(f, lib3ds_node_new_object(), "rotor", 0);
    // The pivot is given in show axes and exchanged by file_xyz, like the points and keys.
    file_xyz(n->data.object.pivot, 1, 0, 0);
    key3(n->data.object.pos_track, 0, 100, 0, 0);
    key3(n->data.object.pos_track, 10, 100, 50, 0);
    key_rot(n->data.object.rot_track, 0, 0, 1, 0, 0);
    // A rotation key holds the angle since the key before it, so the whole turn at frame 10 is 90
    // degrees.
    key_rot(n->data.object.rot_track, 10, 0, 1, 0, float(M_PI / 2));
    const float pos[3] = {0, 0, -100}, target[3] = {0, 0, 0};
    // The camera node takes id 5 and its target 6, which leaves 7 as the next free id for the
    // light.
    add_camera(f, "Camera01", pos, target, 60, 0, 5);
    Lib3dsNode* l = add_light(f, "Omni01", 1, 2, 3, 7);
    // add_light has already set a key at frame 0, so this second one makes the light move from (1,
    // 2, 3) to (11, 12, 13).
    key3(l->data.light.pos_track, 10, 11, 12, 13);
    // A negative id adds the light to the world without a node.
    add_light(f, "Still", 4, 5, 6, -1);
    return write(f);
}

}  // namespace

TEST(SceneKit, MeshPositionsFollowNodePivotAndInverseMeshMatrix)
{
    Loaded s(animated_scene());
    ASSERT_EQ(s.world, scene_ok);
    ASSERT_EQ(s.keyframer, scene_ok);
    auto* mesh = s.record<MeshRecord>("rotor");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->vertex_count, 3);
    // Loaded vertices keep the file's points (y, z exchanged).
    expect_xyz(mesh->vertices[1].position, 10, 3, 0);
    // The box around the positions follows them.
    auto expect_box = [&](float x0, float y0, float z0, float x1, float y1, float z1) {
        EXPECT_TRUE(mesh->bounded);
        expect_xyz(mesh->low, x0, y0, z0);
        expect_xyz(mesh->high, x1, y1, z1);
    };
    // v' = pos + R (v - mesh offset (10,0,0) - pivot (1,0,0)).
    ASSERT_EQ(scene_set_frame(0), scene_ok);
    ASSERT_EQ(scene_update(), scene_ok);
    // For the first point, 12 - 10 - 1 = 1 along x, and the position key at 100 brings it to 101.
    // The second has 10 - 10 - 1 = -1 and lands on 99.
    expect_xyz(mesh->transformed[0].position, 101, 0, 0);
    expect_xyz(mesh->transformed[1].position, 99, 3, 0);
    expect_xyz(mesh->transformed[2].position, 99, 0, 4);
    expect_box(99, 0, 0, 101, 3, 4);
    // Frame 10: 90 degrees about y takes (x, y, z) to (z, y, -x).
    ASSERT_EQ(scene_set_frame(10), scene_ok);
    scene_update();
    // The same offset (1, 0, 0) turns to (0, 0, -1) and moves by (100, 50, 0). The third point's
    // offset (-1, 0, 4) turns to (4, 0, 1), which gives 104 in x.
    expect_xyz(mesh->transformed[0].position, 100, 50, -1);
    expect_xyz(mesh->transformed[1].position, 100, 53, 1);
    expect_xyz(mesh->transformed[2].position, 104, 50, 1);
    expect_box(100, 50, -1, 104, 53, 1);
    // Halfway: 45 degrees and a position between the keys.
    scene_set_frame(5);
    scene_update();
    const float* p = mesh->transformed[0].position;
    // The turn at the middle frame is exact, so x and z are checked closely. The height between
    // the keys depends on how the track is interpolated and is only bounded.
    EXPECT_NEAR(p[0], 100 + std::cos(M_PI / 4), 1e-3);
    EXPECT_NEAR(p[2], -std::sin(M_PI / 4), 1e-3);
    EXPECT_GT(p[1], 0);
    EXPECT_LT(p[1], 50);
}

// The normal is read before the first scene_update and again after a quarter turn. It must not
// change, so it belongs with the loaded vertices and not with the transformed ones.
TEST(SceneKit, FaceNormalsAreComputedOnceFromLoadedVertices)
{
    Loaded s(animated_scene());
    auto* mesh = s.record<MeshRecord>("rotor");
    ASSERT_NE(mesh, nullptr);
    // (V0 - V1) x (V1 - V2) = (2,-3,0) x (0,3,-4) = (12, 8, 6), normalised.
    const float l = std::sqrt(12.f * 12 + 8 * 8 + 6 * 6);
    // The length is the root of 244, about 15.62, so the normal is near (0.768, 0.512, 0.384).
    expect_xyz(mesh->faces[0].normal, 12 / l, 8 / l, 6 / l, 1e-5f);
    EXPECT_EQ(mesh->faces[0].i0, 0);
    EXPECT_EQ(mesh->faces[0].i2, 2);
    scene_set_frame(10);
    scene_update();
    expect_xyz(mesh->faces[0].normal, 12 / l, 8 / l, 6 / l, 1e-5f);
    // Mapping coordinates as written.
    EXPECT_EQ(mesh->vertices[2].u, 2);
    // add_mesh writes v = 2i, so point 2 has v = 4.
    EXPECT_EQ(mesh->vertices[2].v, 4);
}

TEST(SceneKit, LightsFollowTheirTracksOrKeepTheWorldPosition)
{
    Loaded s(animated_scene());
    auto* moving = s.record<LightRecord>("Omni01");
    auto* still = s.record<LightRecord>("Still");
    ASSERT_TRUE(moving && still);
    scene_set_frame(10);
    scene_update();
    // Frame 10 is the light's last key, so its value is expected without any interpolation.
    expect_xyz(moving->position, 11, 12, 13);
    // This light has no track. Its position comes from the world part, with y and z exchanged back
    // to show axes.
    expect_xyz(still->position, 4, 5, 6);
    EXPECT_EQ(moving->kind, scene_light_omni);
}

TEST(SceneKit, CameraUpdateFollowsTheFormula)
{
    Loaded s(animated_scene());
    SceneNode* node = nullptr;
    ASSERT_EQ(scene_find_node("Camera01", &node), scene_ok);
    // add_camera gives the camera node and its target node the same name, and the lookup by name
    // has to return the first.
    ASSERT_EQ(node->kind, scene_node_camera);  // the camera comes before its target
    auto* c = node->camera();
    // No update has run yet: loading alone already puts the keyframer's first values into the
    // record.
    expect_xyz(c->position, 0, 0, -100);
    expect_xyz(c->target, 0, 0, 0);
    EXPECT_FLOAT_EQ(c->fov, 60);

    // The rows are right, up and forward in show axes. Looking along +x, forward is (1, 0, 0) and
    // right is (0, 0, -1).
    struct Case {
        float position[3], target[3], fov, roll;
        float rows[3][3];
    };
    const Case cases[] = {
        // Straight ahead: the identity.
        {{0, 0, 0}, {0, 0, 5}, 90, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        // Looking along +x: yaw 90 degrees.
        {{0, 0, 0}, {3, 0, 0}, 90, 0, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
        // Rolled by 90 degrees.
        {{1, 2, 3}, {1, 2, 9}, 90, 90, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        // Looking straight up: pitch 90 degrees.
        {{0, 0, 0}, {0, 7, 0}, 90, 0, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
        // Target on the camera: looks ahead instead of producing NaN.
        {{5, 5, 5}, {5, 5, 5}, 90, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    };
    for (const Case& k : cases) {
        // The record is filled by hand and belongs to no scene, so the formula is tested on its
        // input fields alone.
        CameraRecord cam{};
        std::memcpy(cam.position, k.position, 12);
        std::memcpy(cam.target, k.target, 12);
        cam.fov = k.fov;
        cam.roll = k.roll;
        cam.view_width = 640;
        cam.view_height = 240;
        cam.aspect = 0.5f;
        ASSERT_EQ(scene_update_camera(&cam), scene_ok);
        // At fov 90 the tangent of the half angle is 1, which leaves the bare 320 and 240 that the
        // fov 60 check further down divides by tan 30.
        EXPECT_NEAR(cam.persp_x, 320, 1e-3);
        EXPECT_NEAR(cam.persp_y, 240, 1e-3);
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(cam.matrix[r][col], k.rows[r][col], 1e-6) << r << "," << col;
            // The fourth entry is exactly 0 even for the camera at (1, 2, 3), so these rows carry
            // no translation.
            EXPECT_EQ(cam.matrix[r][3], 0);
        }
    }
    // fov 60 with 640 x 240, aspect 0.5: 320 / tan 30 and 240 / tan 30.
    c->view_width = 640;
    c->view_height = 240;
    c->aspect = 0.5f;
    scene_update_camera(c);
    // The fov is in degrees and halved before the tangent: 320 / tan 30 is about 554.26.
    EXPECT_FLOAT_EQ(c->persp_x, float(320 / std::tan(30 * scene_degrees_pi / 180)));
    EXPECT_FLOAT_EQ(c->persp_y, float(240 / std::tan(30 * scene_degrees_pi / 180)));
    EXPECT_EQ(scene_update_camera(nullptr), scene_error_null);
}

TEST(SceneKit, FramesOutsideTheRangeAreRefused)
{
    Lib3dsFile* f = new_file(20, 40);
    const float pos[3] = {0, 0, -10}, target[3] = {0, 0, 0};
    add_camera(f, "Camera01", pos, target, 60, 0, 0);
    Loaded s(write(f));
    ASSERT_EQ(s.keyframer, scene_ok);
    float first = 0, last = 0;
    ASSERT_EQ(scene_get_frames(&first, &last), scene_ok);
    EXPECT_EQ(first, 20);
    EXPECT_EQ(last, 40);
    // Loading leaves the scene at its first frame, here 20, without a call to scene_set_frame.
    EXPECT_EQ(scene_current_frame(), 20);
    EXPECT_EQ(scene_set_frame(30.5f), scene_ok);
    // A refused frame must leave the current one as it was. NaN is in the list because it compares
    // false with both bounds, so a plain check for below first or above last would let it through.
    for (float bad : {19.99f, 40.01f, 0.0f, NAN}) {
        EXPECT_EQ(scene_set_frame(bad), scene_error_frame) << bad;
        EXPECT_EQ(scene_current_frame(), 30.5f);
    }
    // Both ends of the range are themselves valid frames.
    EXPECT_EQ(scene_set_frame(40), scene_ok);
    EXPECT_EQ(scene_set_frame(20), scene_ok);

    // The largest frames whose halves a float still holds are accepted, and
    // ranges of any length between them.
    for (const auto& [from, to] : {std::pair{4194300, 4194304}, std::pair{-4194304, -4194300},
                                   std::pair{0, 1000000}, std::pair{-4194304, 4194304}}) {
        // 4194304 is 2^22. From there up to 2^23 neighbouring floats are 0.5 apart, just fine
        // enough for the half steps.
        Lib3dsFile* g = new_file(from, to);
        add_camera(g, "Camera01", pos, target, 60, 0, 0);
        Loaded edge(write(g));
        EXPECT_EQ(edge.keyframer, scene_ok) << from;
        // The outer scene is still alive here, but the query takes no scene and answers for the
        // one loaded last.
        ASSERT_EQ(scene_get_frames(&first, &last), scene_ok);
        EXPECT_EQ(first, float(from));
        EXPECT_EQ(last, float(to));
    }
}

TEST(SceneKit, ErrorTexts)
{
    // The place in the list is the code less one, so code 3 reads "corrupted file". The comparison
    // is exact, and changing a letter of a text fails the test.
    const char* texts[] = {"not enough memory",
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
                           "object already exist"};
    for (int code = 1; code <= 14; ++code)
        EXPECT_STREQ(scene_error_text(code), texts[code - 1]);
    // Codes outside 1 to 14 share one text, and 0 is among them.
    for (int code : {0, 15, -1, 1000})
        EXPECT_STREQ(scene_error_text(code), "internal error");
}

TEST(SceneKit, LoadErrorsByName)
{
    const std::vector<uint8_t> good = animated_scene();
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/scene_kit_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = std::string(folder) + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    };
    // Half the bytes are gone while the root chunk still claims its full length.
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    // find returns an empty optional when nothing matches. The dereference relies on
    // animated_scene having nodes, so that the keyframer chunk exists under the root.
    const std::vector<uint8_t> no_keyframer = without(good, *find(children(good, 0), 0xB000));
    const std::string ok = put("ok.3DS", good);
    const std::string cut = put("cut.3ds", truncated);
    const std::string still = put("still.3ds", no_keyframer);
    // The bytes are those of the good scene. Only the file's ending differs, so the refusal below
    // comes from the name, while the capitals of ok.3DS are accepted.
    const std::string other = put("scene.obj", good);

    Scene* s = scene_alloc();
    // The keyframer cannot be loaded before a world.
    EXPECT_EQ(scene_load_keyframer(ok.c_str(), s), scene_error_not_loaded);
    EXPECT_EQ(scene_load_world((std::string(folder) + "/missing.3ds").c_str(), s),
              scene_error_not_found);
    EXPECT_EQ(scene_load_world(other.c_str(), s), scene_error_format);
    EXPECT_EQ(scene_load_world(cut.c_str(), s), scene_error_corrupted);
    EXPECT_EQ(scene_load_world(still.c_str(), s), scene_ok);
    // A file without a keyframer still loads as a world, and the lack gets its own code instead of
    // counting as damage.
    EXPECT_EQ(scene_load_keyframer(still.c_str(), s), scene_error_no_keyframer);
    // The same Scene takes another world after the earlier failures and loads.
    EXPECT_EQ(scene_load_world(ok.c_str(), s), scene_ok);
    EXPECT_EQ(scene_load_keyframer(ok.c_str(), s), scene_ok);
    EXPECT_EQ(scene_load_world(nullptr, s), scene_error_null);
    scene_destroy(s);
    // Once the scene is destroyed the kit behaves as if nothing had been loaded, and the node list
    // is empty.
    EXPECT_EQ(scene_set_frame(0), scene_error_not_loaded);
    EXPECT_EQ(scene_first_node(), nullptr);
    // rmdir removes only an empty folder, so the files go first. missing.3ds was never created.
    for (const std::string& p : {ok, cut, still, other})
        std::remove(p.c_str());
    rmdir(folder);
}

TEST(SceneKit, DamagedFilesAreCorruptedNotCrashes)
{
    const std::vector<uint8_t> good = animated_scene();
    // Face index beyond the points.
    Lib3dsFile* f = new_file();
    // Three points have the indices 0 to 2, so 3 is the first one out of range.
    add_mesh(f, "bad", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3});
    const std::vector<uint8_t> bad_index = write(f);
    // A node that is its own parent (lib3ds cannot even build that tree, so
    // the parent field of its header is patched in the bytes).
    f = new_file();
    add_mesh(f, "loop", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    add_node(f, lib3ds_node_new_object(), "loop", 3);
    std::vector<uint8_t> self_parent = write(f);
    {
        const auto kf = find(children(self_parent, 0), 0xB000);
        const auto node = kf ? find(children(self_parent, kf->offset), 0xB002) : std::nullopt;
        const auto hdr = node ? find(children(self_parent, node->offset), 0xB010) : std::nullopt;
        ASSERT_TRUE(hdr.has_value());
        // The parent id is the last 16-bit field of the node header, low byte first. Writing 3
        // there makes node 3 its own parent.
        self_parent[hdr->offset + hdr->length - 2] = 3;
        self_parent[hdr->offset + hdr->length - 1] = 0;
    }
    // A chunk claiming zero length, and one claiming more than the file.
    std::vector<uint8_t> zero = good, long_chunk = good;
    const ChunkAt first_child = children(good, 0)[0];
    // The length field lies 2 bytes into a chunk, after the id. With a length of 0, a reader that
    // advances by it would never move on.
    put32(&zero[first_child.offset + 2], 0);
    // The chunk does not start at 0, so a length equal to the whole file reaches past its end.
    put32(&long_chunk[first_child.offset + 2], uint32_t(good.size()));
    // A point that is not a number.
    f = new_file();
    add_mesh(f, "nan", {NAN, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    const std::vector<uint8_t> nan_point = write(f);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Frames so large that a float no longer counts them one by one (the
    // 3D part steps a float frame by 1 from first to last, and by halves
    // as it plays).
    auto with_range = [](int32_t from, int32_t to) {
        Lib3dsFile* g = new_file(from, to);
        const float pos[3] = {0, 0, -10}, target[3] = {0, 0, 0};
        add_camera(g, "Camera01", pos, target, 60, 0, 0);
        return write(g);
    };
    const std::vector<uint8_t> huge_frames = with_range(2000000000, 2000000100);
    const std::vector<uint8_t> negative_frames = with_range(-2000000100, -2000000000);
    // The last frame is 4194305, one more than the largest that FramesOutsideTheRangeAreRefused
    // expects to load.
    const std::vector<uint8_t> past_half_frames = with_range(4194300, 4194305);

    const Case cases[] = {{"face index", bad_index},
                          {"self parent", self_parent},
                          {"zero length", zero},
                          {"long chunk", long_chunk},
                          {"NaN point", nan_point},
                          {"empty", {}},
                          {"not 3ds", {'h', 'e', 'l', 'l', 'o', '!', '!'}},
                          {"huge frames", huge_frames},
                          {"hugely negative frames", negative_frames},
                          {"one past 2^22", past_half_frames}};
    for (const Case& c : cases) {
        // For the empty case data() may be null and the size is 0. It must still be refused as
        // corrupted.
        Loaded s(c.bytes);
        // Either load may find the damage. When the world failed, keyframer still holds -1, so the
        // world's code is the one to check.
        const int32_t code = s.world != scene_ok ? s.world : s.keyframer;
        EXPECT_EQ(code, scene_error_corrupted) << c.what;
    }
}

TEST(SceneKit, FilesAsOtherToolsWriteThemLoadAndPlay)
{
    Lib3dsFile* f = new_file(0, 50);
    // No mapping coordinates; an empty mesh; a node that names no mesh.
    add_mesh(f, "plain", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, false);
    // No points and no faces: the record must exist with both counts at 0 and survive the updates
    // below.
    add_mesh(f, "empty", {}, {}, false);
    // A static mesh without any node.
    add_mesh(f, "loose", {5, 5, 5, 6, 5, 5, 5, 6, 5}, {0, 1, 2}, false);
    Lib3dsNode* n = add_node(f, lib3ds_node_new_object(), "plain", 1);
    key3(n->data.object.pos_track, 0, 0, 0, 0);
    add_node(f, lib3ds_node_new_object(), "empty", 2);
    add_node(f, lib3ds_node_new_object(), "ghost", 3);
    // Parent and child: the child's position is relative to the parent.
    add_mesh(f, "parent", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, false);
    add_mesh(f, "child", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, false);
    Lib3dsNode* p = add_node(f, lib3ds_node_new_object(), "parent", 4);
    // The parent moves from x = 100 to 200 while the child keeps its offset of 10 from it.
    key3(p->data.object.pos_track, 0, 100, 0, 0);
    key3(p->data.object.pos_track, 50, 200, 0, 0);
    Lib3dsNode* c = add_node(f, lib3ds_node_new_object(), "child", 5, 4);
    key3(c->data.object.pos_track, 0, 10, 0, 0);
    // A camera and a light without keyframes.
    const float pos[3] = {0, 0, -10}, target[3] = {0, 0, 0};
    // With nodes set to false the camera exists only in the world part, and the id passed here is
    // not used.
    add_camera(f, "Camera01", pos, target, 45, 3, 0, false);
    add_light(f, "Lone", 7, 8, 9, -1);
    Loaded s(write(f));
    ASSERT_EQ(s.world, scene_ok);
    ASSERT_EQ(s.keyframer, scene_ok);

    SceneNode* ghost = nullptr;
    // The node names no mesh, so the lookup fails as for an unknown name and leaves the pointer
    // null.
    EXPECT_EQ(scene_find_node("ghost", &ghost), scene_error_name);
    EXPECT_EQ(ghost, nullptr);
    auto* plain = s.record<MeshRecord>("plain");
    auto* empty = s.record<MeshRecord>("empty");
    auto* loose = s.record<MeshRecord>("loose");
    auto* child = s.record<MeshRecord>("child");
    auto* camera = s.record<CameraRecord>("Camera01");
    auto* lone = s.record<LightRecord>("Lone");
    ASSERT_TRUE(plain && empty && loose && child && camera && lone);
    // A mesh without mapping coordinates gets 0 for u instead of leftover values.
    EXPECT_EQ(plain->vertices[1].u, 0);
    EXPECT_EQ(empty->vertex_count, 0);
    EXPECT_EQ(empty->face_count, 0);
    // 0.5 is exact in a float, so t reaches 50 without drift and the loop ends on the last frame,
    // which the checks below rely on.
    for (float t = 0; t <= 50; t += 0.5f) {
        ASSERT_EQ(scene_set_frame(t), scene_ok);
        ASSERT_EQ(scene_update(), scene_ok);
        ASSERT_EQ(scene_update_camera(camera), scene_ok);
    }
    // At frame 50 the parent is at 200, the child adds 10 and the point itself 1, giving 211.
    expect_xyz(child->transformed[1].position, 211, 0, 0);
    // A mesh without a node is not moved: its transformed positions equal the loaded ones.
    expect_xyz(loose->transformed[1].position, 6, 5, 5);
    expect_xyz(camera->position, 0, 0, -10);
    EXPECT_FLOAT_EQ(camera->fov, 45);
    EXPECT_FLOAT_EQ(camera->roll, 3);
    expect_xyz(lone->position, 7, 8, 9);
    // Case matters in names.
    SceneNode* none = nullptr;
    EXPECT_EQ(scene_find_node("camera01", &none), scene_error_name);
}

TEST(SceneKit, NodesKeepTheFileOrder)
{
    Lib3dsFile* f = new_file();
    const float pos[3] = {0, 0, -10}, target[3] = {0, 0, 0};
    add_camera(f, "Camera01", pos, target, 45, 0, 0);
    add_light(f, "Alpha", 1, 1, 1, 2);
    add_light(f, "Beta", 2, 2, 2, 3);
    std::vector<uint8_t> b = write(f);
    // lib3ds writes nodes sorted by name; put Beta's node before Alpha's.
    const auto kf = find(children(b, 0), 0xB000);
    ASSERT_TRUE(kf.has_value());
    std::vector<ChunkAt> lights;
    for (const ChunkAt& c : children(b, kf->offset))
        if (c.id == 0xB005)
            lights.push_back(c);
    ASSERT_EQ(lights.size(), 2u);
    // The copy is put together from the bytes before Alpha, then Beta, Alpha and the rest. The
    // total stays the same, so the lengths of the enclosing chunks need no change.
    std::vector<uint8_t> swapped(b.begin(), b.begin() + long(lights[0].offset));
    swapped.insert(swapped.end(), b.begin() + long(lights[1].offset),
                   b.begin() + long(lights[1].offset + lights[1].length));
    swapped.insert(swapped.end(), b.begin() + long(lights[0].offset),
                   b.begin() + long(lights[0].offset + lights[0].length));
    swapped.insert(swapped.end(), b.begin() + long(lights[1].offset + lights[1].length), b.end());
    // Had anything lain between the two nodes, it would have been dropped and the sizes would
    // differ.
    ASSERT_EQ(swapped.size(), b.size());

    Loaded s(swapped);
    ASSERT_EQ(s.keyframer, scene_ok);
    std::vector<std::string> names;
    // The list also holds the camera and its target, so only the light nodes are collected.
    for (SceneNode* n = scene_first_node(); n; n = n->next)
        if (n->kind == scene_node_light)
            names.push_back(n->light()->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Alpha"}));
}

TEST(SceneKit, ChildMeshWithPivotScaleAndRotatedScaledMeshMatrix)
{
    // Show axes throughout. The mesh matrix A (2 x a quarter turn about z,
    // then a move by t) takes the mesh's own points L to the file's points.
    const float a[3][3] = {{0, -2, 0}, {2, 0, 0}, {0, 0, 2}};
    const float t[3] = {5, 6, 7};
    const float local[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The matrix takes (1, 0, 0) to (0, 2, 0) and the move makes it (5, 8, 7). The file stores
    // these moved points, and the kit has to undo the matrix to get back to L.
    std::vector<float> points;
    for (const auto& l : local)
        for (int r = 0; r < 3; ++r)
            points.push_back(a[r][0] * l[0] + a[r][1] * l[1] + a[r][2] * l[2] + t[r]);

    Lib3dsFile* f = new_file(0, 10);
    add_mesh(f, "base", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    Lib3dsMesh* m = add_mesh(f, "child", points, {0, 1, 2});
    const int axis[3] = {0, 2, 1};  // show index of each file index
    // Both indices go through axis, because the exchange of y and z applies to the input and the
    // output of the matrix. File column 0, row 2 is a[1][0] = 2.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m->matrix[c][r] = a[axis[r]][axis[c]];
    // The fourth column is the move, stored in file order as (5, 7, 6).
    for (int r = 0; r < 3; ++r)
        m->matrix[3][r] = t[axis[r]];
    // Parent: at (100, 0, 0), half a turn about y (either sense: x, z negated).
    Lib3dsNode* base = add_node(f, lib3ds_node_new_object(), "base", 0);
    key3(base->data.object.pos_track, 0, 100, 0, 0);
    key_rot(base->data.object.rot_track, 0, 0, 1, 0, float(M_PI));
    // Child: at (0, 10, 0) in the parent, scaled by 3 about its pivot (1, 2, 3).
    Lib3dsNode* child = add_node(f, lib3ds_node_new_object(), "child", 1, 0);
    file_xyz(child->data.object.pivot, 1, 2, 3);
    key3(child->data.object.pos_track, 0, 0, 10, 0);
    // The scale is the same on each axis, so the exchange of y and z cannot affect the result.
    key3(child->data.object.scl_track, 0, 3, 3, 3);
    const float pos[3] = {0, 0, -100}, target[3] = {0, 0, 0};
    add_camera(f, "Camera01", pos, target, 60, 0, 5);

    const std::vector<uint8_t> as_written = write(f);
    // The same file with the child's node chunk before its parent's.
    std::vector<uint8_t> child_first = as_written;
    {
        const auto kf = find(children(as_written, 0), 0xB000);
        ASSERT_TRUE(kf.has_value());
        std::vector<ChunkAt> objects;
        for (const ChunkAt& c : children(as_written, kf->offset))
            if (c.id == 0xB002)
                objects.push_back(c);
        ASSERT_EQ(objects.size(), 2u);
        // The swap below removes both nodes as one block, so they have to be neighbours.
        ASSERT_EQ(objects[0].offset + objects[0].length, objects[1].offset);
        // The iterators point into as_written and not into child_first, since a vector must not
        // insert a range of its own elements.
        auto at = [&](const ChunkAt& c) { return as_written.begin() + long(c.offset); };
        child_first.erase(child_first.begin() + long(objects[0].offset),
                          child_first.begin() + long(objects[1].offset + objects[1].length));
        // Both inserts go to the same place, so the one made last, the child, ends up in front.
        child_first.insert(child_first.begin() + long(objects[0].offset), at(objects[0]),
                           at(objects[0]) + objects[0].length);
        child_first.insert(child_first.begin() + long(objects[0].offset), at(objects[1]),
                           at(objects[1]) + objects[1].length);
    }
    const std::vector<uint8_t>* const files[] = {&as_written, &child_first};
    for (const std::vector<uint8_t>* bytes : files) {
        // In the second file the child is met before its parent. The positions must be the same,
        // so the parent's transform has to be ready whatever the file order.
        Loaded s(*bytes);
        ASSERT_EQ(s.world, scene_ok);
        ASSERT_EQ(s.keyframer, scene_ok);
        auto* mesh = s.record<MeshRecord>("child");
        ASSERT_NE(mesh, nullptr);
        // Each track here has a single key, so any frame in the range gives the same pose.
        ASSERT_EQ(scene_set_frame(3), scene_ok);
        ASSERT_EQ(scene_update(), scene_ok);
        // parent position + R (child position + 3 (L - pivot)).
        const float expected[3][3] = {{100, 4, 9}, {103, 7, 9}, {103, 4, 6}};
        // For L = (1, 0, 0), L - pivot is (0, -2, -3), times 3 is (0, -6, -9), and the child's
        // position makes it (0, 4, -9). The half turn gives (0, 4, 9) and the parent's position
        // (100, 4, 9).
        for (int i = 0; i < 3; ++i)
            expect_xyz(mesh->transformed[i].position, expected[i][0], expected[i][1],
                       expected[i][2]);
        // The kept box holds every transformed position, and tightly.
        ASSERT_TRUE(mesh->bounded);
        for (int i = 0; i < 3; ++i)
            for (int a = 0; a < 3; ++a) {
                EXPECT_LE(mesh->low[a], mesh->transformed[i].position[a]);
                EXPECT_GE(mesh->high[a], mesh->transformed[i].position[a]);
            }
        // The corners are the least and greatest of the expected values on each axis, so a box
        // that is merely large enough fails here.
        expect_xyz(mesh->low, 100, 4, 6);
        expect_xyz(mesh->high, 103, 7, 9);
    }
    // The list keeps the file order either way.
    Loaded s(child_first);
    std::vector<std::string> names;
    for (SceneNode* n = scene_first_node(); n; n = n->next)
        if (n->kind == scene_node_mesh)
            names.push_back(n->mesh()->name);
    // Working out the parent first must not reorder the list that callers walk.
    EXPECT_EQ(names, (std::vector<std::string>{"child", "base"}));
}

TEST(SceneKit, CameraMatrixIsARolledOrthonormalLookAt)
{
    // Yaw, pitch and roll together: the forward row points at the target,
    // the rows are orthonormal, without roll the right row is level and the
    // up row points up, and a roll turns right and up about forward by
    // r = -roll.
    struct Case {
        float position[3], target[3], roll;
    };
    // The rolls cover a positive, a negative and a more than half turn, each with a direction off
    // the axes.
    const Case cases[] = {
        {{1, 2, 3}, {-4, 7, 11}, 30},
        {{-5, 0, 2}, {3, -6, -9}, -75},
        {{10, 20, 30}, {11, 20.5f, 28}, 200},
    };
    auto update = [](const Case& k, float roll) {
        CameraRecord c{};
        std::memcpy(c.position, k.position, 12);
        std::memcpy(c.target, k.target, 12);
        c.fov = 60;
        c.roll = roll;
        c.view_width = 640;
        c.view_height = 240;
        c.aspect = 0.5f;
        EXPECT_EQ(scene_update_camera(&c), scene_ok);
        return c;
    };
    for (const Case& k : cases) {
        // The same camera without roll is the reference against which the roll is measured.
        const CameraRecord level = update(k, 0);
        const CameraRecord rolled = update(k, k.roll);
        double d[3], length = 0;
        for (int i = 0; i < 3; ++i) {
            d[i] = double(k.target[i]) - k.position[i];
            length += d[i] * d[i];
        }
        length = std::sqrt(length);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rolled.matrix[2][i], d[i] / length, 1e-6);
        // Each pair of rows is multiplied: 1 for a row with itself, 0 for two different ones.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double dot = 0;
                for (int i = 0; i < 3; ++i)
                    dot += double(rolled.matrix[a][i]) * rolled.matrix[b][i];
                EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-6) << a << "," << b;
            }
        // A right row without a y part is level, and a positive y in the up row rules out a
        // picture upside down.
        EXPECT_NEAR(level.matrix[0][1], 0, 1e-7);
        EXPECT_GT(level.matrix[1][1], 0);
        // The sign is reversed: a roll of 30 gives r = -30 degrees, so the new right row is 0.866
        // right - 0.5 up. At a roll of 90 it is minus up, the (0, -1, 0) of the rolled case in
        // CameraUpdateFollowsTheFormula.
        const double r = -k.roll * scene_degrees_pi / 180;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(rolled.matrix[0][i],
                        std::cos(r) * level.matrix[0][i] + std::sin(r) * level.matrix[1][i], 1e-6);
            EXPECT_NEAR(rolled.matrix[1][i],
                        std::cos(r) * level.matrix[1][i] - std::sin(r) * level.matrix[0][i], 1e-6);
        }
    }
}
