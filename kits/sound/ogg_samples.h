// XM samples compressed with Ogg Vorbis (a 4-byte word, then the stream, in
// place of the sample data): the kit decodes them itself into plain 16-bit
// samples, so that the module player is handed an ordinary module and never
// parses Ogg.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kits/sound/xm_sync_scan.h"

namespace sound {

// The most bytes of decoded sample data one module may give.
inline constexpr uint64_t max_decoded_sample_bytes = uint64_t(256) << 20;

// Rebuilds the module in `bytes` with each of `samples` (as the scan found
// them, in file order) decoded: its data becomes delta-coded 16-bit mono
// (a stereo stream is mixed down), its header's length and loop are given in
// 16-bit frames as the file gave them in its own sample width, and its type
// says 16-bit mono. Everything before the first sample's data (header,
// patterns) keeps its place. False with `error` set ("instrument 1 sample 2:
// damaged Ogg Vorbis stream (...)"), `bytes` unchanged.
bool decode_ogg_samples(std::vector<uint8_t>& bytes, const std::vector<CompressedSample>& samples,
                        std::string& error);

}  // namespace sound
