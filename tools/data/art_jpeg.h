// JPEG encoding of the generated pictures (libjpeg, fixed settings) and
// decoding back, as the show's loader sees them.
#pragma once
#include <cstdint>
#include <vector>

namespace art {

inline constexpr int jpeg_quality = 94;

// Encodes width x height RGB triples as a baseline colour JPEG: three
// components, 4:4:4 (every sampling factor 1), integer DCT, fixed Huffman
// tables. The same input always gives the same bytes.
std::vector<uint8_t> encode_jpeg(const std::vector<uint8_t>& rgb, int width, int height);
// Decodes a JPEG to RGB triples; false on a corrupt stream or a stream that
// does not decode to three components.
bool decode_jpeg(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& rgb, int& width, int& height);

}  // namespace art
