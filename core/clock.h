// The show's clock and music cue globals. The sound kit's threads call the
// two callbacks; they only store into these atomics. The main loop and the
// parts read (and partly count down) the cue values.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> tick_counter;
extern std::atomic<int32_t> sync_next_part;
extern std::atomic<int32_t> sync_cue_2;
extern std::atomic<int32_t> sync_cue_3;
extern std::atomic<int32_t> sync_cue_4;
extern std::atomic<int32_t> sync_cue_5;
extern std::atomic<int32_t> sync_cue_6;
extern std::atomic<int32_t> sync_cue_9;
extern std::atomic<int32_t> sync_cue_10;

// Replaces `cue` by step(cue) in one atomic read-modify-write: a callback's
// store that lands meanwhile is not lost, the step is taken again from it.
template <typename Step> inline void update_cue(std::atomic<int32_t>& cue, Step step)
{
    int32_t value = cue.load();
    while (!cue.compare_exchange_weak(value, step(value))) {
    }
}

// Adds one tick to tick_counter (called 30 times a second).
void on_timer_tick();
// Reacts to one sync command of the module; only `value` matters.
void on_music_sync(unsigned value, unsigned position, unsigned row);

// Puts every clock global back to its start value (tests run the show
// more than once in one process).
void reset_clock_globals();
