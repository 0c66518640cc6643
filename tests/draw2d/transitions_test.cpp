// crossfade_rows and stretch_rows against plain forms of their rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "draw2d/kernels.h"
#include "draw2d/transitions.h"
#include "tests/common/cpu_forms.h"

namespace {

// Recomputes the pixel and row rules of the 2D transitions and holds the kernels to them. The
// crossfade tests compare whole pixel rows with crossfade_reference, or each CPU form with the
// plain one. The reference reads the shared fade tables, so build_fade_tables must have run for
// the level under test before either side is evaluated. The stretch tests instead store each
// pixel's source position in its value, so the destination itself tells which source row landed
// where.
uint32_t crossfade_reference(uint32_t outgoing, uint32_t incoming)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t o = (outgoing >> shift) & 255;
        const uint32_t n = (incoming >> shift) & 255;
        // The two weights add up to 255, so a channel reaches at most 254 and cannot carry into
        // its neighbour. The loop stops before bit 24, which leaves the top byte 0 whatever the
        // inputs hold there.
        out |= static_cast<uint32_t>(fade_table_old[o] + fade_table_new[n]) << shift;
    }
    return out;
}

TEST(FadeTables, SitBackToBackOnA256ByteBoundary)
{
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fade_table_new) % 256, 0u);
    EXPECT_EQ(fade_table_old, fade_table_new + 256);
    build_fade_tables(100);
    for (int i = 0; i < 256; ++i) {
        // At level 100 the weights are 100 and 255 - 100 = 155, and each share is rounded down by
        // itself. For i = 255 the entries are 25500 >> 8 = 99 and 39525 >> 8 = 154, which sum to
        // 253.
        EXPECT_EQ(fade_table_new[i], (i * 100) >> 8);
        EXPECT_EQ(fade_table_old[i], (155 * i) >> 8);
    }
}

TEST(Crossfade, MatchesTheTablesAtEveryLevel)
{
    std::mt19937 random(7);
    std::vector<uint32_t> outgoing(1024), incoming(1024), dest(1024);
    for (auto& p : outgoing)
        p = random();
    for (auto& p : incoming)
        p = random();
    // White and black on both sides pin the ends of the channel range, which random pixels may
    // miss.
    outgoing[0] = incoming[0] = 0xffffffff;
    outgoing[1] = incoming[1] = 0;
    for (const cpu_form f : all_cpu_forms) {
        const forced_cpu_form form(f);
        if (!form.available())
            continue;
        for (int level = 0; level <= 254; ++level) {
            build_fade_tables(level);
            // 1023 pixels: the last ones take the plain form after the vector loop.
            crossfade_rows(dest.data(), outgoing.data(), incoming.data(), 1023);
            // Whole words are compared: the inputs have random top bytes, so this also demands
            // that crossfade_rows writes 0 there.
            for (size_t i = 0; i < 1023; ++i)
                ASSERT_EQ(dest[i], crossfade_reference(outgoing[i], incoming[i]))
                    << cpu_form_name(f) << " level " << level;
        }
    }
}

// Each vector form against the plain one: every level, every length up to
// 70 (the tails after 4, 8 and 16 pixels) at every start offset up to 16,
// with random top bytes; the destination beyond the count is untouched.
TEST(Crossfade, EveryFormMatchesThePlainOne)
{
    using namespace draw2d_detail;
    std::mt19937 random(11);
    std::vector<uint32_t> outgoing(100), incoming(100);
    for (auto& p : outgoing)
        p = random();
    for (auto& p : incoming)
        p = random();
    outgoing[20] = incoming[21] = 0xffffffff;
    for (const cpu_form f : all_cpu_forms) {
        // The forms are called straight from the table here, without forcing one, so those above
        // what the CPU supports must be skipped before the call.
        if (f > cpu_supported_form())
            continue;
        const crossfade_fn fill = crossfade_forms[f];
        for (uint32_t level = 0; level <= 255; ++level)
            for (uint32_t offset = 0; offset <= 16; ++offset)
                for (uint32_t count = 0; count <= 70; ++count) {
                    // Comparing all 100 entries exposes writes before the offset as well as past
                    // the count. The furthest pixel touched is 16 + 70 = 86 entries in, so every
                    // run fits. The incoming start moves from 15 down to 7 as the offset grows,
                    // which varies the alignment of the two sources against each other.
                    std::vector<uint32_t> got(100, 0xdeadbeef), want(100, 0xdeadbeef);
                    fill(got.data() + offset, outgoing.data() + offset,
                         incoming.data() + 15 - offset / 2, count, level);
                    crossfade_plain(want.data() + offset, outgoing.data() + offset,
                                    incoming.data() + 15 - offset / 2, count, level);
                    ASSERT_EQ(got, want) << cpu_form_name(f) << " level " << level << " offset "
                                         << offset << " count " << count;
                }
    }
}

TEST(Crossfade, EndLevelsDarkenSlightly)
{
    const uint32_t white = 0x00ffffff;
    uint32_t dest = 0;
    build_fade_tables(0);
    crossfade_rows(&dest, &white, &white, 1);
    EXPECT_EQ(dest, 0x00fefefeu);  // outgoing 255 becomes 254
    // The outgoing weight is now 1, and 255 >> 8 is 0, so even white leaves no trace of the old
    // picture.
    build_fade_tables(254);
    const uint32_t black = 0;
    crossfade_rows(&dest, &black, &white, 1);
    EXPECT_EQ(dest, 0x00fdfdfdu);  // incoming 255 becomes 253
    crossfade_rows(&dest, &white, &black, 1);
    EXPECT_EQ(dest, 0u);  // the outgoing share is 0
}

// Each source pixel holds its row in the upper half and its column in the lower. Rows end at 239,
// so the fill 0xdeadbeef can never be mistaken for a copied pixel.
class Stretch : public ::testing::Test {
protected:
    std::vector<uint32_t> src = std::vector<uint32_t>(640 * 240);
    std::vector<uint32_t> dest = std::vector<uint32_t>(640 * 480, 0xdeadbeef);
    void SetUp() override
    {
        for (uint32_t row = 0; row < 240; ++row)
            for (uint32_t col = 0; col < 640; ++col)
                src[row * 640 + col] = row << 16 | col;
    }
    // The source row that destination row first_row + i shows, or -1.
    int64_t shown(uint32_t dest_row) const
    {
        const uint32_t pixel = dest[dest_row * 640];
        return pixel == 0xdeadbeef ? -1 : static_cast<int64_t>(pixel >> 16);
    }
};

TEST_F(Stretch, PlacesRowsByTheFixedPointStep)
{
    struct Case {
        int32_t first_row;
        uint32_t height;
    };
    for (const Case c : {Case{0, 480}, Case{120, 240}, Case{240 - 247 / 2, 247}, Case{119, 1},
                         Case{60, 120}, Case{1, 239}}) {
        // Without the refill, rows left by the previous case would read as shown outside the new
        // range.
        std::fill(dest.begin(), dest.end(), 0xdeadbeef);
        stretch_rows(dest.data(), src.data(), c.first_row, c.height);
        // The step is in 65536ths of a source row, rounded down. Height 480 gives 32768, so rows 2
        // and 3 both show source row 1; height 247 gives 63678, and its last row, 246, shows 239.
        // Rounding down keeps the product below 240 * 65536, inside 32 bits and inside the source.
        const uint32_t step = (240u * 65536u) / c.height;
        for (uint32_t row = 0; row < 480; ++row) {
            // Signed 64-bit arithmetic makes rows above first_row negative instead of wrapping
            // round.
            const int64_t i = static_cast<int64_t>(row) - c.first_row;
            if (i < 0 || i >= c.height) {
                ASSERT_EQ(shown(row), -1) << "row " << row << " height " << c.height;
            } else {
                ASSERT_EQ(shown(row), (static_cast<uint32_t>(i) * step) >> 16)
                    << "row " << row << " height " << c.height;
                ASSERT_EQ(dest[row * 640 + 639] & 0xffff, 639u);
            }
        }
    }
}

TEST_F(Stretch, HeightZeroCopiesNothing)
{
    // The step rule divides by the height, so it has no value for 0; the whole destination must
    // keep its fill.
    stretch_rows(dest.data(), src.data(), 120, 0);
    for (uint32_t pixel : dest)
        ASSERT_EQ(pixel, 0xdeadbeef);
}

TEST_F(Stretch, OneRowShowsTheTopRow)
{
    // The pointer is already 120 rows down and first_row adds another 120, so the single row lands
    // at 240.
    stretch_rows(dest.data() + 640 * 120, src.data(), 120, 1);
    EXPECT_EQ(shown(240), 0);
    EXPECT_EQ(shown(239), -1);
    EXPECT_EQ(shown(241), -1);
}

}  // namespace
