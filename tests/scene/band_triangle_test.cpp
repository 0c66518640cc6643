// The scene part's triangles on the band: as the fillers draw them where
// they can take them, and beyond that (coordinates outside 16 bits, or x
// 32768 or more apart) by the same rules computed wide, against a plain
// reference that follows the rules in 64-bit integers by repeated addition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/depth.h"
#include "core/tables.h"
#include "parts/scene_part.h"
#include "render3d/fillers.h"
#include "resources/pictures.h"

namespace {

// Each triangle is drawn twice and the two results are compared pixel by pixel. On the reference
// side, ref_triangle sorts the corners, ref_edge steps the edges into tables of one Wide per row,
// and ref_span fills each row into a Reference under a depth test. On the other side,
// fill_band_triangle draws into the fixture's band and the global depth_buffer. That buffer
// outlives a drawing, so it has to be cleared before the next one and copied first if its depths
// are still wanted. The last two tests compare with the fillers directly instead of the reference.
struct Wide {
    int64_t x, z, u, v;
};

// The stepped values of one edge at every band row it crosses.
void ref_edge(const BandVertex& from, const BandVertex& to, Wide* rows)
{
    // A level edge would divide by zero. Its row gets its values from the neighbouring edge, which
    // starts or ends at the same corner.
    if (from.y == to.y)
        return;
    const int64_t n = int64_t{to.y} - from.y;
    // Slopes are 16.16 fixed point, cut towards zero by the division. From (0, 0) to (20000, 120)
    // the x slope is 10922666, so row 1 lies at column 166.
    const int64_t sx = (int64_t{to.x} - from.x) * 65536 / n,
                  sz = (int64_t{to.z} - from.z) * 65536 / n;
    const int64_t su = (int64_t{to.u} - from.u) * 65536 / n,
                  sv = (int64_t{to.v} - from.v) * 65536 / n;
    int64_t x = int64_t{from.x} * 65536, z = int64_t{from.z} * 65536;
    int64_t u = int64_t{from.u} * 65536, v = int64_t{from.v} * 65536;
    // Rows above the band are stepped too, so the sum at row 0 carries the same rounding as a walk
    // from the corner. The row to.y is included: where two edges meet, the later call overwrites
    // the row with the exact corner.
    for (int64_t y = from.y; y <= to.y; ++y) {
        if (y >= 0 && y <= 239)
            rows[y] = {x >> 16, z >> 16, u >> 16, v >> 16};
        x += sx;
        z += sz;
        u += su;
        v += sv;
    }
}

// The starting depth must equal what clear_depth_buffer leaves, because untouched pixels are
// compared as well.
struct Reference {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(640 * 240, 0);
    std::vector<int32_t> depth = std::vector<int32_t>(640 * 240, 0x7fff);
};

void ref_span(Reference& r, Wide a, Wide b, int64_t y, uint32_t colour, const uint32_t* texture)
{
    // The short edge may lie on either side of the long one. The ends are swapped whole, so z, u
    // and v stay with their x.
    if (a.x > b.x)
        std::swap(a, b);
    // Texture coordinates wrap before the slope is taken: a u of -1 counts as 255 here.
    a.u &= 255, a.v &= 255, b.u &= 255, b.v &= 255;
    const int64_t width = b.x - a.x;
    auto slope = [&](int64_t from, int64_t to) {
        // A span one pixel wide has no slope, and its pixel takes the values of a.
        return width == 0 ? 0 : (to - from) * 65536 / width;
    };
    const int64_t sz = slope(a.z, b.z), su = slope(a.u, b.u), sv = slope(a.v, b.v);
    // Columns left of 0 are stepped over in one go: k additions of a slope
    // are k times the slope.
    const int64_t skip = a.x < 0 ? -a.x : 0;
    int64_t z = a.z * 65536 + skip * sz, u = a.u * 65536 + skip * su, v = a.v * 65536 + skip * sv;
    // Both ends are drawn. A span wholly left of the band starts at 0, already past b.x, and draws
    // nothing.
    for (int64_t x = a.x + skip; x <= std::min<int64_t>(b.x, 639); ++x) {
        // The test is strict, so at equal depth the pixel drawn first stays.
        if ((z >> 16) < r.depth[640 * y + x]) {
            r.depth[640 * y + x] = int32_t(z >> 16);
            r.pixels[640 * y + x] =
                texture ? texture[((v >> 16) & 255) * 256 + ((u >> 16) & 255)] : colour;
        }
        z += sz;
        u += su;
        v += sv;
    }
}

void ref_triangle(Reference& r, const BandVertex* given, uint32_t colour, const uint32_t* texture)
{
    BandVertex p[3] = {given[0], given[1], given[2]};
    // Rows 110, 60, 10 become 60, 110, 10, then 10, 110, 60, then 10, 60, 110. Only a strictly
    // greater row is swapped, so ties end the loop.
    for (;;) {
        if (p[0].y > p[1].y)
            std::swap(p[0], p[1]);
        else if (p[0].y > p[2].y)
            std::swap(p[0], p[2]);
        else if (p[1].y > p[2].y)
            std::swap(p[1], p[2]);
        else
            break;
    }
    // With all corners on one row there is no edge to step. The span runs from the leftmost to the
    // rightmost corner, and the z, u and v of the third are ignored.
    if (p[0].y == p[2].y) {
        if (p[0].y < 0 || p[0].y > 239)
            return;
        const BandVertex* left = &p[0];
        const BandVertex* right = &p[0];
        for (const BandVertex& q : p) {
            if (q.x < left->x)
                left = &q;
            if (q.x > right->x)
                right = &q;
        }
        ref_span(r, {left->x, left->z, left->u, left->v}, {right->x, right->z, right->u, right->v},
                 p[0].y, colour, texture);
        return;
    }
    // The tables start unset. The rows read below are covered, since p[0].y < p[2].y gives the
    // long edge a height and at least one short edge too.
    Wide shorts[240], longs[240];
    ref_edge(p[0], p[1], shorts);
    ref_edge(p[1], p[2], shorts);
    ref_edge(p[0], p[2], longs);
    for (int64_t y = std::max<int64_t>(p[0].y, 0); y <= std::min<int64_t>(p[2].y, 239); ++y)
        ref_span(r, shorts[y], longs[y], y, colour, texture);
}

struct Case {
    const char* what;
    BandVertex t[3];
    bool spans_in_16_bits;  // then the depths agree exactly too
};

BandVertex at(int32_t x, int32_t y, int32_t z = 600, int16_t u = 0, int16_t v = 0)
{
    return {x, y, z, u, v};
}

// The flag follows x alone: the case starting at row -100000 keeps it, as its columns stay within
// 0 to 639.
const Case cases[] = {
    {"x = 20000 beside x = 0",
     {at(0, 0), at(20000, 120, 900, 250, 10), at(0, 240, 300, 0, 255)},
     true},
    {"x 40000 apart",
     {at(-20000, 0, 200), at(20000, 100, 8000, 200, 100), at(320, 239, 100, 50, 0)},
     true},
    {"x 65535 apart", {at(-32768, 10), at(32767, 200, 2000, 255, 255), at(0, 239, 48)}, true},
    {"a column beyond 16 bits",
     {at(0, 0, 100), at(100000, 100, 20000, 255, 0), at(0, 239, 5000, 0, 255)},
     false},
    {"rows beyond 16 bits", {at(320, -100000, 48), at(639, 239, 32000), at(0, 239, 9000)}, true},
    {"far in every direction",
     {at(-70000, -50000, 100), at(70000, 0, 30000), at(320, 300, 4000)},
     false},
    {"one row, ends beyond 16 bits",
     {at(-50000, 100, 300), at(50000, 100, 900), at(0, 100, 5000)},
     false},
    {"saturated projection",
     {at(INT32_MIN, 50, 100), at(INT32_MAX, 60, 200), at(0, 239, 300)},
     false},
};

class BandTriangle : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Index 0x0203 (v = 2, u = 3) gives 0x030303 ^ 0x020000 = 0x010303. The lowest bit is
        // forced on so that no texel equals the 0 of an empty band.
        for (int i = 0; i < 65536; ++i)
            pic_spctex[i] = (0x010101u * uint32_t(i & 255) ^ uint32_t(i >> 8) << 16) | 1;
    }
    // The tests that loop over cases call this again for each one, or depths left by the last
    // triangle would hide the next.
    void SetUp() override
    {
        band.assign(640 * 240, 0);
        clear_depth_buffer();
    }
    // A failed ASSERT leaves only this helper, so the calling loop still goes on to the remaining
    // cases.
    void expect_same(const Reference& r, const Case& c, bool exact_depth)
    {
        int drawn = 0;
        for (int i = 0; i < 640 * 240; ++i) {
            ASSERT_EQ(band[i], r.pixels[i])
                << c.what << ": pixel (" << i % 640 << ", " << i / 640 << ")";
            const int32_t depth = depth_buffer[i];
            if (exact_depth)
                ASSERT_EQ(depth, r.depth[i])
                    << c.what << ": depth (" << i % 640 << ", " << i / 640 << ")";
            else
                ASSERT_NEAR(depth, r.depth[i], 1)
                    << c.what << ": depth (" << i % 640 << ", " << i / 640 << ")";
            drawn += band[i] != 0;
        }
        // Two empty bands would also agree, so each case has to draw something.
        EXPECT_GT(drawn, 100) << c.what;
    }
    std::vector<uint32_t> band;
};

TEST_F(BandTriangle, FlatTrianglesFollowTheFillersRules)
{
    for (const Case& c : cases) {
        SetUp();
        Reference r;
        ref_triangle(r, c.t, 0x00c0ffee, nullptr);
        fill_band_triangle(c.t, nullptr, 0x00c0ffee, band.data());
        expect_same(r, c, c.spans_in_16_bits);
    }
}

TEST_F(BandTriangle, TexturedTrianglesWithSpansIn16BitsAreExact)
{
    for (const Case& c : cases) {
        // Wide spans are held to depths within 1 only, too loose a promise for an exact comparison
        // of texels.
        if (!c.spans_in_16_bits)
            continue;
        SetUp();
        Reference r;
        ref_triangle(r, c.t, 0, pic_spctex);
        fill_band_triangle(c.t, pic_spctex, 0, band.data());
        expect_same(r, c, true);
    }
}

TEST_F(BandTriangle, WhatTheFillersTakeIsHandedToThemUnchanged)
{
    // x = 20000 beside x = 0 lies within what the fillers take: the part
    // must not move it (a clamp to +-16383 would shorten every row's span).
    const BandVertex t[3] = {at(0, 0), at(20000, 120, 900, 250, 10), at(0, 240, 300, 0, 255)};
    fill_band_triangle(t, pic_spctex, 0, band.data());
    std::vector<uint32_t> want(640 * 240, 0);
    clear_depth_buffer();
    ScreenVertex s[3] = {{0, 0, 600, 0, 0, 0, 0, 0},
                         {20000, 120, 900, 250, 10, 0, 0, 0},
                         {0, 240, 300, 0, 255, 0, 0, 0}};
    draw_textured_triangle(s, want.data(), pic_spctex);
    EXPECT_EQ(band, want);
    // Row 1 reaches column 166 on the way to (20000, 120).
    EXPECT_NE(band[640 + 166], 0u);
    // A corner clamped to 16383 would end row 1 at column 136 instead of 166.
    EXPECT_EQ(band[640 + 167], 0u);
}

// fill_band_triangle hands the fillers their corners in the order their own
// sort would leave them: for every way three rows can compare, ties
// included, the pixels and depths are those of the fillers on the corners
// as given.
TEST_F(BandTriangle, EveryOrderOfRowsIsFilledAsTheFillersFillIt)
{
    const int32_t rows[3] = {10, 60, 110};
    for (int32_t k = 0; k < 27; ++k)
        for (const uint32_t* texture :
             {static_cast<const uint32_t*>(nullptr), static_cast<const uint32_t*>(pic_spctex)}) {
            // The base 3 digits of k choose the rows: k = 5 gives 110, 60, 10, while 0, 13 and 26
            // put all corners on one row.
            const BandVertex t[3] = {at(40, rows[k % 3], 700, 0, 255),
                                     at(400, rows[k / 3 % 3], 300, 255, 0),
                                     at(200, rows[k / 9], 100, 128, 64)};
            SetUp();
            fill_band_triangle(t, texture, 0x00c0ffee, band.data());
            // The depths are copied now because the second drawing reuses the same global buffer.
            const std::vector<int16_t> got_depth(depth_buffer, depth_buffer + 640 * 240);
            std::vector<uint32_t> want(640 * 240, 0);
            clear_depth_buffer();
            ScreenVertex s[3] = {};
            for (int i = 0; i < 3; ++i)
                s[i] = {int16_t(t[i].x), int16_t(t[i].y), int16_t(t[i].z), t[i].u, t[i].v, 0, 0, 0};
            if (texture)
                draw_textured_triangle(s, want.data(), texture);
            else
                draw_flat_triangle(s, 0x00c0ffee, want.data());
            ASSERT_EQ(band, want) << "rows " << t[0].y << " " << t[1].y << " " << t[2].y;
            ASSERT_TRUE(std::equal(got_depth.begin(), got_depth.end(), depth_buffer))
                << "rows " << t[0].y << " " << t[1].y << " " << t[2].y;
        }
}

}  // namespace
