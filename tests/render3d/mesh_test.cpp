// The mesh renderer: projection, texture folding, culling and the records it
// hands to the phong filler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/tables.h"
#include "render3d/fillers.h"
#include "render3d/mesh.h"
#include "tests/common/tables_fixture.h"

namespace {

TEST(FoldTextureCoordinate, FoldsIntoZeroTo127)
{
    // The expected values fit one rule: take the low 8 bits of the magnitude, keep them up to 127
    // and mirror the rest as 255 - m. So 200 gives 55, 383 wraps to 127 and stays, and -256 wraps
    // to 0.
    const std::pair<int32_t, int32_t> cases[] = {{-51, 51},  {0, 0},   {127, 127}, {128, 127},
                                                 {200, 55},  {255, 0}, {256, 0},   {-256, 0},
                                                 {383, 127}, {-1, 1}};
    for (auto [t, folded] : cases)
        EXPECT_EQ(fold_texture_coordinate(t), folded) << t;
}

TEST(ProjectAxis, RoundsTheUntruncatedQuotientTiesToEven)
{
    struct Case {
        int32_t a, z, d, expected;
    };
    // Expected is 256 * a / (z + d) + 320, rounded once at the end. The case 3 over 512 tells the
    // orders apart: 1.5 + 320 rounds to 322, while truncating 1.5 first would give 321.
    const Case cases[] = {
        {0, 0, 170, 320},   {50, 0, 170, 395},   // round(75.29 + 320); minus 200 gives row 195
        {-50, 0, 170, 245}, {1, 0, 512, 320},    // 320.5 -> 320
        {3, 0, 512, 322},                        // 321.5 -> 322
        {-1, 0, 512, 320},                       // 319.5 -> 320
        {1, 2, 3, 371},                          // 51.2 + 320: the quotient is not truncated first
        {-1, 2, 3, 269},    {10, 30, 140, 335},  // 15.06 + 320
    };
    for (const Case& c : cases)
        EXPECT_EQ(project_axis(c.a, c.z, c.d), c.expected) << c.a << " " << c.z << " " << c.d;
    // The offset 320 is applied to either axis, so for rows the caller subtracts 200, which puts
    // the centre on row 120 of 240.
    EXPECT_EQ(project_axis(50, 0, 170) - 200, 195);
}

// A hand-made mesh of a few triangles and a check against direct filler calls.
class RenderMesh : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        build_all_tables();
        normalize_light();
    }

    void SetUp() override
    {
        texture.resize(65536);
        // The product wraps modulo 2^32 before the mask. As the multiplier is odd, all 65536
        // texels differ in their low 24 bits and only texel 0 is black, so a wrong texture
        // coordinate shows up as a wrong colour.
        for (uint32_t i = 0; i < 65536; ++i)
            texture[i] = i * 2654435761u & 0xffffff;
        // The mesh only points at the fixture's arrays, so a test can edit those after SetUp and
        // the next render sees it. Googletest builds a new fixture for each test, which keeps such
        // edits from leaking.
        mesh = Mesh{};
        mesh.vertex_count = 4;
        mesh.face_count = 0;
        mesh.textured = 1;
        mesh.base_vertices = vertices;
        mesh.vertices = vertices;
        mesh.faces = faces;
        mesh.face_normals = face_normals;
        mesh.vertex_normals = normals;
        mesh.render_normals = normals;
        mesh.texture_vertices = texture_vertices;
        mesh.texture_faces = texture_faces;
        mesh.view_distance = 170;
    }

    std::vector<uint32_t> render(int32_t x_offset)
    {
        std::vector<uint32_t> target(640 * 240, 0);
        // The depth buffer outlives a call; without clearing it, a second render in the same test
        // would compete with the depths of the first.
        clear_depth_buffer();
        render_mesh(mesh, target.data(), texture.data(), x_offset);
        return target;
    }

    // Several coordinates end in .5 to exercise ties to even: -30.5 becomes -30 and -20.5 becomes
    // -20.
    double vertices[4][3] = {{-20.4, -30.5, 10.5}, {40.2, 0, 9.6}, {-10, 35.7, -20.5}, {0, 0, 0}};
    uint16_t faces[3][3] = {{0, 1, 2}, {0, 1, 2}, {2, 1, 0}};
    double face_normals[3][3] = {{0, 0, 256}, {0, 0, 256}, {0, 0, 256}};
    double normals[4][3] = {{0, 0, 254.6}, {30, 20, 240.5}, {-100.5, 0, 200}, {0, 0, 0}};
    TextureVertex texture_vertices[4] = {{-51, 300, 7}, {200, 10, 7}, {128, 127, 7}, {0, 0, 7}};
    uint16_t texture_faces[3][3] = {{0, 1, 2}, {3, 3, 3}, {2, 1, 0}};
    std::vector<uint32_t> texture;
    Mesh mesh;
};

TEST_F(RenderMesh, CornersAreProjectedRoundedAndFolded)
{
    mesh.face_count = 1;
    mesh.mesh_position[0] = 3;
    mesh.mesh_position[1] = -4;
    mesh.mesh_position[2] = 5;
    const std::vector<uint32_t> drawn = render(-130);

    // The same triangle built by hand from the rules.
    auto corner = [&](int n, int t) {
        // Rounding comes before the whole-number position is added. For corner 0, z is 10 + 5 =
        // 15; adding first would round 15.5 to 16.
        const int32_t x = static_cast<int32_t>(std::nearbyint(vertices[n][0])) + 3;
        const int32_t y = static_cast<int32_t>(std::nearbyint(vertices[n][1])) - 4;
        const int32_t z = static_cast<int32_t>(std::nearbyint(vertices[n][2])) + 5;
        // Corner 0 traced: x = -17 and z = 15 give -23.52 + 320, so 296, and column 166 after the
        // offset of -130.
        return ScreenVertex{static_cast<int16_t>(project_axis(x, z, 170) - 130),
                            static_cast<int16_t>(project_axis(y, z, 170) - 200),
                            static_cast<int16_t>(z),
                            static_cast<int16_t>(fold_texture_coordinate(texture_vertices[t].u)),
                            static_cast<int16_t>(fold_texture_coordinate(texture_vertices[t].v)),
                            static_cast<int16_t>(std::nearbyint(normals[n][0])),
                            static_cast<int16_t>(std::nearbyint(normals[n][1])),
                            static_cast<int16_t>(std::nearbyint(normals[n][2]))};
    };
    ScreenVertex expected[3] = {corner(0, 0), corner(1, 1), corner(2, 2)};
    EXPECT_EQ(expected[0].z, 15);  // 10.5 rounds to even, then + 5
    EXPECT_EQ(expected[1].u, 55);
    EXPECT_EQ(expected[2].nx, -100);
    std::vector<uint32_t> direct(640 * 240, 0);
    clear_depth_buffer();
    draw_phong_triangle(expected, direct.data(), 0x80c0ff, texture.data(), 1);
    EXPECT_EQ(drawn, direct);
    int covered = 0;
    for (uint32_t p : drawn)
        covered += p != 0;
    // Two blank images would also compare equal, so this proves that something was drawn.
    EXPECT_GT(covered, 1000);
}

TEST_F(RenderMesh, UntexturedShadesTheFlatColour)
{
    mesh.face_count = 1;
    mesh.textured = 0;
    normals[0][2] = normals[1][2] = normals[2][2] = -255;  // facing the light: full brightness
    normals[1][0] = normals[1][1] = normals[2][0] = 0;
    const std::vector<uint32_t> drawn = render(0);
    int covered = 0;
    for (uint32_t p : drawn) {
        if (p != 0) {
            ASSERT_EQ(p, 0x80c0ffu);
        }
        covered += p != 0;
    }
    EXPECT_GT(covered, 1000);
}

TEST_F(RenderMesh, CullsFacesWhoseNormalZIsNotPositive)
{
    mesh.face_count = 1;
    for (double z : {0.0, -0.0, -1e-9, -256.0}) {
        face_normals[0][2] = z;
        const std::vector<uint32_t> drawn = render(0);
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0u), 640 * 240) << z;
    }
    // A tiny positive z must survive: culling on a normal rounded to integers would see 0 here and
    // drop the face.
    face_normals[0][2] = 1e-9;
    const std::vector<uint32_t> drawn = render(0);
    EXPECT_LT(std::count(drawn.begin(), drawn.end(), 0u), 640 * 240);
}

TEST_F(RenderMesh, AtEqualDepthTheLowerIndexStays)
{
    // Faces 0 and 1 cover the same pixels at the same depths; face 1 samples
    // a different texel, so any pixel it won would differ from face 0 alone.
    mesh.face_count = 1;
    const std::vector<uint32_t> first_only = render(0);
    mesh.face_count = 2;
    // Each render starts from a blank target and cleared depths, so face 0 competes with face 1
    // alone.
    EXPECT_EQ(render(0), first_only);
}

}  // namespace
