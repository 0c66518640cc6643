// Exact truncating integer division by multiplication with a reciprocal, for
// the fillers' slope set-up and per-pixel normalisation.
//
// For |a| <= 2^31 and 1 <= b < 2^16, a / b truncated toward zero equals
// trunc(a * fl(1/b) + copysign(2^-19, a)): the product is within 2^-20 of
// a / b; a quotient that is not a whole number lies at least 1/b >= 2^-16 from
// one, so the nudge of 2^-19 away from zero lifts an exact quotient that came
// out just short of its whole number without carrying any other across one.
#pragma once
#include <cmath>
#include <cstdint>

namespace fixed_divide {

// 1/b for the small b that spans and edges mostly have, from a table (the
// same correctly rounded doubles, without the latency of a division).
inline constexpr int32_t reciprocal_table_size = 1024;
struct ReciprocalTable {
    double r[reciprocal_table_size];
    constexpr ReciprocalTable() : r{}
    {
        for (int32_t b = 1; b < reciprocal_table_size; ++b)
            r[b] = 1.0 / static_cast<double>(b);
    }
};
inline constexpr ReciprocalTable reciprocal_table;

inline double reciprocal(int32_t b)
{
    if (static_cast<uint32_t>(b) < static_cast<uint32_t>(reciprocal_table_size) && b != 0)
        return reciprocal_table.r[b];
    return 1.0 / static_cast<double>(b);
}

inline int32_t divide(int32_t a, double reciprocal_b)
{
    const double q = static_cast<double>(a) * reciprocal_b;
    return static_cast<int32_t>(q + std::copysign(0x1p-19, static_cast<double>(a)));
}

// For |a| <= 2^23 and 1 <= b < 512, a / b truncated toward zero is
// sign(a) * ((|a| * ceil(2^32 / b)) >> 32): the multiplier exceeds 2^32 / b by
// less than 1, which adds less than 2^-9 < 1/b to the quotient.
inline constexpr uint64_t small_multiplier(int32_t b)
{
    return ((uint64_t{1} << 32) + static_cast<uint64_t>(b) - 1) / static_cast<uint64_t>(b);
}

inline int32_t divide_small(int32_t a, uint64_t multiplier)
{
    const uint64_t magnitude =
        a < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(a)) : static_cast<uint64_t>(a);
    const int32_t q = static_cast<int32_t>((magnitude * multiplier) >> 32);
    return a < 0 ? -q : q;
}

}  // namespace fixed_divide
