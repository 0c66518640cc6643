// A digest of one frame's colours (the top byte of each pixel carries no
// colour and is left out), to compare every frame of two builds.
#pragma once
#include <cstddef>
#include <cstdint>

inline uint64_t frame_hash(const uint32_t* pixels, size_t count)
{
    uint64_t digest = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < count; ++i)
        digest = (digest ^ (pixels[i] & 0x00ffffffu)) * 0x100000001b3ull;
    return digest;
}
