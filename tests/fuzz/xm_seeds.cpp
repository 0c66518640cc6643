// Writes the XM fuzzer's seed corpus into the folder given: the show's tune,
// small modules in the layouts other trackers save, and one whose samples
// are Ogg Vorbis streams.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/sound/fixtures.h"
#include "tools/data/music.h"
#include "tools/xm_writer.h"

namespace {

bool put(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Empty bytes count as a failure, so a module that came out as nothing fails the run instead
    // of leaving an empty seed behind.
    FILE* f = bytes.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Two patterns with W commands and notes, one instrument with two short
// samples and one without.
xm::Module small()
{
    xm::Module m;
    m.name = "seed";
    m.channels = 4;
    m.orders = {1, 0, 1};
    m.restart = 1;
    for (int rows : {8, 16}) {
        xm::Pattern p;
        p.rows = rows;
        // The 4 here, and the last argument of at() below, must equal m.channels: the 8-row
        // pattern holds 32 cells and the 16-row one 64.
        p.cells.resize(static_cast<size_t>(rows) * 4);
        m.patterns.push_back(p);
    }
    m.patterns[0].at(0, 0, 4) = xm::Cell{49, 1, 0x40, 32, 1};
    m.patterns[0].at(3, 2, 4) = xm::Cell{0, 0, 0, 32, 5};
    m.patterns[1].at(5, 1, 4) = xm::Cell{61, 1, 0, 0x0c, 0x20};
    // Row 15 and channel 3 are the last of the 16-row pattern, so this cell sits at the very end
    // of its data.
    m.patterns[1].at(15, 3, 4) = xm::Cell{0, 0, 0, 0x0d, 0};
    xm::Instrument ins;
    ins.name = "two";
    for (int k = 0; k < 2; ++k) {
        xm::Sample s;
        // The second sample is twice as loud and still fits 16 bits: it runs from -16 * 2000 =
        // -32000 to 15 * 2000 = 30000.
        for (int i = 0; i < 32; ++i)
            s.data.push_back(static_cast<int16_t>((i - 16) * 1000 * (k + 1)));
        s.loop = xm::Loop::forward;
        // The loop covers the full 32 values pushed above, so the two counts must change together.
        s.loop_length = 32;
        ins.samples.push_back(s);
    }
    ins.volume_envelope.points = {{0, 64}, {8, 32}};
    ins.volume_envelope.enabled = true;
    m.instruments = {ins, xm::Instrument{}};
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_xm_seeds FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0777);
    struct Seed {
        const char* name;
        void (*change)(xm::Module&);
    };
    // Each entry edits its own fresh copy of small(), so a change never carries over to the next
    // seed. In short_header.xm the size comes to 20 + 3 = 23 for the three orders. In
    // many_samples.xm the two samples become 20 by adding 18 copies of the first.
    const Seed seeds[] = {
        {"small.xm", [](xm::Module&) {}},
        {"short_header.xm",
         [](xm::Module& m) { m.layout.header_size = 20 + static_cast<uint32_t>(m.orders.size()); }},
        {"v103.xm", [](xm::Module& m) { m.layout.version = 0x0103; }},
        {"v102.xm",
         [](xm::Module& m) {
             m.layout.version = 0x0102;
             m.layout.pattern_header_size = 8;
         }},
        {"unpacked.xm", [](xm::Module& m) { m.layout.unpacked_cells = true; }},
        {"empty_pattern.xm",
         [](xm::Module& m) {
             // Four rows of four channels make the 16 default cells. The pattern lands at index 2,
             // after the two that small() makes, which is why the order added next is 2.
             m.patterns.push_back(xm::Pattern{4, std::vector<xm::Cell>(16)});
             m.orders.push_back(2);
             m.layout.empty_patterns_unstored = true;
         }},
        {"odd_headers.xm",
         [](xm::Module& m) {
             m.layout.pattern_header_size = 12;
             m.layout.instrument_header_size = 243;
             m.layout.empty_instrument_header_size = 263;
             m.layout.sample_header_size = 0;
         }},
        {"many_samples.xm",
         [](xm::Module& m) { m.instruments[0].samples.resize(20, m.instruments[0].samples[0]); }},
    };
    bool ok = put(folder + "/tune2000.xm", xm::write(make_music()));
    // Samples compressed with Ogg Vorbis, which the kit decodes itself.
    const std::vector<uint8_t> tone = fixtures::ogg_tone(1, 600);
    // The same stream is used twice with different settings, with an empty entry between them, so
    // a compressed sample also follows one that has no data of this kind.
    ok = ok && put(folder + "/ogg_samples.xm",
                   fixtures::module_with({fixtures::Compressed{tone, true, 100, 300}, std::nullopt,
                                          fixtures::Compressed{tone, false, 0, 0}}));
    for (const Seed& s : seeds) {
        xm::Module m = small();
        s.change(m);
        // Once ok is false, the && skips the remaining writes, and main reports one failure for
        // the run.
        ok = ok && put(folder + "/" + s.name, xm::write(m));
    }
    if (!ok) {
        std::fprintf(stderr, "fuzz_xm_seeds: cannot write into %s\n", folder.c_str());
        return 2;
    }
    return 0;
}
