// The built-in sphere's model tables: a frequency-5 geodesic sphere of radius
// 50 (whole-number coordinates), generated once by tools/sphere.
#pragma once
#include <cstdint>

#include "render3d/mesh.h"

inline constexpr int sphere_vertex_count = 252;
inline constexpr int sphere_face_count = 500;
inline constexpr int sphere_texture_vertex_count = 301;

extern const double sphere_base_vertices[sphere_vertex_count][3];
extern const uint16_t sphere_faces[sphere_face_count][3];  // wound outwards
extern const TextureVertex sphere_texture_vertices[sphere_texture_vertex_count];
extern const uint16_t sphere_texture_faces[sphere_face_count]
                                          [3];  // corner k belongs to corner k of the face
