// Writes FastTracker 2 extended modules (XM 1.04) from an in-memory model:
// header, order table, packed patterns (any effect, W sync commands
// included) and instruments with 16-bit samples and envelopes. A layout
// setting also writes the forms other trackers save: versions 1.02 and
// 1.03, other header sizes, unpacked cells, patterns stored empty.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace xm {

// One pattern cell. note: 0 = none, 1..96 = C-0..B-7, 97 = key off.
// instrument: 0 = none, 1..128. volume: the volume column byte as stored
// (0 = empty, 0x10..0x50 = set volume 0..64, 0x60.. = volume effects).
// effect: 0..35 (W, the sync command, is 32); param: its parameter byte.
struct Cell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct Pattern {
    int rows = 64;            // 1..256
    std::vector<Cell> cells;  // rows * channel count, row-major
    Cell& at(int row, int channel, int channels) { return cells[row * channels + channel]; }
};

struct EnvelopePoint {
    uint16_t tick = 0;   // x, in ticks
    uint16_t value = 0;  // y, 0..64
};

struct Envelope {
    std::vector<EnvelopePoint> points;  // at most 12
    bool enabled = false;
    bool sustain = false;
    bool loop = false;
    uint8_t sustain_point = 0;
    uint8_t loop_start = 0;
    uint8_t loop_end = 0;
};

enum class Loop : uint8_t { none = 0, forward = 1, ping_pong = 2 };

struct Sample {
    std::string name;           // at most 22 characters
    std::vector<int16_t> data;  // 16-bit mono PCM
    uint32_t loop_start = 0;    // in samples
    uint32_t loop_length = 0;   // in samples, 0 = no loop
    Loop loop = Loop::none;
    uint8_t volume = 64;       // 0..64
    int8_t finetune = 0;       // -128..127
    uint8_t panning = 128;     // 0..255
    int8_t relative_note = 0;  // C-4 plays the sample at its own rate when 0
};

struct Instrument {
    std::string name;                    // at most 22 characters
    std::vector<Sample> samples;         // 0..32 (FastTracker 2 itself keeps to 16)
    std::array<uint8_t, 96> note_map{};  // sample index per note
    Envelope volume_envelope;
    Envelope panning_envelope;
    uint8_t vibrato_type = 0;
    uint8_t vibrato_sweep = 0;
    uint8_t vibrato_depth = 0;
    uint8_t vibrato_rate = 0;
    uint16_t fadeout = 0;
};

// How the module is stored where trackers differ. The defaults are the
// usual layout; every size is written as given and the data laid out by it.
struct Layout {
    // 0x0103 and older store every instrument and sample header before the
    // patterns and all sample data after them; pattern headers before 0x0103
    // are 8 bytes with the row count less one in a single byte.
    uint16_t version = 0x0104;
    // Counted from offset 60: 20 bytes of fields, then the order table in
    // what is left (zeros past 256 orders). 20 + song length is common.
    uint32_t header_size = 276;
    uint32_t pattern_header_size = 9;      // at least 9 (8 before 0x0103), padded with zeros
    bool unpacked_cells = false;           // every cell as its five bytes
    bool empty_patterns_unstored = false;  // a pattern of empty cells stored with packed size 0
    // Instruments with samples: sizes below 263 cut the note map, envelopes
    // and vibrato short (at least 33), larger ones pad with zeros.
    uint32_t instrument_header_size = 263;
    uint32_t empty_instrument_header_size = 29;  // instruments without samples, at least 29
    uint32_t sample_header_size = 40;            // the value stored; sample headers are 40 bytes
};

struct Module {
    std::string name;                 // at most 20 characters
    std::string tracker = "vestrel";  // at most 20 characters
    int channels = 8;                 // 2..32, even
    int speed = 6;                    // ticks per row
    int bpm = 125;
    int restart = 0;  // order index the song loops back to
    bool linear_frequencies = true;
    std::vector<uint8_t> orders;  // pattern index per song position
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
    Layout layout;
};

// Empty when write() can serialise the module, else what is wrong with it
// (counts out of range, cells not rows x channels, loops past the sample...).
std::string validate(const Module& module);
// Serialises the module. Cells of every pattern are packed. Empty when
// validate() finds the module unwritable.
std::vector<uint8_t> write(const Module& module);
// Writes the module to `path`; false when the file cannot be written.
bool write_file(const Module& module, const std::string& path);

}  // namespace xm
