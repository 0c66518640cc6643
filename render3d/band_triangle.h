// Triangles of a camera-space scene on their way to the fillers: the clip
// against the near plane and the fill of a projected triangle of any size.
#pragma once
#include <cstdint>

// What lies in front of z = near_plane_z is drawn.
inline constexpr float near_plane_z = 8.0f;

// One camera-space vertex before the near clip.
struct ClipVertex {
    float x, y, z;
    int16_t u, v;
};
static_assert(sizeof(ClipVertex) == 16);

// Clips a camera-space triangle against the near plane (inside: z >
// near_plane_z). Returns how many triangles it wrote: 0, 1 (first) or 2
// (first, second).
int32_t clip_near(const ClipVertex* in, ClipVertex* first, ClipVertex* second);

// A vertex projected onto the band, before it is narrowed to the fillers'
// 16-bit fields (z already within them).
struct BandVertex {
    int32_t x, y, z;
    int16_t u, v;
};
// Fills one projected triangle, textured with the 256x256 `texture` or, if
// that is null, flat in `colour`: unchanged where the fillers can take it,
// else the part of it that lies within 16383 pixels of the band's centre,
// which holds the whole band.
void fill_band_triangle(const BandVertex* triangle, const uint32_t* texture, uint32_t colour,
                        uint32_t* target);
