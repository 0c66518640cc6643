// The show's linear congruential generator.
#include "core/random.h"

namespace vestrel {

// Steps one shared 32-bit state per rand call, so an extra call anywhere shifts all later numbers;
// from 1 the first is 16838.
static uint32_t random_state = 1;

void srand(uint32_t seed) { random_state = seed; }

int rand()
{
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<int>((random_state >> 16) & 0x7FFF);
}

uint32_t rand_state() { return random_state; }

void set_rand_state(uint32_t state) { random_state = state; }

}  // namespace vestrel
