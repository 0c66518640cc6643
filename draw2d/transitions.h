// The transitions' composing routines: the cross-fade of two windows with
// its two fade tables, and the row stretch.
#pragma once
#include <cstdint>

// fade_table_new on a 256-byte boundary, fade_table_old right after it.
extern uint8_t* const fade_table_new;
extern uint8_t* const fade_table_old;
void build_fade_tables(int32_t level);

// dest = fade_table_old[outgoing byte] + fade_table_new[incoming byte] for the
// three colour bytes of `count` pixels; the top byte written is 0.
void crossfade_rows(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                    uint32_t count);

// Copies src's 240 rows into `height` rows of dest from `first_row` on,
// dropping or repeating rows with a 16.16 step.
void stretch_rows(uint32_t* dest, const uint32_t* src, int32_t first_row, uint32_t height);
