// The kit's own XM scan: which W commands it finds, and that every corrupt
// or truncated file is refused (by the scan and by load_module) without a crash.
#include <gtest/gtest.h>

#include <functional>

#include "kits/sound/sound.h"
#include "kits/sound/xm_sync_scan.h"
#include "tests/sound/fixtures.h"

namespace {

void put16(std::vector<uint8_t>& b, size_t at, unsigned v)
{
    b[at] = v & 0xff;
    b[at + 1] = (v >> 8) & 0xff;
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}
unsigned get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// Two patterns, two instruments with sample data: every section present.
xm::Module scan_module()
{
    xm::Module m = fixtures::module(4, 2, 8);
    m.orders = {1, 0, 1};
    m.restart = 2;
    m.patterns[0].at(0, 0, 4) = fixtures::sync(1);
    m.patterns[0].at(0, 3, 4) = fixtures::sync(0);                  // W00: effect bit only
    m.patterns[0].at(5, 2, 4) = xm::Cell{49, 1, 0x40, 32, 200};      // unpacked cell
    m.patterns[0].at(6, 1, 4) = fixtures::fx(0x0f, 32);              // param 32, not W
    m.patterns[1].at(7, 0, 4).note = 32;                             // note 32, not W
    m.patterns[1].at(3, 1, 4) = fixtures::sync(9);
    m.instruments.push_back(m.instruments[0]);
    return m;
}

size_t first_instrument_offset(const std::vector<uint8_t>& b, int patterns)
{
    size_t at = 336;
    for (int p = 0; p < patterns; ++p) at += 9 + get16(b, at + 7);
    return at;
}

TEST(XmSyncScan, PredictsTheTickOfEachCueOnAStraightPlay)
{
    // Speed 6 at 125 BPM: a row lasts 0.12 s, 3.6 ticks of the 30 Hz clock.
    xm::Module m = fixtures::module(4, 2, 8);
    m.speed = 6;
    m.bpm = 125;
    m.orders = {1, 0, 1, 0};
    m.patterns[0].at(0, 0, 4) = fixtures::sync(1);
    m.patterns[0].at(7, 1, 4) = fixtures::sync(1);
    m.patterns[1].at(3, 1, 4) = fixtures::sync(9);
    const std::vector<uint8_t> b = xm::write(m);
    sound::SyncScan scan;
    std::string error;
    ASSERT_TRUE(sound::scan_sync_commands(b.data(), b.size(), scan, error)) << error;
    EXPECT_EQ(6, scan.speed);
    EXPECT_EQ(125, scan.bpm);
    // From position 1: pattern 0 (rows 0..7), 1 (8..15), 0 (16..23).
    EXPECT_EQ((std::vector<long>{0, 25, 57, 82}), sound::sync_ticks(scan, 1));
    EXPECT_EQ((std::vector<long>{39}), sound::sync_ticks(scan, 9));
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
    const struct { int pattern, row, channel, value; } expect[] = {
        {0, 0, 0, 1}, {0, 0, 3, 0}, {0, 5, 2, 200}, {1, 3, 1, 9}};
    ASSERT_EQ(std::size(expect), scan.commands.size());
    for (size_t i = 0; i < scan.commands.size(); ++i) {
        EXPECT_EQ(expect[i].pattern, scan.commands[i].pattern) << i;
        EXPECT_EQ(expect[i].row, scan.commands[i].row) << i;
        EXPECT_EQ(expect[i].channel, scan.commands[i].channel) << i;
        EXPECT_EQ(expect[i].value, scan.commands[i].value) << i;
    }
    const auto [first, last] = sound::commands_at(scan, 0, 0);
    EXPECT_EQ(2, last - first);
    const auto [none, none_end] = sound::commands_at(scan, 1, 0);
    EXPECT_EQ(none, none_end);
}

TEST(XmSyncScan, EmptyPatternWithZeroPackedSize)
{
    std::vector<uint8_t> b = xm::write(fixtures::module(2, 1, 4));
    // Rewrite the only pattern as "packed size 0" (an empty pattern) and drop its cells.
    b.erase(b.begin() + 345, b.begin() + 345 + get16(b, 343));
    put16(b, 343, 0);
    sound::SyncScan scan;
    std::string error;
    ASSERT_TRUE(sound::scan_sync_commands(b.data(), b.size(), scan, error)) << error;
    EXPECT_TRUE(scan.commands.empty());
    EXPECT_EQ(4, scan.pattern_rows[0]);
}

TEST(XmSyncScan, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> b = xm::write(scan_module());
    sound::SyncScan scan;
    std::string error;
    for (size_t n = 0; n < b.size(); ++n) {
        EXPECT_FALSE(sound::scan_sync_commands(b.data(), n, scan, error)) << "prefix " << n;
        EXPECT_FALSE(error.empty());
    }
}

TEST(XmSyncScan, CorruptFilesAreRefusedByScanAndByLoad)
{
    const std::vector<uint8_t> good = xm::write(scan_module());
    const size_t ins = first_instrument_offset(good, 2);
    const size_t sample = ins + 263;
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        int error;
    } cases[] = {
        {"bad magic", [](auto& b) { b[9] = 'X'; }, sound::error_not_xm},
        {"old version", [](auto& b) { put16(b, 58, 0x0103); }, sound::error_bad_module},
        {"header size past the end", [](auto& b) { put32(b, 60, 0x7fffffff); }, sound::error_bad_module},
        {"header size below the order table", [](auto& b) { put32(b, 60, 20); }, sound::error_bad_module},
        {"song length 0", [](auto& b) { put16(b, 64, 0); }, sound::error_bad_module},
        {"song length 257", [](auto& b) { put16(b, 64, 257); }, sound::error_bad_module},
        {"no channels", [](auto& b) { put16(b, 68, 0); }, sound::error_bad_module},
        {"33 channels", [](auto& b) { put16(b, 68, 33); }, sound::error_bad_module},
        {"huge pattern count", [](auto& b) { put16(b, 70, 0xffff); }, sound::error_bad_module},
        {"huge instrument count", [](auto& b) { put16(b, 72, 0xffff); }, sound::error_bad_module},
        {"pattern header length past the end", [](auto& b) { put32(b, 336, 0xfffffff0); }, sound::error_bad_module},
        {"pattern header length 0", [](auto& b) { put32(b, 336, 0); }, sound::error_bad_module},
        {"pattern of 0 rows", [](auto& b) { put16(b, 341, 0); }, sound::error_bad_module},
        {"pattern of 257 rows", [](auto& b) { put16(b, 341, 257); }, sound::error_bad_module},
        {"packed size past the end", [](auto& b) { put16(b, 343, 0xffff); }, sound::error_bad_module},
        {"more rows than packed cells", [](auto& b) { put16(b, 341, 200); }, sound::error_bad_module},
        {"instrument size past the end", [=](auto& b) { put32(b, ins, 0x7fffffff); }, sound::error_bad_module},
        {"sample header size huge", [=](auto& b) { put32(b, ins + 29, 0x7fffffff); }, sound::error_bad_module},
        {"sample length past the end", [=](auto& b) { put32(b, sample, 0x7ffffff0); }, sound::error_bad_module},
    };
    ASSERT_TRUE(sound::startup());
    for (const auto& c : cases) {
        std::vector<uint8_t> b = good;
        c.spoil(b);
        sound::SyncScan scan;
        std::string error;
        EXPECT_FALSE(sound::scan_sync_commands(b.data(), b.size(), scan, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(nullptr, sound::load_module(fixtures::temp_file("corrupt.xm", b).c_str())) << c.what;
        EXPECT_EQ(c.error, sound::last_error()) << c.what;
        EXPECT_NE(nullptr, sound::error_text(sound::last_error()));
    }
    // The unspoilt file loads.
    sound::Module* m = sound::load_module(fixtures::temp_file("good.xm", good).c_str());
    EXPECT_NE(nullptr, m) << sound::last_error_detail();
    sound::free_module(m);
    sound::close();
}

}  // namespace
