// A part's kept state: what keep_state names comes back as it was saved,
// fields and arrays alike, however the part changed in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/part.h"

namespace {

int32_t table[16];  // a static array of the part's file

class CountingPart final : public Part {
public:
    void draw(uint32_t*) override {}
    void advance(int32_t ticks) override
    {
        phase += 0.25 * ticks;
        step = static_cast<uint8_t>(step + ticks);
        for (int32_t& t : table)
            t += ticks;
    }
    void keep_state(PartState& state) override { state.keep(phase, step, table); }

    double phase = 0;
    uint8_t step = 0;
};

TEST(PartState, RestoresWhatWasSavedInOrder)
{
    std::fill(std::begin(table), std::end(table), 0);
    CountingPart part;
    part.advance(3);
    PartState kept;
    kept.save(part);
    EXPECT_EQ(kept.size(), sizeof part.phase + sizeof part.step + sizeof table);
    part.advance(250);
    kept.restore(part);
    EXPECT_EQ(part.phase, 0.75);
    EXPECT_EQ(part.step, 3);
    for (int32_t t : table)
        EXPECT_EQ(t, 3);
    // Restored twice, the same again; saved anew, the new state.
    part.advance(1);
    kept.restore(part);
    EXPECT_EQ(part.step, 3);
    part.advance(1);
    kept.save(part);
    part.advance(5);
    kept.restore(part);
    EXPECT_EQ(part.step, 4);
    EXPECT_EQ(table[15], 4);
}

TEST(PartState, NothingSavedLeavesThePartAsItIs)
{
    CountingPart part;
    part.advance(7);
    PartState empty;
    empty.restore(part);
    EXPECT_EQ(part.step, 7);
    EXPECT_EQ(part.phase, 1.75);
}

}  // namespace
