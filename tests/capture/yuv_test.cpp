// The capture's RGB to 4:4:4 conversion: each form against the plain one on
// every colour and every leftover length, and the values that pin the
// formula down.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "capture_output.h"
#include "tests/common/cpu_forms.h"

namespace {

struct Planes {
    std::vector<uint8_t> y, u, v;
    explicit Planes(size_t n) : y(n), u(n), v(n) {}
};

class Yuv444Forms : public testing::TestWithParam<cpu_form> {};

// Every 24-bit colour, each under a different top byte, through the form and
// the plain one, a million pixels at a time.
TEST_P(Yuv444Forms, MatchThePlainFormOnEveryColour)
{
    const forced_cpu_form form(GetParam());
    if (!form.available())
        GTEST_SKIP() << "this CPU lacks the form";
    constexpr size_t chunk = 1 << 20;
    std::vector<uint32_t> pixels(chunk);
    Planes plain(chunk), fast(chunk);
    for (uint32_t first = 0; first < (1u << 24); first += chunk) {
        for (uint32_t i = 0; i < chunk; ++i)
            pixels[i] = (first + i) | ((i * 2654435761u) & 0xff000000u);
        rgb_to_yuv444_plain(pixels.data(), plain.y.data(), plain.u.data(), plain.v.data(), chunk);
        rgb_to_yuv444(pixels.data(), fast.y.data(), fast.u.data(), fast.v.data(), chunk);
        for (uint32_t i = 0; i < chunk; ++i)
            ASSERT_TRUE(fast.y[i] == plain.y[i] && fast.u[i] == plain.u[i] &&
                        fast.v[i] == plain.v[i])
                << std::hex << "pixel 0x" << pixels[i] << ": " << int(fast.y[i]) << " "
                << int(fast.u[i]) << " " << int(fast.v[i]) << " against " << int(plain.y[i]) << " "
                << int(plain.u[i]) << " " << int(plain.v[i]);
    }
}

// Every count up to several vector widths from every start within one, so
// each leftover goes through the plain tail; no byte past the count written.
TEST_P(Yuv444Forms, EveryLeftoverLengthAtEveryStart)
{
    const forced_cpu_form form(GetParam());
    if (!form.available())
        GTEST_SKIP() << "this CPU lacks the form";
    std::mt19937 random(5);
    std::vector<uint32_t> pixels(200);
    for (uint32_t& p : pixels)
        p = static_cast<uint32_t>(random());
    constexpr uint8_t untouched = 0xa5;
    for (size_t start = 0; start < 16; ++start) {
        for (size_t count = 0; count <= 100; ++count) {
            Planes plain(count + 8), fast(count + 8);
            for (Planes* planes : {&plain, &fast})
                for (std::vector<uint8_t>* plane : {&planes->y, &planes->u, &planes->v})
                    std::fill(plane->begin(), plane->end(), untouched);
            rgb_to_yuv444_plain(pixels.data() + start, plain.y.data(), plain.u.data(),
                                plain.v.data(), count);
            rgb_to_yuv444(pixels.data() + start, fast.y.data(), fast.u.data(), fast.v.data(),
                          count);
            ASSERT_EQ(fast.y, plain.y) << "start " << start << ", count " << count;
            ASSERT_EQ(fast.u, plain.u) << "start " << start << ", count " << count;
            ASSERT_EQ(fast.v, plain.v) << "start " << start << ", count " << count;
            for (size_t i = count; i < count + 8; ++i)
                ASSERT_EQ(fast.v[i], untouched) << "count " << count;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Yuv444Forms, every_cpu_form, cpu_form_test_name);

TEST(Yuv444, GreysHaveNoColourAndPrimariesTheirExtremes)
{
    struct Case {
        uint32_t pixel;
        uint8_t y, u, v;
    };
    const Case cases[] = {
        {0x00000000, 0, 128, 128},  {0x00ffffff, 255, 128, 128}, {0x00808080, 128, 128, 128},
        {0x000000ff, 29, 255, 107}, {0x00ff0000, 77, 85, 255},   {0x0000ff00, 149, 43, 21},
        {0xff000000, 0, 128, 128},  // the top byte carries no colour
    };
    for (const Case& c : cases) {
        Planes out(8);
        const std::vector<uint32_t> pixels(8, c.pixel);
        rgb_to_yuv444(pixels.data(), out.y.data(), out.u.data(), out.v.data(), 8);
        EXPECT_EQ(out.y[0], c.y) << std::hex << c.pixel;
        EXPECT_EQ(out.u[0], c.u) << std::hex << c.pixel;
        EXPECT_EQ(out.v[0], c.v) << std::hex << c.pixel;
    }
}

}  // namespace
