// A triangle mesh in view space (x right, y down, z away from the camera) and
// its renderer: back-face culling on the stored face normals, perspective
// projection with a focal length of 256 pixels, per-pixel lit triangles.
#pragma once
#include <cstdint>

// Texture coordinates of a mesh corner; `w` is carried but never read.
struct TextureVertex {
    int16_t u;
    int16_t v;
    int16_t w;
};

struct Mesh {
    uint16_t vertex_count;
    uint16_t face_count;
    uint16_t textured;                 // nonzero: the texture, 0: the flat colour
    const double (*base_vertices)[3];  // model space, never written
    double (*vertices)[3];             // view space, rebuilt every frame
    const uint16_t (*faces)[3];        // vertex indices per triangle
    double (*face_normals)[3];         // length 256
    double (*vertex_normals)[3];       // length 255
    double (*render_normals)[3];       // what render_mesh reads
    const TextureVertex* texture_vertices;
    const uint16_t (*texture_faces)[3];  // per corner, an index into texture_vertices
    int16_t mesh_position[3];            // added to every vertex before projection
    int16_t view_distance;               // camera at z = -view_distance
};

// round(256 * a / (z + d) + 320), ties to even.
int32_t project_axis(int32_t a, int32_t z, int32_t d);

// t mod 256 (sign of t), +255 if negative, mirrored above 127: 0..127.
int32_t fold_texture_coordinate(int32_t t);

// Draws the faces whose face normal has z > 0 with draw_phong_triangle
// (colour 0x80c0ff). The caller clears depth_buffer before the first mesh of
// a frame.
void render_mesh(const Mesh& mesh, uint32_t* target, const uint32_t* texture, int32_t x_offset);
