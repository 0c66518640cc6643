// The planes' dark imprint: bright pixels pulled toward the dark bytes of
// an 8-bit picture, row by row.
#pragma once
#include <cstdint>

// For each of n pixels: a picture byte d below 64 under a pixel whose
// brightest channel m is above 224 mixes d into every channel at
// k = 2 (m - 224): alpha_table[k][d] + inv_alpha_table[k][channel], top
// byte 0; every other pixel is kept.
void dark_imprint_row(uint32_t* out, const uint8_t* picture, int32_t n);
