// The shared depth buffer.
#include "core/depth.h"

int16_t depth_buffer[640 * 240];

void clear_depth_buffer()
{
    for (int i = 0; i < 640 * 240; ++i)
        depth_buffer[i] = 0x7fff;
}
