// PNG output through libpng.
#include "tools/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

static bool write_png_file(FILE* file, const uint8_t* rgb, int width, int height)
{
    // With null handlers libpng uses its default ones, which print the message and long-jump to
    // the setjmp point below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // An error in any libpng call further down lands here again, with setjmp returning non-zero,
    // so this one branch cleans up for them all. Both pointers are set before setjmp and not
    // changed until the final destroy, so they still hold good values after the jump. The file
    // stays open, as its owner closes it.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The cast makes the whole offset size_t arithmetic, so a large picture does not overflow int.
    // With width 100, row 2 starts at byte 600.
    for (int row = 0; row < height; ++row)
        png_write_row(png, rgb + static_cast<size_t>(row) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;  // commit flushes and checks the stream
}

bool write_png_rgb(const std::string& path, const uint8_t* rgb, int width, int height,
                   PngExisting existing)
{
    TemporaryFile part(path);
    FILE* file = part.stream();
    // The order matters: commit runs only after a complete picture, and otherwise the destructor
    // of part removes the temporary.
    return file && write_png_file(file, rgb, width, height) && part.commit(existing);
}

bool write_png_words(const std::string& path, const uint32_t* pixels, int width, int height,
                     PngExisting existing)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        // Each cast keeps the low eight bits, so 0x00123456 becomes 0x12, 0x34, 0x56 and the top
        // byte is dropped.
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return write_png_rgb(path, rgb.data(), width, height, existing);
}
