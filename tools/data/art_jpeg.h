// JPEG encoding of the generated pictures (libjpeg, fixed settings) and
// decoding back, as the show's loader sees them; the tests and the fuzz
// seeds encode their own JPEGs with other settings through the same encoder.
#pragma once
#include <cstdint>
#include <vector>

namespace art {

inline constexpr int jpeg_quality = 94;

// How a JPEG is encoded; the defaults are the generator's.
struct JpegSettings {
    int components = 3;  // of the input: 3, RGB triples; 1, grey bytes
    int quality = jpeg_quality;
    // The generator's fixed form: 4:4:4 (every sampling factor 1), integer
    // DCT, fixed Huffman tables, a JFIF header. Else libjpeg's defaults
    // (colour at 4:2:0).
    bool fixed_form = true;
    bool grey = false;  // written as greyscale, whatever the input
    bool progressive = false;
};

// Encodes width x height pixels; empty when libjpeg fails. The same input
// and settings always give the same bytes.
std::vector<uint8_t> encode_jpeg(const std::vector<uint8_t>& pixels, int width, int height,
                                 const JpegSettings& settings = {});
// Decodes a JPEG to RGB triples; false on a corrupt stream or a stream that
// does not decode to three components.
bool decode_jpeg(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& rgb, int& width,
                 int& height);

}  // namespace art
