#include "tools/whole_number.h"

bool parse_whole_number(const char* text, long low, long high, long& out)
{
    if (!text || *text == '\0')
        return false;
    // Digit by digit, stopping as soon as the value passes `high`: no
    // overflow whatever the length, and no locale or errno involved.
    long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        const int digit = *c - '0';
        if (value > high / 10 || value * 10 > high - digit)
            return false;
        value = value * 10 + digit;
    }
    if (value < low)
        return false;
    out = value;
    return true;
}

std::string whole_number_range(long low, long high)
{
    return "from " + std::to_string(low) + " to " + std::to_string(high);
}
