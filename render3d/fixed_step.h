// The fillers' 16.16 stepping: slope = ((a1 - a0) * 65536) / n, a truncating
// 32-bit division by multiplication with 1/n (0 when 1/n is given as 0); the
// accumulator after k steps from a0 is (a0 << 16) + k * slope in wrapping
// 32-bit words, and its value the arithmetic shift right by 16.
#pragma once
#include <cstdint>

#include "render3d/fixed_divide.h"

inline int32_t fixed_slope(int32_t a0, int32_t a1, double reciprocal_steps)
{
    const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(a1 - a0) << 16);
    return fixed_divide::divide(scaled, reciprocal_steps);
}

inline uint32_t fixed_start(int32_t a0, int32_t slope, int32_t k)
{
    return (static_cast<uint32_t>(a0) << 16) +
           static_cast<uint32_t>(k) * static_cast<uint32_t>(slope);
}

inline int32_t fixed_value(uint32_t accumulator) { return static_cast<int32_t>(accumulator) >> 16; }
