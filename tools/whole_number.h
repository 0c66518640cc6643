// Reads a command-line value that must be a whole number, not negative: a
// tick, a count. Shared by the tools' option parsers.
#pragma once

// True when all of `text` is a decimal number of at least 0, put in `out`.
bool parse_whole_number(const char* text, long& out);
