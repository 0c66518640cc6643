#include "tools/whole_number.h"

#include <cstdlib>

bool parse_whole_number(const char* text, long& out)
{
    char* stop = nullptr;
    out = std::strtol(text, &stop, 10);
    return *text != '\0' && *stop == '\0' && out >= 0;
}
