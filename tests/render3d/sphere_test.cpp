// The built-in sphere model's stated properties and the mesh operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "render3d/sphere.h"
#include "render3d/sphere_kernels.h"
#include "render3d/sphere_model.h"
#include "tests/common/cpu_forms.h"

namespace {

constexpr double pi = 3.14159265358979323846;

double length(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct Vec {
    double x, y, z;
};
Vec at(const double* v) { return {v[0], v[1], v[2]}; }
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(SphereModel, CornersAndCounts)
{
    const double corners[12][3] = {{0, 0, 50},     {44, 0, 22},     {13, 42, 22},   {-36, 26, 22},
                                   {-36, -26, 22}, {13, -42, 22},   {36, 26, -22},  {-13, 42, -22},
                                   {-44, 0, -22},  {-13, -42, -22}, {36, -26, -22}, {0, 0, -50}};
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(sphere_base_vertices[i][k], corners[i][k]) << i << " " << k;

    // Every coordinate a whole number, every vertex 48.5..50 from the origin.
    for (int i = 0; i < sphere_vertex_count; ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(sphere_base_vertices[i][k], std::trunc(sphere_base_vertices[i][k])) << i;
        const double d = length(sphere_base_vertices[i]);
        EXPECT_GE(d, 48.5) << i;
        EXPECT_LE(d, 50.0) << i;
    }

    const uint16_t first[5][3] = {
        {0, 12, 16}, {12, 13, 132}, {12, 132, 16}, {16, 132, 17}, {13, 14, 133}};
    for (int f = 0; f < 5; ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(sphere_faces[f][k], first[f][k]) << f;

    // Vertices 0..11 are shared by five triangles, all others by six.
    std::vector<int> uses(sphere_vertex_count, 0);
    for (const auto& face : sphere_faces) {
        EXPECT_TRUE(face[0] != face[1] && face[1] != face[2] && face[0] != face[2]);
        for (uint16_t n : face) {
            ASSERT_LT(n, sphere_vertex_count);
            ++uses[n];
        }
    }
    for (int i = 0; i < sphere_vertex_count; ++i)
        EXPECT_EQ(uses[i], i < 12 ? 5 : 6) << i;
}

TEST(SphereModel, EveryFaceWindsOutwardsAndEdgesAreShared)
{
    std::set<std::pair<int, int>> directed;
    for (int f = 0; f < sphere_face_count; ++f) {
        const Vec a = at(sphere_base_vertices[sphere_faces[f][0]]);
        const Vec b = at(sphere_base_vertices[sphere_faces[f][1]]);
        const Vec c = at(sphere_base_vertices[sphere_faces[f][2]]);
        const Vec centre{a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z};
        EXPECT_GT(dot(cross(sub(b, a), sub(c, a)), centre), 0) << f;
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(directed.insert({sphere_faces[f][k], sphere_faces[f][(k + 1) % 3]}).second)
                << f;
    }
    // A closed, consistently wound surface: each directed edge has its reverse.
    for (const auto& [from, to] : directed)
        EXPECT_TRUE(directed.count({to, from})) << from << "-" << to;
}

TEST(SphereModel, TextureCoordinates)
{
    struct Expected {
        int index, u, v;
    };
    for (const Expected& e :
         {Expected{0, 102, 255}, Expected{1, 127, 165}, Expected{11, 127, 0}, Expected{8, 0, 90}}) {
        EXPECT_EQ(sphere_texture_vertices[e.index].u, e.u) << e.index;
        EXPECT_EQ(sphere_texture_vertices[e.index].v, e.v) << e.index;
    }
    EXPECT_EQ(sphere_texture_faces[0][0], 252);
    EXPECT_EQ(sphere_texture_faces[0][1], 12);
    EXPECT_EQ(sphere_texture_faces[0][2], 16);

    int u_low = 1000, u_high = -1000;
    for (const TextureVertex& t : sphere_texture_vertices) {
        u_low = std::min<int>(u_low, t.u);
        u_high = std::max<int>(u_high, t.u);
        EXPECT_GE(t.v, 0);
        EXPECT_LE(t.v, 255);
        EXPECT_EQ(t.w, sphere_texture_vertices[0].w);
    }
    EXPECT_EQ(u_low, -51);
    EXPECT_EQ(u_high, 249);

    // v follows latitude; u longitude, except that pole corners get their own
    // copy and corners across the seam a copy shifted by -255.
    for (int i = 0; i < sphere_vertex_count; ++i) {
        const double* p = sphere_base_vertices[i];
        const double latitude = std::atan2(p[2], std::hypot(p[0], p[1])) * 180 / pi;
        EXPECT_NEAR(sphere_texture_vertices[i].v, 255 * (latitude + 90) / 180, 0.5) << i;
        if (i != 0 && i != 11) {
            const double longitude = std::atan2(p[1], p[0]) * 180 / pi;
            const double u = std::fmod(255 * longitude / 360 + 127, 255);
            const double off = std::abs(sphere_texture_vertices[i].u - u);
            EXPECT_LE(std::min(off, 255 - off), 0.51) << i;  // 254.5 and 0 are neighbours
        }
    }
    int pole_copies = 0;
    for (int f = 0; f < sphere_face_count; ++f)
        for (int k = 0; k < 3; ++k) {
            const uint16_t n = sphere_faces[f][k], t = sphere_texture_faces[f][k];
            ASSERT_LT(t, sphere_texture_vertex_count);
            if (t < sphere_vertex_count) {
                EXPECT_EQ(t, n) << f;
                continue;
            }
            const TextureVertex& copy = sphere_texture_vertices[t];
            EXPECT_EQ(copy.v, sphere_texture_vertices[n].v) << f;
            if (n == 0 || n == 11)
                ++pole_copies;
            else
                EXPECT_EQ(copy.u, sphere_texture_vertices[n].u - 255) << f;
        }
    EXPECT_EQ(pole_copies, 10);
}

class SphereMesh : public ::testing::Test {
protected:
    void SetUp() override { init_sphere_mesh(); }
};

TEST_F(SphereMesh, InitFillsTheRecordAndTheRestPose)
{
    EXPECT_EQ(sphere_mesh.vertex_count, 252);
    EXPECT_EQ(sphere_mesh.face_count, 500);
    EXPECT_EQ(sphere_mesh.textured, 1);
    EXPECT_EQ(sphere_mesh.view_distance, 170);
    EXPECT_EQ(sphere_mesh.mesh_position[0], 0);
    EXPECT_EQ(sphere_mesh.mesh_position[1], 0);
    EXPECT_EQ(sphere_mesh.mesh_position[2], 0);
    EXPECT_EQ(sphere_mesh.base_vertices, sphere_base_vertices);
    EXPECT_EQ(sphere_mesh.faces, sphere_faces);
    EXPECT_EQ(sphere_mesh.texture_vertices, sphere_texture_vertices);
    EXPECT_EQ(sphere_mesh.texture_faces, sphere_texture_faces);

    int facing = 0;
    for (int i = 0; i < 252; ++i) {
        // rotate_mesh_vertices(0, 0, 0) only exchanges y and z.
        EXPECT_EQ(sphere_mesh.vertices[i][0], sphere_base_vertices[i][0]);
        EXPECT_EQ(sphere_mesh.vertices[i][1], sphere_base_vertices[i][2]);
        EXPECT_EQ(sphere_mesh.vertices[i][2], sphere_base_vertices[i][1]);
        EXPECT_NEAR(length(sphere_mesh.vertex_normals[i]), 255, 1e-9);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(sphere_mesh.render_normals[i][k], sphere_mesh.vertex_normals[i][k]);
        // In view space the normals point into the sphere.
        EXPECT_LT(dot(at(sphere_mesh.vertex_normals[i]), at(sphere_mesh.vertices[i])), 0) << i;
    }
    for (int f = 0; f < 500; ++f) {
        EXPECT_NEAR(length(sphere_mesh.face_normals[f]), 256, 1e-9);
        const Vec p = at(sphere_mesh.vertices[sphere_faces[f][0]]);
        EXPECT_LT(dot(at(sphere_mesh.face_normals[f]), p), 0) << f;
        facing += sphere_mesh.face_normals[f][2] > 0;
    }
    // The half facing the camera (view-space z < 0) is what render_mesh draws.
    EXPECT_EQ(facing, 240);
}

TEST(RotateXyz, Identities)
{
    double x, y, z;
    rotate_xyz(0, 0, 0, 1.5, -2.25, 3.125, &x, &y, &z);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, -2.25);
    EXPECT_EQ(z, 3.125);

    // (r, 0, 0) -> (r cos b cos c, r cos b sin c, r sin b), whatever a is.
    for (double a : {0.0, 0.7, -2.0}) {
        rotate_xyz(a, 0.3, -1.1, 25, 0, 0, &x, &y, &z);
        EXPECT_NEAR(x, 25 * std::cos(0.3) * std::cos(-1.1), 1e-12);
        EXPECT_NEAR(y, 25 * std::cos(0.3) * std::sin(-1.1), 1e-12);
        EXPECT_NEAR(z, 25 * std::sin(0.3), 1e-12);
    }

    // Quarter turns fix the signs of each plane rotation.
    struct Case {
        double a, b, c, in[3], out[3];
    };
    const double q = pi / 2;
    const Case cases[] = {
        {q, 0, 0, {0, 1, 0}, {0, 0, 1}},   // about x: y -> z
        {0, q, 0, {1, 0, 0}, {0, 0, 1}},   // about y: x -> z
        {0, 0, q, {1, 0, 0}, {0, 1, 0}},   // about z: x -> y
        {0, 0, q, {0, 1, 0}, {-1, 0, 0}},  // about z: y -> -x
        {q, q, 0, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        rotate_xyz(c.a, c.b, c.c, c.in[0], c.in[1], c.in[2], &x, &y, &z);
        EXPECT_NEAR(x, c.out[0], 1e-12);
        EXPECT_NEAR(y, c.out[1], 1e-12);
        EXPECT_NEAR(z, c.out[2], 1e-12);
    }

    // Rotations keep lengths.
    rotate_xyz(0.4, 1.3, -2.2, 3, -4, 12, &x, &y, &z);
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 13, 1e-12);
}

// A small mesh for the per-vertex operations.
struct SmallMesh {
    double base[4][3] = {};
    double vertices[4][3] = {};
    uint16_t faces[2][3] = {{0, 1, 2}, {0, 0, 3}};
    double face_normals[2][3] = {};
    double vertex_normals[4][3] = {};
    double render_normals[4][3] = {};
    Mesh mesh{};

    SmallMesh()
    {
        mesh.vertex_count = 4;
        mesh.face_count = 2;
        mesh.base_vertices = base;
        mesh.vertices = vertices;
        mesh.faces = faces;
        mesh.face_normals = face_normals;
        mesh.vertex_normals = vertex_normals;
        mesh.render_normals = render_normals;
    }
};

TEST(PushVertices, ScalesAboutTheOriginWithinTheRadius)
{
    SmallMesh m;
    const double start[4][3] = {{30, 40, 0}, {15, 20, 0}, {-50, 0, 0}, {15, 20, 36}};
    std::memcpy(m.vertices, start, sizeof start);
    push_vertices(m.mesh, 15, 20, 0, 35.0f);
    // 25 from the push point: scaled by 35 / 25 = 1.4 to distance 70.
    const double s = static_cast<double>(35.0f / 25.0f);
    EXPECT_EQ(m.vertices[0][0], 30 * s);
    EXPECT_EQ(m.vertices[0][1], 40 * s);
    EXPECT_NEAR(length(m.vertices[0]), 70, 1e-5);
    // At the push point: left alone. Beyond the radius (70, 36): untouched.
    for (int i = 1; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(m.vertices[i][k], start[i][k]) << i;

    // Successive calls act on the moved vertices: (42, 56, 0) is 10 from this
    // point and is doubled; (30, 40, 0) would have been out of reach.
    push_vertices(m.mesh, 42, 56, 10, 20.0f);
    EXPECT_NEAR(m.vertices[0][0], 84, 1e-4);
    EXPECT_NEAR(m.vertices[0][1], 112, 1e-4);
}

TEST(Normals, DegenerateFaceHasZeroNormalAndAddsNothing)
{
    SmallMesh m;
    const double start[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 5}};
    std::memcpy(m.vertices, start, sizeof start);
    compute_face_normals(m.mesh);
    EXPECT_EQ(m.face_normals[0][0], 0);
    EXPECT_EQ(m.face_normals[0][1], 0);
    EXPECT_EQ(m.face_normals[0][2], 256);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(m.face_normals[1][k], 0);

    compute_vertex_normals(m.mesh);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.vertex_normals[i][0], 0) << i;
        EXPECT_EQ(m.vertex_normals[i][1], 0) << i;
        EXPECT_EQ(m.vertex_normals[i][2], 255) << i;
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(m.vertex_normals[3][k], 0);  // only in the degenerate face

    copy_vertex_normals(m.mesh);
    EXPECT_EQ(m.render_normals[1][2], 255);
    rotate_mesh_normals(m.mesh, 0, pi, 0);
    EXPECT_NEAR(m.render_normals[1][2], -255, 1e-9);
}

TEST(Normals, VertexNormalIsTheNormalisedSumOfItsFaces)
{
    SmallMesh m;
    m.faces[1][0] = 0;  // second face (0, 1, 3) shares vertices 0 and 1
    m.faces[1][1] = 1;
    m.faces[1][2] = 3;
    const double start[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, -10}};
    std::memcpy(m.vertices, start, sizeof start);
    compute_face_normals(m.mesh);
    EXPECT_NEAR(m.face_normals[1][1], 256, 1e-12);  // (10, 0, 0) x (0, 0, -10) = (0, 100, 0)
    compute_vertex_normals(m.mesh);
    // Vertices 0 and 1: (0, 0, 256) + (0, 256, 0) normalised to 255.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(m.vertex_normals[i][0], 0, 1e-12);
        EXPECT_NEAR(m.vertex_normals[i][1], 255 / std::sqrt(2.0), 1e-9);
        EXPECT_NEAR(m.vertex_normals[i][2], 255 / std::sqrt(2.0), 1e-9);
    }
    EXPECT_NEAR(m.vertex_normals[2][2], 255, 1e-12);
    EXPECT_NEAR(m.vertex_normals[3][1], 255, 1e-12);
}

TEST_F(SphereMesh, VertexNormalsMatchAScanOverAllFaces)
{
    rotate_mesh_vertices(sphere_mesh, 0.4, -1.2, 2.5);
    push_vertices(sphere_mesh, 20, -10, 5, 35.0f);
    push_vertices(sphere_mesh, -5, 24, 0, 40.0f);
    compute_face_normals(sphere_mesh);
    compute_vertex_normals(sphere_mesh);
    for (int i = 0; i < 252; ++i) {
        double sum[3] = {0, 0, 0};
        for (int f = 0; f < 500; ++f)
            if (sphere_faces[f][0] == i || sphere_faces[f][1] == i || sphere_faces[f][2] == i)
                for (int k = 0; k < 3; ++k)
                    sum[k] += sphere_mesh.face_normals[f][k];
        const double len = length(sum);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(sphere_mesh.vertex_normals[i][k], sum[k] * 255 / len) << i;
    }
}

TEST_F(SphereMesh, RotationStartsFromTheStoredModelEveryTime)
{
    rotate_mesh_vertices(sphere_mesh, 0.3, 0.2, 0.1);
    push_vertices(sphere_mesh, 0, 0, 0, 60.0f);
    rotate_mesh_vertices(sphere_mesh, 0, 0, 0);
    for (int i = 0; i < 252; ++i)
        EXPECT_EQ(sphere_mesh.vertices[i][1], sphere_base_vertices[i][2]) << i;
}

}  // namespace

// The vector forms of the bulges and the face normals against the plain
// ones, bit for bit (NaNs as NaNs): every count up to 40 (every leftover of eight), points
// at, inside, on and beyond the radius, at the push point itself, huge and
// tiny values, infinities and NaNs; faces degenerate, repeated and spread
// over the vertices.
namespace {

// The bits of v, every NaN alike: where two NaNs meet, which one's sign
// and payload an operation passes on follows the operand order, which the
// compiler chooses for the plain form's sums and products; every reader of
// the results rounds them to integers, where all NaNs are the same.
uint64_t bits(double v)
{
    if (std::isnan(v))
        return 0x7ff8000000000000u;
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double any_coordinate(std::mt19937_64& rng)
{
    const double special[] = {0.0, -0.0, 1e300, -1e300, 1e-300, INFINITY, -INFINITY, NAN, 35.0};
    switch (rng() % 8) {
    case 0: return special[rng() % 9];
    case 1: {
        double v;
        const uint64_t b = rng();
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
    default: return std::ldexp(static_cast<double>(rng() % 2000001) - 1000000.0, -14);
    }
}

}  // namespace

TEST(SphereForms, PushAndFaceNormalsMatchThePlainForms)
{
    std::mt19937_64 rng(17);
    for (const cpu_form form : all_cpu_forms) {
        if (usable_form(form) != form)
            continue;
        for (int trial = 0; trial < 400; ++trial) {
            const uint32_t count = static_cast<uint32_t>(trial % 41);
            std::vector<double> start(3 * count + 3);
            for (double& v : start)
                v = trial % 3 == 0 ? any_coordinate(rng)
                                   : static_cast<double>(rng() % 8001) / 100.0 - 40.0;
            const double centre[3] = {static_cast<double>(rng() % 61) - 30.0,
                                      static_cast<double>(rng() % 61) - 30.0,
                                      trial % 7 == 0 ? any_coordinate(rng) : 0.0};
            if (count > 0 && trial % 5 == 1)  // a vertex on the push point: distance 0
                std::copy(centre, centre + 3, start.begin());
            const float radius = trial % 11 == 0 ? 0.0f : static_cast<float>(rng() % 60) + 0.5f;
            if (count > 1 && trial % 5 == 2) {  // a vertex just at the radius: pushed (to itself)
                start[3] = centre[0] + radius;
                start[4] = centre[1];
                start[5] = centre[2];
            }
            std::vector<double> want = start, got = start;
            auto as_triples = [](std::vector<double>& v) {
                return reinterpret_cast<double(*)[3]>(v.data());
            };
            render3d_detail::push_vertices_plain(as_triples(want), count, centre[0], centre[1],
                                                 centre[2], radius);
            render3d_detail::push_vertices_forms[form](as_triples(got), count, centre[0], centre[1],
                                                       centre[2], radius);
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(bits(got[i]), bits(want[i]))
                    << cpu_form_name(form) << " push, trial " << trial << " value " << i;

            std::vector<uint16_t> faces(3 * count + 3);
            for (size_t i = 0; i < faces.size(); ++i)
                faces[i] = static_cast<uint16_t>(count == 0 ? 0 : rng() % (count + 1));
            if (count > 1 && trial % 4 == 0)
                faces[1] = faces[0];  // degenerate: length 0, taken as 1
            std::vector<double> normals_want(3 * count + 3, 7.0), normals_got = normals_want;
            auto faces_of = [](std::vector<uint16_t>& f) {
                return reinterpret_cast<const uint16_t(*)[3]>(f.data());
            };
            render3d_detail::face_normals_plain(as_triples(got), faces_of(faces), count,
                                                as_triples(normals_want));
            render3d_detail::face_normals_forms[form](as_triples(got), faces_of(faces), count,
                                                      as_triples(normals_got));
            for (size_t i = 0; i < normals_want.size(); ++i)
                ASSERT_EQ(bits(normals_got[i]), bits(normals_want[i]))
                    << cpu_form_name(form) << " normals, trial " << trial << " value " << i;
        }
    }
}
