// nearest_int32 against the C library's lrint (low 32 bits): ties, the
// edges of the range where the quick sum is used, and beyond it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/nearest.h"

namespace {

// Compares nearest_int32 with a reference that rounds through lrint and keeps the low 32 bits. One
// test feeds both a fixed list of edge values, then a million pseudo-random ones from a fixed
// seed, so a failure repeats on the next run.
int32_t library(double v) { return static_cast<int32_t>(std::lrint(v)); }

TEST(NearestInt32, EqualsTheCLibrary)
{
    // Ties go to the even neighbour: 2.5 gives 2 and 1.5 gives 2. Past the range the result wraps:
    // 4294967296.5 rounds to 2^32, whose low 32 bits are 0.
    const double cases[] = {0.0,
                            -0.0,
                            0.5,
                            1.5,
                            2.5,
                            -0.5,
                            -1.5,
                            -2.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            1e-300,
                            3.7,
                            -3.7,
                            123456.5,
                            8388607.5,
                            2147483646.5,
                            2147483646.9,
                            -2147483646.5,
                            -2147483646.9,
                            std::nextafter(2147483647.0, 0.0),
                            2147483647.0,
                            -2147483647.0,
                            2147483647.4,
                            -2147483648.0,
                            4294967296.5,
                            -1e12,
                            0x1p51 + 1,
                            0x1p60};
    for (double v : cases)
        EXPECT_EQ(nearest_int32(v), library(v)) << std::hexfloat << v;
    uint64_t state = 0x2545f4914f6cdd1dull;
    // Odd passes give multiples of one half from -2^30 to just below 2^30, even passes values
    // within 2.2e9 of zero, slightly past the int32_t limits.
    for (int i = 0; i < 1000000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Halves and arbitrary values over the whole 32-bit range.
        const double v = (i & 1) ? static_cast<int64_t>(state >> 32) / 2.0 - 1073741824.0
                                 : ((state >> 11) * 0x1p-53 - 0.5) * 4.4e9;
        ASSERT_EQ(nearest_int32(v), library(v)) << std::hexfloat << v;
    }
}

}  // namespace
