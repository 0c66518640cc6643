// The show's conversions to the nearest integer, ties to even. All three
// give the same value for every double within the 32-bit range; they differ
// only in what a value beyond it (or NaN) gives, each as its callers need.
#pragma once
#include <emmintrin.h>

#include <cmath>
#include <cstdint>

// The low 32 bits of std::lrint: the C library's lrint is a call; inside
// the 32-bit range the sum with 1.5 * 2^52 rounds to a whole number in the
// same way, in two additions that every IEEE platform gives alike. The
// meshes, the sphere's glows and the phong root take it.
inline int32_t nearest_int32(double v)
{
    if (std::fabs(v) < 2147483647.0) {
        const double shift = 0x1.8p52;
        return static_cast<int32_t>((v + shift) - shift);
    }
    return static_cast<int32_t>(std::lrint(v));  // out of range or NaN
}

// The x86 conversion (one cvtsd2si, in the default rounding mode): a value
// outside the 32-bit range, or NaN, gives INT32_MIN, the "integer
// indefinite", which the 2D parts' formulas are written to survive (the
// planes' distances that overflow end as shade 0).
inline int32_t round_to_int(double x) { return _mm_cvtsd_si32(_mm_set_sd(x)); }

// Saturating: beyond the range the nearest 32-bit value, NaN 0. The scene's
// projections take it, so that a vertex far off the band still lies on the
// side where it is.
inline int32_t nearest_int32_saturated(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return nearest_int32(v);
}
