// Small modules for the sound tests, made with the XM writer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/xm_writer.h"

namespace fixtures {

// A cell with a W sync command.
xm::Cell sync(uint8_t value);
// A cell with effect `effect` and parameter `param`.
xm::Cell fx(uint8_t effect, uint8_t param);

// An empty module: `channels` channels, `patterns` empty patterns of `rows`
// rows, orders 0..patterns-1, one instrument with a short looped sine.
xm::Module module(int channels, int patterns, int rows);

// `frames` of a tone per channel (each its own pitch), 22050 Hz, as an Ogg
// Vorbis stream made with libvorbisenc.
std::vector<uint8_t> ogg_tone(int channels, int frames);

// One sample stored compressed as trackers store it: the sample width its
// header gives (8 or 16 bits, the loop counted in it), extra type flags, and
// the stream.
struct Compressed {
    std::vector<uint8_t> stream;
    bool wide = true;
    uint32_t loop_start = 0, loop_length = 0;  // in frames
    uint8_t extra_flags = 0;                   // 0x20: marked stereo
};

// A module of two channels playing instruments 1..n in turn (and a W on the
// last row), each instrument with one sample; the samples given are stored
// compressed, the others as written (a 64-frame 16-bit sine).
std::vector<uint8_t> module_with(const std::vector<std::optional<Compressed>>& samples);

// Writes bytes to a fresh file in the temp directory; returns its path.
std::string temp_file(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace fixtures
