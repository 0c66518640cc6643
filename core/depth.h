// The depth buffer shared by the triangle fillers and add_glow_depth:
// one signed 16-bit depth per pixel of a 640x240 target, 0x7fff is far.
#pragma once
#include <cstdint>

extern int16_t depth_buffer[640 * 240];

void clear_depth_buffer();
