// The shared 2D drawing primitives. A target is the first pixel of a
// 640x240 area of 0x00RRGGBB words with a row stride of 640 pixels.
#pragma once
#include <cstdint>

void add_glow(uint32_t* target, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t tint,
              const uint8_t* sprite);
void add_glow_depth(uint32_t* target, int32_t x, int32_t y, int32_t depth, int32_t width,
                    int32_t height, uint32_t tint, const uint8_t* sprite);
// Adds the 8x4 block of pixels `adds` (row stride 8) to the target at (x, y),
// saturating each byte; the block must lie wholly inside the target. This is
// add_glow of an 8x4 sprite with its adds prepared per pixel (alpha_table of
// the sprite byte and the tint's channels), for callers that draw many
// glows of a few tints. add_8x4_kernel gives the form in force, for taking
// it once per frame.
using add_8x4_fn = void (*)(uint32_t* target, int32_t x, int32_t y, const uint32_t* adds);
add_8x4_fn add_8x4_kernel();
void blend_picture(uint32_t* target, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint32_t opacity, const uint32_t* picture, uint32_t threshold);
// darken_band(target, amount) then a band-sized picture blended over the
// whole band, in one pass.
void darken_and_blend_band(uint32_t* target, uint32_t amount, uint32_t opacity,
                           const uint32_t* picture, uint32_t threshold);
// The name the tall scrolling pictures (the scene's text strip, the
// greetings) call blend_picture by: the same function.
inline constexpr auto& blend_picture_rows = blend_picture;
void blend_picture_scaled(uint32_t* target, int32_t x, int32_t y, int32_t source_width,
                          int32_t source_height, int32_t destination_width,
                          int32_t destination_height, uint32_t opacity, const uint32_t* picture,
                          uint32_t threshold);
void blend_twirl_picture(uint32_t* target, int32_t x, int32_t y, uint32_t opacity,
                         const uint32_t* picture, uint32_t threshold, uint32_t wave_row);
void rotate_point_fixed(int32_t x, int32_t y, uint32_t angle, int32_t* out_x, int32_t* out_y);
void darken_band(uint32_t* target, uint32_t amount);
void brighten_band(uint32_t* target, uint32_t amount);
// darken_band's saturating subtraction over `pixels` consecutive pixels.
void darken_pixels(uint32_t* target, int32_t pixels, uint32_t amount);
