// The tick and count values the viewer and the capture take.
#include <gtest/gtest.h>

#include <climits>

#include "tools/whole_number.h"

// Runs parse_whole_number over texts and bounds, then checks a null text and the wording of a
// range on their own. The rows sit on both sides of each limit: with max_tick as the high bound
// 2147483647 is taken and 2147483648 refused, and with LONG_MAX one more, which a long cannot
// hold, is refused too.
TEST(WholeNumber, TakesOnlyAWholeTextWithinItsRange)
{
    // The 19-digit rows expect LONG_MAX to be 9223372036854775807, so the table holds only where
    // long has 64 bits.
    const struct {
        const char* text;
        long low, high;
        bool good;
        long value;
    } cases[] = {
        {"0", 0, max_tick, true, 0},
        {"30", 0, max_tick, true, 30},
        {"1200", 0, max_tick, true, 1200},
        {"007", 0, max_tick, true, 7},
        {"2147483647", 0, max_tick, true, max_tick},
        {"2147483648", 0, max_tick, false, 0},
        {"4294967295", 1, max_tick, false, 0},
        {"4294967296", 1, max_tick, false, 0},
        {"9223372036854775807", 0, max_tick, false, 0},
        {"9223372036854775807", 0, LONG_MAX, true, LONG_MAX},
        {"9223372036854775808", 0, LONG_MAX, false, 0},
        {"99999999999999999999", 0, LONG_MAX, false, 0},
        {"0", 1, max_tick, false, 0},
        {"7", 1, 7, true, 7},
        {"8", 1, 7, false, 0},
        {"7", 0, 5, false, 0},  // a last digit above the bound itself
        {"", 0, max_tick, false, 0},
        {"-1", 0, max_tick, false, 0},
        {"+1", 0, max_tick, false, 0},
        {"12x", 0, max_tick, false, 0},
        {"x12", 0, max_tick, false, 0},
        {"1.5", 0, max_tick, false, 0},
        {"7 ", 0, max_tick, false, 0},
        {" 7", 0, max_tick, false, 0},
        {"0x10", 0, max_tick, false, 0},
    };
    for (const auto& c : cases) {
        // -99 lies outside every range in the table, so a refused text that still wrote to out is
        // caught: "12x" must leave -99, "007" must give 7.
        long out = -99;
        EXPECT_EQ(parse_whole_number(c.text, c.low, c.high, out), c.good)
            << '"' << c.text << "\" in " << whole_number_range(c.low, c.high);
        EXPECT_EQ(out, c.good ? c.value : -99) << c.text;
    }
    long out = 0;
    EXPECT_FALSE(parse_whole_number(nullptr, 0, 1, out));
    EXPECT_EQ(whole_number_range(1, max_tick), "from 1 to 2147483647");
}
