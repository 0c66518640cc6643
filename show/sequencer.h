// The part sequencer: the seven phases of the show with their transitions,
// the work screens and the two transition routines.
#pragma once
#include <cstdint>

#include "core/part.h"

extern uint32_t work_screen_1[640 * 480];
extern uint32_t work_screen_2[640 * 480];
extern uint32_t work_screen_3[640 * 480];
inline uint32_t* const work_band_1 = work_screen_1 + 640 * 120;
inline uint32_t* const work_band_2 = work_screen_2 + 640 * 120;
inline uint32_t* const work_band_3 = work_screen_3 + 640 * 120;

// fade_table_new on a 256-byte boundary, fade_table_old right after it.
extern uint8_t* const fade_table_new;
extern uint8_t* const fade_table_old;
void build_fade_tables(int32_t level);

// dest = fade_table_old[outgoing byte] + fade_table_new[incoming byte] for the
// three colour bytes of `count` pixels; the top byte written is 0.
void crossfade_rows(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                    uint32_t count);
// The forms behind crossfade_rows for fade level `level`, exposed so that
// each can be checked against the plain one: SSE2 (any x86-64), AVX2 and
// AVX-512BW (only where the processor has them).
#include "core/kernel_forms.h"
namespace sequencer_detail {
using crossfade_fn = void (*)(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                              uint32_t count, uint32_t level);
void crossfade_plain(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                     uint32_t count, uint32_t level);
void crossfade_sse2(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                    uint32_t count, uint32_t level);
void crossfade_avx2(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                    uint32_t count, uint32_t level);
void crossfade_avx512(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                      uint32_t count, uint32_t level);
extern const kernel_forms<crossfade_fn> crossfade_forms;
}  // namespace sequencer_detail

// Copies src's 240 rows into `height` rows of dest from `first_row` on,
// dropping or repeating rows with a 16.16 step.
void stretch_rows(uint32_t* dest, const uint32_t* src, int32_t first_row, uint32_t height);

// The constructors run_show calls, in index order; tests may replace them.
using PartMaker = Part* (*)();
extern PartMaker part_makers[7];

// Plays the show; returns after the last cue or Escape.
void run_show();
