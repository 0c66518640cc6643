// Where the picture goes in outputs of common and odd sizes, the scaler's
// taps, and the fast scaler against the plain one, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kits/video/scaling.h"

using namespace video::internal;
using video::Scale;

namespace {

struct FitCase {
    int out_width, out_height;
    Scale scale;
    int x, y, width, height;
};

TEST(FitPicture, FillsAsFarAsTheAspectAllows)
{
    const FitCase cases[] = {
        // Laptop, desktop and old screens, windows of odd sizes, below 1x.
        {1366, 768, Scale::sharp, 171, 0, 1024, 768},
        {1920, 1080, Scale::sharp, 240, 0, 1440, 1080},
        {1280, 1024, Scale::sharp, 0, 32, 1280, 960},
        {800, 600, Scale::sharp, 0, 0, 800, 600},
        {1000, 480, Scale::smooth, 180, 0, 640, 480},
        {320, 480, Scale::sharp, 0, 120, 320, 240},
        {641, 481, Scale::smooth, 0, 0, 641, 480},
        {3, 1000, Scale::sharp, 0, 499, 3, 2},
        {1, 1, Scale::smooth, 0, 0, 1, 1},
        // Whole factors only, and the aspect's rectangle below 1x.
        {1366, 768, Scale::integer, 363, 144, 640, 480},
        {1920, 1080, Scale::integer, 320, 60, 1280, 960},
        {1280, 1024, Scale::integer, 0, 32, 1280, 960},
        {800, 600, Scale::integer, 80, 60, 640, 480},
        {2560, 1440, Scale::integer, 320, 0, 1920, 1440},
        {400, 300, Scale::integer, 0, 0, 400, 300},
        {0, 600, Scale::sharp, 0, 0, 0, 0},
    };
    for (const FitCase& c : cases) {
        const PictureRect r = fit_picture(c.out_width, c.out_height, 640, 480, c.scale);
        EXPECT_EQ(r.x, c.x) << c.out_width << "x" << c.out_height << " " << scale_name(c.scale);
        EXPECT_EQ(r.y, c.y) << c.out_width << "x" << c.out_height << " " << scale_name(c.scale);
        EXPECT_EQ(r.width, c.width) << c.out_width << "x" << c.out_height;
        EXPECT_EQ(r.height, c.height) << c.out_width << "x" << c.out_height;
    }
}

TEST(ScaleNames, ParseTheThreeWaysOnly)
{
    Scale s = Scale::smooth;
    for (Scale want : {Scale::sharp, Scale::integer, Scale::smooth}) {
        ASSERT_TRUE(video::parse_scale(video::scale_name(want), s));
        EXPECT_EQ(s, want);
    }
    for (const char* bad : {"", "Sharp", "sharp ", "nearest", "2"})
        EXPECT_FALSE(video::parse_scale(bad, s)) << "'" << bad << "'";
    EXPECT_FALSE(video::parse_scale(nullptr, s));
}

TEST(ScaleAxis, SharpIsNearestAtWholeFactorsAndBlendsOnlyNeighbours)
{
    // 2x exactly: each source pixel twice, no blending.
    ScaleAxis twice = scale_axis(640, 1280, 2, false);
    for (int x = 0; x < 1280; ++x) {
        EXPECT_EQ(twice.first[x], x / 2);
        EXPECT_EQ(twice.weight[x], 0);
    }
    // 1440 from 640 over a 2x nearest step: crisp, so every source pixel
    // keeps at least one column of its own and each edge between two
    // neighbours is blended over at most two columns (plain bilinear blends
    // nearly every column).
    ScaleAxis wide = scale_axis(640, 1440, 2, false);
    std::vector<int> copies(640, 0);
    std::vector<int> blends(640, 0);
    for (int x = 0; x < 1440; ++x) {
        ASSERT_LE(wide.first[x], wide.second[x]);
        ASSERT_LE(wide.second[x] - wide.first[x], 1);
        ++(wide.weight[x] == 0 ? copies : blends)[wide.first[x]];
        if (x > 0) {
            ASSERT_GE(wide.first[x], wide.first[x - 1]) << "in order";
        }
    }
    for (int i = 0; i < 640; ++i) {
        EXPECT_GE(copies[i], 1) << "source column " << i;
        EXPECT_LE(blends[i], 2) << "source column " << i;
    }
    ScaleAxis smooth = scale_axis(640, 1440, 1, false);
    int smooth_blends = 0;
    for (int x = 0; x < 1440; ++x)
        smooth_blends += smooth.weight[x] != 0;
    EXPECT_GT(smooth_blends, 1300);
    // The same size as the source: the identity.
    ScaleAxis same = scale_axis(480, 480, 1, false);
    for (int y = 0; y < 480; ++y) {
        EXPECT_EQ(same.first[y], y);
        EXPECT_EQ(same.weight[y], 0);
    }
    // Nearest below 1x: at half size the pixel under each centre.
    ScaleAxis half = scale_axis(640, 320, 1, true);
    EXPECT_EQ(half.first[0], 1);
    EXPECT_EQ(half.first[319], 639);
    EXPECT_EQ(half.weight[0], 0);
    ScaleAxis one = scale_axis(640, 1, 1, false);
    EXPECT_EQ(one.first[0], 319);
    EXPECT_EQ(one.second[0], 320);
    EXPECT_EQ(one.weight[0], 128);
}

// Pixels of every channel value, the extremes among them.
std::vector<uint32_t> noise_picture(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (uint32_t& p : pixels)
        p = random() & 0x00ffffffu;
    pixels[0] = 0x00ffffffu;
    pixels[1] = 0;
    return pixels;
}

TEST(PictureScaler, MatchesThePlainFormBitForBit)
{
    const std::vector<uint32_t> source = noise_picture(640, 480, 7);
    const struct {
        int width, height;
    } outputs[] = {{1366, 768}, {1920, 1080}, {1280, 1024}, {800, 600}, {2000, 1500},
                   {639, 479},  {320, 480},   {97, 41},     {1, 1}};
    for (Scale scale : {Scale::sharp, Scale::integer, Scale::smooth}) {
        for (const auto& out : outputs) {
            const PictureRect rect = fit_picture(out.width, out.height, 640, 480, scale);
            const int stride = out.width + 3;  // rows further apart than the picture
            std::vector<uint32_t> fast(static_cast<size_t>(stride) * out.height, 0xdeadbeef);
            std::vector<uint32_t> plain = fast;
            PictureScaler scaler;
            scaler.plan(640, 480, rect, scale);
            ASSERT_TRUE(scaler.planned_for(640, 480, rect, scale));
            scaler.scale(source.data(), fast.data() + rect.y * stride + rect.x, stride);
            const int factor = scale == Scale::sharp ? whole_factor(rect, 640, 480) : 1;
            const bool nearest = scale == Scale::integer;
            scale_picture_plain(source.data(), 640, scale_axis(640, rect.width, factor, nearest),
                                scale_axis(480, rect.height, factor, nearest),
                                plain.data() + rect.y * stride + rect.x, stride);
            ASSERT_EQ(fast, plain)
                << out.width << "x" << out.height << " " << video::scale_name(scale);
            // Nothing outside the rectangle is touched.
            EXPECT_EQ(fast[0] == 0xdeadbeef, rect.x > 0 || rect.y > 0);
            if (scale != Scale::sharp)
                continue;  // the plan's reuse is the same for every way
            // A second picture through the same plan.
            const std::vector<uint32_t> other = noise_picture(640, 480, 8);
            scaler.scale(other.data(), fast.data() + rect.y * stride + rect.x, stride);
            scale_picture_plain(other.data(), 640, scale_axis(640, rect.width, factor, nearest),
                                scale_axis(480, rect.height, factor, nearest),
                                plain.data() + rect.y * stride + rect.x, stride);
            ASSERT_EQ(fast, plain) << "again, " << out.width << "x" << out.height;
            // A third that changes a few rows (the first, the last, one
            // inside), scaled over the second's output: only those are redone.
            std::vector<uint32_t> third = other;
            for (int row : {0, 201, 479})
                for (int x = 0; x < 640; x += 7)
                    third[row * 640 + x] ^= 0x00a5c3e1u;
            scaler.scale(third.data(), fast.data() + rect.y * stride + rect.x, stride, true);
            scale_picture_plain(third.data(), 640, scale_axis(640, rect.width, factor, nearest),
                                scale_axis(480, rect.height, factor, nearest),
                                plain.data() + rect.y * stride + rect.x, stride);
            ASSERT_EQ(fast, plain) << "a few rows changed, " << out.width << "x" << out.height;
        }
    }
}

TEST(PictureScaler, BlendsRoundToNearest)
{
    // Black beside white, 2 pixels onto 3 bilinear: the middle is the half.
    const uint32_t source[2] = {0, 0x00ffffffu};
    const ScaleAxis columns = scale_axis(2, 3, 1, false);
    const ScaleAxis rows = scale_axis(1, 1, 1, false);
    uint32_t out[3] = {};
    scale_picture_plain(source, 2, columns, rows, out, 3);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0x00808080u);  // (0 * 128 + 255 * 128 + 128) >> 8
    EXPECT_EQ(out[2], 0x00ffffffu);
}

}  // namespace
