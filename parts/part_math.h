// Small numeric helpers shared by the show parts: the three-axis rotation
// matrix, and the conversions to integer of core/nearest.h.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/exact_math.h"
#include "core/nearest.h"

// M = Rx(ax) * Ry(ay) * Rz(az) for row vectors (p' = p * M), in single
// precision: the double sine and cosine of each angle, rounded once on the
// store, then the two 3x3 products in float, (Rx * Ry) * Rz.
inline void rotation_matrix(float m[3][3], double ax, double ay, double az)
{
    const float cx = static_cast<float>(vestrel_cos(ax)), sx = static_cast<float>(vestrel_sin(ax));
    const float cy = static_cast<float>(vestrel_cos(ay)), sy = static_cast<float>(vestrel_sin(ay));
    const float cz = static_cast<float>(vestrel_cos(az)), sz = static_cast<float>(vestrel_sin(az));
    const float rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    const float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    const float rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    float rxy[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rxy[i][j] = rx[i][0] * ry[0][j] + rx[i][1] * ry[1][j] + rx[i][2] * ry[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = rxy[i][0] * rz[0][j] + rxy[i][1] * rz[1][j] + rxy[i][2] * rz[2][j];
}
