// The show's named constants: the values of pi its formulas are written
// with, and the band's geometry.
#pragma once

// pi as the parts' angles use it: the wave table, the dot cube, the web and
// the greetings finale.
inline constexpr double show_pi = 3.141592653789;
// pi as the sine and cosine tables use it (256 steps per turn).
inline constexpr double sine_table_pi = 3.141592654;

// The band: the 640x240 window of the 640x480 screen (rows band_top ..
// band_top + band_height - 1) that every part draws into, with rows of
// band_width pixels; the work screens have the same shape.
inline constexpr int band_width = 640;
inline constexpr int band_height = 240;
inline constexpr int band_top = 120;
inline constexpr int screen_height = 480;
inline constexpr int band_pixels = band_width * band_height;
inline constexpr int screen_pixels = band_width * screen_height;
