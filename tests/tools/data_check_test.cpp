// The data check over crafted folders: the show's own data, and copies of it
// with one thing wrong each, or with a module of chosen cues. Each case
// names the line the check must print and its exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kits/sound/xm_sync_scan.h"
#include "resources/archive.h"
#include "tests/sound/fixtures.h"
#include "tools/archive_writer.h"
#include "tools/check/data_check.h"
#include "tools/xm_writer.h"

namespace {

namespace fs = std::filesystem;

// Reads raw bytes through the stream buffer, so whitespace is kept. A file that can't be opened
// gives an empty vector, not an error.
std::vector<uint8_t> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<ArchiveMember> members_of(const fs::path& archive)
{
    std::vector<ArchiveMember> members;
    for (const ArchiveListEntry& e : archive_entries(archive.string())) {
        ArchiveMember m{e.name, std::vector<uint8_t>(e.size)};
        archive_read_member(archive.c_str(), e.name, m.data.data(), m.data.size());
        members.push_back(std::move(m));
    }
    return members;
}

// Returns a pointer into the vector, or nullptr if no member has the name. Adding or erasing
// members can invalidate it, and the cases below use it unchecked, so their names must be in the
// show's archive.
ArchiveMember* member(std::vector<ArchiveMember>& members, const std::string& name)
{
    for (ArchiveMember& m : members)
        if (m.name == name)
            return &m;
    return nullptr;
}

// A module whose every phase is two 64-row patterns after the silent
// intro, with W01 on the last row of each phase and the cues a phase needs
// on the first row of its second pattern. `early` moves the W01 of that
// phase (0..6) to row 10 of its first pattern; `w1s` false leaves them out;
// `late_w09` adds a W09 in phase 4 after the dot cube has faded out;
// `positions` shortens the song, which starts over at position 1.
std::vector<uint8_t> cue_module(int early = -1, bool w1s = true, bool late_w09 = false,
                                size_t positions = 15)
{
    xm::Module m = fixtures::module(2, 15, 64);
    // Takes the position as the pattern number too. Cues go in channel index 1, which the check
    // prints as ch 2.
    auto put = [&](int position, int row, uint8_t value) {
        m.patterns[size_t(position)].at(row, 1, 2) = fixtures::sync(value);
    };
    put(1, 32, 2);
    // Phase 0 has patterns 1 and 2, phase 6 has 13 and 14, hence the 15 patterns. The check
    // numbers phases from 1. Its expected ticks follow from this layout: 3.6 per row from position
    // 1, rounded down, so position 14 row 63 is (13 * 64 + 63) * 3.6 = 3222. Moving a cue means
    // changing the expected lines that name it.
    for (int phase = 0; phase < 7; ++phase) {
        const int first = 1 + 2 * phase;
        if (w1s)
            put(phase == early ? first : first + 1, phase == early ? 10 : 63, 1);
    }
    put(2 + 2 * 3, 0, 5);
    put(2 + 2 * 5, 0, 6);
    put(2 + 2 * 6, 0, 10);
    if (late_w09)
        put(2 + 2 * 3, 16, 9);
    // Cutting to 7 leaves positions 0 to 6, enough for three phases; the W01s from position 8 on
    // are then not reached before the song goes back to position 1.
    m.orders.resize(positions);
    // The writer refuses a restart outside the song, so positions must be at least 2.
    m.restart = 1;
    return xm::write(m);
}

// One crafted folder and what the check must say about it. The name is also used as the folder's
// name, so it must be unique and usable in a path.
struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> craft;
    int exit_code;
    const char* line;  // a line that must be printed (its start after the level)
};

// Matches the start of a line, so expected text may stop before details that vary. *level is set
// from the first match and left alone when there is none.
bool has_line(const CheckReport& report, const std::string& text, CheckLevel* level)
{
    for (const CheckLine& l : report.lines)
        if (l.text.find(text) == 0) {
            *level = l.level;
            return true;
        }
    return false;
}

std::string printed(const CheckReport& report)
{
    std::string out;
    for (const CheckLine& l : report.lines)
        out += (l.level == CheckLevel::ok        ? "ok "
                : l.level == CheckLevel::warning ? "warning "
                                                 : "fault ") +
               l.text + "\n";
    return out;
}

class DataCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* data = std::getenv("VESTREL_DATA_DIR");
        if (!data)
            GTEST_SKIP() << "VESTREL_DATA_DIR is not set";
        data_ = data;
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("vestrel_check_" + std::to_string(getpid()));
        fs::create_directories(root_);
    }
    void TearDown() override
    {
        // TearDown runs even after a skip, when root_ was never set.
        if (!root_.empty())
            fs::remove_all(root_);
    }
    fs::path data_;
    fs::path root_;
};

// Rewrites the folder's archive with changed members. They are read into memory first, since the
// old file is removed before the new one is written. ASSERT_TRUE needs a void function and returns
// from this one alone, so the calling case goes on after a failure.
void repack(const fs::path& folder, const std::function<void(std::vector<ArchiveMember>&)>& change)
{
    std::vector<ArchiveMember> members = members_of(folder / "vestrel.y2k");
    change(members);
    std::string error;
    fs::remove(folder / "vestrel.y2k");
    ASSERT_TRUE(archive_write((folder / "vestrel.y2k").string(), members, error)) << error;
}

TEST_F(DataCheck, ReportsWhatTheShowWouldMeet)
{
    const Case cases[] = {
        {"the show's own data", [](const fs::path&) {}, check_exit_ok, "the show ends at tick"},
        {"a missing picture",
         [](const fs::path& f) {
             repack(f, [](std::vector<ArchiveMember>& ms) {
                 std::erase_if(ms, [](const ArchiveMember& m) { return m.name == "text3.jpg"; });
             });
         },
         check_exit_faults, "picture text3.jpg: missing"},
        {"a picture of the wrong size",
         [](const fs::path& f) {
             repack(f, [](std::vector<ArchiveMember>& ms) {
                 member(ms, "text3.jpg")->data = member(ms, "flare2.jpg")->data;
             });
         },
         check_exit_warnings, "picture text3.jpg: 128x128, but the show draws it as 140x40"},
        {"a picture that does not decode whole",
         [](const fs::path& f) {
             repack(f, [](std::vector<ArchiveMember>& ms) {
                 std::vector<uint8_t>& d = member(ms, "back4.jpg")->data;
                 // Half the file still holds the JPEG header, so the size is reported while the
                 // image data runs out.
                 d.resize(d.size() / 2);
             });
         },
         check_exit_warnings, "picture back4.jpg: 320x240, but it does not decode cleanly"},
        {"an extra member",
         [](const fs::path& f) {
             repack(f, [](std::vector<ArchiveMember>& ms) { ms.push_back({"notes.txt", {1, 2}}); });
         },
         check_exit_warnings, "extra member notes.txt (2 bytes)"},
        {"a scene without its camera",
         [](const fs::path& f) {
             repack(f, [](std::vector<ArchiveMember>& ms) {
                 std::vector<uint8_t>& d = member(ms, "1.3ds")->data;
                 const std::string from = "Camera01";
                 // Replaces the last of the eight characters in place, giving Camera02, so lengths
                 // and offsets in the 3DS file stay right. The search can resume at the same spot
                 // because the changed text no longer matches.
                 for (auto at = std::search(d.begin(), d.end(), from.begin(), from.end());
                      at != d.end(); at = std::search(at, d.end(), from.begin(), from.end()))
                     at[7] = '2';
             });
         },
         check_exit_faults, "scene 1.3ds: no camera named Camera01 or rolli"},
        {"no archive", [](const fs::path& f) { fs::remove(f / "vestrel.y2k"); }, check_exit_faults,
         "vestrel.y2k: missing"},
        {"a damaged module",
         [](const fs::path& f) {
             std::vector<uint8_t> m = read_file(f / "tune2000.xm");
             // 400 bytes reach just past the usual 336-byte XM header, so most of the song is
             // missing. The expected line stops after the colon, which leaves the error's wording
             // free.
             m.resize(400);
             write_file(f / "tune2000.xm", m);
         },
         check_exit_faults, "module tune2000.xm: "},
        {"the show's module without its W01s",
         [](const fs::path& f) {
             std::vector<uint8_t> m = read_file(f / "tune2000.xm");
             sound::SyncScan scan;
             std::string error;
             ASSERT_TRUE(sound::scan_sync_commands(m.data(), m.size(), scan, error)) << error;
             // The scan gives file offsets of the effect and parameter bytes. Zeroing both in
             // place removes the cue without moving packed data; effect 0 with parameter 0 does
             // nothing in XM. Other sync values stay.
             for (const sound::SyncCommand& c : scan.commands)
                 if (c.value == 1)
                     m[c.effect_at] = m[c.param_at] = 0;
             write_file(f / "tune2000.xm", m);
         },
         check_exit_faults, "phase 1 (flares) never ends"},
        {"a module of chosen cues",
         [](const fs::path& f) { write_file(f / "tune2000.xm", cue_module()); }, check_exit_ok,
         "W01 pos 14 row 63 ch 2: tick 3222 (1:47.4), phase 7 (greetings): ends the show after 461 "
         "ticks"},
        {"a W01 too early for the cross-fade",
         [](const fs::path& f) { write_file(f / "tune2000.xm", cue_module(2)); },
         check_exit_warnings,
         "W01 pos 5 row 10 ch 2: tick 957 (0:31.9), phase 3 (planes to dot cube): ends the phase "
         "after 39 ticks: the cross-fade needs 128 ticks"},
        {"a W05 that comes after its phase",
         [](const fs::path& f) { write_file(f / "tune2000.xm", cue_module(3)); },
         check_exit_warnings, "phase 4 (dot cube to web) ends without a W05"},
        {"a W09 after the dot cube has faded out",
         [](const fs::path& f) { write_file(f / "tune2000.xm", cue_module(-1, true, true)); },
         check_exit_warnings,
         "W09 pos 8 row 16 ch 2: tick 1670 (0:55.7), phase 4 (dot cube to web): nothing shown in "
         "this phase reacts to it"},
        {"a song that starts over before the show ends",
         [](const fs::path& f) { write_file(f / "tune2000.xm", cue_module(-1, true, false, 7)); },
         check_exit_warnings, "module: the song starts over at tick"},
        {"a module without W01s",
         [](const fs::path& f) { write_file(f / "tune2000.xm", cue_module(-1, false)); },
         check_exit_faults, "phase 1 (flares) never ends"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root_ / c.name;
        fs::create_directories(folder);
        // Fresh copies per case, made before craft runs, keep one case's damage out of the next.
        for (const char* file : {"vestrel.y2k", "tune2000.xm"})
            fs::copy_file(data_ / file, folder / file);
        c.craft(folder);
        const CheckReport report = check_show_data(folder.string());
        EXPECT_EQ(check_exit_code(report), c.exit_code) << printed(report);
        CheckLevel level;
        EXPECT_TRUE(has_line(report, c.line, &level)) << c.line << "\n" << printed(report);
        // The folder is left as it was found: only the two files.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
                  fs::exists(folder / "vestrel.y2k") ? 2 : 1);
    }
}

}  // namespace
