// The sphere mesh and its per-frame geometry, all in double precision.
#include "render3d/sphere.h"

#include <cmath>

#include "core/exact_math.h"
#include "render3d/sphere_kernels.h"
#include "render3d/sphere_model.h"

namespace {
// Holds the sphere's geometry arrays and the steps that fill them: base vertices are turned into
// working vertices, which may then be pushed, and face normals, vertex normals and render normals
// follow from those. Each step reads what the one before it left in the Mesh, so after a change to
// the vertices the normals must be recomputed in that order. The mesh functions work on whatever
// arrays a Mesh points at; init_sphere_mesh ties sphere_mesh to the static ones here and runs the
// chain once with zero angles. Pushing and face normals go through tables of kernel forms, the
// rest is plain code.
double sphere_vertices[sphere_vertex_count][3];
double sphere_face_normals[sphere_face_count][3];
double sphere_vertex_normals[sphere_vertex_count][3];
double sphere_render_normals[sphere_vertex_count][3];
}  // namespace

Mesh sphere_mesh;

namespace {

// The sines and cosines of one rotation, taken once for a whole mesh.
struct Rotation {
    double ca, sa, cb, sb, cc, sc;
};

Rotation rotation(double a, double b, double c)
{
    return {vestrel_cos(a), vestrel_sin(a), vestrel_cos(b),
            vestrel_sin(b), vestrel_cos(c), vestrel_sin(c)};
}

// Turns by a in the y-z plane, then b in x-z, then c in x-y; each turn uses the results of the one
// before, so the order matters. With a and b zero and c a quarter turn, (1, 0, 0) becomes (0, 1,
// 0). The inputs are taken by value, so out may be the array they came from.
inline void rotate(const Rotation& r, double x, double y, double z, double* out)
{
    const double y1 = y * r.ca - z * r.sa;
    const double z1 = y * r.sa + z * r.ca;
    const double x2 = x * r.cb - z1 * r.sb;
    const double z2 = x * r.sb + z1 * r.cb;
    const double x3 = x2 * r.cc - y1 * r.sc;
    const double y3 = x2 * r.sc + y1 * r.cc;
    out[0] = x3;
    out[1] = y3;
    out[2] = z2;
}

}  // namespace

void rotate_xyz(double a, double b, double c, double x, double y, double z, double* out_x,
                double* out_y, double* out_z)
{
    double out[3];
    rotate(rotation(a, b, c), x, y, z, out);
    *out_x = out[0];
    *out_y = out[1];
    *out_z = out[2];
}

void rotate_mesh_vertices(Mesh& mesh, double a, double b, double c)
{
    const Rotation r = rotation(a, b, c);
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        const double* p = mesh.base_vertices[i];
        // The base y and z change places before the turn, so even zero angles give (x, z, y).
        // Starting from base_vertices each time keeps rounding from building up, and discards any
        // earlier push.
        rotate(r, p[0], p[2], p[1], mesh.vertices[i]);
    }
}

void rotate_mesh_normals(Mesh& mesh, double a, double b, double c)
{
    const Rotation r = rotation(a, b, c);
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        const double* n = mesh.vertex_normals[i];
        // No axes change places here: the vertex normals were worked out from vertices already in
        // the swapped order.
        rotate(r, n[0], n[1], n[2], mesh.render_normals[i]);
    }
}

// The alternative to rotate_mesh_normals when no turn is wanted; both overwrite render_normals, so
// the later call wins.
void copy_vertex_normals(Mesh& mesh)
{
    for (uint32_t i = 0; i < mesh.vertex_count; ++i)
        for (int k = 0; k < 3; ++k)
            mesh.render_normals[i][k] = mesh.vertex_normals[i][k];
}

void render3d_detail::push_vertices_plain(double (*vertices)[3], uint32_t count, double px,
                                          double py, double pz, float r)
{
    for (uint32_t i = 0; i < count; ++i) {
        double* p = vertices[i];
        const double dx = p[0] - px, dy = p[1] - py, dz = p[2] - pz;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float d32 = static_cast<float>(d);
        // The test on d32 keeps the division from zero, including a distance too small for a
        // float. A vertex exactly r away passes, with a scale of 1.
        if (d <= r && d32 != 0) {
            // The distance is taken from (px, py, pz), but the scaling is about the origin. With r
            // = 10, the point (3, 0, 0) and a vertex (8, 0, 0), d is 5, s is 2 and the vertex
            // moves to (16, 0, 0).
            const float s = r / d32;
            p[0] *= s;
            p[1] *= s;
            p[2] *= s;
        }
    }
}

void push_vertices(Mesh& mesh, double px, double py, double pz, float r)
{
    render3d_detail::push_vertices_forms.chosen()(mesh.vertices, mesh.vertex_count, px, py, pz, r);
}

void render3d_detail::face_normals_plain(const double (*vertices)[3], const uint16_t (*faces)[3],
                                         uint32_t count, double (*normals)[3])
{
    for (uint32_t i = 0; i < count; ++i) {
        const double* p0 = vertices[faces[i][0]];
        const double* p1 = vertices[faces[i][1]];
        const double* p2 = vertices[faces[i][2]];
        const double e1x = p1[0] - p0[0], e1y = p1[1] - p0[1], e1z = p1[2] - p0[2];
        const double e2x = p2[0] - p0[0], e2y = p2[1] - p0[1], e2z = p2[2] - p0[2];
        const double nx = e1y * e2z - e1z * e2y;
        const double ny = e1z * e2x - e1x * e2z;
        const double nz = e1x * e2y - e1y * e2x;
        double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        // A face without area has a zero cross product; dividing by 1 leaves its normal zero
        // instead of NaN.
        if (len == 0)
            len = 1;
        // Normals get length 256, their side set by corner order: (0,0,0), (1,0,0), (0,1,0) give
        // (0, 0, 256), and swapping two corners flips the sign.
        normals[i][0] = nx * 256 / len;
        normals[i][1] = ny * 256 / len;
        normals[i][2] = nz * 256 / len;
    }
}

void compute_face_normals(Mesh& mesh)
{
    render3d_detail::face_normals_forms.chosen()(mesh.vertices, mesh.faces, mesh.face_count,
                                                 mesh.face_normals);
}

const kernel_forms<render3d_detail::push_vertices_fn> render3d_detail::push_vertices_forms{
    push_vertices_plain, nullptr, nullptr, push_vertices_avx512};
const kernel_forms<render3d_detail::face_normals_fn> render3d_detail::face_normals_forms{
    face_normals_plain, nullptr, nullptr, face_normals_avx512};

namespace {
// The faces at each vertex, in face order: faces_at[first_face_at[i] ..
// first_face_at[i + 1]) for vertex i. Sized for the largest mesh a Mesh can
// describe; rebuilt by every compute_vertex_normals call.
uint32_t first_face_at[65536 + 1];
// A face adds at most three entries, and face numbers must fit in 16 bits.
uint16_t faces_at[3 * 65535];
}  // namespace

void compute_vertex_normals(Mesh& mesh)
{
    // Each vertex sums the normals of the faces that have it as a corner, in
    // face order (a face counted once even if degenerate) - the sums a scan
    // over all faces per vertex gives, from a table built in one pass.
    const uint32_t vertex_count = mesh.vertex_count, face_count = mesh.face_count;
    for (uint32_t i = 0; i <= vertex_count; ++i)
        first_face_at[i] = 0;
    // Skips repeated corners and corners outside the mesh. Counting and filling both go through
    // it, so their totals agree and no vertex's entries run into the next one's.
    auto each_corner = [&](uint32_t f, auto&& use) {
        const uint16_t* face = mesh.faces[f];
        if (face[0] < vertex_count)
            use(face[0]);
        if (face[1] != face[0] && face[1] < vertex_count)
            use(face[1]);
        if (face[2] != face[0] && face[2] != face[1] && face[2] < vertex_count)
            use(face[2]);
    };
    // Counts go one slot up, so the running sum below turns them into starts. Faces {0,1,2} and
    // {0,2,3} on four vertices give 0,2,1,2,1, then 0,2,3,5,6: vertex 2 owns entries 3 and 4.
    for (uint32_t f = 0; f < face_count; ++f)
        each_corner(f, [](uint16_t n) { ++first_face_at[n + 1]; });
    for (uint32_t i = 0; i < vertex_count; ++i)
        first_face_at[i + 1] += first_face_at[i];
    // The next free entry for each vertex, kept apart because first_face_at must still hold the
    // starts for the summing loop. Being static like the other tables, it is shared by all calls,
    // so two must not overlap.
    static uint32_t fill[65536];
    for (uint32_t i = 0; i < vertex_count; ++i)
        fill[i] = first_face_at[i];
    for (uint32_t f = 0; f < face_count; ++f)
        each_corner(f, [&](uint16_t n) { faces_at[fill[n]++] = static_cast<uint16_t>(f); });

    for (uint32_t i = 0; i < vertex_count; ++i) {
        double sx = 0, sy = 0, sz = 0;
        for (uint32_t k = first_face_at[i]; k < first_face_at[i + 1]; ++k) {
            const double* fn = mesh.face_normals[faces_at[k]];
            sx += fn[0];
            sy += fn[1];
            sz += fn[2];
        }
        const double len = std::sqrt(sx * sx + sy * sy + sz * sz);
        double* n = mesh.vertex_normals[i];
        // A vertex with no faces, or whose face normals cancel out, gets a zero normal; others get
        // length 255.
        if (len == 0) {
            n[0] = n[1] = n[2] = 0;
        } else {
            n[0] = sx * 255 / len;
            n[1] = sy * 255 / len;
            n[2] = sz * 255 / len;
        }
    }
}

void init_sphere_mesh()
{
    sphere_mesh.vertex_count = sphere_vertex_count;
    sphere_mesh.face_count = sphere_face_count;
    sphere_mesh.textured = 1;
    sphere_mesh.base_vertices = sphere_base_vertices;
    sphere_mesh.vertices = sphere_vertices;
    sphere_mesh.faces = sphere_faces;
    sphere_mesh.face_normals = sphere_face_normals;
    sphere_mesh.vertex_normals = sphere_vertex_normals;
    sphere_mesh.render_normals = sphere_render_normals;
    sphere_mesh.texture_vertices = sphere_texture_vertices;
    sphere_mesh.texture_faces = sphere_texture_faces;
    sphere_mesh.mesh_position[0] = sphere_mesh.mesh_position[1] = sphere_mesh.mesh_position[2] = 0;
    sphere_mesh.view_distance = 170;
    // Fills the working vertices, which the two normal steps below read.
    rotate_mesh_vertices(sphere_mesh, 0, 0, 0);
    compute_face_normals(sphere_mesh);
    compute_vertex_normals(sphere_mesh);
    rotate_mesh_normals(sphere_mesh, 0, 0, 0);
}
