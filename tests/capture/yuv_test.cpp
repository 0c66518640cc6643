// The capture's RGB to 4:4:4 conversion: the fast form against the plain
// one on every kind of pixel, and the values that pin the formula down.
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

TEST(Yuv444, FastFormMatchesThePlainOne)
{
    std::mt19937 random(3);
    // Every grey, the primaries at full strength, then random words with
    // random top bytes; 1027 pixels so the last few go through the tail.
    std::vector<uint32_t> pixels;
    for (uint32_t g = 0; g < 256; ++g)
        pixels.push_back(g * 0x010101u);
    for (uint32_t p :
         {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0x00ffff00u, 0x0000ffffu, 0x00ff00ffu})
        pixels.push_back(p);
    while (pixels.size() < 1027)
        pixels.push_back(static_cast<uint32_t>(random()));
    Planes plain(pixels.size());
    rgb_to_yuv444_plain(pixels.data(), plain.y.data(), plain.u.data(), plain.v.data(),
                        pixels.size());
    for (const cpu_form f : all_cpu_forms) {
        const forced_cpu_form form(f);
        if (!form.available())
            continue;
        Planes fast(pixels.size());
        rgb_to_yuv444(pixels.data(), fast.y.data(), fast.u.data(), fast.v.data(), pixels.size());
        EXPECT_EQ(fast.y, plain.y) << cpu_form_name(f);
        EXPECT_EQ(fast.u, plain.u) << cpu_form_name(f);
        EXPECT_EQ(fast.v, plain.v) << cpu_form_name(f);
    }
}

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
