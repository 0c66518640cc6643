// Writes 8-bit RGB PNG files (libpng), deterministically: no time chunk.
// The file is written under a temporary name and renamed into place, so a
// failed write leaves no half picture and keeps an earlier file as it was.
#pragma once
#include <cstdint>
#include <string>

// `rgb` holds width * height RGB triples, row 0 first.
bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height);
// `pixels` holds width * height 0x00RRGGBB words, row 0 first.
bool write_png_words(const std::string& path, const uint32_t* pixels, int width, int height);
