// The sync callback's table, the readers' atomic cue updates and the
// show's random generator.
#include <gtest/gtest.h>

#include <thread>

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
    struct Case {
        unsigned value;
        Globals after;
    };
    const Case cases[] = {
        {1, {1, 0, 0, 0, 240, 0, 820, 0}}, {2, {0, 1, 0, 0, 240, 0, 820, 0}},
        {3, {0, 0, 4, 0, 240, 0, 820, 0}}, {4, {0, 0, 0, 8, 240, 0, 820, 0}},
        {5, {0, 0, 0, 0, 239, 0, 820, 0}}, {6, {0, 0, 0, 0, 240, 1, 820, 0}},
        {9, {0, 0, 0, 0, 240, 0, 520, 0}}, {10, {0, 0, 0, 0, 240, 0, 820, 1}},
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
    for (unsigned value : {0u, 7u, 8u})
        on_music_sync(value, 0, 0);
    for (unsigned value = 11; value < 256; ++value)
        on_music_sync(value, 0, 0);
    EXPECT_EQ(read_globals(), start);
}

TEST(MusicSync, ARepeatedCueRestartsItsCountdown)
{
    reset_clock_globals();
    on_music_sync(9, 0, 0);
    sync_cue_9.store(100);  // a reader counted it down
    on_music_sync(9, 0, 0);
    EXPECT_EQ(sync_cue_9.load(), 520);
}

// A countdown with a floor, as the dot cube counts cue 9 down.
int32_t count_down_to_220(int32_t cue)
{
    const int64_t next = int64_t{cue} - 5;
    return next < 220 ? 220 : static_cast<int32_t>(next);
}

TEST(CueUpdate, AStoreBetweenTheReadAndTheWriteIsCountedDownNotLost)
{
    reset_clock_globals();
    sync_cue_3.store(1);
    int calls = 0;
    update_cue(sync_cue_3, [&](int32_t cue) {
        if (calls++ == 0)
            on_music_sync(3, 0, 0);  // the callback lands after the read
        return cue - 1;
    });
    EXPECT_EQ(sync_cue_3.load(), 3);
    EXPECT_EQ(calls, 2);
}

TEST(CueUpdate, ACueStoredByAnotherThreadDuringTheCountdownSurvives)
{
    // The countdown runs in a tight loop at its floor while another thread
    // stores a value far above it; a lost store would leave the floor.
    std::atomic<int32_t> cue{220};
    for (int round = 0; round < 200; ++round) {
        cue.store(220);
        std::atomic<bool> go{false}, stored{false};
        std::thread callback([&] {
            while (!go.load()) {
            }
            cue.store(1 << 30);
            stored.store(true);
        });
        go.store(true);
        while (!stored.load())
            update_cue(cue, count_down_to_220);
        callback.join();
        ASSERT_GT(cue.load(), 220) << "round " << round;
    }
}

TEST(TimerTick, AddsOne)
{
    reset_clock_globals();
    for (int i = 0; i < 3; ++i)
        on_timer_tick();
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
    EXPECT_EQ(vestrel::rand(), 16838);  // the first value after srand(1)
}

}  // namespace
