// The depth buffer shared by the triangle fillers and add_glow_depth:
// one signed 16-bit depth per pixel of a 640x240 target, 0x7fff is far.
#pragma once
#include <cstdint>

#include "core/constants.h"

extern int16_t depth_buffer[band_pixels];

void clear_depth_buffer();
