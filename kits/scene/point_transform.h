// A mesh's file points through its update matrix into the show's axes, in
// single precision: x' = m[0][r] x + m[1][r] y + m[2][r] z + m[3][r] for the
// file's axes r (summed left to right), stored as x', z', y' (y up) at 0..2
// of the mesh's vertex records of eight floats. A plain form and an AVX-512
// form that takes sixteen points at a time through the same steps.
#pragma once
#include <cstdint>

#include "core/kernel_forms.h"

using transform_points_fn = void (*)(const float (*m)[4], const float* points, int32_t count,
                                     float* records);
void transform_points_plain(const float (*m)[4], const float* points, int32_t count,
                            float* records);
void transform_points_avx512(const float (*m)[4], const float* points, int32_t count,
                             float* records);
extern const kernel_forms<transform_points_fn> transform_points_forms;
