// The kit's own XM scan: which W commands it finds in every layout the
// module player reads (checked against the player's own reading), and that
// what it cannot read, or what the player would trip on, is refused with a
// reason that reaches the kit's error text.
#include <gtest/gtest.h>
#include <xmp.h>

#include <functional>

#include "kits/sound/sound.h"
#include "kits/sound/xm_sync_scan.h"
#include "tests/sound/fixtures.h"
#include "tools/data/music.h"

namespace {

// Overwrites two bytes in place, low byte first. The buffer never grows, so at + 1 must already
// lie inside it; 257 becomes the bytes 1, 1.
void put16(std::vector<uint8_t>& b, size_t at, unsigned v)
{
    b[at] = v & 0xff;
    b[at + 1] = (v >> 8) & 0xff;
}
// Writes the low half first, so the four bytes are little-endian as well. It needs at + 3 inside
// the buffer.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}
// Reads back what put16 stores. The tests use it mostly for a pattern's packed size, which they
// need to find where the next section begins.
unsigned get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// Two patterns, two instruments with sample data: every section present.
xm::Module scan_module()
{
    // The arguments are channels, patterns and rows per pattern. The later calls to at() repeat
    // the channel count, which they need to find a cell.
    xm::Module m = fixtures::module(4, 2, 8);
    m.orders = {1, 0, 1};
    m.restart = 2;
    // Together with the three other sync cells below, this makes the four commands that the tests
    // expect from this module. The cells with a 32 in the parameter or the note are decoys: only a
    // 32 in the effect field is a W.
    m.patterns[0].at(0, 0, 4) = fixtures::sync(1);
    m.patterns[0].at(0, 3, 4) = fixtures::sync(0);               // W00: effect bit only
    m.patterns[0].at(5, 2, 4) = xm::Cell{49, 1, 0x40, 32, 200};  // unpacked cell
    m.patterns[0].at(6, 1, 4) = fixtures::fx(0x0f, 32);          // param 32, not W
    m.patterns[1].at(7, 0, 4).note = 32;                         // note 32, not W
    m.patterns[1].at(3, 1, 4) = fixtures::sync(9);
    // The copy gives the file two instruments of the same size, which the version 1.03 offsets
    // further down rely on when they multiply by 2.
    m.instruments.push_back(m.instruments[0]);
    return m;
}

// The player's own reading of a module.
struct PlayerReading {
    // Created before the constructor body runs, so the destructor has a context to free even when
    // the load fails.
    xmp_context context = xmp_create_context();
    // Stays null when the player refuses the bytes, and the tests use that as its verdict.
    // Otherwise it points into data owned by the context, so it must not be used after this object
    // is gone.
    const xmp_module* module = nullptr;
    explicit PlayerReading(const std::vector<uint8_t>& b)
    {
        if (xmp_load_module_from_memory(context, const_cast<uint8_t*>(b.data()),
                                        static_cast<long>(b.size())) != 0)
            return;
        xmp_module_info info;
        xmp_get_module_info(context, &info);
        module = info.mod;
    }
    ~PlayerReading()
    {
        // Releasing is only due after a successful load, and it has to come before the context
        // itself is freed.
        if (module)
            xmp_release_module(context);
        xmp_free_context(context);
    }
    // A pattern holds no cells itself: its index names a track for each channel, and the track
    // holds the rows. Call this only when module is not null and with numbers inside the module.
    const xmp_event& event(int pattern, int row, int channel) const
    {
        return module->xxt[module->xxp[pattern]->index[channel]]->event[row];
    }
};

bool scans(const std::vector<uint8_t>& b, sound::SyncScan& scan, std::string& error)
{
    return sound::scan_sync_commands(b.data(), b.size(), scan, error);
}

size_t first_instrument_offset(const std::vector<uint8_t>& b, int patterns)
{
    // 336 is where the patterns begin when the header size has its usual value: the field at 60
    // plus 276. This holds only for files of the usual layout, since version 1.03 puts the
    // instruments at this offset.
    size_t at = 336;
    // Each pattern takes a 9 byte header and then its packed cells, whose size is the 16-bit value
    // at byte 7 of that header.
    for (int p = 0; p < patterns; ++p)
        at += 9 + get16(b, at + 7);
    return at;
}

TEST(XmSyncScan, PredictsTheTickOfEachCueOnAStraightPlay)
{
    // Speed 6 at 125 BPM: a row lasts 0.12 s, 3.6 ticks of the 30 Hz clock.
    xm::Module m = fixtures::module(4, 2, 8);
    m.speed = 6;
    m.bpm = 125;
    // Position 0 differs from position 1, so a play that started at the wrong position would give
    // other ticks.
    m.orders = {1, 0, 1, 0};
    m.patterns[0].at(0, 0, 4) = fixtures::sync(1);
    m.patterns[0].at(7, 1, 4) = fixtures::sync(1);
    m.patterns[1].at(3, 1, 4) = fixtures::sync(9);
    const std::vector<uint8_t> b = xm::write(m);
    sound::SyncScan scan;
    std::string error;
    ASSERT_TRUE(sound::scan_sync_commands(b.data(), b.size(), scan, error)) << error;
    // Speed and tempo are checked first because the ticks below are worked out from them.
    EXPECT_EQ(6, scan.speed);
    EXPECT_EQ(125, scan.bpm);
    // From position 1: pattern 0 (rows 0..7), 1 (8..15), 0 (16..23).
    EXPECT_EQ((std::vector<long>{0, 25, 57, 82}), sound::sync_ticks(scan, 1));
    // The only 9 after position 1 is in pattern 1, row 3, which is row 8 + 3 = 11 of this play: 11
    // * 3.6 = 39.6, and the fraction is dropped to give 39. In the same way row 7 gives 25.2, so
    // 25, and row 23 gives 82.8, so 82.
    EXPECT_EQ((std::vector<long>{39}), sound::sync_ticks(scan, 9));
    // The third argument sets the starting position. From position 0, pattern 1 is played first
    // and third, so its row 3 falls on rows 3 and 19: 10.8 and 68.4, cut to 10 and 68.
    EXPECT_EQ((std::vector<long>{10, 68}), sound::sync_ticks(scan, 9, 0));
}

TEST(XmSyncScan, FindsEveryWCommandAndTheOrders)
{
    const std::vector<uint8_t> b = xm::write(scan_module());
    sound::SyncScan scan;
    std::string error;
    ASSERT_TRUE(sound::scan_sync_commands(b.data(), b.size(), scan, error)) << error;
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 1}), scan.orders);
    EXPECT_EQ(2, scan.restart);
    EXPECT_EQ(4, scan.channels);
    EXPECT_EQ((std::vector<int>{8, 8}), scan.pattern_rows);
    // The commands must come out ordered by pattern, then row, then channel, as this table is. W00
    // counts as a command with value 0, although its cell stores no parameter.
    const struct {
        int pattern, row, channel, value;
    } expect[] = {{0, 0, 0, 1}, {0, 0, 3, 0}, {0, 5, 2, 200}, {1, 3, 1, 9}};
    // Stops the test on a wrong count, because the loop below indexes the table with the scan's
    // own size.
    ASSERT_EQ(std::size(expect), scan.commands.size());
    for (size_t i = 0; i < scan.commands.size(); ++i) {
        EXPECT_EQ(expect[i].pattern, scan.commands[i].pattern) << i;
        EXPECT_EQ(expect[i].row, scan.commands[i].row) << i;
        EXPECT_EQ(expect[i].channel, scan.commands[i].channel) << i;
        EXPECT_EQ(expect[i].value, scan.commands[i].value) << i;
    }
    // The pair is a half-open range over the commands of one row. Pattern 0, row 0 has a W on
    // channels 0 and 3, so the range spans two.
    const auto [first, last] = sound::commands_at(scan, 0, 0);
    EXPECT_EQ(2, last - first);
    // A row with no command gives an empty range, where both ends are equal.
    const auto [none, none_end] = sound::commands_at(scan, 1, 0);
    EXPECT_EQ(none, none_end);
}

TEST(XmSyncScan, EmptyPatternWithZeroPackedSize)
{
    // A single pattern puts its header at 336, its packed size at 336 + 7 = 343 and its cells at
    // 336 + 9 = 345.
    std::vector<uint8_t> b = xm::write(fixtures::module(2, 1, 4));
    // Rewrite the only pattern as "packed size 0" (an empty pattern) and drop its cells.
    b.erase(b.begin() + 345, b.begin() + 345 + get16(b, 343));
    // This has to follow the erase, which reads the old packed size from the same two bytes to
    // know how much to remove.
    put16(b, 343, 0);
    sound::SyncScan scan;
    std::string error;
    ASSERT_TRUE(sound::scan_sync_commands(b.data(), b.size(), scan, error)) << error;
    EXPECT_TRUE(scan.commands.empty());
    // The row count comes from the pattern header, so it survives even though no cell is stored.
    EXPECT_EQ(4, scan.pattern_rows[0]);
}

// A W command with a note in the same cell, so that the player's reading
// shows where the cell is.
xm::Cell marked_sync(uint8_t value, uint8_t note) { return xm::Cell{note, 1, 0, 32, value}; }

struct Expected {
    // Pattern, row and channel count from 0. The note is the value stored in the file, which the
    // player reports 12 higher.
    int pattern, row, channel, value, note;
};

// Three patterns (8, 16 and 1 rows, the last one empty), orders 2 0 1 0,
// an instrument with two samples and one without.
xm::Module layout_module(std::vector<Expected>& expected)
{
    xm::Module m = fixtures::module(4, 3, 8);
    // The row count and the number of cells have to change together: 16 rows of 4 channels need 64
    // cells.
    m.patterns[1].rows = 16;
    m.patterns[1].cells.resize(16 * 4);
    m.patterns[2].rows = 1;
    m.patterns[2].cells.resize(4);
    m.orders = {2, 0, 1, 0};
    m.restart = 1;
    // Listed in the order the scan reports them. The entries include the first cell of a pattern,
    // the last row of both filled patterns and the largest value, 255, so a cell read one place
    // off shows up.
    expected = {{0, 0, 0, 1, 30}, {0, 7, 3, 9, 31}, {1, 3, 1, 2, 32}, {1, 15, 2, 255, 33}};
    for (const Expected& e : expected)
        m.patterns[e.pattern].at(e.row, e.channel, 4) =
            marked_sync(static_cast<uint8_t>(e.value), static_cast<uint8_t>(e.note));
    // The parameter 0x20 is 32, the number of the W effect, but it stands in the wrong field and
    // must not be reported.
    m.patterns[1].at(4, 0, 4) = xm::Cell{49, 1, 0x40, 0x0c, 0x20};  // every field present
    xm::Instrument two = m.instruments[0];
    two.name = "two";
    two.samples.push_back(two.samples[0]);
    // The second sample gets a length of its own, so sizes have to be added up sample by sample to
    // get past this instrument.
    two.samples[1].data.resize(32);
    two.samples[1].loop = xm::Loop::none;
    m.instruments.push_back(two);
    // An instrument without samples has its own header size in the layout settings, so the file
    // mixes both kinds.
    m.instruments.push_back(xm::Instrument{});
    return m;
}

TEST(XmSyncScan, ReadsEveryLayoutThePlayerReads)
{
    // Each change alters how the same module is stored, or its list of instruments, but not its
    // patterns. The expected commands are therefore the same for the whole table, and a difference
    // points to the layout named in the case.
    const struct {
        const char* what;
        std::function<void(xm::Module&)> change;
    } cases[] = {
        {"usual layout", [](xm::Module&) {}},
        {"header size 20 + song length", [](xm::Module& m) { m.layout.header_size = 20 + 4; }},
        {"version 1.03", [](xm::Module& m) { m.layout.version = 0x0103; }},
        {"version 1.02",
         [](xm::Module& m) {
             m.layout.version = 0x0102;
             m.layout.pattern_header_size = 8;
         }},
        {"version 1.02, header size 20 + song length",
         [](xm::Module& m) {
             m.layout.version = 0x0102;
             m.layout.pattern_header_size = 8;
             // 24 is 20 plus the four orders of layout_module, so the order table ends right after
             // the last order.
             m.layout.header_size = 24;
         }},
        {"later version", [](xm::Module& m) { m.layout.version = 0x0105; }},
        {"version 1.00 (read as 1.02)",
         [](xm::Module& m) {
             m.layout.version = 0x0100;
             m.layout.pattern_header_size = 8;
         }},
        {"unpacked cells", [](xm::Module& m) { m.layout.unpacked_cells = true; }},
        {"empty pattern stored empty",
         [](xm::Module& m) { m.layout.empty_patterns_unstored = true; }},
        {"1.03, unpacked, empty stored empty",
         [](xm::Module& m) {
             m.layout.version = 0x0103;
             m.layout.unpacked_cells = true;
             m.layout.empty_patterns_unstored = true;
         }},
        {"pattern header of 12 bytes", [](xm::Module& m) { m.layout.pattern_header_size = 12; }},
        {"1.02 pattern header of 11 bytes",
         [](xm::Module& m) {
             m.layout.version = 0x0102;
             m.layout.pattern_header_size = 11;
         }},
        {"instrument header of 243 bytes",
         [](xm::Module& m) { m.layout.instrument_header_size = 243; }},
        {"instrument header of 33 bytes",
         [](xm::Module& m) { m.layout.instrument_header_size = 33; }},
        {"instrument header of 300 bytes",
         [](xm::Module& m) { m.layout.instrument_header_size = 300; }},
        {"1.03, instrument header of 300 bytes",
         [](xm::Module& m) {
             m.layout.version = 0x0103;
             m.layout.instrument_header_size = 300;
         }},
        {"empty instrument header of 263 bytes",
         [](xm::Module& m) { m.layout.empty_instrument_header_size = 263; }},
        {"sample header size stored as 0", [](xm::Module& m) { m.layout.sample_header_size = 0; }},
        {"sample header size stored as 64",
         [](xm::Module& m) { m.layout.sample_header_size = 64; }},
        {"17 samples",
         [](xm::Module& m) { m.instruments[1].samples.resize(17, m.instruments[1].samples[1]); }},
        {"32 samples, 1.03",
         [](xm::Module& m) {
             // 32 is the largest sample count that is read. In version 1.03 the instruments stand
             // before the patterns, so the scan has to get past all 32 sample headers to find the
             // first cell.
             m.instruments[1].samples.resize(32, m.instruments[1].samples[1]);
             m.layout.version = 0x0103;
         }},
        {"no instruments", [](xm::Module& m) { m.instruments.clear(); }},
    };
    ASSERT_TRUE(sound::startup());
    for (const auto& c : cases) {
        std::vector<Expected> expected;
        // Built afresh for each case, so that one case's change does not carry over into the next.
        xm::Module m = layout_module(expected);
        c.change(m);
        const std::vector<uint8_t> b = xm::write(m);
        // Nothing is written for a module the writer rejects, and validate then tells why. This
        // separates a bad test case from a bad scan.
        ASSERT_FALSE(b.empty()) << c.what << ": " << xm::validate(m);

        const PlayerReading player(b);
        // The checks below read through player.module, so the test has to stop here if it is null.
        ASSERT_NE(nullptr, player.module) << c.what << ": the player refuses the file";
        sound::SyncScan scan;
        std::string error;
        ASSERT_TRUE(scans(b, scan, error)) << c.what << ": " << error;

        // Orders, rows and channels as the player reads them.
        ASSERT_EQ(static_cast<size_t>(player.module->len), scan.orders.size()) << c.what;
        for (size_t i = 0; i < scan.orders.size(); ++i)
            EXPECT_EQ(player.module->xxo[i], scan.orders[i]) << c.what;
        EXPECT_EQ(player.module->chn, scan.channels) << c.what;
        ASSERT_EQ(m.patterns.size(), scan.pattern_rows.size()) << c.what;
        for (size_t p = 0; p < m.patterns.size(); ++p)
            EXPECT_EQ(player.module->xxp[p]->rows, scan.pattern_rows[p])
                << c.what << " pattern " << p;
        // The restart position is compared with the module that was written, not with the player's
        // copy.
        EXPECT_EQ(m.restart, scan.restart) << c.what;

        // Every W command, each in the cell where the player has its note.
        ASSERT_EQ(expected.size(), scan.commands.size()) << c.what;
        for (size_t i = 0; i < expected.size(); ++i) {
            const sound::SyncCommand& got = scan.commands[i];
            const Expected& e = expected[i];
            EXPECT_EQ(e.pattern, got.pattern) << c.what;
            EXPECT_EQ(e.row, got.row) << c.what;
            EXPECT_EQ(e.channel, got.channel) << c.what;
            EXPECT_EQ(e.value, got.value) << c.what;
            // The player's notes are 12 above those in the file, so the stored 30 must appear as
            // 42 in the very cell the scan reported. A scan that lost its place by one cell would
            // find another note there.
            EXPECT_EQ(e.note + 12, player.event(got.pattern, got.row, got.channel).note) << c.what;
        }

        // The same bytes also go through the kit's whole loading path, from a real file, which
        // needs the startup() above.
        sound::Module* loaded = sound::load_module(fixtures::temp_file("layout.xm", b).c_str());
        EXPECT_NE(nullptr, loaded) << c.what << ": " << sound::error_text(sound::last_error());
        sound::free_module(loaded);
    }
    sound::close();
}

TEST(XmSyncScan, TheShowsTuneWithAShortHeaderHasTheSameCommands)
{
    xm::Module m = make_music();
    const std::vector<uint8_t> usual = xm::write(m);
    // Only the header size changes between the two writes: the order table shrinks from its usual
    // 256 entries to the ones the song uses.
    m.layout.header_size = 20 + static_cast<uint32_t>(m.orders.size());
    const std::vector<uint8_t> short_header = xm::write(m);
    // Makes sure the setting had an effect; otherwise the test would compare two equal files.
    ASSERT_LT(short_header.size(), usual.size());
    sound::SyncScan a, b;
    std::string error;
    ASSERT_TRUE(scans(usual, a, error)) << error;
    ASSERT_TRUE(scans(short_header, b, error)) << error;
    EXPECT_EQ(a.orders, b.orders);
    EXPECT_EQ(a.pattern_rows, b.pattern_rows);
    ASSERT_EQ(a.commands.size(), b.commands.size());
    for (size_t i = 0; i < a.commands.size(); ++i) {
        EXPECT_EQ(a.commands[i].pattern, b.commands[i].pattern);
        EXPECT_EQ(a.commands[i].row, b.commands[i].row);
        EXPECT_EQ(a.commands[i].value, b.commands[i].value);
    }
    // The ticks also depend on orders, speed and tempo, so this would catch a header field read
    // differently in the short file.
    EXPECT_EQ(sound::sync_ticks(a, 1), sound::sync_ticks(b, 1));
}

TEST(XmSyncScan, ReadsEveryPrefixThePlayerLoads)
{
    // The player reads a file cut inside its instruments (what is missing is
    // silence); one cut inside the header or the patterns only where what is
    // missing of the packed cells can read as empty ones. The scan agrees.
    for (uint16_t version : {0x0104, 0x0103}) {
        xm::Module m = scan_module();
        m.layout.version = version;
        const std::vector<uint8_t> b = xm::write(m);
        // For version 1.03 this stays at the end of the file, and the stricter check in the loop,
        // which uses this limit, is for version 1.04 only.
        size_t patterns_end = b.size();
        if (version == 0x0104)
            patterns_end = first_instrument_offset(b, 2);
        int read_by_player = 0;
        // Runs from the empty file to the whole one, both included.
        for (size_t n = 0; n <= b.size(); ++n) {
            const std::vector<uint8_t> prefix(b.begin(), b.begin() + n);
            const PlayerReading player(prefix);
            sound::SyncScan scan;
            std::string error;
            const bool scanned = scans(prefix, scan, error);
            // This direction holds for both versions and at each cut: what the player loads, the
            // scan must read too, with all four commands. The reverse is not asked for, as the
            // player may refuse a file for reasons the scan does not look at.
            if (player.module) {
                ++read_by_player;
                EXPECT_TRUE(scanned) << version << " prefix " << n << ": " << error;
                if (scanned) {
                    EXPECT_EQ(4u, scan.commands.size()) << version << " prefix " << n;
                }
            }
            // As long as the cut lies before the instruments of a version 1.04 file, the two must
            // agree both ways. The error text must also be set exactly when the scan fails.
            if (version == 0x0104 && n < patterns_end) {
                EXPECT_EQ(player.module != nullptr, scanned)
                    << version << " prefix " << n << ": " << error;
                EXPECT_EQ(scanned, error.empty()) << version << " prefix " << n;
            }
        }
        // Without this count the test would pass even if the player refused almost every prefix,
        // since the checks inside the branch would hardly run.
        EXPECT_GT(read_by_player, 100) << version;
    }
}

TEST(XmSyncScan, ReadsPatternHeadersAsThePlayerDoes)
{
    // Patterns of 8, 256 and 4 rows, the last stored empty; no instruments.
    xm::Module m = fixtures::module(2, 3, 8);
    // With no instruments, the header of the last pattern ends the file, which the cases about
    // running past the end depend on.
    m.instruments.clear();
    m.patterns[1].rows = 256;
    m.patterns[1].cells.resize(256 * 2);
    // Row 200 exists only if the row count is read as 256, so this command proves that reading for
    // both ways of storing it.
    m.patterns[1].at(200, 1, 2) = marked_sync(3, 40);
    m.patterns[2].rows = 4;
    m.patterns[2].cells.resize(4 * 2);
    m.layout.empty_patterns_unstored = true;
    const std::vector<uint8_t> good = xm::write(m);
    // Pattern headers are found by walking from the first one: 9 bytes of header plus the packed
    // size. Inside a header the length is at byte 0, the row count at byte 5 and the packed size
    // at byte 7.
    const size_t second = 336 + 9 + get16(good, 336 + 7);
    const size_t third = second + 9 + get16(good, second + 7);
    // The last pattern has 4 rows of 2 channels, and an unpacked cell takes 5 bytes, so a claimed
    // size of 4 * 2 * 5 = 40 covers all its cells even though none are stored. With 39 one cell
    // comes up short and the file is refused. A wrong header length is harmless only in the last
    // pattern, because nothing after it has to be found.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        bool read;
    } cases[] = {
        {"as written", [](auto&) {}, true},
        {"0 rows stand for 256", [=](auto& b) { put16(b, second + 5, 0); }, true},
        {"last pattern's length 0, no cells", [=](auto& b) { put32(b, third, 0); }, true},
        {"last pattern's length past the end, no cells",
         [=](auto& b) { put32(b, third, 0x7fffffff); }, true},
        {"last pattern's cells past the end, read as empty",
         [=](auto& b) { put16(b, third + 7, 4 * 2 * 5); }, true},
        {"last pattern's cells past the end, too few",
         [=](auto& b) { put16(b, third + 7, 4 * 2 * 5 - 1); }, false},
        {"first pattern's length 0", [](auto& b) { put32(b, 336, 0); }, false},
        {"first pattern's length 8", [](auto& b) { put32(b, 336, 8); }, false},
        {"first pattern's length 12", [](auto& b) { put32(b, 336, 12); }, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = good;
        c.change(b);
        const PlayerReading player(b);
        // The expected verdict is checked against the player as well as the scan, so the table
        // cannot drift away from what the player does.
        EXPECT_EQ(c.read, player.module != nullptr) << c.what;
        sound::SyncScan scan;
        std::string error;
        EXPECT_EQ(c.read, scans(b, scan, error)) << c.what << ": " << error;
        // The comparisons below need both readings, so a refused file ends here, as does one the
        // player unexpectedly failed to load.
        if (!c.read || !player.module)
            continue;
        ASSERT_EQ(3u, scan.pattern_rows.size()) << c.what;
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(player.module->xxp[p]->rows, scan.pattern_rows[p]) << c.what;
        ASSERT_EQ(1u, scan.commands.size()) << c.what;
        EXPECT_EQ(40 + 12, player.event(1, 200, 1).note) << c.what;
    }
}

TEST(XmSyncScan, AWWhoseParameterLiesPastTheEndIsBlankedInTheFile)
{
    // The last cell of the file is a W whose parameter byte was cut off: the
    // player reads it as 0, and the kit's blanking must stay inside the file.
    xm::Module m = fixtures::module(2, 1, 4);
    // Without instruments the cells come last, so the final byte of the file belongs to the last
    // cell.
    m.instruments.clear();
    m.patterns[0].at(3, 1, 2) = fixtures::sync(0x41);
    std::vector<uint8_t> b = xm::write(m);
    // Confirms that the last byte is the parameter of the W before it is cut off; the rest of the
    // test depends on that.
    ASSERT_EQ(0x41, b.back());
    b.pop_back();
    ASSERT_NE(nullptr, PlayerReading(b).module);
    sound::SyncScan scan;
    std::string error;
    ASSERT_TRUE(scans(b, scan, error)) << error;
    ASSERT_EQ(1u, scan.commands.size());
    EXPECT_EQ(0, scan.commands[0].value);
    // These are offsets into the file. After the cut, the effect number is the last byte that is
    // left.
    EXPECT_EQ(b.size() - 1, scan.commands[0].effect_at);
    // 0 stands for a parameter with no byte in the file. It cannot be mistaken for a real offset,
    // since byte 0 belongs to the header.
    EXPECT_EQ(0u, scan.commands[0].param_at);
    std::vector<uint8_t> copy = b;
    sound::blank_sync_commands(scan, copy.data());
    // Only the effect byte may change, to 0. The comparison after this shows that the rest of the
    // copy equals the original.
    EXPECT_EQ(0, copy.back());
    EXPECT_TRUE(std::equal(b.begin(), b.end() - 1, copy.begin()));
}

// Sample data stored as its length and an Ogg stream.
std::vector<uint8_t> with_ogg_sample(std::vector<uint8_t> b, size_t data_at)
{
    // The first four bytes are the length, 0x40 or 64, low byte first, and the stream's mark
    // follows. Only these 8 bytes are copied over the sample data, not the terminating zero.
    const char ogg[] = "\x40\x00\x00\x00OggS";
    std::copy(ogg, ogg + 8, b.begin() + static_cast<long>(data_at));
    return b;
}

TEST(XmSyncScan, WhatCannotBeReadIsRefusedWithItsReason)
{
    const std::vector<uint8_t> good = xm::write(scan_module());
    const size_t ins = first_instrument_offset(good, 2);
    xm::Module old_layout = scan_module();
    // Version 1.03 stores the instrument and sample headers first, then the patterns, then the
    // sample data, so a fault in an instrument keeps the scan from reaching the patterns.
    old_layout.layout.version = 0x0103;
    const std::vector<uint8_t> old = xm::write(old_layout);  // instruments from offset 336
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* reason;  // the scan's reason, and the end of the kit's error text
        // True marks files that the player alone would accept, so only the scan keeps the kit from
        // loading them.
        bool player_loads;   // the player reads it (and would play it wrong or trip on it)
        // In that file each of the two instruments takes 263 + 40 bytes of headers, so the
        // patterns start at 336 + 606 = 942. The first sample's data follows them, and ins - 336
        // is the size of the patterns.
        bool instruments_first = false;  // spoils the version 1.03 file
    } cases[] = {
        {"header size 20", [](auto& b) { put32(b, 60, 20); },
         "header size 20 too short for a song of 3 positions", false},
        {"header cut short", [](auto& b) { b.resize(79); }, "header cut short", false},
        {"header size past the end",
         [](auto& b) {
             // The file must end before the point the header size leads to: 60 + 200 = 260 is past
             // the 200 bytes kept.
             b.resize(200);
             put32(b, 60, 200);
         },
         "pattern 0 header past the end of the file", false},
        {"header size short of the song",
         [](auto& b) {
             // The order table starts at 80, so erasing from 82 leaves two orders. The header size
             // of 20 + 2 then matches what is stored, but not the song length of 3.
             b.erase(b.begin() + 82, b.begin() + 336);  // two of the three orders stored
             put32(b, 60, 20 + 2);
         },
         "header size 22 too short for a song of 3 positions", true},
        {"song length 257", [](auto& b) { put16(b, 64, 257); }, "song length 257 above 256", false},
        {"65 channels", [](auto& b) { put16(b, 68, 65); }, "channel count 65 above 64", false},
        {"huge pattern count", [](auto& b) { put16(b, 70, 0xffff); },
         "pattern count 65535 above 256", false},
        {"pattern header length past the end", [](auto& b) { put32(b, 336, 0xfffffff0); },
         "pattern 0 data past the end of the file", false},
        {"pattern header cut", [](auto& b) { b.resize(340); },
         "pattern 0 header past the end of the file", false},
        {"pattern of 0 rows (256)", [](auto& b) { put16(b, 341, 0); },
         "pattern 0 data shorter than its 256 rows", false},
        {"pattern of 257 rows", [](auto& b) { put16(b, 341, 257); },
         "pattern 0 has 257 rows (1..256 are played)", false},
        {"packed size past the end", [](auto& b) { put16(b, 343, 0xffff); },
         "pattern 1 header past the end of the file", false},
        {"more rows than packed cells", [](auto& b) { put16(b, 341, 200); },
         "pattern 0 data shorter than its 200 rows", false},
        {"second pattern cut", [](auto& b) { b.resize(400); },
         "pattern 1 data past the end of the file", false},
        {"1.03: 33 samples", [](auto& b) { put16(b, 336 + 27, 33); },
         "instrument 1 has 33 samples (at most 32 are read)", false, true},
        {"1.03: instrument header too short for samples", [](auto& b) { put32(b, 336, 32); },
         "instrument 1 header of 32 bytes too short for its samples", false, true},
        {"1.03: sample header size 257", [](auto& b) { put32(b, 336 + 29, 257); },
         "instrument 1 sample header size 257 above 256", false, true},
        {"1.03: patterns cut", [](auto& b) { b.resize(336 + 2 * (263 + 40) + 20); },
         "pattern 0 data past the end of the file", false, true},
        {"1.03: Ogg sample",
         [=](auto& b) { b = with_ogg_sample(b, 336 + 2 * (263 + 40) + (ins - 336)); },
         "instrument 1 sample 1 is compressed with Ogg Vorbis, which is not played in modules of "
         "version 1.03 and older",
         true, true},
    };
    ASSERT_TRUE(sound::startup());
    for (const auto& c : cases) {
        std::vector<uint8_t> b = c.instruments_first ? old : good;
        c.spoil(b);
        sound::SyncScan scan;
        std::string error;
        EXPECT_FALSE(scans(b, scan, error)) << c.what;
        EXPECT_EQ(c.reason, error) << c.what;
        // A refused scan leaves no commands behind, so a caller cannot act on a partial list.
        EXPECT_TRUE(scan.commands.empty()) << c.what;
        EXPECT_EQ(c.player_loads, PlayerReading(b).module != nullptr) << c.what;

        // The kit must refuse all of these, including those the player would load, and its text
        // must be the fixed opening followed by the scan's own reason.
        EXPECT_EQ(nullptr, sound::load_module(fixtures::temp_file("corrupt.xm", b).c_str()))
            << c.what;
        EXPECT_EQ(sound::error_bad_module, sound::last_error()) << c.what;
        EXPECT_EQ(std::string("unreadable XM module: ") + c.reason,
                  sound::error_text(sound::last_error()))
            << c.what;
    }
    // Values only the player uses are left to it: the scan reads the file,
    // the player refuses it.
    const struct {
        // In version 1.04 the patterns come before the instruments, so the scan is done before it
        // meets these instrument faults. Three of them are refused by the scan itself in the
        // version 1.03 cases above.
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } player_refuses[] = {
        {"restart 256", [](auto& b) { put16(b, 66, 256); }},
        {"speed 32", [](auto& b) { put16(b, 76, 32); }},
        {"tempo 31", [](auto& b) { put16(b, 78, 31); }},
        {"tempo 256", [](auto& b) { put16(b, 78, 256); }},
        {"instrument count 256", [](auto& b) { put16(b, 72, 256); }},
        {"33 samples", [=](auto& b) { put16(b, ins + 27, 33); }},
        {"instrument header too short for samples", [=](auto& b) { put32(b, ins, 32); }},
        {"sample header size 257", [=](auto& b) { put32(b, ins + 29, 257); }},
    };
    for (const auto& c : player_refuses) {
        std::vector<uint8_t> b = good;
        c.spoil(b);
        sound::SyncScan scan;
        std::string error;
        EXPECT_TRUE(scans(b, scan, error)) << c.what << ": " << error;
        EXPECT_EQ(nullptr, PlayerReading(b).module) << c.what;
        EXPECT_EQ(nullptr, sound::load_module(fixtures::temp_file("refused.xm", b).c_str()))
            << c.what;
        // The scan has no reason to give here, so the kit's text names the player instead.
        EXPECT_STREQ("unreadable XM module: the player refused it",
                     sound::error_text(sound::last_error()))
            << c.what;
    }

    // Only the last error's text carries the reason.
    EXPECT_STREQ("not an XM module", sound::error_text(sound::error_not_xm));

    // Not an XM at all, and what the player refuses after the scan.
    std::vector<uint8_t> b = good;
    // Byte 9 lies in the signature at the start of the file, so this gives the separate "not an
    // XM" error, which carries no detail.
    b[9] = 'X';
    EXPECT_EQ(nullptr, sound::load_module(fixtures::temp_file("corrupt.xm", b).c_str()));
    EXPECT_EQ(sound::error_not_xm, sound::last_error());
    EXPECT_STREQ("not an XM module", sound::error_text(sound::last_error()));

    // The unspoilt file loads, and an earlier refusal's reason is gone.
    sound::Module* m = sound::load_module(fixtures::temp_file("good.xm", good).c_str());
    EXPECT_NE(nullptr, m) << sound::last_error_detail();
    EXPECT_STREQ("", sound::last_error_detail());
    sound::free_module(m);
    sound::close();
}

// Effect L (envelope position) makes the player read through a stale
// instrument pointer on a channel that plays no instrument: such files are
// refused, the L of a channel playing a note of an instrument is kept.
TEST(XmSyncScan, AnEnvelopePositionWithNoInstrumentPlayingIsRefused)
{
    // Effects are numbered like digits that go on into letters: A is 10, L is 21 and W is 32.
    const uint8_t L = 21;
    auto with = [](std::function<void(xm::Module&)> edit) {
        xm::Module m = fixtures::module(2, 2, 8);
        xm::Instrument silent;  // instrument 2, without samples
        silent.name = "silent";
        m.instruments.push_back(silent);
        // The edit runs after the silent instrument is added, so it can rely on instrument 1
        // having sample data and can replace instrument 2.
        edit(m);
        return xm::write(m);
    };
    // The volume field is fixed at 0x40. The tone portamento case needs another value there, so it
    // builds its cell directly.
    auto cell = [](uint8_t note, uint8_t instrument, uint8_t effect, uint8_t param) {
        return xm::Cell{note, instrument, 0x40, effect, param};
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // Patterns and rows count from 0 in the text, channels from 1: at(3, 1, 2) in pattern 1 is
        // reported as row 3, channel 2.
        const char* reason;  // empty: accepted
    } cases[] = {
        {"L on a channel that never had an instrument",
         with([&](xm::Module& m) { m.patterns[1].at(3, 1, 2) = fixtures::fx(L, 0); }),
         "pattern 1 row 3 channel 2 sets an envelope position (L) with no instrument playing"},
        {"L after an instrument number past the count", with([&](xm::Module& m) {
             // The module has two instruments, so number 9 names none of them, and the L two rows
             // later finds nothing playing.
             m.patterns[0].at(0, 0, 2) = cell(49, 9, 0, 0);
             m.patterns[0].at(2, 0, 2) = fixtures::fx(L, 41);
         }),
         "pattern 0 row 2 channel 1 sets an envelope position (L) with no instrument playing"},
        {"L with an instrument without samples",
         with([&](xm::Module& m) { m.patterns[0].at(4, 1, 2) = cell(49, 2, L, 156); }),
         "pattern 0 row 4 channel 2 sets an envelope position (L) with no instrument playing"},
        {"L in the row after a good instrument was replaced by a silent one",
         with([&](xm::Module& m) {
             // What counts is the instrument playing when the L is reached. The good one from row
             // 0 no longer counts once row 1 starts the silent one.
             m.patterns[0].at(0, 0, 2) = cell(49, 1, 0, 0);
             m.patterns[0].at(1, 0, 2) = cell(49, 2, 0, 0);
             m.patterns[0].at(2, 0, 2) = fixtures::fx(L, 5);
         }),
         "pattern 0 row 2 channel 1 sets an envelope position (L) with no instrument playing"},
        {"L after a tone portamento to a good instrument", with([&](xm::Module& m) {
             // The 0xf5 in the volume field is the tone portamento. The cell has a note and a good
             // instrument, yet with nothing playing to slide from, it does not count as starting
             // one.
             m.patterns[0].at(0, 1, 2) = xm::Cell{49, 1, 0xf5, 0, 0};
             m.patterns[0].at(1, 1, 2) = fixtures::fx(L, 1);
         }),
         "pattern 0 row 1 channel 2 sets an envelope position (L) with no instrument playing"},
        {"L after an instrument number with no note",
         with([&](xm::Module& m) { m.patterns[0].at(0, 0, 2) = cell(0, 1, L, 1); }),
         "pattern 0 row 0 channel 1 sets an envelope position (L) with no instrument playing"},
        {"L after a note whose sample holds no data", with([&](xm::Module& m) {
             xm::Instrument empty = m.instruments[0];
             // Unlike the silent instrument, this one has a sample, but of length 0. The loop is
             // removed along with the data it would cover.
             empty.samples[0].data.clear();
             empty.samples[0].loop = xm::Loop::none;
             empty.samples[0].loop_length = 0;
             m.instruments[1] = empty;
             m.patterns[0].at(5, 0, 2) = cell(61, 2, L, 0);
         }),
         "pattern 0 row 5 channel 1 sets an envelope position (L) with no instrument playing"},
        {"L in the cell of a note with a good instrument",
         with([&](xm::Module& m) { m.patterns[1].at(0, 1, 2) = cell(49, 1, L, 213); }), ""},
        {"L rows after a good instrument", with([&](xm::Module& m) {
             // An instrument that has started stays on its channel across rows, so an L seven rows
             // later is accepted.
             m.patterns[0].at(0, 0, 2) = cell(49, 1, 0, 0);
             m.patterns[0].at(7, 0, 2) = fixtures::fx(L, 0);
         }),
         ""},
    };
    for (const auto& c : cases) {
        sound::SyncScan scan;
        std::string error;
        // An empty reason has a zero as its first character, so the expression is true exactly for
        // the cases that should be accepted.
        EXPECT_EQ(scans(c.bytes, scan, error), !*c.reason) << c.what;
        EXPECT_EQ(error, c.reason) << c.what;
        if (!*c.reason) {
            // Only accepted files are handed to the player. Loading must work for them, while the
            // refused ones are judged by the scan alone.
            EXPECT_NE(nullptr, PlayerReading(c.bytes).module) << c.what;
        }
    }
}

}  // namespace
