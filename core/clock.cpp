// The 30 Hz clock and the music cue globals, and the two callbacks that
// the sound kit calls. The callbacks only store integers.
#include "core/clock.h"

constinit std::atomic<int32_t> tick_counter{0};
constinit std::atomic<int32_t> sync_next_part{cue_start(cue_next_part)};
constinit std::atomic<int32_t> sync_cue_2{cue_start(cue_logo_out)};
constinit std::atomic<int32_t> sync_cue_3{cue_start(cue_text_pulse)};
constinit std::atomic<int32_t> sync_cue_4{cue_start(cue_big_glows)};
constinit std::atomic<int32_t> sync_cue_5{cue_start(cue_collapse)};
constinit std::atomic<int32_t> sync_cue_6{cue_start(cue_white_out)};
constinit std::atomic<int32_t> sync_cue_9{cue_start(cue_camera_back)};
constinit std::atomic<int32_t> sync_cue_10{cue_start(cue_fade_out)};

void on_timer_tick() { tick_counter.fetch_add(1); }

void on_music_sync(unsigned value, unsigned, unsigned)
{
    if (const Cue* cue = cue_of(value))
        cue->global->store(cue->on_sync);
}

void reset_clock_globals()
{
    tick_counter.store(0);
    for (const Cue& cue : cues)
        cue.global->store(cue.start);
}
