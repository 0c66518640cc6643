// The tick and count values the viewer and the capture take.
#include <gtest/gtest.h>

#include "tools/whole_number.h"

TEST(WholeNumber, TakesOnlyAWholeTextOfAtLeastZero)
{
    const struct {
        const char* text;
        bool good;
        long value;
    } cases[] = {
        {"0", true, 0},    {"30", true, 30},  {"1200", true, 1200},
        {"", false, 0},    {"-1", false, 0},  {"12x", false, 0},
        {"x12", false, 0}, {"1.5", false, 0}, {"7 ", false, 0},
    };
    for (const auto& c : cases) {
        long out = -99;
        EXPECT_EQ(parse_whole_number(c.text, out), c.good) << '"' << c.text << '"';
        if (c.good) {
            EXPECT_EQ(out, c.value) << c.text;
        }
    }
}
