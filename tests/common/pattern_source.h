// A small deterministic word source for fixtures (xorshift).
#pragma once
#include <cstdint>

struct pattern_source {
    uint32_t s = 2463534242u;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};
