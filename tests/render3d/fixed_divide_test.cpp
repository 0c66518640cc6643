// Division by a reciprocal must give exactly the truncating integer quotient.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "render3d/fixed_divide.h"

namespace {

TEST(FixedDivide, MatchesIntegerDivisionForEveryDivisor)
{
    std::mt19937 rng(5);
    int64_t failures = 0;
    for (int32_t b = 1; b < 65536; ++b) {
        const double r = fixed_divide::reciprocal(b);
        const int64_t top = INT32_MAX / b;
        // Exact multiples (where a short product would truncate one too low),
        // their neighbours, the extremes and a few random values.
        const int64_t multiples[] = {1, 2, 3, top / 3, top / 2, top - 1, top};
        auto check = [&](int64_t a) {
            if (a < INT32_MIN || a > INT32_MAX)
                return;
            const int32_t expected = static_cast<int32_t>(a / b);
            const int32_t got = fixed_divide::divide(static_cast<int32_t>(a), r);
            if (got != expected && ++failures < 10)
                ADD_FAILURE() << a << " / " << b << ": " << got << " instead of " << expected;
        };
        for (int64_t k : multiples)
            for (int64_t a : {k * b, k * b - 1, k * b + 1, -k * b, -k * b + 1, -k * b - 1})
                check(a);
        for (int64_t a : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{INT32_MAX},
                          int64_t{INT32_MIN}, int64_t{INT32_MIN} + 1})
            check(a);
        for (int i = 0; i < 4; ++i)
            check(static_cast<int32_t>(rng()));
    }
    EXPECT_EQ(failures, 0);
}

TEST(FixedDivide, SmallDivisorsByMultiplication)
{
    // Every numerator a normal component can give with a table length
    // (|a| <= 256 * len), and the extremes of the allowed range.
    int64_t failures = 0;
    for (int32_t b = 1; b < 512; ++b) {
        const uint64_t m = fixed_divide::small_multiplier(b);
        auto check = [&](int32_t a) {
            if (fixed_divide::divide_small(a, m) != a / b && ++failures < 10)
                ADD_FAILURE() << a << " / " << b << ": " << fixed_divide::divide_small(a, m);
        };
        for (int32_t a = -256 * b; a <= 256 * b; ++a)
            check(a);
        for (int32_t a : {1 << 23, -(1 << 23), (1 << 23) - 1, -(1 << 23) + 1, ((1 << 23) / b) * b,
                          -((1 << 23) / b) * b, ((1 << 23) / b) * b - 1})
            check(a);
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
