// The show's own pseudo-random generator: state * 1103515245 + 12345,
// result (state >> 16) & 0x7FFF. The C library's rand differs, and the
// show must draw the same numbers on every machine.
#pragma once
#include <cstdint>

namespace vestrel {
void srand(uint32_t seed);
int rand();  // 0..32767
// The generator's state, for tools that keep and restore the show's state.
uint32_t rand_state();
void set_rand_state(uint32_t state);
}  // namespace vestrel
