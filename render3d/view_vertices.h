// A mesh's vertices on their way to the band: each taken into camera space
// in single precision, its mapping coordinates rounded, its projection and
// an out-code that tells where it lies; then the faces that may draw picked
// out by their corners' out-codes. The plain form takes one vertex at a
// time, the AVX-512 form sixteen through the same steps.
#pragma once
#include <cstdint>

#include "core/kernel_forms.h"

// The camera's position, the rows of its view matrix and its perspective
// factors.
struct ViewCamera {
    float position[3];
    float matrix[3][3];
    float persp_x, persp_y;
};

// A camera-space point on the band: x = rnd(x * persp_x * (1/z) + 320),
// y = rnd(120 - (1/z) * (y * persp_y)) and z = rnd(z * 6) held to 16 bits,
// each product and sum in single precision, the roundings saturating (NaN
// gives 0).
struct BandPoint {
    int32_t x, y, z;
};
BandPoint band_point(float x, float y, float z, float persp_x, float persp_y);

// Out-code bits: behind the near plane (z not above it, NaN included), and
// for the projection beside, above or below the band.
inline constexpr uint8_t behind_near_plane = 1;
inline constexpr uint8_t left_of_band = 2, right_of_band = 4, above_band = 8, below_band = 16;
inline constexpr uint8_t off_band_sides = left_of_band | right_of_band | above_band | below_band;

// Where vertex i goes: its camera-space position, its mapping coordinates
// rounded (saturating, NaN 0) and kept to 16 bits, its band_point (made
// whether or not it lies in front) and its out-code.
struct ViewedVertices {
    float *x, *y, *z;
    int16_t *u, *v;
    int32_t *band_x, *band_y, *band_z;
    uint8_t* outcode;
};

// Vertex records of eight floats with the position at 0..2 and the mapping
// coordinates u, v at 6..7: the positions from `positions`, u and v from
// `mapping`, `count` records of each.
using view_vertices_fn = void (*)(const ViewCamera& camera, const float* positions,
                                  const float* mapping, int32_t count, const ViewedVertices& out);
void view_vertices_plain(const ViewCamera& camera, const float* positions, const float* mapping,
                         int32_t count, const ViewedVertices& out);
void view_vertices_avx512(const ViewCamera& camera, const float* positions, const float* mapping,
                          int32_t count, const ViewedVertices& out);
extern const kernel_forms<view_vertices_fn> view_vertices_forms;

// Face records of eight 32-bit words with the corner indices at 0..2: writes
// into `kept`, in order, the index of each of the `count` faces whose
// corners are all below vertex_count and that may draw: not every corner
// behind the near plane (the clip leaves nothing), and not every corner in
// front of it and all beside, above or below the band (nothing to fill).
// Returns how many it wrote.
int32_t faces_in_sight(const int32_t* faces, int32_t count, int32_t vertex_count,
                       const uint8_t* outcode, int32_t* kept);
