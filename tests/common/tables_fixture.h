// Builds the show's lookup tables once per test program, keeping the
// "Math" line that the wave table's builder prints out of the test output.
#pragma once
#include <gtest/gtest.h>

#include "core/tables.h"

inline void build_all_tables()
{
    static const bool built = [] {
        build_sqrt_table();
        build_sin_cos_tables();
        build_alpha_tables();
        testing::internal::CaptureStdout();
        build_wave_table();
        testing::internal::GetCapturedStdout();
        return true;
    }();
    (void)built;
}
