// For each function of the exact sine family, over a million pseudo-random
// arguments per range: a digest of its results (the same on every platform)
// and how many of them differ from the platform's C library. Built natively
// and for the web, run by the browser tests.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/exact_math.h"

namespace {

// One generator serves all ranges and is not reseeded between them, so adding, removing or
// reordering a range changes the digests of those after it. The seed must not be zero: the shifts
// and xors in uniform would keep it there.
uint64_t state = 0x9e3779b97f4a7c15ull;

double uniform(double lo, double hi)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 53 bits, as many as a double holds exactly, become a fraction from 0 to just under
    // 1: 2^52 gives 0.5, which is 0 in the range -10 to 10.
    return lo + (hi - lo) * ((state >> 11) * 0x1p-53);
}

// FNV-1a over the bit pattern, lowest byte first by shifting, so the machine's byte order does not
// matter.
uint64_t mix(uint64_t digest, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        digest ^= (bits >> (8 * i)) & 255;
        digest *= 0x100000001b3ull;
    }
    return digest;
}

}  // namespace

int main()
{
    struct Range {
        const char* name;
        double lo, hi;
        double (*ours)(double, double);
        double (*library)(double, double);
    } ranges[] = {
        {"sin", -10, 10, [](double a, double) { return vestrel_sin(a); },
         [](double a, double) { return std::sin(a); }},
        {"cos", -10, 10, [](double a, double) { return vestrel_cos(a); },
         [](double a, double) { return std::cos(a); }},
        {"sin", -1e5, 1e5, [](double a, double) { return vestrel_sin(a); },
         [](double a, double) { return std::sin(a); }},
        {"cos", -1e5, 1e5, [](double a, double) { return vestrel_cos(a); },
         [](double a, double) { return std::cos(a); }},
        {"tan", -10, 10, [](double a, double) { return vestrel_tan(a); },
         [](double a, double) { return std::tan(a); }},
        {"atan2", -100, 100, vestrel_atan2, [](double a, double b) { return std::atan2(a, b); }},
        {"asin", -1, 1, [](double a, double) { return vestrel_asin(a); },
         [](double a, double) { return std::asin(a); }},
        {"acos", -1, 1, [](double a, double) { return vestrel_acos(a); },
         [](double a, double) { return std::acos(a); }},
    };
    constexpr long count = 1000000;
    for (const Range& r : ranges) {
        uint64_t digest = 0xcbf29ce484222325ull;
        long differ = 0;
        for (long i = 0; i < count; ++i) {
            const double a = uniform(r.lo, r.hi);
            // Drawn even where the function ignores it, and in its own statement, since the order
            // of evaluating call arguments is unspecified.
            const double b = uniform(r.lo, r.hi);
            const double ours = r.ours(a, b);
            digest = mix(digest, ours);
            // Compares values, not bits: 0.0 and -0.0 count as equal here yet give different
            // digests.
            if (ours != r.library(a, b))
                ++differ;
        }
        std::printf("%s [%g, %g] digest %016llx; differs from the C library in %ld of %ld\n",
                    r.name, r.lo, r.hi, static_cast<unsigned long long>(digest), differ, count);
    }
    return 0;
}
