// The XM writer: byte layout of header and packed cells, and what libxmp
// reads back from its output.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/sound/fixtures.h"
#include "tools/xm_writer.h"

namespace {

// Reads a little-endian pair: bytes 04 01 give 0x0104. Nothing checks the range, so at + 1 must
// lie inside the vector.
unsigned u16_at(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at)
{
    return u16_at(b, at) | (u16_at(b, at + 2) << 16);
}

// Owns one libxmp context for one load. Everything reached through info.mod belongs to that
// context, so pointers and references taken from it end with this object. Keep it in a named local
// and don't copy it, as each copy would free the same context.
struct Loaded {
    xmp_context ctx = xmp_create_context();
    xmp_module_info info{};
    int result = -1;
    explicit Loaded(std::vector<uint8_t> bytes)
    {
        result = xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size()));
        if (result == 0)
            xmp_get_module_info(ctx, &info);
    }
    ~Loaded()
    {
        // Only a successful load leaves a module to release, and that must happen before its
        // context is freed.
        if (result == 0)
            xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
    const xmp_event& event(int pattern, int row, int channel) const
    {
        const xmp_module* m = info.mod;
        // Patterns don't hold events directly: index[channel] names a track in xxt, and the track
        // holds the rows. None of the three arguments is range checked.
        return m->xxt[m->xxp[pattern]->index[channel]]->event[row];
    }
};

// The byte test and the libxmp test both expect figures from this model, so a value changed here
// has to change there too. The fixture brings one instrument with one sample; the two instruments
// added below make three of each.
xm::Module rich_module()
{
    xm::Module m = fixtures::module(4, 3, 16);
    m.name = "round trip";
    m.speed = 5;
    m.bpm = 140;
    m.restart = 1;
    m.orders = {0, 2, 1, 2};
    xm::Cell note;
    note.note = 49;  // C-4
    note.instrument = 2;
    note.volume = 0x30;
    note.effect = 0x0c;
    note.param = 0x20;
    m.patterns[2].at(5, 3, 4) = note;
    m.patterns[1].at(15, 0, 4) = fixtures::fx(0x0d, 0x00);
    m.patterns[0].at(0, 1, 4).note = 97;  // key off alone

    xm::Instrument two;
    two.name = "two samples";
    xm::Sample a;
    // XM stores samples as differences modulo 65536, and these jumps overflow 16 bits: -1000 to
    // 32767 is 33767, stored as -31769, and 32767 to -32768 is stored as 1.
    a.data = {0, 1000, -1000, 32767, -32768, 5, 6, 7};
    a.loop = xm::Loop::ping_pong;
    a.loop_start = 2;
    a.loop_length = 4;
    a.volume = 40;
    a.relative_note = -12;
    a.finetune = -16;
    a.panning = 200;
    xm::Sample b;
    b.data = {100, -32768, 32767, 300};
    two.samples = {a, b};
    // Entries count from 0 while cell notes count from 1, so note 49 uses entry 48 and gets the
    // second sample; lower notes keep the first.
    for (int n = 48; n < 96; ++n)
        two.note_map[n] = 1;
    two.volume_envelope.points = {{0, 0}, {10, 64}, {40, 32}};
    two.volume_envelope.enabled = true;
    two.volume_envelope.sustain = true;
    two.volume_envelope.sustain_point = 1;
    two.fadeout = 512;
    two.vibrato_depth = 4;
    two.vibrato_rate = 8;
    m.instruments.push_back(two);
    xm::Instrument empty;
    empty.name = "silent";
    m.instruments.push_back(empty);
    return m;
}

TEST(XmWriter, HeaderLayout)
{
    const std::vector<uint8_t> b = xm::write(rich_module());
    ASSERT_GE(b.size(), 336u);
    // 17 characters of fixed text plus the 10 of the name. The name field is 20 bytes wide, which
    // puts the 0x1a at 17 + 20 = 37.
    EXPECT_EQ(0, std::memcmp(b.data(), "Extended Module: round trip", 27));
    EXPECT_EQ(0x1a, b[37]);
    EXPECT_EQ(0, std::memcmp(b.data() + 38, "vestrel", 7));
    EXPECT_EQ(0x0104u, u16_at(b, 58));
    // The size counts from its own offset: 60 + 276 = 336, where the first pattern header starts.
    EXPECT_EQ(276u, u32_at(b, 60));
    EXPECT_EQ(4u, u16_at(b, 64));  // song length
    EXPECT_EQ(1u, u16_at(b, 66));  // restart
    EXPECT_EQ(4u, u16_at(b, 68));  // channels
    EXPECT_EQ(3u, u16_at(b, 70));  // patterns
    EXPECT_EQ(3u, u16_at(b, 72));  // instruments
    EXPECT_EQ(1u, u16_at(b, 74));  // linear frequencies
    EXPECT_EQ(5u, u16_at(b, 76));
    EXPECT_EQ(140u, u16_at(b, 78));
    EXPECT_EQ(2, b[81]);
    EXPECT_EQ(0, b[84]);            // orders past the song are 0
    EXPECT_EQ(9u, u32_at(b, 336));  // first pattern header length
    EXPECT_EQ(0, b[340]);           // packing type
    EXPECT_EQ(16u, u16_at(b, 341));
}

TEST(XmWriter, PacksCells)
{
    // With all five fields set the writer drops the mask byte; a first byte below 0x80 tells a
    // reader that a plain note follows.
    xm::Cell full{49, 1, 0x40, 0x0f, 0x06};
    xm::Cell note_only{};
    note_only.note = 20;
    xm::Cell vol_param{};
    vol_param.volume = 0x50;
    vol_param.param = 0x12;
    // A mask byte is 0x80 plus one bit per field present: 1 note, 2 instrument, 4 volume, 8
    // effect, 16 parameter. So volume and parameter give 0x80 + 0x04 + 0x10 = 0x94.
    const struct {
        xm::Cell cell;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {xm::Cell{}, {0x80}},
        {full, {49, 1, 0x40, 0x0f, 0x06}},
        {note_only, {0x81, 20}},
        {vol_param, {0x94, 0x50, 0x12}},
        {fixtures::sync(7), {0x98, 32, 7}},
    };
    for (const auto& c : cases) {
        xm::Module m = fixtures::module(2, 1, 1);
        // Without instruments the file ends with the packed cells, so the comparison below can run
        // to b.end(). It also means a cell may name instrument 1 when there is none.
        m.instruments.clear();
        m.patterns[0].cells[1] = c.cell;
        const std::vector<uint8_t> b = xm::write(m);
        ASSERT_FALSE(b.empty());
        // header, pattern header, the empty first cell, then the cell
        std::vector<uint8_t> expect = {0x80};
        expect.insert(expect.end(), c.bytes.begin(), c.bytes.end());
        // The 9-byte pattern header at 336 holds the packed size in its last two bytes, and the
        // cells follow at 345. For vol_param the size is 4 and the bytes are 80 94 50 12.
        EXPECT_EQ(expect.size(), u16_at(b, 336 + 7));
        EXPECT_EQ(expect, std::vector<uint8_t>(b.begin() + 345, b.end()));
    }
}

TEST(XmWriter, LibxmpReadsItBack)
{
    Loaded l(xm::write(rich_module()));
    ASSERT_EQ(0, l.result);
    const xmp_module* m = l.info.mod;
    EXPECT_STREQ("round trip", m->name);
    EXPECT_EQ(4, m->chn);
    EXPECT_GE(m->pat, 3);  // libxmp may append an empty pattern of its own
    EXPECT_EQ(4, m->len);
    EXPECT_EQ(1, m->rst);
    EXPECT_EQ(5, m->spd);
    EXPECT_EQ(140, m->bpm);
    EXPECT_EQ(3, m->ins);
    EXPECT_EQ(3, m->smp);
    EXPECT_EQ(0, m->xxo[0]);
    EXPECT_EQ(2, m->xxo[1]);
    EXPECT_EQ(1, m->xxo[2]);
    EXPECT_EQ(16, m->xxp[2]->rows);

    const xmp_event& e = l.event(2, 5, 3);
    EXPECT_EQ(49 + 12, e.note);  // libxmp counts notes from C-(-1)
    EXPECT_EQ(2, e.ins);
    EXPECT_EQ(0x20 + 1, e.vol);  // volume column 0x10 + v reads back as v + 1
    EXPECT_EQ(0x0c, e.fxt);
    EXPECT_EQ(0x20, e.fxp);
    EXPECT_EQ(0x0d, l.event(1, 15, 0).fxt);
    EXPECT_EQ(XMP_KEY_OFF, l.event(0, 0, 1).note);
    EXPECT_EQ(0, l.event(0, 1, 1).note);

    // Instrument 2: two 16-bit samples, envelope, note map, vibrato, fadeout.
    const xmp_instrument& ins = m->xxi[1];
    EXPECT_STREQ("two samples", ins.name);
    ASSERT_EQ(2, ins.nsm);
    EXPECT_EQ(3, ins.aei.npt);
    EXPECT_TRUE(ins.aei.flg & XMP_ENVELOPE_ON);
    EXPECT_TRUE(ins.aei.flg & XMP_ENVELOPE_SUS);
    EXPECT_EQ(1, ins.aei.sus);
    // data is a flat list of x, y pairs, so point 1, {10, 64}, sits at 2 and 3.
    EXPECT_EQ(10, ins.aei.data[2]);
    EXPECT_EQ(64, ins.aei.data[3]);
    EXPECT_EQ(1, ins.map[60].ins);  // note map: sub-instrument per note
    EXPECT_EQ(0, ins.map[10].ins);
    EXPECT_EQ(40, ins.sub[0].vol);
    EXPECT_EQ(-12, ins.sub[0].xpo);
    EXPECT_EQ(-16, ins.sub[0].fin);
    EXPECT_EQ(200, ins.sub[0].pan);
    EXPECT_EQ(4 * 4, ins.sub[0].vde);  // libxmp keeps depth x4
    EXPECT_EQ(8, ins.sub[0].vra);
    EXPECT_EQ(0, m->xxi[2].nsm);

    const xmp_sample& a = m->xxs[ins.sub[0].sid];
    EXPECT_EQ(8, a.len);  // in samples once loaded
    EXPECT_EQ(2, a.lps);
    EXPECT_EQ(6, a.lpe);
    EXPECT_TRUE(a.flg & XMP_SAMPLE_16BIT);
    EXPECT_TRUE(a.flg & XMP_SAMPLE_LOOP);
    EXPECT_TRUE(a.flg & XMP_SAMPLE_LOOP_BIDIR);
    // libxmp rewrites the frames past a ping-pong loop's end; compare up to it.
    const int16_t expect[] = {0, 1000, -1000, 32767, -32768, 5};
    const int16_t* data = reinterpret_cast<const int16_t*>(a.data);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expect[i], data[i]) << "sample " << i;
    const xmp_sample& b = m->xxs[ins.sub[1].sid];
    EXPECT_EQ(4, b.len);
    EXPECT_FALSE(b.flg & XMP_SAMPLE_LOOP);
    const int16_t expect_b[] = {100, -32768, 32767, 300};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expect_b[i], reinterpret_cast<const int16_t*>(b.data)[i]);
}

TEST(XmWriter, LargestPatternStaysLoadable)
{
    // 256 rows x 32 channels with every cell full: the packed size field is 16 bits.
    xm::Module m = fixtures::module(32, 1, 256);
    // Full cells take five bytes without a mask: 256 x 32 x 5 = 40960, which fits an unsigned
    // 16-bit size but would turn negative in a signed one.
    for (xm::Cell& c : m.patterns[0].cells)
        c = xm::Cell{49, 1, 0x40, 0x0f, 0x06};
    Loaded l(xm::write(m));
    ASSERT_EQ(0, l.result);
    EXPECT_EQ(256, l.info.mod->xxp[0]->rows);
    EXPECT_EQ(0x0f, l.event(0, 255, 31).fxt);
}

TEST(XmWriter, RefusesModelsItCannotWrite)
{
    const struct {
        const char* what;
        std::function<void(xm::Module&)> spoil;
    } cases[] = {
        {"odd channels", [](xm::Module& m) { m.channels = 3; }},
        {"too many channels", [](xm::Module& m) { m.channels = 34; }},
        {"no orders", [](xm::Module& m) { m.orders.clear(); }},
        {"order past patterns", [](xm::Module& m) { m.orders.push_back(9); }},
        {"restart past song", [](xm::Module& m) { m.restart = 2; }},
        {"zero rows",
         [](xm::Module& m) {
             // Rows and cells go to zero together so that the cell count still agrees and just the
             // row count is wrong.
             m.patterns[0].rows = 0;
             m.patterns[0].cells.clear();
         }},
        {"cells short", [](xm::Module& m) { m.patterns[1].cells.pop_back(); }},
        {"speed 0", [](xm::Module& m) { m.speed = 0; }},
        {"note 98", [](xm::Module& m) { m.patterns[0].cells[0].note = 98; }},
        {"13 envelope points",
         [](xm::Module& m) { m.instruments[0].volume_envelope.points.resize(13); }},
        {"loop past sample", [](xm::Module& m) { m.instruments[0].samples[0].loop_length = 65; }},
        {"note map past samples", [](xm::Module& m) { m.instruments[0].note_map[3] = 1; }},
    };
    for (const auto& c : cases) {
        xm::Module m = fixtures::module(2, 2, 4);
        // Proves the module is valid before it is spoiled, so the refusal afterwards comes from
        // the one change.
        ASSERT_TRUE(xm::validate(m).empty());
        c.spoil(m);
        EXPECT_FALSE(xm::validate(m).empty()) << c.what;
        EXPECT_TRUE(xm::write(m).empty()) << c.what;
    }
}

TEST(XmWriter, WriteFileReportsFailureAndLeavesNoFile)
{
    const std::string dir = std::filesystem::path(fixtures::temp_file("probe", {})).parent_path();
    const std::string good = dir + "/good.xm";
    EXPECT_TRUE(xm::write_file(fixtures::module(2, 1, 4), good));
    EXPECT_EQ(xm::write(fixtures::module(2, 1, 4)).size(), std::filesystem::file_size(good));

    // Here the model is valid and the missing directory makes it fail; below, the odd channel
    // count does, in a directory that can be written.
    EXPECT_FALSE(xm::write_file(fixtures::module(2, 1, 4), dir + "/no/such/dir/x.xm"));
    xm::Module bad = fixtures::module(2, 1, 4);
    bad.channels = 1;
    EXPECT_FALSE(xm::write_file(bad, dir + "/bad.xm"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad.xm"));
}

}  // namespace
