// A digest of one frame's colours (the top byte of each pixel carries no
// colour and is left out), to compare every frame of two builds. Eight
// FNV-1a chains over every eighth pixel, folded together at the end: the
// chains are independent, so the digest costs a fraction of one chain's
// serial multiplies (it is taken of every frame of the page's tests).
#pragma once
#include <cstddef>
#include <cstdint>

inline uint64_t frame_hash(const uint32_t* pixels, size_t count)
{
    constexpr uint64_t basis = 0xcbf29ce484222325ull, prime = 0x100000001b3ull;
    constexpr size_t chains = 8;
    uint64_t digest[chains];
    for (size_t c = 0; c < chains; ++c)
        digest[c] = basis + c;
    size_t i = 0;
    for (; i + chains <= count; i += chains)
        for (size_t c = 0; c < chains; ++c)
            digest[c] = (digest[c] ^ (pixels[i + c] & 0x00ffffffu)) * prime;
    uint64_t folded = basis;
    for (size_t c = 0; c < chains; ++c)
        folded = (folded ^ digest[c]) * prime;
    for (; i < count; ++i)
        folded = (folded ^ (pixels[i] & 0x00ffffffu)) * prime;
    return folded;
}
