// The per-vertex and per-face loops of push_vertices and
// compute_face_normals, in a plain form beside an AVX-512 one that gives
// the same bits (a NaN may come out with another sign or payload, where two
// meet in one operation), exposed so that each can be checked against the
// plain one.
#pragma once
#include <cstdint>

#include "core/kernel_forms.h"

namespace render3d_detail {

// Scales each of `count` vertices within r of (px, py, pz) about the origin
// by r / distance, as push_vertices describes.
void push_vertices_plain(double (*vertices)[3], uint32_t count, double px, double py, double pz,
                         float r);
void push_vertices_avx512(double (*vertices)[3], uint32_t count, double px, double py, double pz,
                          float r);
// normals[i] = the normal of face i of `count`, as compute_face_normals
// describes.
void face_normals_plain(const double (*vertices)[3], const uint16_t (*faces)[3], uint32_t count,
                        double (*normals)[3]);
void face_normals_avx512(const double (*vertices)[3], const uint16_t (*faces)[3], uint32_t count,
                         double (*normals)[3]);

using push_vertices_fn = void (*)(double (*vertices)[3], uint32_t count, double px, double py,
                                  double pz, float r);
using face_normals_fn = void (*)(const double (*vertices)[3], const uint16_t (*faces)[3],
                                 uint32_t count, double (*normals)[3]);
extern const kernel_forms<push_vertices_fn> push_vertices_forms;
extern const kernel_forms<face_normals_fn> face_normals_forms;

}  // namespace render3d_detail
