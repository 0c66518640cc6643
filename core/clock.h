// The show's clock and music cue globals. The sound kit's threads call the
// two callbacks; they only store into these atomics. The main loop and the
// parts read (and partly count down) the cue values (core/cues.h).
#pragma once
#include <atomic>
#include <cstdint>

#include "core/cues.h"

extern std::atomic<int32_t> tick_counter;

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
// Reacts to one sync command of the module: stores the cue table's value
// for `value` into its global; only `value` matters.
void on_music_sync(unsigned value, unsigned position, unsigned row);

// Puts every clock global back to its start value (tests run the show
// more than once in one process).
void reset_clock_globals();
