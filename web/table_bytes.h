// The show's lookup tables as one run of bytes (square roots, sines,
// cosines, blend tables, wave table), to compare builds byte for byte.
#pragma once
#include <cstdint>
#include <vector>

std::vector<uint8_t> table_bytes();
