// The dot cube's projection: a grid dot turned by a single-precision
// matrix, pulled in by a sphere, projected onto the band; one dot, and a
// row of 20 in kernel forms.
#pragma once
#include <cstdint>

#include "core/kernel_forms.h"

// Band position of the dot at grid position (ix, iy, iz) for the given
// rotation matrix, sphere and camera distance, before the glow's 150-column
// shift. Returns false when the dot lies behind the camera.
bool project_dot(const float m[3][3], double centre_x, double radius, int32_t distance, int32_t ix,
                 int32_t iy, int32_t iz, int32_t* x, int32_t* y);

// The 20 dots of one grid row (iy, iz), ix = 0..19, as project_dot places
// them: positions x[ix], y[ix] and visible[ix] (project_dot's result; the
// positions of a dot that is not visible mean nothing). The AVX2 form takes
// four dots at a time through the same single- and double-precision steps.
inline constexpr int dot_row = 20;
using project_dot_row_fn = void (*)(const float m[3][3], double centre_x, double radius,
                                    int32_t distance, int32_t iy, int32_t iz, int32_t* x,
                                    int32_t* y, uint8_t* visible);
void project_dot_row_plain(const float m[3][3], double centre_x, double radius, int32_t distance,
                           int32_t iy, int32_t iz, int32_t* x, int32_t* y, uint8_t* visible);
void project_dot_row_avx2(const float m[3][3], double centre_x, double radius, int32_t distance,
                          int32_t iy, int32_t iz, int32_t* x, int32_t* y, uint8_t* visible);
extern const kernel_forms<project_dot_row_fn> project_dot_row_forms;
