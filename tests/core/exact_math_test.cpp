// The exact sine family: correctly rounded results where the C library is
// a last bit off, the special values, and agreement with the C library
// everywhere else to within one unit in the last place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/exact_math.h"

namespace {

double call(const char* f, double a, double b)
{
    const std::string name = f;
    if (name == "sin")
        return vestrel_sin(a);
    if (name == "cos")
        return vestrel_cos(a);
    if (name == "tan")
        return vestrel_tan(a);
    if (name == "atan2")
        return vestrel_atan2(a, b);
    if (name == "asin")
        return vestrel_asin(a);
    return vestrel_acos(a);
}

double library(const char* f, double a, double b)
{
    const std::string name = f;
    if (name == "sin")
        return std::sin(a);
    if (name == "cos")
        return std::cos(a);
    if (name == "tan")
        return std::tan(a);
    if (name == "atan2")
        return std::atan2(a, b);
    if (name == "asin")
        return std::asin(a);
    return std::acos(a);
}

// Arguments whose true value lies within a few thousandths of a unit of the
// midpoint between two doubles; the expected results were checked against
// a 250-bit evaluation. (glibc 2.36 rounds each of these the other way.)
TEST(ExactMath, RoundsNearMidpointsToTheNearerDouble)
{
    struct {
        const char* f;
        double a, b, want;
    } cases[] = {
        {"sin", 0x1.c734a2e739ep-3, 0.0, 0x1.c3777d3043fedp-3},
        {"sin", -0x1.61d17fd2295p+1, 0.0, -0x1.7956100d3aa7fp-2},
        {"cos", -0x1.3ee6164a0466p+12, 0.0, 0x1.d089f9a3adc1dp-1},
        {"cos", 0x1.18bf89dc3b714p+16, 0.0, -0x1.f58dbc89b0dbfp-3},
        {"tan", 0x1.1ee79b52af0dcp+3, 0.0, -0x1.fa126f8f7ae9dp-2},
        {"tan", 0x1.f249c2134d0a8p+2, 0.0, 0x1.d44679b278b99p+3},
        {"atan2", 0x1.b8a232ef7da28p+3, -0x1.8bdc9db793b4cp+4, 0x1.511e382024367p+1},
        {"atan2", 0x1.ea13b0cfc29b8p+5, 0x1.46d6a617fdf7p+5, 0x1.f71a6cb843477p-1},
        {"asin", 0x1.6ab5811fa461ap-1, 0.0, 0x1.93129e57609b1p-1},
        {"asin", 0x1.31f85ce51dbep-5, 0.0, 0x1.320a95f8d4b4ep-5},
        {"acos", 0x1.a67f252c78dfep-1, 0.0, 0x1.335546b2f6af7p-1},
        {"acos", -0x1.5e3c7bf0c5e6ap-1, 0.0, 0x1.297c3d53615ffp+1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.f, c.a, c.b), c.want) << c.f << " " << std::hexfloat << c.a << " " << c.b;
}

TEST(ExactMath, SpecialValues)
{
    const double inf = INFINITY;
    EXPECT_TRUE(std::signbit(vestrel_sin(-0.0)));
    EXPECT_EQ(vestrel_sin(0.0), 0.0);
    EXPECT_EQ(vestrel_cos(0.0), 1.0);
    EXPECT_EQ(vestrel_cos(-0.0), 1.0);
    EXPECT_TRUE(std::signbit(vestrel_tan(-0.0)));
    for (double bad : {inf, -inf, double(NAN)}) {
        EXPECT_TRUE(std::isnan(vestrel_sin(bad)));
        EXPECT_TRUE(std::isnan(vestrel_cos(bad)));
        EXPECT_TRUE(std::isnan(vestrel_tan(bad)));
    }
    EXPECT_TRUE(std::isnan(vestrel_asin(1.5)));
    EXPECT_TRUE(std::isnan(vestrel_acos(-1.5)));
    EXPECT_TRUE(std::isnan(vestrel_atan2(NAN, 1.0)));
    const double pi = 0x1.921fb54442d18p+1;
    struct {
        double got, want;
    } exact[] = {
        {vestrel_asin(1.0), pi / 2},       {vestrel_asin(-1.0), -pi / 2},
        {vestrel_acos(1.0), 0.0},          {vestrel_acos(-1.0), pi},
        {vestrel_acos(0.0), pi / 2},       {vestrel_atan2(0.0, -1.0), pi},
        {vestrel_atan2(-0.0, -1.0), -pi},  {vestrel_atan2(1.0, 0.0), pi / 2},
        {vestrel_atan2(1.0, 1.0), pi / 4}, {vestrel_atan2(-1.0, -1.0), -3 * pi / 4},
        {vestrel_atan2(inf, inf), pi / 4}, {vestrel_atan2(1.0, -inf), pi},
        {vestrel_sin(pi / 2), 1.0},        {vestrel_cos(pi), -1.0},
        {vestrel_sin(0x1p-30), 0x1p-30},   {vestrel_atan2(1e-200, 1e10), 1e-200 / 1e10},
    };
    for (const auto& c : exact)
        EXPECT_EQ(c.got, c.want) << std::hexfloat << c.got;
    // Scaled far from 1, the angle does not change.
    EXPECT_EQ(vestrel_atan2(3e300, 4e300), vestrel_atan2(3.0, 4.0));
    EXPECT_EQ(vestrel_atan2(3e-300, -4e-300), vestrel_atan2(3.0, -4.0));
}

TEST(ExactMath, OddAndEven)
{
    for (double x : {0.1, 0.7853981633974483, 1.0, 2.5, 3.141592653589793, 10.0, 12345.678}) {
        EXPECT_EQ(vestrel_sin(-x), -vestrel_sin(x)) << x;
        EXPECT_EQ(vestrel_cos(-x), vestrel_cos(x)) << x;
        EXPECT_EQ(vestrel_tan(-x), -vestrel_tan(x)) << x;
        EXPECT_EQ(vestrel_atan2(-x, 2.0), -vestrel_atan2(x, 2.0)) << x;
    }
}

// sin and cos try a quick evaluation before the double-double one; where it
// answers it must give the double-double path's bits. Uniform arguments over
// several scales, arguments within a few units of multiples of pi/2 and of
// the quick path's table points and limits, and a scan of consecutive
// doubles (where the last bits vary and near-midpoint values occur).
TEST(ExactMath, QuickSinCosEqualTheDoubleDoublePath)
{
    uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    auto uniform = [&](double lo, double hi) {
        return lo + (hi - lo) * ((next() >> 11) * 0x1p-53);
    };
    long differ = 0;
    long checked = 0;
    auto check = [&](double x) {
        ++checked;
        const double s = vestrel_sin(x), s_dd = vestrel_sin_dd(x);
        const double c = vestrel_cos(x), c_dd = vestrel_cos_dd(x);
        const bool same_sin = std::memcmp(&s, &s_dd, sizeof s) == 0;
        const bool same_cos = std::memcmp(&c, &c_dd, sizeof c) == 0;
        if ((!same_sin || !same_cos) && ++differ <= 10)
            ADD_FAILURE() << std::hexfloat << x << ": sin " << s << " vs " << s_dd << ", cos " << c
                          << " vs " << c_dd;
    };
    const double scales[] = {0x1p-90, 1e-6, 0.01, 0.8, 1.6, 4, 10, 100, 1000, 0x1p16, 1e6};
    for (double scale : scales)
        for (int i = 0; i < 400000; ++i)
            check(uniform(-scale, scale));
    // Near k pi/2, for k up to past the quick path's limit (2^16 / (pi/2)).
    const double half_pi = 0x1.921fb54442d18p+0;
    for (int i = 0; i < 200000; ++i) {
        const double k = static_cast<double>(next() % 45000) - 2000;
        double x = k * half_pi;
        const int steps = static_cast<int>(next() % 64);
        for (int s = 0; s < steps; ++s)
            x = std::nextafter(x, (next() & 1) ? INFINITY : -INFINITY);
        check(x);
    }
    // Near the table points i/128 and the quadrant edges (k + 1/2) pi/2.
    for (int i = 0; i < 200000; ++i) {
        const double base = (next() & 1) ? (next() % 103) / 128.0
                                         : (static_cast<double>(next() % 200) + 0.5) * half_pi;
        double x = base;
        const int steps = static_cast<int>(next() % 4096);
        for (int s = 0; s < steps; ++s)
            x = std::nextafter(x, (next() & 1) ? INFINITY : -INFINITY);
        check((next() & 1) ? x : -x);
    }
    // Consecutive doubles from a few starting points.
    for (double start : {1e-30, 0x1p-20, 0.1, 0.5, 0.7853981633974483, 1.0, 3.0, 100.0, 65535.9}) {
        double x = start;
        for (int i = 0; i < 100000; ++i, x = std::nextafter(x, INFINITY))
            check(x);
    }
    // Limits and special values.
    for (double x : {0.0, -0.0, 0x1p-100, -0x1p-100, 0x1.fffffffffffffp-101, 0x1p16, -0x1p16,
                     0x1.fffffffffffffp15, 0x1p30, 1e300, 5e-324, 2.2250738585072014e-308})
        check(x);
    EXPECT_EQ(differ, 0) << "of " << checked;
    std::printf("%ld arguments, sin and cos equal to the double-double path\n", checked);
}

// Over a million arguments per function the C library and these agree but
// for the last bit of a small fraction (about 0.1 to 0.3 percent measured
// against glibc 2.36): never more than one unit apart.
TEST(ExactMath, WithinOneUnitOfTheCLibrary)
{
    uint64_t state = 88172645463325252ull;
    auto uniform = [&](double lo, double hi) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return lo + (hi - lo) * ((state >> 11) * 0x1p-53);
    };
    struct Range {
        const char* f;
        double lo, hi;
        long differ = 0;
    } ranges[] = {
        {"sin", -10, 10}, {"cos", -10, 10},     {"sin", -1e5, 1e5}, {"cos", -1e5, 1e5},
        {"tan", -10, 10}, {"atan2", -100, 100}, {"asin", -1, 1},    {"acos", -1, 1},
    };
    constexpr long count = 1000000;
    for (auto& r : ranges) {
        for (long i = 0; i < count; ++i) {
            const double a = uniform(r.lo, r.hi);
            const double b = uniform(r.lo, r.hi);
            const double ours = call(r.f, a, b);
            const double theirs = library(r.f, a, b);
            if (ours == theirs)
                continue;
            ++r.differ;
            ASSERT_TRUE(std::nextafter(theirs, ours) == ours)
                << r.f << std::hexfloat << " " << a << " " << b << ": " << ours << " vs " << theirs;
        }
        EXPECT_LT(r.differ, count / 100) << r.f;
        std::printf("%-5s [%g, %g]: %ld of %ld differ from the C library in the last bit\n", r.f,
                    r.lo, r.hi, r.differ, count);
    }
}

}  // namespace
