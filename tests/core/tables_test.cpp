// The lookup tables: edge values and every element against a plain
// computation written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/constants.h"
#include "core/tables.h"
#include "tests/common/tables_fixture.h"

namespace {

// Checks the square root, sine, blend and wave tables, first at chosen entries and then against
// values recomputed in the tests. The tables are globals built once before the first test and
// shared by all of them. The last test overwrites the wave table and builds it again, so it must
// leave the same contents behind.
class TablesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { build_all_tables(); }
};

TEST_F(TablesTest, EdgeValues)
{
    // A quarter turn is 64 entries, so sin[64] is the full scale of 256. Roots round to nearest:
    // 1.414 gives 1, 1.732 gives 2.
    struct {
        const char* what;
        int64_t got, want;
    } cases[] = {
        {"sqrt[0]", sqrt_table[0], 0},
        {"sqrt[2]", sqrt_table[2], 1},
        {"sqrt[3]", sqrt_table[3], 2},
        {"sqrt[131071]", sqrt_table[131071], 362},
        {"sin[0]", sin_table[0], 0},
        {"sin[64]", sin_table[64], 256},
        {"cos[64]", cos_table[64], 0},
        {"sin[192]", sin_table[192], -256},
        {"cos[128]", cos_table[128], -256},
        {"sin[32]", sin_table[32], 181},
        {"cos[32]", cos_table[32], 181},
        {"cos[0]", cos_table[0], 256},
        {"alpha[128][255]", alpha_table[128][255], 128},
        {"inv_alpha[128][255]", inv_alpha_table[128][255], 127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(alpha_table[255][v], v);
        EXPECT_EQ(inv_alpha_table[255][v], 0);
        EXPECT_EQ(alpha_table[0][v], 0);
        EXPECT_EQ(inv_alpha_table[0][v], v);
    }
}

TEST_F(TablesTest, BlendTablesFormOneBlockInOrder)
{
    // The inverse table must start 256 * 256 one-byte entries after the first, with no gap.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&inv_alpha_table[0][0]),
              reinterpret_cast<const uint8_t*>(&alpha_table[0][0]) + 65536);
    EXPECT_EQ(sizeof(blend_tables), 131072u);
    for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; ++v) {
            ASSERT_EQ(alpha_table[a][v], v * a / 255) << a << "," << v;
            ASSERT_EQ(inv_alpha_table[a][v], v * (255 - a) / 255) << a << "," << v;
            // Both divisions round down, so the sum can fall short of v but not pass it: a = 128,
            // v = 100 gives 50 + 49 = 99. Two blended bytes therefore add without overflow.
            ASSERT_LE(alpha_table[a][v] + inv_alpha_table[a][v], 255);
        }
}

TEST_F(TablesTest, SqrtAndSineTablesMatchPlainComputation)
{
    // Integer form of round-half-even square root: n = floor(sqrt(i)), then
    // round up when i > n*n + n (a tie, i = n*n + n + 1/4, cannot happen).
    for (int64_t i = 0; i < 131072; ++i) {
        int64_t n = 0;
        while ((n + 1) * (n + 1) <= i)
            ++n;
        // For i = 6, n is 2 and 6 is not above 4 + 2, so 2 stays; for i = 7 it rounds up to 3.
        const int64_t want = i > n * n + n ? n + 1 : n;
        ASSERT_EQ(sqrt_table[i], want) << i;
    }
    for (int i = 0; i < 256; ++i) {
        // 0.0078125 is 1/128, so 256 entries make one full turn.
        const double a = i * sine_table_pi * 0.0078125;
        EXPECT_EQ(sin_table[i], std::lrint(256 * std::sin(a))) << i;
        EXPECT_EQ(cos_table[i], std::lrint(256 * std::cos(a))) << i;
    }
}

TEST_F(TablesTest, WaveTableMatchesPlainComputationEverywhere)
{
    const double p = show_pi;
    const double q = 0.3183098861636068;
    const double f02 = 0.019999999552965164;   // 0.02f exactly
    const double f004 = 0.004000000189989805;  // 0.004f exactly
    // A float constant widened to double keeps its float rounding, so plain 0.02 would be a
    // different factor.
    ASSERT_EQ(f02, static_cast<double>(0.02f));
    ASSERT_EQ(f004, static_cast<double>(0.004f));
    int lowest = 0, highest = 0;
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 453; ++j) {
            // The order of operations is part of the expected result: regrouping can change the
            // last bits and tip a value near a half to another integer.
            double angle = i * p;
            angle = angle * 0.0078125;
            angle = angle + j * f02;
            double value = std::sin(angle);
            value = value * (j * f004 * 128.0);
            value = value * q;
            ASSERT_EQ(wave_table[i][j], std::lrint(value)) << i << "," << j;
            if (j == 0) {
                ASSERT_EQ(wave_table[i][j], 0);
            }
            // The amplitude grows with j and reaches about 73.66 in column 452, which rounds to
            // 74. The columns before it must stay within 73 either way.
            if (j < 452) {
                ASSERT_GT(wave_table[i][j], -74) << i << "," << j;
                ASSERT_LT(wave_table[i][j], 74) << i << "," << j;
            }
            lowest = std::min<int>(lowest, wave_table[i][j]);
            highest = std::max<int>(highest, wave_table[i][j]);
        }
    EXPECT_EQ(lowest, -74);
    EXPECT_EQ(highest, 74);
}

TEST_F(TablesTest, WaveBuilderPrintsMathFirstAndRebuildsIdentically)
{
    int8_t before[256][453];
    std::memcpy(before, wave_table, sizeof before);
    // The fill byte is 85, outside the table's range of -74 to 74, so an entry the builder skips
    // shows up in the comparison.
    std::memset(wave_table, 0x55, sizeof wave_table);
    testing::internal::CaptureStdout();
    build_wave_table();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Math\n");
    EXPECT_EQ(std::memcmp(before, wave_table, sizeof before), 0);
}

}  // namespace
