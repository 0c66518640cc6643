// XM serialiser: header, order table, packed patterns and instruments with
// delta-encoded 16-bit samples, in the layout the module asks for. All
// multi-byte fields little-endian.
#include "tools/xm_writer.h"

#include <cstdio>
#include <cstring>

namespace xm {
namespace {

// Turns a module into bytes by appending to one buffer. validate() runs first, and the writers
// rely on its limits instead of checking again. Headers are written field by field, then cut or
// padded to the size the layout gives; a pattern's packed size is the one value filled in
// afterwards. write() picks the order of the blocks by version, and write_file() puts the result
// on disk through a temporary file.
constexpr size_t instrument_header_full = 263;  // every field of an instrument with samples
constexpr size_t instrument_header_empty = 29;  // without samples

struct Out {
    std::vector<uint8_t> bytes;
    void u8(unsigned v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(unsigned v)
    {
        u8(v & 0xff);
        u8((v >> 8) & 0xff);
    }
    void u32(uint32_t v)
    {
        u16(v & 0xffff);
        u16(v >> 16);
    }
    // Fills a fixed-width field: longer text is cut and shorter text padded with zeros. Text of
    // exactly `width` characters gets no terminator.
    void text(const std::string& s, size_t width)
    {
        for (size_t i = 0; i < width; ++i)
            u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    // Makes what was written from `start` on exactly `n` bytes: cut or padded.
    void fit(size_t start, size_t n) { bytes.resize(start + n, 0); }
};

// Returns the first problem found, or an empty string. Sustain and loop indexes are checked even
// on a disabled envelope, because they are stored either way. Without points, a set sustain or
// loop flag is refused, as index 0 is already past the end.
std::string check_envelope(const Envelope& e, const char* what)
{
    const size_t n = e.points.size();
    if (n > 12)
        return std::string(what) + " envelope has more than 12 points";
    if (e.enabled && n == 0)
        return std::string(what) + " envelope is enabled without points";
    if (e.sustain && e.sustain_point >= n)
        return std::string(what) + " envelope sustain point out of range";
    if (e.loop && (e.loop_start > e.loop_end || e.loop_end >= n))
        return std::string(what) + " envelope loop out of range";
    for (const EnvelopePoint& p : e.points)
        if (p.value > 64)
            return std::string(what) + " envelope value above 64";
    return {};
}

// Fills 12 slots of 4 bytes however many points there are, because the fields after them sit at
// fixed offsets. The real count is stored separately.
void write_envelope_points(Out& out, const Envelope& e)
{
    for (size_t i = 0; i < 12; ++i) {
        if (i < e.points.size()) {
            out.u16(e.points[i].tick);
            out.u16(e.points[i].value);
        } else {
            out.u16(0);
            out.u16(0);
        }
    }
}

unsigned envelope_type(const Envelope& e)
{
    return (e.enabled ? 1u : 0u) | (e.sustain ? 2u : 0u) | (e.loop ? 4u : 0u);
}

void write_cell(Out& out, const Cell& c, bool unpacked)
{
    if (unpacked) {
        out.u8(c.note);
        out.u8(c.instrument);
        out.u8(c.volume);
        out.u8(c.effect);
        out.u8(c.param);
        return;
    }
    unsigned mask = 0;
    if (c.note)
        mask |= 1;
    if (c.instrument)
        mask |= 2;
    if (c.volume)
        mask |= 4;
    if (c.effect)
        mask |= 8;
    if (c.param)
        mask |= 16;
    if (mask == 31) {  // every field present: the unpacked form is shorter
        out.u8(c.note);
        out.u8(c.instrument);
        out.u8(c.volume);
        out.u8(c.effect);
        out.u8(c.param);
        return;
    }
    // The high bit marks a packed cell; notes stop at 97, so the first byte of a plain cell cannot
    // be taken for a mask. Note 49 with instrument 1 gives mask 3 and the bytes 0x83, 49, 1; an
    // empty cell is the single byte 0x80.
    out.u8(0x80 | mask);
    if (mask & 1)
        out.u8(c.note);
    if (mask & 2)
        out.u8(c.instrument);
    if (mask & 4)
        out.u8(c.volume);
    if (mask & 8)
        out.u8(c.effect);
    if (mask & 16)
        out.u8(c.param);
}

}  // namespace

std::string validate(const Module& m)
{
    if (m.channels < 2 || m.channels > 32 || m.channels % 2 != 0)
        return "channel count must be even and 2..32";
    if (m.orders.empty() || m.orders.size() > 256)
        return "song length must be 1..256";
    if (m.patterns.empty() || m.patterns.size() > 256)
        return "pattern count must be 1..256";
    if (m.instruments.size() > 128)
        return "more than 128 instruments";
    const Layout& l = m.layout;
    if (l.header_size < 20)
        return "header size below 20";
    // These are the bytes write_pattern() fills before trimming. A smaller size would cut off the
    // packed size field, which is patched later by index.
    if (l.pattern_header_size < (l.version < 0x0103 ? 8u : 9u))
        return "pattern header size too small";
    // 33 is the 29 bytes shared with empty instruments plus the 4-byte sample header size, so even
    // the shortest header keeps the sample count.
    if (l.instrument_header_size < 33)
        return "instrument header size below 33";
    if (l.empty_instrument_header_size < instrument_header_empty)
        return "empty instrument header size below 29";
    if (m.restart < 0 || static_cast<size_t>(m.restart) >= m.orders.size())
        return "restart position outside the song";
    if (m.speed < 1 || m.speed > 31)
        return "speed must be 1..31";
    if (m.bpm < 32 || m.bpm > 255)
        return "BPM must be 32..255";
    for (uint8_t o : m.orders)
        if (o >= m.patterns.size())
            return "order table names a missing pattern";
    for (const Pattern& p : m.patterns) {
        if (p.rows < 1 || p.rows > 256)
            return "pattern rows must be 1..256";
        if (p.cells.size() != static_cast<size_t>(p.rows) * m.channels)
            return "pattern cell count is not rows x channels";
        for (const Cell& c : p.cells) {
            if (c.note > 97)
                return "note above 97";
            if (c.effect > 35)
                return "effect above 35";
        }
    }
    for (const Instrument& ins : m.instruments) {
        if (ins.samples.size() > 32)
            return "more than 32 samples in an instrument";
        // The map is not written for an instrument without samples, so its entries matter only
        // when there are some.
        for (uint8_t s : ins.note_map)
            if (!ins.samples.empty() && s >= ins.samples.size())
                return "note map names a missing sample";
        std::string e = check_envelope(ins.volume_envelope, "volume");
        if (e.empty())
            e = check_envelope(ins.panning_envelope, "panning");
        if (!e.empty())
            return e;
        for (const Sample& s : ins.samples) {
            // Doubled to bytes this limit is 0x7ffffffe, so the length fits its 32-bit field.
            if (s.data.size() > 0x3fffffff)
                return "sample too long";
            if (s.volume > 64)
                return "sample volume above 64";
            // The start is compared first so that the subtraction cannot wrap below zero, and no
            // sum of two 32-bit values is formed that could overflow. With 100 values and a start
            // of 60, a length of 40 passes and 41 is refused.
            if (s.loop != Loop::none && s.loop_length > 0 &&
                (s.loop_start > s.data.size() || s.loop_length > s.data.size() - s.loop_start))
                return "sample loop outside the sample";
        }
    }
    return {};
}

namespace {

void write_header(Out& out, const Module& m)
{
    const Layout& l = m.layout;
    out.text("Extended Module: ", 17);
    out.text(m.name, 20);
    out.u8(0x1a);
    out.text(m.tracker, 20);
    out.u16(l.version);
    const size_t sized = out.bytes.size();  // the header size counts from here
    out.u32(l.header_size);
    out.u16(static_cast<unsigned>(m.orders.size()));
    out.u16(static_cast<unsigned>(m.restart));
    out.u16(static_cast<unsigned>(m.channels));
    out.u16(static_cast<unsigned>(m.patterns.size()));
    out.u16(static_cast<unsigned>(m.instruments.size()));
    out.u16(m.linear_frequencies ? 1 : 0);
    out.u16(static_cast<unsigned>(m.speed));
    out.u16(static_cast<unsigned>(m.bpm));
    // The table stops where the header does: size 276 takes all 256 slots, size 30 only the first
    // 10.
    for (size_t i = 0; i < 256 && 20 + i < l.header_size; ++i)
        out.u8(i < m.orders.size() ? m.orders[i] : 0);
    out.fit(sized, l.header_size);
}

bool all_empty(const Pattern& p)
{
    for (const Cell& c : p.cells)
        if (c.note || c.instrument || c.volume || c.effect || c.param)
            return false;
    return true;
}

// Header, then the cells; the packed size is patched in.
void write_pattern(Out& out, const Pattern& p, const Layout& l)
{
    const bool short_form = l.version < 0x0103;
    const size_t start = out.bytes.size();
    out.u32(l.pattern_header_size);
    out.u8(0);
    if (short_form)
        out.u8(static_cast<unsigned>(p.rows - 1));
    else
        out.u16(static_cast<unsigned>(p.rows));
    // Kept as an index rather than a pointer, because appending cells can reallocate the buffer.
    const size_t size_at = out.bytes.size();
    out.u16(0);
    out.fit(start, l.pattern_header_size);
    // Returning here leaves the placeholder 0 as the packed size, which is how an unstored pattern
    // is marked.
    if (l.empty_patterns_unstored && all_empty(p))
        return;
    const size_t cells = out.bytes.size();
    for (const Cell& c : p.cells)
        write_cell(out, c, l.unpacked_cells);
    const size_t packed = out.bytes.size() - cells;  // at most 256*32*5 < 65536
    out.bytes[size_at] = static_cast<uint8_t>(packed & 0xff);
    out.bytes[size_at + 1] = static_cast<uint8_t>(packed >> 8);
}

// The instrument header and its sample headers.
void write_instrument_headers(Out& out, const Instrument& ins, const Layout& l)
{
    const bool has_samples = !ins.samples.empty();
    const size_t start = out.bytes.size();
    out.u32(has_samples ? l.instrument_header_size : l.empty_instrument_header_size);
    out.text(ins.name, 22);
    out.u8(0);
    out.u16(static_cast<unsigned>(ins.samples.size()));
    if (!has_samples) {
        out.fit(start, l.empty_instrument_header_size);
        return;
    }
    out.u32(l.sample_header_size);
    for (uint8_t s : ins.note_map)
        out.u8(s);
    write_envelope_points(out, ins.volume_envelope);
    write_envelope_points(out, ins.panning_envelope);
    out.u8(static_cast<unsigned>(ins.volume_envelope.points.size()));
    out.u8(static_cast<unsigned>(ins.panning_envelope.points.size()));
    out.u8(ins.volume_envelope.sustain_point);
    out.u8(ins.volume_envelope.loop_start);
    out.u8(ins.volume_envelope.loop_end);
    out.u8(ins.panning_envelope.sustain_point);
    out.u8(ins.panning_envelope.loop_start);
    out.u8(ins.panning_envelope.loop_end);
    out.u8(envelope_type(ins.volume_envelope));
    out.u8(envelope_type(ins.panning_envelope));
    out.u8(ins.vibrato_type);
    out.u8(ins.vibrato_sweep);
    out.u8(ins.vibrato_depth);
    out.u8(ins.vibrato_rate);
    out.u16(ins.fadeout);
    // 241 bytes are written by now, so this adds 22 zeros; the next call then cuts or pads to the
    // layout's size. Both must come before the sample headers, since fit() sets the end of the
    // whole buffer.
    out.fit(start, instrument_header_full);  // reserved
    out.fit(start, l.instrument_header_size);

    for (const Sample& s : ins.samples) {
        // A loop needs both a type and a length. If either is missing, start, length and type are
        // all stored as no loop, whatever the sample holds.
        const bool looped = s.loop != Loop::none && s.loop_length > 0;
        // The file counts bytes where the model counts 16-bit values, so the length and both loop
        // fields are doubled.
        out.u32(static_cast<uint32_t>(s.data.size() * 2));
        out.u32(looped ? s.loop_start * 2 : 0);
        out.u32(looped ? s.loop_length * 2 : 0);
        out.u8(s.volume);
        out.u8(static_cast<uint8_t>(s.finetune));
        // 0x10 marks 16-bit data and the low bits hold the loop type, so a ping-pong loop gives
        // 0x12.
        out.u8((looped ? static_cast<unsigned>(s.loop) : 0u) | 0x10);
        out.u8(s.panning);
        out.u8(static_cast<uint8_t>(s.relative_note));
        out.u8(0);
        out.text(s.name, 22);
    }
}

// Delta-encoded 16-bit samples, one after the other.
void write_sample_data(Out& out, const Instrument& ins)
{
    for (const Sample& s : ins.samples) {
        // Starts from zero for each sample, so each one decodes without the sample before it.
        int16_t previous = 0;
        for (int16_t v : s.data) {
            // The values 100, 50, -20 are stored as 100, -50, -70. A step too large for 16 bits
            // wraps: 32767 to -32768 is -65535, stored as 1, and a reader adding in 16 bits
            // arrives at -32768 again.
            out.u16(static_cast<uint16_t>(v - previous));
            previous = v;
        }
    }
}

}  // namespace

std::vector<uint8_t> write(const Module& m)
{
    if (!validate(m).empty())
        return {};
    const Layout& l = m.layout;
    Out out;
    out.bytes.reserve(4096);
    write_header(out, m);
    // The blocks hold no offsets to each other, so a reader matches them by order alone. The older
    // form walks the instruments twice in the same order to keep headers and sample data paired.
    if (l.version >= 0x0104) {
        for (const Pattern& p : m.patterns)
            write_pattern(out, p, l);
        for (const Instrument& ins : m.instruments) {
            write_instrument_headers(out, ins, l);
            write_sample_data(out, ins);
        }
    } else {
        for (const Instrument& ins : m.instruments)
            write_instrument_headers(out, ins, l);
        for (const Pattern& p : m.patterns)
            write_pattern(out, p, l);
        for (const Instrument& ins : m.instruments)
            write_sample_data(out, ins);
    }
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // buffer would be copied.
    return std::move(out.bytes);
}

bool write_file(const Module& module, const std::string& path)
{
    const std::vector<uint8_t> bytes = write(module);
    // A valid module yields at least its header, so an empty result means validate() refused it.
    // Nothing on disk has been touched yet.
    if (bytes.empty())
        return false;
    // Write beside the target and rename, so a failed write leaves no half file.
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closed even after a short write, and before the rename, because buffered data may fail to
    // reach the disk only at this point.
    const bool closed = std::fclose(f) == 0;
    // Only a file written and closed without error takes the target's name; a failure at any of
    // the three steps removes the temporary file.
    if (!ok || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace xm
