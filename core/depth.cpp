// The shared depth buffer.
#include "core/depth.h"

int16_t depth_buffer[band_pixels];

void clear_depth_buffer()
{
    for (int i = 0; i < band_pixels; ++i)
        depth_buffer[i] = 0x7fff;
}
