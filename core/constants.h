// The show's named constants: the values of pi its formulas are written with.
#pragma once

// pi as the parts' angles use it: the wave table, the dot cube, the web and
// the greetings finale.
inline constexpr double show_pi = 3.141592653789;
// pi as the sine and cosine tables use it (256 steps per turn).
inline constexpr double sine_table_pi = 3.141592654;
