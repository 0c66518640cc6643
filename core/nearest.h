// Nearest integer, ties to even, as the low 32 bits of std::lrint: the
// C library's lrint is a call; inside the 32-bit range the sum with 1.5 *
// 2^52 rounds to a whole number in the same way, in two additions that
// every IEEE platform gives alike.
#pragma once
#include <cmath>
#include <cstdint>

inline int32_t nearest_int32(double v)
{
    if (std::fabs(v) < 2147483647.0) {
        const double shift = 0x1.8p52;
        return static_cast<int32_t>((v + shift) - shift);
    }
    return static_cast<int32_t>(std::lrint(v));  // out of range or NaN
}
