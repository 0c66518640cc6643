// XM layout: a 60-byte fixed part, then `header size` bytes counted from
// offset 60 (song length, restart, channels, counts, flags, speed, BPM,
// 256-byte order table), then the patterns (each a header of its own length
// and its packed cells), then the instruments (header, sample headers, data).
#include "kits/sound/xm_sync_scan.h"

#include <algorithm>
#include <cstring>

namespace sound {
namespace {

constexpr char magic[] = "Extended Module: ";
constexpr size_t magic_size = sizeof magic - 1;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool has(size_t at, size_t n) const { return at <= size_ && n <= size_ - at; }
    unsigned u8(size_t at) const { return data_[at]; }
    unsigned u16(size_t at) const { return data_[at] | (data_[at + 1] << 8); }
    uint32_t u32(size_t at) const { return u16(at) | (static_cast<uint32_t>(u16(at + 2)) << 16); }
    size_t size() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

bool fail(std::string& error, const char* text)
{
    error = text;
    return false;
}

}  // namespace

bool looks_like_xm(const uint8_t* data, size_t size)
{
    return size >= magic_size && std::memcmp(data, magic, magic_size) == 0;
}

bool scan_sync_commands(const uint8_t* data, size_t size, SyncScan& out, std::string& error)
{
    out = SyncScan{};
    if (!data || !looks_like_xm(data, size)) return fail(error, "not an XM module");
    const Reader r(data, size);
    if (!r.has(0, 80)) return fail(error, "XM header cut short");
    if (r.u16(58) != 0x0104) return fail(error, "unsupported XM version (only 1.04 is read)");

    const uint32_t header_size = r.u32(60);
    if (header_size < 20 + 256 || !r.has(60, header_size)) return fail(error, "XM header size past the end of the file");
    const unsigned song_length = r.u16(64);
    const unsigned restart = r.u16(66);
    const unsigned channels = r.u16(68);
    const unsigned patterns = r.u16(70);
    const unsigned instruments = r.u16(72);
    if (song_length < 1 || song_length > 256) return fail(error, "XM song length outside 1..256");
    if (channels < 1 || channels > 32) return fail(error, "XM channel count outside 1..32");
    if (patterns > 256) return fail(error, "XM pattern count above 256");
    if (instruments > 128) return fail(error, "XM instrument count above 128");

    out.orders.assign(data + 80, data + 80 + song_length);
    out.restart = restart < song_length ? static_cast<int>(restart) : 0;
    out.channels = static_cast<int>(channels);
    out.speed = static_cast<int>(r.u16(76));
    out.bpm = static_cast<int>(r.u16(78));

    size_t at = 60 + static_cast<size_t>(header_size);
    for (unsigned p = 0; p < patterns; ++p) {
        if (!r.has(at, 9)) return fail(error, "XM pattern header past the end of the file");
        const uint32_t length = r.u32(at);
        if (length < 9 || !r.has(at, length)) return fail(error, "XM pattern header length past the end of the file");
        const unsigned rows = r.u16(at + 5);
        const unsigned packed = r.u16(at + 7);
        if (rows < 1 || rows > 256) return fail(error, "XM pattern rows outside 1..256");
        const size_t cells_at = at + length;
        if (!r.has(cells_at, packed)) return fail(error, "XM pattern data past the end of the file");
        out.pattern_rows.push_back(static_cast<int>(rows));

        // packed == 0 stores an empty pattern.
        const size_t end = cells_at + packed;
        size_t c = cells_at;
        for (unsigned row = 0; packed && row < rows; ++row) {
            for (unsigned ch = 0; ch < channels; ++ch) {
                if (c >= end) return fail(error, "XM pattern data shorter than its rows");
                unsigned fields[5] = {0, 0, 0, 0, 0};
                const unsigned first = r.u8(c);
                if (first & 0x80) {
                    ++c;
                    for (int f = 0; f < 5; ++f) {
                        if (!(first & (1u << f))) continue;
                        if (c >= end) return fail(error, "XM pattern data shorter than its rows");
                        fields[f] = r.u8(c++);
                    }
                } else {
                    if (end - c < 5) return fail(error, "XM pattern data shorter than its rows");
                    for (int f = 0; f < 5; ++f) fields[f] = r.u8(c++);
                }
                if (fields[3] == sync_effect)
                    out.commands.push_back({static_cast<int>(p), static_cast<int>(row),
                                            static_cast<int>(ch), static_cast<uint8_t>(fields[4])});
            }
        }
        at = end;
    }

    // Instruments are skipped by their sizes; only their bounds matter here.
    for (unsigned i = 0; i < instruments; ++i) {
        if (!r.has(at, 29)) return fail(error, "XM instrument header past the end of the file");
        const uint32_t length = r.u32(at);
        const unsigned samples = r.u16(at + 27);
        if (length < 29 || !r.has(at, length)) return fail(error, "XM instrument header size past the end of the file");
        if (samples == 0) {
            at += length;
            continue;
        }
        if (samples > 16) return fail(error, "XM instrument with more than 16 samples");
        if (length < 33) return fail(error, "XM instrument header too short for its samples");
        const uint32_t sample_header = r.u32(at + 29);
        if (sample_header < 40 || sample_header > r.size())
            return fail(error, "XM sample header size out of range");
        size_t s = at + length;
        uint64_t data_bytes = 0;
        for (unsigned k = 0; k < samples; ++k) {
            if (!r.has(s, sample_header)) return fail(error, "XM sample header past the end of the file");
            const uint32_t bytes = r.u32(s);
            // Type 0xAD in the reserved byte marks 4-bit ADPCM: a 16-byte table, then two per byte.
            data_bytes += r.u8(s + 17) == 0xad ? 16 + (static_cast<uint64_t>(bytes) + 1) / 2 : bytes;
            s += sample_header;
        }
        if (data_bytes > r.size() || !r.has(s, static_cast<size_t>(data_bytes)))
            return fail(error, "XM sample data past the end of the file");
        at = s + static_cast<size_t>(data_bytes);
    }
    error.clear();
    return true;
}

std::pair<const SyncCommand*, const SyncCommand*> commands_at(const SyncScan& scan, int pattern, int row)
{
    const SyncCommand* first = scan.commands.data();
    const SyncCommand* last = first + scan.commands.size();
    const auto key = [](const SyncCommand& c) { return std::pair(c.pattern, c.row); };
    const auto lo = std::lower_bound(first, last, std::pair(pattern, row),
                                     [&](const SyncCommand& c, std::pair<int, int> k) { return key(c) < k; });
    const auto hi = std::upper_bound(lo, last, std::pair(pattern, row),
                                     [&](std::pair<int, int> k, const SyncCommand& c) { return k < key(c); });
    return {lo, hi};
}

std::vector<long> sync_ticks(const SyncScan& scan, uint8_t value, size_t from)
{
    std::vector<long> ticks;
    if (scan.speed < 1 || scan.bpm < 1)
        return ticks;
    // A row lasts speed * 2.5 / bpm seconds: speed ticks of 2.5 / bpm s each.
    const double ticks_per_row = scan.speed * 2.5 / scan.bpm * 30.0;
    long row_index = 0;
    for (size_t position = from; position < scan.orders.size(); ++position) {
        const int pattern = scan.orders[position];
        const int rows = pattern < static_cast<int>(scan.pattern_rows.size()) ? scan.pattern_rows[pattern] : 64;
        for (int row = 0; row < rows; ++row, ++row_index) {
            auto [first, last] = commands_at(scan, pattern, row);
            for (const SyncCommand* c = first; c != last; ++c)
                if (c->value == value)
                    ticks.push_back(static_cast<long>(row_index * ticks_per_row));
        }
    }
    return ticks;
}

}  // namespace sound
