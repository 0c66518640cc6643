// darken_band and brighten_band, both vector forms, against a per-byte
// reference.
#include <gtest/gtest.h>

#include "draw2d/kernels.h"
#include "draw2d/primitives.h"
#include "fixture.h"

namespace {

using fade_fn = void (*)(uint32_t*, uint32_t);

struct fade_form {
    const char* name;
    fade_fn fn;
    bool darken;
    bool needs_avx2;
};

class fades_test : public draw2d_test, public testing::WithParamInterface<fade_form> {};

TEST_P(fades_test, every_byte_saturates_top_byte_included)
{
    const fade_form f = GetParam();
    if (f.needs_avx2 && !draw2d_detail::have_avx2())
        GTEST_SKIP() << "no AVX2 on this machine";
    for (uint32_t amount : {0u, 1u, 64u, 92u, 96u, 192u, 254u, 255u, 256u + 10u}) {
        screen_buffer got = random_screen(), want = got;
        f.fn(got.target(), amount);
        auto* bytes = reinterpret_cast<uint8_t*>(want.target());
        const int a = amount & 255;
        for (int i = 0; i < 640 * 240 * 4; ++i)
            bytes[i] = static_cast<uint8_t>(f.darken ? std::max(0, bytes[i] - a)
                                                     : std::min(255, bytes[i] + a));
        ASSERT_TRUE(same_screen(got, want)) << f.name << " by " << amount;
    }
    screen_buffer s = random_screen();
    f.fn(s.target(), 255);
    for (int i = 0; i < 640 * 240; ++i)
        ASSERT_EQ(s.target()[i], f.darken ? 0u : 0xffffffffu) << f.name << " pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(
    forms, fades_test,
    testing::Values(fade_form{"darken_band", &darken_band, true, false},
                    fade_form{"brighten_band", &brighten_band, false, false},
                    fade_form{"darken_sse2", &draw2d_detail::darken_band_sse2, true, false},
                    fade_form{"brighten_sse2", &draw2d_detail::brighten_band_sse2, false, false},
                    fade_form{"darken_avx2", &draw2d_detail::darken_band_avx2, true, true},
                    fade_form{"brighten_avx2", &draw2d_detail::brighten_band_avx2, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
