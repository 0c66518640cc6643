// The sphere mesh and its per-frame geometry, all in double precision.
#include "render3d/sphere.h"

#include <cmath>

#include "render3d/sphere_model.h"

namespace {
double sphere_vertices[sphere_vertex_count][3];
double sphere_face_normals[sphere_face_count][3];
double sphere_vertex_normals[sphere_vertex_count][3];
double sphere_render_normals[sphere_vertex_count][3];
}  // namespace

Mesh sphere_mesh;

void rotate_xyz(double a, double b, double c, double x, double y, double z, double* out_x,
                double* out_y, double* out_z)
{
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    const double y1 = y * ca - z * sa;
    const double z1 = y * sa + z * ca;
    const double x2 = x * cb - z1 * sb;
    const double z2 = x * sb + z1 * cb;
    const double x3 = x2 * cc - y1 * sc;
    const double y3 = x2 * sc + y1 * cc;
    *out_x = x3;
    *out_y = y3;
    *out_z = z2;
}

void rotate_mesh_vertices(Mesh& mesh, double a, double b, double c)
{
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        const double* p = mesh.base_vertices[i];
        double* q = mesh.vertices[i];
        rotate_xyz(a, b, c, p[0], p[2], p[1], &q[0], &q[1], &q[2]);
    }
}

void rotate_mesh_normals(Mesh& mesh, double a, double b, double c)
{
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        const double* n = mesh.vertex_normals[i];
        double* r = mesh.render_normals[i];
        rotate_xyz(a, b, c, n[0], n[1], n[2], &r[0], &r[1], &r[2]);
    }
}

void copy_vertex_normals(Mesh& mesh)
{
    for (uint32_t i = 0; i < mesh.vertex_count; ++i)
        for (int k = 0; k < 3; ++k)
            mesh.render_normals[i][k] = mesh.vertex_normals[i][k];
}

void push_vertices(Mesh& mesh, double px, double py, double pz, float r)
{
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        double* p = mesh.vertices[i];
        const double dx = p[0] - px, dy = p[1] - py, dz = p[2] - pz;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float d32 = static_cast<float>(d);
        if (d <= r && d32 != 0) {
            const float s = r / d32;
            p[0] *= s;
            p[1] *= s;
            p[2] *= s;
        }
    }
}

void compute_face_normals(Mesh& mesh)
{
    for (uint32_t i = 0; i < mesh.face_count; ++i) {
        const double* p0 = mesh.vertices[mesh.faces[i][0]];
        const double* p1 = mesh.vertices[mesh.faces[i][1]];
        const double* p2 = mesh.vertices[mesh.faces[i][2]];
        const double e1x = p1[0] - p0[0], e1y = p1[1] - p0[1], e1z = p1[2] - p0[2];
        const double e2x = p2[0] - p0[0], e2y = p2[1] - p0[1], e2z = p2[2] - p0[2];
        const double nx = e1y * e2z - e1z * e2y;
        const double ny = e1z * e2x - e1x * e2z;
        const double nz = e1x * e2y - e1y * e2x;
        double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len == 0)
            len = 1;
        mesh.face_normals[i][0] = nx * 256 / len;
        mesh.face_normals[i][1] = ny * 256 / len;
        mesh.face_normals[i][2] = nz * 256 / len;
    }
}

void compute_vertex_normals(Mesh& mesh)
{
    // A scan over all faces per vertex, summing in face order.
    for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
        double sx = 0, sy = 0, sz = 0;
        for (uint32_t f = 0; f < mesh.face_count; ++f) {
            const uint16_t* face = mesh.faces[f];
            if (face[0] == i || face[1] == i || face[2] == i) {
                sx += mesh.face_normals[f][0];
                sy += mesh.face_normals[f][1];
                sz += mesh.face_normals[f][2];
            }
        }
        const double len = std::sqrt(sx * sx + sy * sy + sz * sz);
        double* n = mesh.vertex_normals[i];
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
    rotate_mesh_vertices(sphere_mesh, 0, 0, 0);
    compute_face_normals(sphere_mesh);
    compute_vertex_normals(sphere_mesh);
    rotate_mesh_normals(sphere_mesh, 0, 0, 0);
}
