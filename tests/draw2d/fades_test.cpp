// darken_band and brighten_band in every kernel form against a per-byte
// reference.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "draw2d/primitives.h"
#include "fixture.h"
#include "tests/common/cpu_forms.h"

namespace {

using fade_fn = void (*)(uint32_t*, uint32_t);

// Pairs a function with the direction of its reference, so one loop can test both fades; name only
// labels failures.
struct fade_op {
    const char* name;
    fade_fn fn;
    bool darken;
};

class FadesTest : public Draw2dTest, public testing::WithParamInterface<cpu_form> {};

TEST_P(FadesTest, EveryByteSaturatesTopByteIncluded)
{
    const forced_cpu_form form(GetParam());
    if (!form.available())
        GTEST_SKIP() << "the CPU lacks " << cpu_form_name(GetParam());
    for (const fade_op f : {fade_op{"darken_band", &darken_band, true},
                            fade_op{"brighten_band", &brighten_band, false}}) {
        // Every amount 0..255, then amounts above it, of which only the low
        // byte counts.
        std::vector<uint32_t> amounts(256);
        std::iota(amounts.begin(), amounts.end(), 0u);
        // The low bytes of these are 10, 128 and 255, and the reference masks the amount in the
        // same way.
        amounts.insert(amounts.end(), {256u + 10u, 0x12345680u, 0xFFFFFFFFu});
        for (const uint32_t amount : amounts) {
            screen_buffer got = random_screen(), want = got;
            f.fn(got.target(), amount);
            auto* bytes = reinterpret_cast<uint8_t*>(want.target());
            const int a = amount & 255;
            // The same step applies to all four bytes of a word, so byte order does not matter.
            // The arithmetic is done in int, so 5 - 10 is clamped to 0 and 250 + 10 to 255 before
            // the cast back.
            for (int i = 0; i < 640 * 240 * 4; ++i)
                bytes[i] = static_cast<uint8_t>(f.darken ? std::max(0, bytes[i] - a)
                                                         : std::min(255, bytes[i] + a));
            ASSERT_TRUE(same_screen(got, want)) << f.name << " by " << amount;
        }
        screen_buffer s = random_screen();
        // An amount of 255 drives each byte to its limit whatever it held before, so the expected
        // word is a constant.
        f.fn(s.target(), 255);
        for (int i = 0; i < 640 * 240; ++i)
            ASSERT_EQ(s.target()[i], f.darken ? 0u : 0xffffffffu) << f.name << " pixel " << i;
    }
}

// A run of any length: the vector forms' last few pixels, and nothing
// after the run.
TEST_P(FadesTest, DarkenPixelsCoversItsRunAlone)
{
    const forced_cpu_form form(GetParam());
    if (!form.available())
        GTEST_SKIP() << "the CPU lacks " << cpu_form_name(GetParam());
    // The lengths sit on and around multiples of 4, 8 and 16. 5121 is eight rows and one pixel, so
    // a run may cross row ends.
    for (const int32_t n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 17, 640, 5121}) {
        screen_buffer got = random_screen(), want = got;
        // Starting three pixels in leaves words before the run that must also stay unchanged. Only
        // the low byte of 0x1C0 counts, so each byte drops by 0xC0 = 192.
        darken_pixels(got.target() + 3, n, 0x1C0);
        auto* bytes = reinterpret_cast<uint8_t*>(want.target() + 3);
        for (int32_t i = 0; i < n * 4; ++i)
            bytes[i] = static_cast<uint8_t>(std::max(0, bytes[i] - 0xC0));
        ASSERT_TRUE(same_screen(got, want)) << n << " pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FadesTest, every_cpu_form, cpu_form_test_name);

}  // namespace
