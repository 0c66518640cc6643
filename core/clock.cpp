// The 30 Hz clock and the music cue globals, and the two callbacks that
// the sound kit calls. The callbacks only store integers.
#include "core/clock.h"

std::atomic<int32_t> tick_counter{0};
std::atomic<int32_t> sync_next_part{0};
std::atomic<int32_t> sync_cue_2{0};
std::atomic<int32_t> sync_cue_3{0};
std::atomic<int32_t> sync_cue_4{0};
std::atomic<int32_t> sync_cue_5{240};
std::atomic<int32_t> sync_cue_6{0};
std::atomic<int32_t> sync_cue_9{820};
std::atomic<int32_t> sync_cue_10{0};

void on_timer_tick() { tick_counter.fetch_add(1); }

void on_music_sync(unsigned value, unsigned, unsigned)
{
    switch (value) {
    case 1: sync_next_part.store(1); break;
    case 2: sync_cue_2.store(1); break;
    case 3: sync_cue_3.store(4); break;
    case 4: sync_cue_4.store(8); break;
    case 5: sync_cue_5.store(239); break;
    case 6: sync_cue_6.store(1); break;
    case 9: sync_cue_9.store(520); break;
    case 10: sync_cue_10.store(1); break;
    default: break;
    }
}

void reset_clock_globals()
{
    tick_counter.store(0);
    sync_next_part.store(0);
    sync_cue_2.store(0);
    sync_cue_3.store(0);
    sync_cue_4.store(0);
    sync_cue_5.store(240);
    sync_cue_6.store(0);
    sync_cue_9.store(820);
    sync_cue_10.store(0);
}
