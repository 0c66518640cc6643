// A mesh's vertices in camera space and on the band, one at a time, and the
// faces that may draw.
#include "render3d/view_vertices.h"

#include "core/constants.h"
#include "core/nearest.h"
#include "render3d/band_triangle.h"

BandPoint band_point(float x, float y, float z, float persp_x, float persp_y)
{
    const float inv = 1 / z;
    const int32_t depth = nearest_int32_saturated(z * 6);
    return {nearest_int32_saturated(x * persp_x * inv + 320),
            nearest_int32_saturated(120 - inv * (y * persp_y)),
            depth < -32768  ? -32768
            : depth > 32767 ? 32767
                            : depth};
}

void view_vertices_plain(const ViewCamera& c, const float* positions, const float* mapping,
                         int32_t count, const ViewedVertices& out)
{
    for (int32_t i = 0; i < count; ++i) {
        const float* q = positions + 8 * i;
        const float dx = q[0] - c.position[0];
        const float dy = q[1] - c.position[1];
        const float dz = q[2] - c.position[2];
        float p[3];
        for (int r = 0; r < 3; ++r)
            p[r] = c.matrix[r][0] * dx + c.matrix[r][1] * dy + c.matrix[r][2] * dz;
        out.x[i] = p[0];
        out.y[i] = p[1];
        out.z[i] = p[2];
        out.u[i] = static_cast<int16_t>(nearest_int32_saturated(mapping[8 * i + 6]));
        out.v[i] = static_cast<int16_t>(nearest_int32_saturated(mapping[8 * i + 7]));
        const BandPoint b = band_point(p[0], p[1], p[2], c.persp_x, c.persp_y);
        out.band_x[i] = b.x;
        out.band_y[i] = b.y;
        out.band_z[i] = b.z;
        out.outcode[i] = static_cast<uint8_t>(
            (p[2] > near_plane_z ? 0 : behind_near_plane) | (b.x < 0 ? left_of_band : 0) |
            (b.x >= band_width ? right_of_band : 0) | (b.y < 0 ? above_band : 0) |
            (b.y >= band_height ? below_band : 0));
    }
}

// Without branches on the faces: most of a scene's faces lie behind the
// camera or off the band, in no order a predictor could follow.
int32_t faces_in_sight(const int32_t* faces, int32_t count, int32_t vertex_count,
                       const uint8_t* outcode, int32_t* kept)
{
    if (vertex_count <= 0)
        return 0;
    const uint32_t vertices = static_cast<uint32_t>(vertex_count);
    int32_t n = 0;
    for (int32_t f = 0; f < count; ++f) {
        const int32_t* face = faces + 8 * f;
        const uint32_t i0 = static_cast<uint32_t>(face[0]), i1 = static_cast<uint32_t>(face[1]),
                       i2 = static_cast<uint32_t>(face[2]);
        const bool valid = (i0 < vertices) & (i1 < vertices) & (i2 < vertices);
        // A face with a corner out of range reads vertex 0 and is not kept.
        const uint32_t a = outcode[valid ? i0 : 0], b = outcode[valid ? i1 : 0],
                       c = outcode[valid ? i2 : 0];
        const uint32_t all = a & b & c, any = a | b | c;
        const bool clipped_away = (all & behind_near_plane) != 0;
        const bool off_band = (any & behind_near_plane) == 0 && (all & off_band_sides) != 0;
        kept[n] = f;
        n += valid & !clipped_away & !off_band;
    }
    return n;
}

const kernel_forms<view_vertices_fn> view_vertices_forms{view_vertices_plain, nullptr, nullptr,
                                                         view_vertices_avx512};
