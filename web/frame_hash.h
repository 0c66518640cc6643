// A digest of one frame's colours (the top byte of each pixel carries no
// colour and is left out), to compare every frame of two builds. Sixteen
// 32-bit FNV-1a chains over every sixteenth pixel, folded into a 64-bit
// FNV-1a at the end: the chains are independent 32-bit lanes, which
// vector code runs four or more at a time (the digest is taken of every
// frame of the page's tests, and a serial 64-bit chain cost as much as
// drawing a frame there). A change of any one pixel changes its chain
// (xor and the odd multiply are both one to one), so it always shows.
#pragma once
#include <cstddef>
#include <cstdint>

inline uint64_t frame_hash(const uint32_t* pixels, size_t count)
{
    constexpr size_t chains = 16;
    uint32_t lane[chains];
    for (size_t c = 0; c < chains; ++c)
        lane[c] = 0x811c9dc5u + static_cast<uint32_t>(c);
    size_t i = 0;
    for (; i + chains <= count; i += chains)
        for (size_t c = 0; c < chains; ++c)
            lane[c] = (lane[c] ^ (pixels[i + c] & 0x00ffffffu)) * 0x01000193u;
    uint64_t folded = 0xcbf29ce484222325ull;
    for (size_t c = 0; c < chains; ++c)
        folded = (folded ^ lane[c]) * 0x100000001b3ull;
    for (; i < count; ++i)
        folded = (folded ^ (pixels[i] & 0x00ffffffu)) * 0x100000001b3ull;
    return folded;
}
