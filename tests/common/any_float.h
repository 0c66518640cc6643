// Floats for the forms tests of single-precision kernels: ordinary values
// mostly, and now and then any bits, huge, tiny and denormal values,
// infinities, NaN, ties between integers and the edges of the 32-bit range.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace test_floats {

// Equal bits, or both NaN (the payload of a NaN reaches no pixel).
inline bool same_float(float a, float b)
{
    if (std::isnan(a) && std::isnan(b))
        return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class AnyFloat {
public:
    explicit AnyFloat(uint32_t seed) : rng_(seed) {}
    // Ordinary values mostly, and now and then any bits, a huge or tiny or
    // denormal value, an infinity, NaN or a tie between two integers.
    float operator()(float scale)
    {
        const uint32_t kind = rng_() % 24;
        const float inf = std::numeric_limits<float>::infinity();
        switch (kind) {
        case 0: {
            const uint32_t bits = rng_();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        case 1: return real(-1, 1) * 1e30f;
        case 2: return real(-1, 1) * 1e-40f;  // denormal
        case 3: return rng_() % 2 ? inf : -inf;
        case 4: return std::nanf("");
        case 5: return static_cast<float>(static_cast<int32_t>(rng_() % 2000) - 1000) + 0.5f;
        case 6: return rng_() % 2 ? 2147483648.0f : -2147483648.0f;
        case 7: return rng_() % 2 ? 2147483520.0f : -2147483904.0f;
        case 8: return 0.0f;
        default: return real(-1, 1) * scale;
        }
    }
    float real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
    uint32_t next() { return rng_(); }

private:
    std::mt19937 rng_;
};

}  // namespace test_floats
