// Lookup tables built once at start so that no per-pixel loop divides,
// takes a square root or evaluates a sine.
#pragma once
#include <cstdint>

extern uint16_t sqrt_table[131072];  // round(sqrt(i))
extern int32_t sin_table[256];       // 256 steps per turn, scaled by 256
extern int32_t cos_table[256];
// alpha_table[a][v] = v*a/255 and inv_alpha_table[a][v] = v*(255-a)/255;
// inv_alpha_table follows alpha_table directly in memory (one 128 KiB block).
extern uint8_t blend_tables[2][256][256];
inline constexpr uint8_t (&alpha_table)[256][256] = blend_tables[0];
inline constexpr uint8_t (&inv_alpha_table)[256][256] = blend_tables[1];
extern int8_t wave_table[256][453];  // twirl angle per phase row and radius

void build_sqrt_table();
void build_sin_cos_tables();
void build_alpha_tables();
void build_wave_table();  // prints "Math" first
// The four builders in start-up order.
void build_lookup_tables();
