// The sync callback's table and the show's random generator.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/random.h"

namespace {

struct Globals {
    int32_t next, c2, c3, c4, c5, c6, c9, c10;
    bool operator==(const Globals&) const = default;
};

Globals read_globals()
{
    return {sync_next_part.load(), sync_cue_2.load(), sync_cue_3.load(), sync_cue_4.load(),
            sync_cue_5.load(),     sync_cue_6.load(), sync_cue_9.load(), sync_cue_10.load()};
}

TEST(MusicSync, EachValueSetsItsGlobal)
{
    const Globals start{0, 0, 0, 0, 240, 0, 820, 0};
    struct Case { unsigned value; Globals after; };
    const Case cases[] = {
        {1, {1, 0, 0, 0, 240, 0, 820, 0}},  {2, {0, 1, 0, 0, 240, 0, 820, 0}},
        {3, {0, 0, 4, 0, 240, 0, 820, 0}},  {4, {0, 0, 0, 8, 240, 0, 820, 0}},
        {5, {0, 0, 0, 0, 239, 0, 820, 0}},  {6, {0, 0, 0, 0, 240, 1, 820, 0}},
        {9, {0, 0, 0, 0, 240, 0, 520, 0}},  {10, {0, 0, 0, 0, 240, 0, 820, 1}},
    };
    for (const Case& c : cases) {
        reset_clock_globals();
        EXPECT_EQ(read_globals(), start);
        on_music_sync(c.value, 3, 17);
        EXPECT_EQ(read_globals(), c.after) << "value " << c.value;
    }
}

TEST(MusicSync, UnlistedValuesChangeNothing)
{
    reset_clock_globals();
    const Globals start = read_globals();
    for (unsigned value : {0u, 7u, 8u}) on_music_sync(value, 0, 0);
    for (unsigned value = 11; value < 256; ++value) on_music_sync(value, 0, 0);
    EXPECT_EQ(read_globals(), start);
}

TEST(MusicSync, ARepeatedCueRestartsItsCountdown)
{
    reset_clock_globals();
    on_music_sync(9, 0, 0);
    sync_cue_9.store(100);   // a reader counted it down
    on_music_sync(9, 0, 0);
    EXPECT_EQ(sync_cue_9.load(), 520);
}

TEST(TimerTick, AddsOne)
{
    reset_clock_globals();
    for (int i = 0; i < 3; ++i) on_timer_tick();
    EXPECT_EQ(tick_counter.load(), 3);
}

TEST(Random, FollowsTheShowsGenerator)
{
    vestrel::srand(1);
    uint32_t state = 1;
    for (int i = 0; i < 1000; ++i) {
        state = state * 1103515245u + 12345u;
        ASSERT_EQ(vestrel::rand(), static_cast<int>((state >> 16) & 0x7fff));
    }
    vestrel::srand(1);
    EXPECT_EQ(vestrel::rand(), 16838);   // the first value after srand(1)
}

}  // namespace
