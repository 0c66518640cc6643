// The part sequencer: the seven phases of the show with their transitions,
// the work screens; the two transition routines are draw2d/transitions.h.
#pragma once
#include <cstdint>

#include "core/constants.h"
#include "core/part.h"
#include "draw2d/transitions.h"

extern uint32_t work_screen_1[screen_pixels];
extern uint32_t work_screen_2[screen_pixels];
extern uint32_t work_screen_3[screen_pixels];
inline uint32_t* const work_band_1 = work_screen_1 + band_width * band_top;
inline uint32_t* const work_band_2 = work_screen_2 + band_width * band_top;
inline uint32_t* const work_band_3 = work_screen_3 + band_width * band_top;

// The constructors run_show calls, in index order; tests may replace them.
using PartMaker = Part* (*)();
extern PartMaker part_makers[7];

// The seven parts, in index order, from their construction in run_show
// until release_parts deletes them at shutdown.
extern Part* show_parts[7];
void release_parts();

// Plays the show; returns after the last cue or Escape.
void run_show();

// The same show one frame at a time, for run_show and for tools that drive
// the clock themselves. A frame is draw_show_frame, a present, the ticks
// that passed (wait_for_ticks, or the caller's own clock) and
// end_show_frame, in that order.
inline constexpr int32_t show_phases = 7;
inline constexpr int32_t show_done = show_phases;
// The opening: the start logo above the band (presented before the parts
// are built, as they take a while), then the parts, the music at position
// 1 and full volume, the cue and the clock cleared; phase 0 comes next.
void draw_opening_logo();
void start_show_parts();
// The current frame of the current phase into the band (nothing once done).
void draw_show_frame();
// Waits for the clock; takes and clears tick_counter.
int32_t wait_for_ticks();
// Advances the phase's parts by `ticks` and ends the phase on Escape or the
// cue; false once the show is over.
bool end_show_frame(int32_t ticks);
// 0..6 during the show, show_done after it (and before the opening).
int32_t show_phase();

// The sequencer's own state between frames and its parts, for tools that
// keep the show's state and restore it later.
struct SequencerState {
    int32_t phase;
    int32_t logo_level;
    int32_t fade_level;
    int32_t zoom_level;
    int32_t open_height;
    int32_t close_height;
};
SequencerState sequencer_state();
void set_sequencer_state(const SequencerState& state);
Part* show_part(int index);
