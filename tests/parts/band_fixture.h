// Shared pieces of the part tests: the lookup tables, a 640x480 screen
// whose rows 120..359 are the band (so writes outside it show up in the
// guard rows), and a plain copy of the show's random generator.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/tables.h"
#include "tests/common/pattern_source.h"
#include "tests/common/tables_fixture.h"

// Rx(ax) * Ry(ay) * Rz(az) for row vectors, multiplied out by hand: each
// element from the double sines and cosines rounded to float, then float
// products and sums.
inline void plain_rotation(float m[3][3], double ax, double ay, double az)
{
    const float cx = static_cast<float>(std::cos(ax)), sx = static_cast<float>(std::sin(ax));
    const float cy = static_cast<float>(std::cos(ay)), sy = static_cast<float>(std::sin(ay));
    const float cz = static_cast<float>(std::cos(az)), sz = static_cast<float>(std::sin(az));
    const float sxsy = sx * sy, cxsy = cx * sy;
    const float rows[3][3] = {
        {cy * cz, cy * sz, -sy},
        {sxsy * cz - cx * sz, sxsy * sz + cx * cz, sx * cy},
        {cxsy * cz + sx * sz, cxsy * sz - sx * cz, cx * cy},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = rows[i][j];
}

struct part_screen {
    std::vector<uint32_t> words = std::vector<uint32_t>(640 * 480);
    uint32_t* band() { return words.data() + 640 * 120; }
    uint32_t& at(int32_t c, int32_t r) { return words[static_cast<size_t>((r + 120) * 640 + c)]; }
    void fill(uint32_t w) { words.assign(words.size(), w); }
};

// The generator written out plainly: state * 1103515245 + 12345.
struct plain_lcg {
    uint32_t state;
    explicit plain_lcg(uint32_t seed) : state(seed) {}
    int next()
    {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

inline uint32_t channel_of(uint32_t w, int shift) { return (w >> shift) & 255; }

// First differing word of two screens, as a readable failure.
inline testing::AssertionResult same_words(const std::vector<uint32_t>& got,
                                           const std::vector<uint32_t>& want)
{
    if (got.size() != want.size())
        return testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "word %zu (col %zu, screen row %zu): 0x%08x, want 0x%08x", i, i % 640,
                          i / 640, got[i], want[i]);
            return testing::AssertionFailure() << text;
        }
    return testing::AssertionSuccess();
}
