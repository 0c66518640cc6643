/*
 * Builds the inputs of the sound tests in memory: small tracker modules, an encoded Ogg Vorbis
 * tone and files in a per-process temp folder. The plain module is also the base for the one with
 * compressed samples: that is serialised first, then its bytes are copied instrument by
 * instrument, with new sample headers and data spliced in where a compressed sample is given.
 */
#include "tests/sound/fixtures.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

namespace fixtures {

xm::Cell sync(uint8_t value) { return fx(32, value); }

xm::Cell fx(uint8_t effect, uint8_t param)
{
    xm::Cell c;
    c.effect = effect;
    c.param = param;
    return c;
}

// The order list plays each pattern once, by index. Cells stay empty, so callers place the notes.
xm::Module module(int channels, int patterns, int rows)
{
    xm::Module m;
    m.name = "fixture";
    m.channels = channels;
    for (int i = 0; i < patterns; ++i) {
        xm::Pattern p;
        p.rows = rows;
        p.cells.resize(static_cast<size_t>(rows) * channels);
        m.patterns.push_back(p);
        m.orders.push_back(static_cast<uint8_t>(i));
    }
    xm::Instrument ins;
    ins.name = "sine";
    xm::Sample s;
    s.name = "sine";
    // One full sine period in 64 values (0 at i = 0, 12000 at i = 16), so the loop over all 64
    // joins without a step.
    for (int i = 0; i < 64; ++i)
        s.data.push_back(static_cast<int16_t>(std::lrint(12000.0 * std::sin(i * 2 * M_PI / 64))));
    s.loop = xm::Loop::forward;
    s.loop_start = 0;
    s.loop_length = 64;
    ins.samples.push_back(s);
    m.instruments.push_back(ins);
    return m;
}

namespace {
// The test program's own temp folder, removed when the program ends.
struct TempDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vestrel_sound_" + std::to_string(getpid()));
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program.
        std::filesystem::remove_all(path, ignored);
    }
};
TempDir temp_dir;
}  // namespace

// A second call with the same name overwrites the file. The path comes back even when the file
// could not be opened.
std::string temp_file(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const auto& dir = temp_dir.path;
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// Channel c advances 0.03 * (c + 1) radians per frame, about 105 Hz for the first and 211 Hz for
// the second. The result is empty if the encoder refuses the settings.
std::vector<uint8_t> ogg_tone(int channels, int frames)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, 22050, 0.5f) != 0) {
        vorbis_info_clear(&vi);
        return {};
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    std::vector<uint8_t> out;
    ogg_page page;
    // The page points into the stream's own memory, so it is copied before the next call on the
    // stream.
    auto put = [&] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet head, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &head, &comment, &code);
    ogg_stream_packetin(&os, &head);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    // Flushing here ends the header pages, because Vorbis audio must begin on a fresh page.
    while (ogg_stream_flush(&os, &page))
        put();
    float** buffer = vorbis_analysis_buffer(&vd, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer[c][i] = float(0.6 * std::sin(i * 0.03 * (c + 1)));
    vorbis_analysis_wrote(&vd, frames);
    // A count of zero marks the end of the input; the encoder then releases its last blocks.
    vorbis_analysis_wrote(&vd, 0);
    ogg_packet packet;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        while (vorbis_bitrate_flushpacket(&vd, &packet)) {
            ogg_stream_packetin(&os, &packet);
            while (ogg_stream_pageout(&os, &page))
                put();
        }
    }
    while (ogg_stream_flush(&os, &page))
        put();
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

static uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Entry i becomes instrument i + 1, played on row i of the first channel; an empty entry keeps the
// sine. The pattern has eight rows, so eight entries at most.
std::vector<uint8_t> module_with(const std::vector<std::optional<Compressed>>& samples)
{
    xm::Module m = fixtures::module(2, 1, 8);
    // A copy, since assign replaces the element a reference would point to.
    const xm::Instrument sine = m.instruments[0];
    m.instruments.assign(samples.size(), sine);
    for (size_t i = 0; i < samples.size(); ++i)
        m.patterns[0].at(int(i), 0, 2) = xm::Cell{49, uint8_t(i + 1), 0x40, 0, 0};
    m.patterns[0].at(7, 1, 2) = fixtures::sync(1);
    const std::vector<uint8_t> plain = xm::write(m);
    // Skips the 336-byte file header, the 9-byte pattern header and the packed cells, whose size
    // is at offset 7: 40 packed bytes give 385. This relies on there being exactly one pattern.
    size_t at = 336 + 9 + (plain[336 + 7] | plain[336 + 8] << 8);  // the first instrument
    std::vector<uint8_t> out(plain.begin(), plain.begin() + long(at));
    for (const std::optional<Compressed>& c : samples) {
        std::vector<uint8_t> header(plain.begin() + long(at), plain.begin() + long(at + 263 + 40));
        const uint32_t length = get32(header, 263);
        const size_t data = at + 263 + 40;
        // Moves on by the old length before the header is patched, so both branches leave at on
        // the next instrument.
        at = data + length;
        if (!c) {
            out.insert(out.end(), header.begin(), header.end());
            out.insert(out.end(), plain.begin() + long(data), plain.begin() + long(at));
            continue;
        }
        // The header counts loops in bytes: a 16-bit loop start of 10 is stored as 20.
        const uint32_t width = c->wide ? 2 : 1;
        put32(header, 263, uint32_t(4 + c->stream.size()));
        put32(header, 263 + 4, c->loop_start * width);
        put32(header, 263 + 8, c->loop_length * width);
        header[263 + 14] =
            uint8_t((c->loop_length ? 1 : 0) | (c->wide ? 0x10 : 0) | c->extra_flags);
        out.insert(out.end(), header.begin(), header.end());
        const std::vector<uint8_t> word = {0x10, 0x27, 0,
                                           0};  // what trackers store there; not read
        out.insert(out.end(), word.begin(), word.end());
        out.insert(out.end(), c->stream.begin(), c->stream.end());
    }
    return out;
}

}  // namespace fixtures
