// Shared test fixture: a 640x480 buffer whose rows 120..359 are the drawing
// target, filled with random words (top bytes included), so that a write
// outside the target area shows up in the guard rows.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/tables.h"
#include "tests/common/tables_fixture.h"

struct screen_buffer {
    std::vector<uint32_t> words = std::vector<uint32_t>(640 * 480);
    uint32_t* target() { return words.data() + 640 * 120; }
    uint32_t& at(int32_t c, int32_t r) { return words[static_cast<size_t>((r + 120) * 640 + c)]; }
};

class Draw2dTest : public testing::Test {
protected:
    static void SetUpTestSuite() { build_all_tables(); }

    std::mt19937 rng{12345};

    uint32_t word() { return static_cast<uint32_t>(rng()); }
    int32_t uniform(int32_t lo, int32_t hi)
    {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    }

    screen_buffer random_screen()
    {
        screen_buffer s;
        for (auto& w : s.words)
            w = word();
        return s;
    }
    // Picture words with random top bytes (never read); a share of them
    // dark so that the keys have something to key out.
    std::vector<uint32_t> random_picture(int64_t pixels, uint32_t dark_limit = 64)
    {
        std::vector<uint32_t> p(static_cast<size_t>(pixels > 0 ? pixels : 0));
        for (auto& w : p) {
            w = word();
            if (uniform(0, 3) == 0)
                w &= 0xff000000u | (dark_limit ? (dark_limit - 1) * 0x010101u : 0);
        }
        return p;
    }
    std::vector<uint8_t> random_sprite(int64_t bytes)
    {
        std::vector<uint8_t> p(static_cast<size_t>(bytes > 0 ? bytes : 0));
        for (auto& b : p)
            b = uniform(0, 2) == 0 ? 0 : static_cast<uint8_t>(word());
        return p;
    }
};

inline uint32_t channel(uint32_t w, int shift) { return (w >> shift) & 255; }

// Compares two whole screens and reports the first differing word.
inline testing::AssertionResult same_screen(const screen_buffer& got, const screen_buffer& want)
{
    for (size_t i = 0; i < got.words.size(); ++i)
        if (got.words[i] != want.words[i])
            return testing::AssertionFailure()
                   << "screen row " << i / 640 << " column " << i % 640 << ": got 0x" << std::hex
                   << got.words[i] << ", want 0x" << want.words[i];
    return testing::AssertionSuccess();
}
