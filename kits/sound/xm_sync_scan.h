// Reads an XM module's order table and packed patterns and lists its sync
// commands (effect W, number 32). The module player drops effect W, so the
// sound kit finds them here. Every layout the module player reads is read
// (1.04, and 1.03 and older with the instruments first), every size as
// stored and taken the way the player takes it; every field is checked
// against the file size. A file whose patterns cannot be read, or that the
// player would trip on, is refused with a one-line reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sound {

inline constexpr int sync_effect = 32;  // W

struct SyncCommand {
    int pattern = 0;
    int row = 0;
    int channel = 0;
    uint8_t value = 0;  // the parameter byte
    // Where the command's effect and parameter bytes lie in the file (0: the
    // parameter is not stored, or would lie past the end of the file). The player reads a W as an
    // arpeggio of its parameter, so the kit blanks these bytes in the copy it hands it.
    size_t effect_at = 0;
    size_t param_at = 0;
};

// A sample stored as a 4-byte word and an Ogg Vorbis stream in place of its
// data (version 1.04 only): decoded by the kit (ogg_samples.h).
struct CompressedSample {
    unsigned instrument = 0, sample = 0;  // from 1
    size_t header_at = 0;                 // its 40-byte sample header
    size_t data_at = 0;                   // the word, then the stream
    uint64_t data_bytes = 0;              // the length its header gives
};

struct SyncScan {
    std::vector<uint8_t> orders;  // pattern per song position
    int restart = 0;
    int channels = 0;
    int speed = 6;                             // initial ticks per row
    int bpm = 125;                             // initial tempo
    std::vector<int> pattern_rows;             // rows of each stored pattern
    std::vector<SyncCommand> commands;         // by pattern, then row, then channel
    std::vector<CompressedSample> compressed;  // in file order
};

// True when the data starts with the XM magic "Extended Module: ".
bool looks_like_xm(const uint8_t* data, size_t size);

// Fills `out` from the module in data[0, size). False with `error` set (a
// short reason, such as "pattern 3 data past the end of the file") when the
// header or the patterns cannot be read or the module holds what the player
// would trip on. Instruments cut short by the end of the file are left to
// the player, which reads what is there.
bool scan_sync_commands(const uint8_t* data, size_t size, SyncScan& out, std::string& error);

// Blanks the effect and parameter bytes of every W command in `data`, the
// file `scan` was made from, before it goes to the player.
void blank_sync_commands(const SyncScan& scan, uint8_t* data);

// The 30 Hz ticks, counted from the start of song position `from`, at which
// the rows holding a sync command of `value` begin, for a module that plays
// its orders straight through at its initial speed and tempo (no jumps,
// breaks or tempo changes). One entry per command, in song order.
std::vector<long> sync_ticks(const SyncScan& scan, uint8_t value, size_t from = 1);

// The commands on row `row` of pattern `pattern`, as a [first, last) range.
std::pair<const SyncCommand*, const SyncCommand*> commands_at(const SyncScan& scan, int pattern,
                                                              int row);

}  // namespace sound
