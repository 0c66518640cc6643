// The 3D scene part: near clipping, fill choice, flat colour, light glows,
// trails, the frame wrap, the text strip and the fade to white.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/clock.h"
#include "core/depth.h"
#include "core/tables.h"
#include "draw2d/primitives.h"
#include "parts/scene_part.h"
#include "render3d/fillers.h"
#include "resources/pictures.h"
#include "resources/scene_loader.h"
#include "tests/common/tables_fixture.h"
#include "tests/scene/fixture.h"

using namespace fixture;

namespace {

uint32_t screen[640 * 480];
uint32_t* const band = screen + 640 * 120;

void expect_vertex(const ClipVertex& v, float x, float y, float z, int u, int vv)
{
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_NEAR(v.z, z, 1e-4);
    EXPECT_EQ(v.u, u);
    EXPECT_EQ(v.v, vv);
}

// Camera01 at the origin looking along +z with fov 90: perspX 320, perspY
// 240, camera space = scene space.
struct View {
    Lib3dsFile* f;
    uint16_t id = 10;
    explicit View(int32_t first = 0, int32_t last = 100) : f(new_file(first, last))
    {
        const float pos[3] = {0, 0, 0}, target[3] = {0, 0, 100};
        add_camera(f, "Camera01", pos, target, 90, 0, 0);
    }
    void light(const char* name, float x, float y, float z) { add_light(f, name, x, y, z, id++); }
    // A square facing the camera at depth z; `flip` reverses its winding.
    void square(const char* name, float z, float half, bool flip = false)
    {
        add_mesh(f, name, {-half, -half, z, half, -half, z, half, half, z, -half, half, z},
                 flip ? std::vector<uint16_t>{0, 2, 1, 0, 3, 2}
                      : std::vector<uint16_t>{0, 1, 2, 0, 2, 3});
        Lib3dsNode* n = add_node(f, lib3ds_node_new_object(), name, id++);
        key3(n->data.object.pos_track, 0, 0, 0, 0);
    }
    // One face of three points (scene axes).
    void face(const char* name, const std::vector<float>& xyz)
    {
        add_mesh(f, name, xyz, {0, 1, 2});
        Lib3dsNode* n = add_node(f, lib3ds_node_new_object(), name, id++);
        key3(n->data.object.pos_track, 0, 0, 0, 0);
    }
    // Loads the scene as show_scene and builds the part on it.
    std::unique_ptr<ScenePart> part()
    {
        std::vector<uint8_t> b = write(f);
        if (show_scene)
            scene_destroy(show_scene);
        show_scene = scene_alloc();
        scene_set_options(15);
        EXPECT_EQ(scene_load_world_memory(b.data(), b.size(), show_scene), scene_ok);
        EXPECT_EQ(scene_load_keyframer_memory(b.data(), b.size(), show_scene), scene_ok);
        return std::make_unique<ScenePart>();
    }
};

class ScenePartTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { build_all_tables(); }
    void SetUp() override
    {
        std::memset(pic_flare2, 0, sizeof pic_flare2);
        std::memset(pic_smallfl, 0, sizeof pic_smallfl);
        std::memset(pic_bigflare, 0, sizeof pic_bigflare);
        std::memset(pic_spctex, 0, sizeof pic_spctex);
        std::memset(pic_3back3, 0, sizeof pic_3back3);
        std::memset(pic_3back4m, 0, sizeof pic_3back4m);
        std::memset(pic_circ, 0, sizeof pic_circ);
        std::memset(pic_2k, 0, sizeof pic_2k);
        std::memset(pic_2know, 0, sizeof pic_2know);
        std::memset(pic_text8, 0, sizeof pic_text8);
        std::memset(screen, 0, sizeof screen);
        sync_cue_6 = 0;
    }
    void TearDown() override { sync_cue_6 = 0; }
    static uint32_t add_saturated(uint32_t a, uint32_t b)
    {
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t sum = ((a >> shift) & 255) + ((b >> shift) & 255);
            out |= (sum > 255 ? 255 : sum) << shift;
        }
        return out;
    }
    static bool band_is_black()
    {
        for (int i = 0; i < 640 * 240; ++i)
            if (band[i] & 0xffffff)
                return false;
        return true;
    }
};

}  // namespace

TEST(ClipNear, NoneOrAllInside)
{
    ClipVertex in[3] = {{1, 2, 8, 1, 1}, {3, 4, -5, 2, 2}, {5, 6, 0, 3, 3}};
    ClipVertex first[3], second[3];
    EXPECT_EQ(clip_near(in, first, second), 0);  // z = 8 is outside
    in[0].z = 8.001f;
    in[1].z = 100;
    in[2].z = 9;
    ASSERT_EQ(clip_near(in, first, second), 1);
    EXPECT_EQ(std::memcmp(first, in, sizeof in), 0);
}

TEST(ClipNear, OneInsideGivesOneTriangleInTheDefinedOrder)
{
    // I inside; O and Q outside. P(O) = (4, 2, 8, 8, 4) at f = 1/2,
    // P(Q) = (-16/3, 0, 8, 21, 0) at f = 1/3.
    const ClipVertex I{0, 0, 16, 0, 0}, O{8, 4, 0, 16, 8}, Q{-8, 0, 4, 32, 0};
    struct Case {
        ClipVertex in[3];
        bool o_first;  // whether O is the first outside vertex taken
    };
    const Case cases[] = {{{I, O, Q}, true}, {{O, I, Q}, true}, {{Q, O, I}, true}};
    for (const Case& c : cases) {
        ClipVertex first[3], second[3];
        ASSERT_EQ(clip_near(c.in, first, second), 1);
        expect_vertex(first[0], 4, 2, 8, 8, 4);
        expect_vertex(first[1], -16.0f / 3, 0, 8, 21, 0);
        expect_vertex(first[2], 0, 0, 16, 0, 0);
    }
}

TEST(ClipNear, TwoInsideGiveTwoTrianglesSharingPA)
{
    // O outside; A, B inside. PA = (4, 2, 8, 8, 4), PB = (8, 8/3, 8, 14, 9).
    const ClipVertex A{0, 0, 16, 0, 0}, B{8, 0, 24, 10, 10}, O{8, 4, 0, 16, 8};
    const ClipVertex inputs[3][3] = {{O, A, B}, {A, O, B}, {B, A, O}};
    for (const auto& in : inputs) {
        ClipVertex first[3], second[3];
        ASSERT_EQ(clip_near(in, first, second), 2);
        expect_vertex(first[0], 0, 0, 16, 0, 0);
        expect_vertex(first[1], 4, 2, 8, 8, 4);
        expect_vertex(first[2], 8, 0, 24, 10, 10);
        expect_vertex(second[0], 8, 8.0f / 3, 8, 14, 9);
        expect_vertex(second[1], 4, 2, 8, 8, 4);
        expect_vertex(second[2], 8, 0, 24, 10, 10);
    }
}

TEST(ClipNear, CrossingMappingRoundsToEvenOverTheFullDifference)
{
    // Both edges cross at f = 1/2. u: 1 + 1/2 -> 2 and -1 + 3/2 -> 0 (ties to
    // even); v: the difference 32767 - -32767 is taken whole, not in 16 bits.
    const ClipVertex I{0, 0, 16, 2, -32767}, O{0, 0, 0, 1, 32767}, Q{0, 0, 0, -1, 32765};
    const ClipVertex in[3] = {I, O, Q};
    ClipVertex first[3], second[3];
    ASSERT_EQ(clip_near(in, first, second), 1);
    expect_vertex(first[0], 0, 0, 8, 2, 0);
    expect_vertex(first[1], 0, 0, 8, 0, -1);
}

TEST(ScenePartRules, FillByNameIgnoresLetterCase)
{
    const std::pair<const char*, MeshFill> cases[] = {
        {"cyl01", fill_textured}, {"CYLINDER", fill_textured}, {"Sph9", fill_textured},
        {"TORUS", fill_textured}, {"box01", fill_textured},    {"BOX01", fill_textured},
        {"box02", fill_flat},     {"box011", fill_flat},       {"cy", fill_flat},
        {"Lamp", fill_solid},     {"lamp01", fill_solid},      {"floor", fill_flat},
        {"", fill_flat},
    };
    for (const auto& [name, fill] : cases)
        EXPECT_EQ(mesh_fill(name), fill) << name;
}

TEST(ScenePartRules, FlatColourAtNormalZ)
{
    EXPECT_EQ(flat_colour(1), (15u << 16) | (63u << 8) | 85u);
    EXPECT_EQ(flat_colour(-1), (8u << 16) | (32u << 8) | 42u);
    // Side on: 191.5 goes to the even 192.
    EXPECT_EQ(flat_colour(0), (12u << 16) | (48u << 8) | 64u);
}

TEST_F(ScenePartTest, FacesAreFilledByName)
{
    for (uint32_t& t : pic_spctex)
        t = 0x123456;
    struct Case {
        const char* name;
        float z;
        bool flip;
        uint32_t pixel;
    };
    const Case cases[] = {
        {"floor", 100, false, 0x0f3f55},
        {"floor", 100, true, 0x08202a},
        {"CYLX", 100, false, 0x123456},
        {"Lamp", 100, false, 0xffc060},
        // Beyond the 16-bit depth range: far, so not drawn.
        {"floor", 6000, false, 0},
    };
    for (const Case& c : cases) {
        View v;
        v.square(c.name, c.z, c.z / 2, c.flip);
        const auto part = v.part();
        std::memset(screen, 0, sizeof screen);
        part->draw(band);
        EXPECT_EQ(band[640 * 120 + 320] & 0xffffff, c.pixel) << c.name << " " << c.flip;
    }
}

TEST_F(ScenePartTest, AFaceFromColumn0ToColumn20000IsDrawnAsTheFillersDrawIt)
{
    // At depth 128 (1/z exact) the camera maps x to 320 + 2.5x and y to
    // 120 - 1.875y: the face's corners land on (0, 0), (20000, 120), (0, 240).
    View v;
    v.face("Lamp", {-128, 64, 128, 7872, 0, 128, -128, -64, 128});
    const auto part = v.part();
    part->draw(band);

    std::vector<uint32_t> want(640 * 240, 0);
    clear_depth_buffer();
    ScreenVertex s[3] = {
        {0, 0, 768, 0, 0, 0, 0, 0}, {20000, 120, 768, 0, 0, 0, 0, 0}, {0, 240, 768, 0, 0, 0, 0, 0}};
    draw_flat_triangle(s, 0xffc060, want.data());
    for (int i = 0; i < 640 * 240; ++i)
        ASSERT_EQ(band[i] & 0xffffff, want[i]) << "pixel (" << i % 640 << ", " << i / 640 << ")";
    // Row 1 reaches column 166 on its way to column 20000.
    EXPECT_EQ(band[640 + 166] & 0xffffff, 0xffc060u);
    EXPECT_EQ(band[640 + 167] & 0xffffff, 0u);
}

// Meshes whose bounds come right up to the band's edges or to the near
// plane still draw: a face with one corner on column 0, column 639, row 0
// or row 239 (the rest beyond the band) lights that pixel, and a face with
// one corner just in front of the near plane shows its clipped part. Wholly
// behind the near plane or wholly beyond an edge, nothing is drawn.
TEST_F(ScenePartTest, MeshesAtTheEdgesOfSightAreDrawnAndOnlyThoseBeyondAreNot)
{
    // At depth 128 the camera maps x to 320 + 2.5x and y to 120 - 1.875y.
    struct Case {
        const char* what;
        std::vector<float> xyz;
        int column, row;  // a pixel the face lights, or -1: the band stays black
    };
    const Case cases[] = {
        {"corner on column 0", {-128, 0, 128, -400, 60, 128, -400, -60, 128}, 0, 120},
        {"corner on column 639", {127.6f, 0, 128, 400, 60, 128, 400, -60, 128}, 639, 120},
        {"corner on row 0", {0, 64, 128, -60, 300, 128, 60, 300, 128}, 320, 0},
        {"corner on row 239", {0, -63.466667f, 128, -60, -300, 128, 60, -300, 128}, 320, 239},
        {"one corner just in front of the near plane",
         {0, 0, 8.01f, -2000, -2000, 1, 2000, -2000, 1},
         320,
         160},
        {"wholly left of the band", {-129, 0, 128, -400, 60, 128, -400, -60, 128}, -1, -1},
        {"wholly below the band", {0, -64.5f, 128, -60, -300, 128, 60, -300, 128}, -1, -1},
        {"wholly behind the near plane", {0, 0, 7.99f, -2000, -2000, 1, 2000, -2000, 1}, -1, -1},
    };
    for (const Case& c : cases) {
        View v;
        v.face("Lamp", c.xyz);
        const auto part = v.part();
        std::memset(screen, 0, sizeof screen);
        part->draw(band);
        if (c.column < 0)
            EXPECT_TRUE(band_is_black()) << c.what;
        else
            EXPECT_EQ(band[640 * c.row + c.column] & 0xffffff, 0xffc060u) << c.what;
    }
}

// The faces are taken in blocks: a face far down a long list is drawn where
// it lies, after thousands that lie behind the camera.
TEST_F(ScenePartTest, FacesPastThousandsBehindTheCameraAreDrawn)
{
    View v;
    // Vertices 0..2 behind the near plane, 3..6 a square facing the camera.
    std::vector<float> xyz = {0, 0, 1, 10, 0, 1, 0, 10, 1};
    for (float p : {-50.0f, -50.0f, 100.0f, 50.0f, -50.0f, 100.0f, 50.0f, 50.0f, 100.0f, -50.0f,
                    50.0f, 100.0f})
        xyz.push_back(p);
    std::vector<uint16_t> faces;
    for (int f = 0; f < 9000; ++f)
        faces.insert(faces.end(), {0, 1, 2});
    faces.insert(faces.end(), {3, 4, 5, 3, 5, 6});
    add_mesh(v.f, "Lamp", xyz, faces);
    Lib3dsNode* n = add_node(v.f, lib3ds_node_new_object(), "Lamp", v.id++);
    key3(n->data.object.pos_track, 0, 0, 0, 0);
    const auto part = v.part();
    part->draw(band);
    EXPECT_EQ(band[640 * 120 + 320] & 0xffffff, 0xffc060u);
    EXPECT_EQ(band[640 * 100 + 300] & 0xffffff, 0xffc060u);
    EXPECT_EQ(band[640 * 120 + 100] & 0xffffff, 0u);
}

TEST_F(ScenePartTest, LargeLightGlowConditions)
{
    std::memset(pic_flare2, 255, sizeof pic_flare2);
    struct Case {
        const char* what;
        float x, y, z;
        float wall_z;  // 0: no wall
        bool glow;
    };
    // With perspX 320, perspY 240: X = 320 + 320 x / z, Y = 120 - 240 y / z.
    // A wall at z = 100 leaves depth 600; the light's 6 z is compared with it
    // unrounded.
    const Case cases[] = {
        {"visible (320, 48)", 0, 30, 100, 0, true},
        {"row 120", 0, 0, 100, 0, false},
        {"row 0", 0, 50, 100, 0, false},
        {"column 0", -100, 30, 100, 0, false},
        {"z = 0", 0, 30, 0, 0, false},
        {"behind the camera", 0, -30, -100, 0, true},
        {"hidden by a wall", 0, 30, 100, 50, false},
        {"6 z = 599.7 before depth 600", 0, 29.985f, 99.95f, 100, true},
        {"6 z = 600 on depth 600", 0, 30, 100, 100, false},
        {"6 z = 600.3 behind depth 600", 0, 30.015f, 100.05f, 100, false},
    };
    for (const Case& c : cases) {
        View v;
        v.light("Omni01", c.x, c.y, c.z);
        if (c.wall_z != 0)
            v.square("wall", c.wall_z, c.wall_z * 2);
        const auto part = v.part();
        std::memset(screen, 0, sizeof screen);
        part->draw(band);
        const uint32_t at = band[640 * 48 + 320] & 0xffffff;
        const uint32_t under = c.wall_z != 0 ? flat_colour(1) : 0;
        if (c.glow) {
            EXPECT_EQ(at, add_saturated(under, 0xffc080u)) << c.what;
        } else if (c.wall_z != 0) {
            EXPECT_EQ(at, under) << c.what;
        } else {
            EXPECT_TRUE(band_is_black()) << c.what;
        }
    }
}

TEST_F(ScenePartTest, TrailsKeepTheFirst2000PositionsInLightOrder)
{
    View v(0, 600);
    for (int i = 0; i < 4; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "L%d", i);
        Lib3dsLight* l = lib3ds_light_new(name);
        lib3ds_file_insert_light(v.f, l);
        Lib3dsNode* n = add_node(v.f, lib3ds_node_new_light(), name, uint16_t(20 + i));
        key3(n->data.light.pos_track, 0, float(i), 0, 100);
        key3(n->data.light.pos_track, 600, float(i), 600, 100);
    }
    const auto part = v.part();
    EXPECT_EQ(part->frame, 0);
    EXPECT_EQ(part->end_frame, 600);
    EXPECT_EQ(scene_current_frame(), 0);
    for (int k = 0; k < trail_slot_count; ++k) {
        ASSERT_EQ(trail_slots[k].used, 1) << k;
        ASSERT_EQ(trail_slots[k].frame, float(k / 4)) << k;
        ASSERT_EQ(trail_slots[k].position[0], float(k % 4)) << k;
    }
    // Slot 4t + i holds light i at frame t (the track runs y = t).
    EXPECT_NEAR(trail_slots[1999].position[1], 499, 1e-2);
    EXPECT_NEAR(trail_slots[1999].position[2], 100, 1e-3);
}

TEST_F(ScenePartTest, ALongRangeRecordsItsFirst2000FramesAndStartsAtItsFirstFrame)
{
    struct Case {
        int32_t first, last;
        bool light;
    };
    const Case cases[] = {{-5, 4000000, true}, {-4194304, 4194304, false}};
    for (const Case& c : cases) {
        View v(c.first, c.last);
        if (c.light) {
            Lib3dsLight* l = lib3ds_light_new("Omni01");
            lib3ds_file_insert_light(v.f, l);
            Lib3dsNode* n = add_node(v.f, lib3ds_node_new_light(), "Omni01", 30);
            key3(n->data.light.pos_track, c.first, float(c.first), 0, 100);
            key3(n->data.light.pos_track, c.last, float(c.last), 0, 100);
        }
        const auto part = v.part();
        EXPECT_EQ(part->frame, float(c.first));
        EXPECT_EQ(part->end_frame, float(c.last));
        EXPECT_EQ(scene_current_frame(), float(c.first));
        for (int k = 0; k < trail_slot_count; ++k) {
            ASSERT_EQ(trail_slots[k].used, c.light ? 1 : 0) << k;
            if (c.light) {
                ASSERT_EQ(trail_slots[k].frame, float(c.first + k)) << k;
                ASSERT_NEAR(trail_slots[k].position[0], c.first + k, 1e-2) << k;
            }
        }
    }
}

TEST_F(ScenePartTest, AdvanceWrapsTheFrameScrollsTheStripAndFadesToWhite)
{
    View v(0, 100);
    const auto part = v.part();
    part->frame = 99.5f;
    part->advance(1);
    EXPECT_EQ(part->frame, 100);  // not past the end yet
    part->advance(1);
    EXPECT_EQ(part->frame, 0);

    part->scroll_y = -480.5f;
    part->advance(1);
    EXPECT_EQ(part->scroll_y, 239);
    part->pulse_phase = 0;
    part->advance(3);
    EXPECT_FLOAT_EQ(part->pulse_phase, float(0.1 * 3));

    part->advance(4);
    EXPECT_EQ(sync_cue_6, 0);
    sync_cue_6 = 1;
    part->advance(3);
    EXPECT_EQ(sync_cue_6, 4);
    sync_cue_6 = 250;
    part->advance(10);
    EXPECT_EQ(sync_cue_6, 255);

    for (int i = 0; i < 640 * 120; ++i)
        band[640 * 240 + i] = 0x445566;
    part->draw(band);
    for (int i = 0; i < 640 * 240; ++i)
        ASSERT_EQ(band[i] & 0xffffff, 0xffffffu) << i;
    for (int i = 0; i < 640 * 120; ++i)
        ASSERT_EQ(band[640 * 240 + i], 0u) << i;
}

TEST_F(ScenePartTest, WrapToZeroBeforeTheRangeKeepsTheLastAcceptedFrame)
{
    View v(20, 40);
    const auto part = v.part();
    EXPECT_EQ(part->frame, 20);
    part->frame = 39.25f;
    part->advance(1);
    EXPECT_EQ(scene_current_frame(), 39.75f);
    part->advance(1);  // 40.25 > 40: frame 0, which the scene refuses
    EXPECT_EQ(part->frame, 0);
    EXPECT_EQ(scene_current_frame(), 39.75f);
    part->draw(band);  // still draws
}

TEST_F(ScenePartTest, TrailsShowOnlyPositionsUpToTheCurrentFrame)
{
    std::memset(pic_smallfl, 255, sizeof pic_smallfl);
    View v(0, 10);
    Lib3dsLight* l = lib3ds_light_new("Omni01");
    lib3ds_file_insert_light(v.f, l);
    Lib3dsNode* n = add_node(v.f, lib3ds_node_new_light(), "Omni01", 30);
    key3(n->data.light.pos_track, 0, -50, 30, 100);
    key3(n->data.light.pos_track, 10, 50, 30, 100);
    const auto part = v.part();
    // The frame-5 position (0, 30, 100) projects to (320, 48); frame 0's to (160, 48).
    auto lit = [&](int x) {
        std::memset(screen, 0, sizeof screen);
        part->draw(band);
        return (band[640 * 48 + x] & 0xffffff) != 0;
    };
    EXPECT_TRUE(lit(160));
    EXPECT_FALSE(lit(320));
    part->advance(10);  // frame 5
    EXPECT_TRUE(lit(320));
    part->advance(12);  // frame 11 > 10: back to 0
    EXPECT_EQ(part->frame, 0);
    EXPECT_FALSE(lit(320));
    EXPECT_TRUE(lit(160));
}

TEST_F(ScenePartTest, TrailsAreRecordedFromTheFirstFrameUpToButNotAtTheLast)
{
    {
        View full(0, 600);  // fills every slot first
        for (int i = 0; i < 4; ++i)
            full.light(i == 0 ? "A" : i == 1 ? "B" : i == 2 ? "C" : "D", 0, 0, 100);
        full.part();
        ASSERT_EQ(trail_slots[trail_slot_count - 1].used, 1);
    }
    View v(20, 25);
    Lib3dsLight* l = lib3ds_light_new("Omni01");
    lib3ds_file_insert_light(v.f, l);
    Lib3dsNode* n = add_node(v.f, lib3ds_node_new_light(), "Omni01", 30);
    key3(n->data.light.pos_track, 20, 20, 0, 100);
    key3(n->data.light.pos_track, 25, 25, 0, 100);
    const auto part = v.part();
    EXPECT_EQ(part->frame, 20);
    EXPECT_EQ(scene_current_frame(), 20);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(trail_slots[k].used, 1) << k;
        EXPECT_EQ(trail_slots[k].frame, float(20 + k)) << k;
        EXPECT_NEAR(trail_slots[k].position[0], 20 + k, 1e-3) << k;
    }
    for (int k = 5; k < trail_slot_count; ++k)
        ASSERT_EQ(trail_slots[k].used, 0) << k;
}

TEST_F(ScenePartTest, PicturesAreBlendedInOrderOverTheDarkenedBand)
{
    // Every picture and the screen hold pseudo-random pixels, so a picture
    // drawn out of order, at the wrong place or with the wrong opacity or
    // threshold shows.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (uint32_t* p : {pic_3back3, pic_3back4m, pic_circ, pic_2k, pic_2know, pic_text8}) {
        const size_t n = p == pic_3back3    ? 320 * 240
                         : p == pic_3back4m ? 320 * 120
                         : p == pic_circ    ? 64 * 64
                         : p == pic_2k      ? 200 * 80
                         : p == pic_2know   ? 180 * 100
                                            : 10 * 480;
        for (size_t i = 0; i < n; ++i)
            p[i] = next() & 0xffffff;
    }
    for (size_t i = 0; i < 256 * 256; ++i)
        pic_bigflare[i] = uint8_t(next());
    for (uint32_t& p : screen)
        p = next();

    View v;
    const auto part = v.part();
    part->pulse_phase = 3.1916f;  // s = rnd((sin - 1) 20) = -21, odd: s/2 = -10
    part->scroll_y = -301.5f;     // the strips at rnd(-301.5) = -302 and rnd(178.5) = 178
    ASSERT_EQ(std::nearbyint((std::sin(double(part->pulse_phase)) - 1.0) * 20.0), -21);
    sync_cue_6 = 40;

    static uint32_t reference[640 * 480];
    std::memcpy(reference, screen, sizeof screen);
    uint32_t* const ref = reference + 640 * 120;
    darken_band(ref, 192);
    blend_picture(ref, 320, 0, 320, 240, 96, pic_3back3, 96);
    blend_picture(ref, 0, 0, 320, 120, 96, pic_3back4m, 96);
    add_glow(ref, 20, -90, 256, 256, 0xc0b280, pic_bigflare);
    blend_picture(ref, 0, 176, 64, 64, 96, pic_circ, 96);
    blend_picture_scaled(ref, 10 + 21, 180 + 10, 200, 80, 200 - 42, 80 - 21, 64, pic_2k, 192);
    blend_picture(ref, 30, 150, 180, 100, 96, pic_2know, 96);
    blend_picture_rows(ref, 230, -302, 10, 480, 96, pic_text8, 96);
    blend_picture_rows(ref, 230, 178, 10, 480, 96, pic_text8, 96);
    std::memset(ref + 640 * 240, 0, 640 * 120 * sizeof(uint32_t));
    brighten_band(ref, 40);

    part->draw(band);
    for (int i = 0; i < 640 * 480; ++i)
        ASSERT_EQ(screen[i], reference[i]) << "row " << i / 640 - 120 << " column " << i % 640;
}
