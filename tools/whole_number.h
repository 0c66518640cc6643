// Reads a command-line value that must be a whole number within a range: a
// tick, a count, a phase. Shared by the tools' option parsers, so every
// numeric argument is range-checked the same way and its message names the
// range.
#pragma once
#include <string>

// The largest tick (and tick count) the tools take: about 2.3 years of show
// at 30 ticks a second, far past any module, and small enough that the
// tools' arithmetic on ticks (a tick plus one, a tick times the timeline's
// width) cannot overflow.
inline constexpr long max_tick = 2147483647;

// True when all of `text` is a decimal number from `low` to `high` (no sign,
// no spaces, no other characters), put in `out`; `out` is left as it was
// otherwise. A number too long for any integer type is simply out of range.
// `low` and `high` are at least 0.
bool parse_whole_number(const char* text, long low, long high, long& out);

// "from LOW to HIGH", for the message that refuses a value.
std::string whole_number_range(long low, long high);
