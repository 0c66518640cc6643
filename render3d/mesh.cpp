// The mesh renderer: each vertex is projected once a frame for all the
// triangles that use it; visibility is left to depth_buffer, off-screen
// parts to the fillers.
#include "render3d/mesh.h"

#include <cmath>

#include "core/nearest.h"
#include "render3d/fillers.h"

int32_t project_axis(int32_t a, int32_t z, int32_t d)
{
    const double projected = 256.0 * static_cast<double>(a) / (static_cast<double>(z) + d) + 320.0;
    return nearest_int32(projected);
}

int32_t fold_texture_coordinate(int32_t t)
{
    int32_t folded = t % 256;
    if (folded < 0)
        folded += 255;
    if (folded > 127)
        folded = 255 - folded;
    return folded;
}

namespace {
inline int32_t rounded(double value) { return nearest_int32(value); }

// The projected vertices of the mesh being drawn (u and v unused).
ScreenVertex projected[65536];
}  // namespace

void render_mesh(const Mesh& mesh, uint32_t* target, const uint32_t* texture, int32_t x_offset)
{
    const int32_t px = mesh.mesh_position[0], py = mesh.mesh_position[1],
                  pz = mesh.mesh_position[2];
    const int32_t distance = mesh.view_distance;
    auto project = [&](uint32_t n, ScreenVertex& v) {
        const int32_t x = rounded(mesh.vertices[n][0]) + px;
        const int32_t y = rounded(mesh.vertices[n][1]) + py;
        const int32_t z = rounded(mesh.vertices[n][2]) + pz;
        v.x = static_cast<int16_t>(project_axis(x, z, distance) + x_offset);
        v.y = static_cast<int16_t>(project_axis(y, z, distance) - 200);
        v.z = static_cast<int16_t>(z);
        v.nx = static_cast<int16_t>(rounded(mesh.render_normals[n][0]));
        v.ny = static_cast<int16_t>(rounded(mesh.render_normals[n][1]));
        v.nz = static_cast<int16_t>(rounded(mesh.render_normals[n][2]));
    };
    for (uint32_t n = 0; n < mesh.vertex_count; ++n)
        project(n, projected[n]);
    for (uint32_t i = 0; i < mesh.face_count; ++i) {
        if (!(mesh.face_normals[i][2] > 0))
            continue;
        ScreenVertex corners[3];
        for (int k = 0; k < 3; ++k) {
            const uint16_t n = mesh.faces[i][k];
            if (n < mesh.vertex_count)
                corners[k] = projected[n];
            else
                project(n, corners[k]);  // past vertex_count: read from vertices as before
            const TextureVertex& t = mesh.texture_vertices[mesh.texture_faces[i][k]];
            corners[k].u = static_cast<int16_t>(fold_texture_coordinate(t.u));
            corners[k].v = static_cast<int16_t>(fold_texture_coordinate(t.v));
        }
        draw_phong_triangle(corners, target, 0x80c0ff, texture, mesh.textured);
    }
}
