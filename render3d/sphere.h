// The built-in sphere as a Mesh, and the per-frame operations that turn the
// stored model into what render_mesh draws: rotation by three angles, radial
// bulges about push points, and face and vertex normals.
#pragma once
#include <cstdint>

#include "render3d/mesh.h"

extern Mesh sphere_mesh;

// Fills sphere_mesh and computes its rest pose and normals. Called once at start.
void init_sphere_mesh();

// Rotates (x, y, z) about x by a, then y by b, then z by c.
void rotate_xyz(double a, double b, double c, double x, double y, double z, double* out_x,
                double* out_y, double* out_z);

// vertices = rotate_xyz of (bx, bz, by): the stored y and z change places.
void rotate_mesh_vertices(Mesh& mesh, double a, double b, double c);
// render_normals = rotate_xyz of vertex_normals.
void rotate_mesh_normals(Mesh& mesh, double a, double b, double c);
// render_normals = vertex_normals.
void copy_vertex_normals(Mesh& mesh);
// Scales every vertex within r of the push point about the origin by r / distance.
void push_vertices(Mesh& mesh, double px, double py, double pz, float r);
// face_normals = (P1 - P0) x (P2 - P0), length 256 (0 for a degenerate face).
void compute_face_normals(Mesh& mesh);
// vertex_normals = the sum of the normals of the faces at the vertex, length 255.
void compute_vertex_normals(Mesh& mesh);
