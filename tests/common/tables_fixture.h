// Builds the show's lookup tables once per test or benchmark program, keeping
// the "Math" line that the wave table's builder prints out of the output.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/tables.h"

inline void build_all_tables()
{
    static const bool built = [] {
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        if (saved >= 0 && quiet >= 0)
            dup2(quiet, STDOUT_FILENO);
        build_lookup_tables();
        std::fflush(stdout);
        if (saved >= 0 && quiet >= 0)
            dup2(saved, STDOUT_FILENO);
        if (quiet >= 0)
            close(quiet);
        if (saved >= 0)
            close(saved);
        return true;
    }();
    (void)built;
}
