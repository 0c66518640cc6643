// Writes 8-bit RGB PNG files (libpng), deterministically: no time chunk.
// The file is written under a new temporary name beside it and renamed
// into place (tools/temporary_file.h), so a failed write leaves no half
// picture and keeps an earlier file as it was.
#pragma once
#include <cstdint>
#include <string>

#include "tools/temporary_file.h"

using PngExisting = TemporaryFile::Existing;

// `rgb` holds width * height RGB triples, row 0 first. With keep, a file
// already at `path` is left alone and the call fails with errno EEXIST.
bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height,
                   PngExisting existing = PngExisting::replace);
// `pixels` holds width * height 0x00RRGGBB words, row 0 first.
bool write_png_words(const std::string& path, const uint32_t* pixels, int width, int height,
                     PngExisting existing = PngExisting::replace);
