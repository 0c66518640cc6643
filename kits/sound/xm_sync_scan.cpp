// XM layout: a 60-byte fixed part, then `header size` bytes counted from
// offset 60 (song length, restart, channels, counts, flags, speed, BPM and
// the order table, which fills what the header size leaves after those 20
// bytes), then the patterns (each a header of its own stored length and its
// packed cells), then the instruments (header of its own stored size, 40-byte
// sample headers, sample data). Versions 1.03 and older store every
// instrument and sample header first, then the patterns, then all sample
// data; pattern headers before 1.03 hold the row count less one in a single
// byte. Every size is read as stored and taken the way the module player
// takes it.
#include "kits/sound/xm_sync_scan.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>

namespace sound {
namespace {

constexpr char magic[] = "Extended Module: ";
constexpr size_t magic_size = sizeof magic - 1;

constexpr unsigned patterns_first_version = 0x0104;
constexpr unsigned long_pattern_header_version = 0x0103;
constexpr uint32_t header_fields = 20;  // the fields before the order table
constexpr unsigned max_song_length = 256;
constexpr unsigned max_channels = 64;
constexpr unsigned max_patterns = 256;
constexpr unsigned max_rows = 256;    // a row count of 0 stands for 256
constexpr unsigned max_samples = 32;  // per instrument
constexpr uint32_t max_sample_header_size = 256;
constexpr uint32_t sample_header_stride = 40;  // whatever size is stored
constexpr uint32_t instrument_start = 33;      // size, name, type, sample count, sample header size

// Bounds-checked little-endian reads; a read past the end gives 0, so
// callers check has() before they trust a field.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool has(size_t at, size_t n) const { return at <= size_ && n <= size_ - at; }
    unsigned u8(size_t at) const { return has(at, 1) ? data_[at] : 0; }
    unsigned u16(size_t at) const { return u8(at) | (u8(at + 1) << 8); }
    uint32_t u32(size_t at) const { return u16(at) | (static_cast<uint32_t>(u16(at + 2)) << 16); }
    bool bytes_are(size_t at, const char* text, size_t n) const
    {
        return has(at, n) && std::memcmp(data_ + at, text, n) == 0;
    }
    size_t size() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

// Offsets that may run past the file saturate at its end.
size_t advance(size_t at, uint64_t by, size_t size)
{
    return by > size - std::min(at, size) ? size : at + static_cast<size_t>(by);
}

bool fail(std::string& error, const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    error = text;
    return false;
}

// Effect L sets the envelope position of the channel's instrument. On a
// channel that plays no instrument the player reads through a stale
// instrument pointer (memory the loader has freed): a channel that has set
// none, or whose last instrument number did not start a note of it (no note,
// a tone portamento, a number past the instruments, a note that maps to no
// sample with data). Each L is kept with the last instrument its channel set
// in the rows of the pattern up to it, checked once the instruments are known.
constexpr unsigned envelope_position_effect = 21;  // L
constexpr unsigned tone_portamento_effect = 3;
constexpr unsigned tone_portamento_slide_effect = 5;
constexpr unsigned tone_portamento_volume = 0xf0;  // 0xF0..0xFF in the volume column
constexpr unsigned notes = 96;                     // 1..96; 97 is key off

struct Trigger {
    unsigned instrument = 0;  // 0: none set in this pattern yet
    unsigned note = 0;        // 0: the number started no note
};

struct EnvelopePosition {
    unsigned pattern = 0, row = 0, channel = 0;
    Trigger last;  // in the channel, from row 0 to this row
};

// The first L (in file order) of each trigger: whether an L is safe depends
// on its trigger alone, so the earliest unsafe L is among these, and the
// list stays short whatever the patterns hold.
struct EnvelopePositions {
    std::vector<EnvelopePosition> first;
    std::bitset<256 * (notes + 1)> seen;
    void add(const EnvelopePosition& p)
    {
        const size_t key = p.last.instrument * (notes + 1) + p.last.note;
        if (!seen[key]) {
            seen.set(key);
            first.push_back(p);
        }
    }
};

// Per instrument, the notes whose sample (by the note map) has data.
using PlayableNotes = std::bitset<notes>;

// The module header, fields as stored.
struct ModuleHeader {
    unsigned version = 0;
    uint32_t header_size = 0;
    unsigned song_length = 0;
    unsigned restart = 0;
    unsigned channels = 0;
    unsigned patterns = 0;
    unsigned instruments = 0;
    unsigned flags = 0;
    unsigned speed = 0;
    unsigned bpm = 0;
};

constexpr size_t module_header_bytes = 80;  // up to the order table

ModuleHeader read_module_header(const Reader& r)
{
    ModuleHeader h;
    h.version = r.u16(58);
    h.header_size = r.u32(60);
    h.song_length = r.u16(64);
    h.restart = r.u16(66);
    h.channels = r.u16(68);
    h.patterns = r.u16(70);
    h.instruments = r.u16(72);
    h.flags = r.u16(74);
    h.speed = r.u16(76);
    h.bpm = r.u16(78);
    return h;
}

// What the scan needs of the header to read the patterns. Values that only
// the player uses (restart, speed, tempo...) are left to the player.
bool check_module_header(const Reader& r, const ModuleHeader& h, std::string& error)
{
    if (!r.has(0, module_header_bytes))
        return fail(error, "header cut short");
    if (h.song_length > max_song_length)
        return fail(error, "song length %u above 256", h.song_length);
    // The player takes orders past the stored table from memory it never set.
    if (h.header_size < header_fields + h.song_length)
        return fail(error, "header size %u too short for a song of %u positions", h.header_size,
                    h.song_length);
    if (!r.has(module_header_bytes, h.song_length))
        return fail(error, "header cut short");
    if (h.channels > max_channels)
        return fail(error, "channel count %u above 64", h.channels);
    if (h.patterns > max_patterns)
        return fail(error, "pattern count %u above 256", h.patterns);
    return true;
}

void fill_song(const Reader& r, const ModuleHeader& h, SyncScan& out)
{
    out.orders.resize(h.song_length);
    for (unsigned i = 0; i < h.song_length; ++i)
        out.orders[i] = static_cast<uint8_t>(r.u8(module_header_bytes + i));
    out.restart = h.restart < h.song_length ? static_cast<int>(h.restart) : 0;
    out.channels = static_cast<int>(h.channels);
    out.speed = h.speed ? static_cast<int>(h.speed) : 6;
    out.bpm = static_cast<int>(h.bpm);
}

struct PatternHeader {
    uint32_t length = 0;  // from the header's start to the cells, as stored
    uint32_t fields = 0;  // the header's own bytes: 9, or 8 before version 1.03
    unsigned rows = 0;
    unsigned packed_size = 0;  // 0: an empty pattern, no cells stored
};

bool read_pattern_header(const Reader& r, size_t at, unsigned version, unsigned index,
                         PatternHeader& p, std::string& error)
{
    const bool short_form = version < long_pattern_header_version;  // rows - 1 in one byte
    const uint32_t fields = short_form ? 8 : 9;
    if (!r.has(at, fields))
        return fail(error, "pattern %u header past the end of the file", index);
    p.fields = fields;
    p.length = r.u32(at);
    p.rows = short_form ? r.u8(at + 5) + 1 : r.u16(at + 5);
    if (p.rows == 0)
        p.rows = max_rows;
    p.packed_size = r.u16(at + fields - 2);
    if (p.rows > max_rows)
        return fail(error, "pattern %u has %u rows (1..256 are played)", index, p.rows);
    return true;
}

struct Cell {
    unsigned fields[5] = {0, 0, 0, 0, 0};  // note, instrument, volume, effect, parameter
    size_t at[5] = {0, 0, 0, 0, 0};        // where each field lies in the file (0: not in it)
};

// One cell from `c` on, not past `end`: five bytes, or a byte with bit 7
// set whose bits 0..4 say which of the five fields follow (the others 0).
bool read_cell(const Reader& r, size_t& c, size_t end, Cell& cell)
{
    cell = Cell{};
    if (c >= end)
        return false;
    const unsigned first = r.u8(c);
    if (!(first & 0x80)) {
        if (end - c < 5)
            return false;
        for (int f = 0; f < 5; ++f, ++c) {
            cell.at[f] = r.has(c, 1) ? c : 0;
            cell.fields[f] = r.u8(c);
        }
        return true;
    }
    ++c;
    for (int f = 0; f < 5; ++f) {
        if (!(first & (1u << f)))
            continue;
        if (c >= end)
            return false;
        cell.at[f] = r.has(c, 1) ? c : 0;  // past the end of the file it reads 0
        cell.fields[f] = r.u8(c++);
    }
    return true;
}

// Walks the cells of one pattern, stored from `at` on, and lists its W
// commands. The rows must fit in the packed size; as for the player,
// packed data running past the end of the file reads as zeros there
// (empty five-byte cells).
bool scan_cells(const Reader& r, size_t at, const PatternHeader& p, unsigned index,
                unsigned channels, std::vector<SyncCommand>& commands, EnvelopePositions& positions,
                std::string& error)
{
    if (p.packed_size == 0)
        return true;
    const size_t end = at + p.packed_size;
    size_t c = at;
    std::vector<Trigger> last(channels);
    for (unsigned row = 0; row < p.rows; ++row) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            Cell cell;
            if (!read_cell(r, c, end, cell)) {
                if (!r.has(at, p.packed_size))
                    return fail(error, "pattern %u data past the end of the file", index);
                return fail(error, "pattern %u data shorter than its %u rows", index, p.rows);
            }
            if (cell.fields[1] != 0) {
                const bool portamento = cell.fields[3] == tone_portamento_effect ||
                                        cell.fields[3] == tone_portamento_slide_effect ||
                                        cell.fields[2] >= tone_portamento_volume;
                const bool note = cell.fields[0] >= 1 && cell.fields[0] <= notes;
                last[ch] = {cell.fields[1], note && !portamento ? cell.fields[0] : 0};
            }
            if (cell.fields[3] == envelope_position_effect)
                positions.add({index, row, ch, last[ch]});
            if (cell.fields[3] == sync_effect)
                commands.push_back({static_cast<int>(index), static_cast<int>(row),
                                    static_cast<int>(ch), static_cast<uint8_t>(cell.fields[4]),
                                    cell.at[3], cell.at[4]});
        }
    }
    return true;
}

// Reads every pattern from `at`; returns the offset past the last one.
bool scan_patterns(const Reader& r, const ModuleHeader& h, size_t& at, SyncScan& out,
                   EnvelopePositions& positions, std::string& error)
{
    for (unsigned p = 0; p < h.patterns; ++p) {
        PatternHeader header;
        if (!read_pattern_header(r, at, h.version, p, header, error))
            return false;
        // The player skips length - fields bytes past the fields, in unsigned
        // arithmetic: a length below the fields takes it to the end of the file.
        const size_t cells =
            header.length < header.fields ? r.size() : advance(at, header.length, r.size());
        if (!scan_cells(r, cells, header, p, h.channels, out.commands, positions, error))
            return false;
        out.pattern_rows.push_back(static_cast<int>(header.rows));
        at = advance(cells, header.packed_size, r.size());
    }
    return true;
}

struct SampleData {
    unsigned instrument = 0, sample = 0;
    uint64_t bytes = 0;    // as stored in the file
    size_t header_at = 0;  // where its 40-byte header lies
};

// One instrument header and its sample headers from `at`; the sizes of the
// samples' data are appended to `samples`. Sample headers start `size`
// bytes after the instrument's start, 40 bytes apart whatever sample header
// size is stored. False with `error` set for a header the scan cannot
// follow; an instrument cut short by the end of the file ends the
// instruments (`at` is then the file's size), as it does for the player.
bool read_instrument(const Reader& r, size_t& at, unsigned index, std::vector<SampleData>& samples,
                     PlayableNotes& playable, std::string& error)
{
    playable.reset();
    if (!r.has(at, instrument_start)) {
        at = r.size();
        return true;
    }
    const uint32_t size = r.u32(at);
    const unsigned count = r.u16(at + 27);
    // The player moves on by the size as a signed 32-bit number: sizes of
    // 2^31 and up step back.
    const int32_t step = static_cast<int32_t>(size);
    if (count == 0) {
        if (step < 0 && static_cast<uint64_t>(-static_cast<int64_t>(step)) > at)
            return fail(error, "instrument %u header size %u steps before the file", index + 1,
                        size);
        at = step < 0 ? at - static_cast<size_t>(-static_cast<int64_t>(step))
                      : advance(at, size, r.size());
        return true;
    }
    if (count > max_samples)
        return fail(error, "instrument %u has %u samples (at most 32 are read)", index + 1, count);
    if (step < static_cast<int32_t>(instrument_start))
        return fail(error, "instrument %u header of %u bytes too short for its samples", index + 1,
                    size);
    const uint32_t sample_header_size = r.u32(at + 29);
    if (sample_header_size > max_sample_header_size)
        return fail(error, "instrument %u sample header size %u above 256", index + 1,
                    sample_header_size);
    size_t s = advance(at, size, r.size());
    // The note map follows the sample header size, where the header holds it.
    const size_t map = at + instrument_start;
    const bool has_map = size >= instrument_start + notes && r.has(map, notes);
    for (unsigned k = 0; k < count; ++k, s = advance(s, sample_header_stride, r.size())) {
        if (!r.has(s, sample_header_stride)) {
            at = r.size();
            return true;
        }
        if (r.u32(s) > 0)
            for (unsigned n = 0; n < notes; ++n)
                if ((has_map ? r.u8(map + n) : 0) == k)
                    playable.set(n);
        const uint32_t length = r.u32(s);
        // 0xAD in the reserved byte marks 4-bit ADPCM: a 16-byte table, then two per byte.
        const bool adpcm = r.u8(s + 17) == 0xad;
        samples.push_back(
            {index + 1, k + 1, adpcm ? 16 + (static_cast<uint64_t>(length) + 1) / 2 : length, s});
    }
    at = s;
    return true;
}

// Sample data stored as a 4-byte word and an Ogg Vorbis stream: the
// player's memory loader, which the kit uses, would play the compressed
// bytes as sound, so the kit decodes such samples itself (version 1.04,
// `compressed` given) and refuses them in the older layout.
bool check_sample_data(const Reader& r, size_t at, const SampleData& s,
                       std::vector<CompressedSample>* compressed, std::string& error)
{
    if (!(s.bytes >= 8 && r.bytes_are(at + 4, "OggS", 4)))
        return true;
    if (!compressed)
        return fail(error,
                    "instrument %u sample %u is compressed with Ogg Vorbis, which is not played "
                    "in modules of version 1.03 and older",
                    s.instrument, s.sample);
    compressed->push_back({s.instrument, s.sample, s.header_at, at, s.bytes});
    return true;
}

// Version 1.04: each instrument's sample data follows its headers. Nothing
// here is needed to find the sync commands, so the walk only looks for
// compressed samples and ends quietly at a header it cannot follow: what
// the player makes of the rest is the player's to say.
bool check_instruments(const Reader& r, const ModuleHeader& h, size_t at,
                       std::vector<PlayableNotes>& playable,
                       std::vector<CompressedSample>& compressed, std::string& error)
{
    std::string not_followed;
    for (unsigned i = 0; i < h.instruments && at < r.size(); ++i) {
        std::vector<SampleData> samples;
        if (!read_instrument(r, at, i, samples, playable[i], not_followed))
            return true;
        for (const SampleData& s : samples) {
            if (!check_sample_data(r, at, s, &compressed, error))
                return false;
            at = advance(at, s.bytes, r.size());
        }
    }
    return true;
}

// Versions 1.03 and older: instrument headers, patterns, then sample data.
bool scan_old_layout(const Reader& r, const ModuleHeader& h, size_t at, SyncScan& out,
                     EnvelopePositions& positions, std::vector<PlayableNotes>& playable,
                     std::string& error)
{
    std::vector<SampleData> samples;
    for (unsigned i = 0; i < h.instruments; ++i) {
        // Without patterns there is nothing to find past a header the scan cannot follow.
        if (!read_instrument(r, at, i, samples, playable[i], error))
            return h.patterns == 0;
    }
    if (!scan_patterns(r, h, at, out, positions, error))
        return false;
    for (const SampleData& s : samples) {
        if (!check_sample_data(r, at, s, nullptr, error))
            return false;
        at = advance(at, s.bytes, r.size());
    }
    return true;
}

// Every L must follow, in its channel and pattern, an instrument number that
// started a note of it with a sample.
bool check_envelope_positions(const EnvelopePositions& positions,
                              const std::vector<PlayableNotes>& playable, std::string& error)
{
    for (const EnvelopePosition& p : positions.first) {
        const Trigger& t = p.last;
        const bool playing = t.instrument >= 1 && t.instrument <= playable.size() && t.note >= 1 &&
                             playable[t.instrument - 1][t.note - 1];
        if (!playing)
            return fail(error,
                        "pattern %u row %u channel %u sets an envelope position (L) with no "
                        "instrument playing",
                        p.pattern, p.row, p.channel + 1);
    }
    return true;
}

}  // namespace

bool looks_like_xm(const uint8_t* data, size_t size)
{
    return data && size >= magic_size && std::memcmp(data, magic, magic_size) == 0;
}

bool scan_sync_commands(const uint8_t* data, size_t size, SyncScan& out, std::string& error)
{
    out = SyncScan{};
    if (!looks_like_xm(data, size))
        return fail(error, "not an XM module");
    const Reader r(data, size);
    const ModuleHeader h = read_module_header(r);
    if (!check_module_header(r, h, error))
        return false;
    fill_song(r, h, out);
    const size_t body = 60 + static_cast<size_t>(h.header_size);
    EnvelopePositions positions;
    std::vector<PlayableNotes> playable(h.instruments);
    bool ok;
    if (h.version >= patterns_first_version) {
        size_t at = body;
        ok = scan_patterns(r, h, at, out, positions, error) &&
             check_instruments(r, h, at, playable, out.compressed, error);
    } else {
        ok = scan_old_layout(r, h, body, out, positions, playable, error);
    }
    ok = ok && check_envelope_positions(positions, playable, error);
    if (!ok) {
        out = SyncScan{};
        return false;
    }
    error.clear();
    return true;
}

void blank_sync_commands(const SyncScan& scan, uint8_t* data)
{
    for (const SyncCommand& c : scan.commands) {
        data[c.effect_at] = 0;
        if (c.param_at)
            data[c.param_at] = 0;
    }
}

std::pair<const SyncCommand*, const SyncCommand*> commands_at(const SyncScan& scan, int pattern,
                                                              int row)
{
    const SyncCommand* first = scan.commands.data();
    const SyncCommand* last = first + scan.commands.size();
    const auto key = [](const SyncCommand& c) { return std::pair(c.pattern, c.row); };
    const auto lo =
        std::lower_bound(first, last, std::pair(pattern, row),
                         [&](const SyncCommand& c, std::pair<int, int> k) { return key(c) < k; });
    const auto hi =
        std::upper_bound(lo, last, std::pair(pattern, row),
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
        const int rows =
            pattern < static_cast<int>(scan.pattern_rows.size()) ? scan.pattern_rows[pattern] : 64;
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
