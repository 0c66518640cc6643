// The capture, run as a separate program in a folder of hostile inputs made
// from the generated data: crafted picture headers, a huge scene member, a
// FIFO or a device where the archive or the module should be, a module file
// far over the show's limit, a show that fails before its first frame, a
// module that never sends the show's last cue. Every
// run has a time limit, and its peak resident size is measured.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "resources/archive.h"
#include "resources/pictures.h"
#include "tests/common/child_process.h"
#include "tests/resources/fixtures.h"
#include "tools/archive_writer.h"
#include "tools/xm_writer.h"

using namespace fixtures;

namespace {

const std::string data_dir = VESTREL_SHOW_DATA;
constexpr long startup_limit_kb = 150 * 1024;  // start-up stays under ~150 MB for any archive

// The generated archive's members, in directory order.
std::vector<ArchiveMember> show_members()
{
    const std::string archive = data_dir + "/vestrel.y2k";
    std::vector<std::string> names;
    archive_list(
        archive.c_str(),
        [](const ArchiveListEntry& e, void* names) {
            static_cast<std::vector<std::string>*>(names)->push_back(e.name);
        },
        &names);
    std::vector<ArchiveMember> members;
    for (const std::string& name : names) {
        ArchiveMember m{name, Bytes(archive_member_size(archive.c_str(), name.c_str()))};
        if (m.data.empty() ||
            !archive_read_member(archive.c_str(), name.c_str(), m.data.data(), m.data.size()))
            return {};
        members.push_back(std::move(m));
    }
    return members;
}

// The generated archive with some members' bytes replaced.
bool write_show_archive(const std::string& path, const std::map<std::string, Bytes>& replaced)
{
    std::vector<ArchiveMember> members = show_members();
    if (members.size() != size_t(picture_count) + 1)
        return false;
    for (ArchiveMember& m : members) {
        const auto r = replaced.find(m.name);
        if (r != replaced.end())
            m.data = r->second;
    }
    std::string error;
    return archive_write(path, members, error);
}

child_process::Result capture(const TempDir& folder, std::vector<std::string> args = {})
{
    if (args.empty())
        args = {"--quiet", "--until", "1", "--wav", "/dev/null"};
    return child_process::run_program(VESTREL_CAPTURE, args, folder.path(), 60);
}

std::string last_line(const std::string& text)
{
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

TEST(CaptureInputs, CraftedPictureHeadersStartWithinBoundedMemory)
{
    const Bytes baseline = colour_jpeg(16, 16, 1);
    const Bytes progressive = progressive_jpeg(16, 16, 1);
    Bytes oversized = baseline;  // a good picture padded past the member limit
    oversized.resize(size_t(picture_member_limit) + 1, 0);
    struct Case {
        Bytes flare2;
        const char* what;
    };
    const Case cases[] = {
        {{}, "the generated archive"},
        {with_dimensions(progressive, 65000, 65000), "progressive 65000x65000"},
        {with_dimensions(baseline, 65000, 65000), "baseline 65000x65000"},
        {with_dimensions(progressive, 65500, 16), "progressive 65500x16"},
        {with_dimensions(baseline, 65500, 16), "baseline 65500x16"},
        {with_dimensions(progressive, 16, 65500), "progressive 16x65500"},
        {with_dimensions(baseline, 16, 65500), "baseline 16x65500"},
        {with_dimensions(progressive, 0, 0), "progressive 0x0"},
        // Within the address space the test allows (2 GB) but 190 MB of
        // coefficients if it were decoded.
        {with_dimensions(progressive, 8000, 8000), "progressive 8000x8000"},
        {with_dimensions(baseline, 0, 0), "baseline 0x0"},
        {oversized, "a member over picture_member_limit"},
    };
    for (const Case& c : cases) {
        TempDir folder;
        std::map<std::string, Bytes> replaced;
        if (!c.flare2.empty())
            replaced["flare2.jpg"] = c.flare2;
        ASSERT_TRUE(write_show_archive(folder / "vestrel.y2k", replaced)) << c.what;
        ASSERT_EQ(::symlink((data_dir + "/tune2000.xm").c_str(), (folder / "tune2000.xm").c_str()),
                  0);
        const child_process::Result r = capture(folder);
        EXPECT_FALSE(r.timed_out) << c.what;
        // Refused like an undecodable member: the show runs.
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_LT(r.peak_kb, startup_limit_kb) << c.what << ": peak resident KB";
        std::printf("  %-36s peak %ld KB\n", c.what, r.peak_kb);
    }
}

// A scene member far over the loader's limit (the generated scene padded to
// 100 MiB, which would load: lib3ds stops at the end of its chunks) is
// refused unread, with the scene kit's one line and the show's exit code 2.
TEST(CaptureInputs, AHugeSceneMemberIsRefusedUnread)
{
    TempDir folder;
    std::vector<ArchiveMember> members = show_members();
    ASSERT_EQ(members.size(), size_t(picture_count) + 1);
    ASSERT_EQ(members.back().name, "1.3ds");
    members.back().data.resize(size_t(100) << 20, 0);
    std::string error;
    ASSERT_TRUE(archive_write(folder / "vestrel.y2k", members, error)) << error;
    ASSERT_EQ(::symlink((data_dir + "/tune2000.xm").c_str(), (folder / "tune2000.xm").c_str()), 0);
    const child_process::Result r = capture(folder);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(last_line(r.out), "error(after): not enough memory");
    EXPECT_LT(r.peak_kb, startup_limit_kb) << "peak resident KB";
}

// The show's one-line errors and exit codes (5: no pictures, 4: no music),
// at once: neither the show nor the capture waits in open for a writer, and a
// device is not read without end.
TEST(CaptureInputs, AFifoOrADeviceIsRefusedWithTheShowsLine)
{
    struct Case {
        std::string archive;  // "fifo", or a path to link to
        std::string module;
        int code;
        std::string line;  // the last line on standard output
    };
    const std::string archive = data_dir + "/vestrel.y2k", module = data_dir + "/tune2000.xm";
    const Case cases[] = {
        {"fifo", module, 5, "unreadable or not an archive of the show: vestrel.y2k"},
        {"/dev/zero", module, 5, "unreadable or not an archive of the show: vestrel.y2k"},
        {archive, "fifo", 4, "ptc error: module file not found: not a regular file"},
        {archive, "/dev/zero", 4, "ptc error: module file not found: not a regular file"},
        {archive, "/dev/urandom", 4, "ptc error: module file not found: not a regular file"},
    };
    for (const Case& c : cases) {
        TempDir folder;
        for (const auto& [name, what] :
             {std::pair{"vestrel.y2k", c.archive}, std::pair{"tune2000.xm", c.module}}) {
            const std::string path = folder / name;
            ASSERT_EQ(what == "fifo" ? ::mkfifo(path.c_str(), 0644)
                                     : ::symlink(what.c_str(), path.c_str()),
                      0);
        }
        const std::string what = "archive " + c.archive + ", module " + c.module;
        const child_process::Result r = capture(folder);
        EXPECT_FALSE(r.timed_out) << what << ": blocked";
        EXPECT_EQ(r.code, c.code) << what << "\n" << r.out << r.err;
        EXPECT_EQ(last_line(r.out), c.line) << what;
        EXPECT_LT(r.peak_kb, startup_limit_kb) << what << ": peak resident KB";
    }
}

// A regular module file of 1 GiB (sparse): the capture reads it under the
// show's own limit (max_module_bytes, 256 MiB), which refuses a file of that
// size before reading it, so the capture starts within its usual memory.
TEST(CaptureInputs, TheModuleIsReadWithTheShowsSizeLimit)
{
    TempDir folder;
    ASSERT_EQ(::symlink((data_dir + "/vestrel.y2k").c_str(), (folder / "vestrel.y2k").c_str()), 0);
    {
        FILE* f = std::fopen((folder / "tune2000.xm").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(f), off_t(1) << 30), 0);
        std::fclose(f);
    }
    const child_process::Result r = capture(folder);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 4) << r.out << r.err;
    EXPECT_EQ(last_line(r.out), "ptc error: unreadable XM module: file larger than 256 MiB");
    EXPECT_LT(r.peak_kb, startup_limit_kb) << "peak resident KB";
}

// The show fails before drawing a frame: the capture says so in one line,
// keeps the show's exit code, and the WAV holds its header alone.
TEST(CaptureInputs, AShowThatFailsBeforeItsFirstFrameSaysSo)
{
    struct Case {
        bool archive;
        int code;
    };
    for (const Case c : {Case{false, 5}, Case{true, 4}}) {
        TempDir folder;
        if (c.archive) {
            ASSERT_EQ(
                ::symlink((data_dir + "/vestrel.y2k").c_str(), (folder / "vestrel.y2k").c_str()),
                0);
        }
        const child_process::Result r =
            capture(folder, {"--quiet", "--png", folder / "shots", "--ticks", "0,30", "--wav",
                             folder / "a.wav"});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_EQ(r.err, "vestrel-capture: the show stopped before its first frame (exit code " +
                             std::to_string(c.code) + "); no frame was captured\n");
        EXPECT_EQ(read_file(folder / "a.wav").size(), 44u);
        EXPECT_TRUE(list_dir(folder / "shots").empty());
    }
}

// Modules of short patterns (16 rows at speed 6 and 125 BPM, about 58
// ticks each) that never send the show's last cue. Played with looping, as
// the show plays it (from song position 1 to the end, then round after
// round from the restart position), such a module would run the capture
// for ever unless phase cues come with its rounds. The capture stops where
// the music comes round after a whole round that did not move the show on
// a phase, and says so; the same with the music on a thread of its own;
// --until goes on past it. Cues that come with every round end the show as
// they would in the show itself, also cues only in position 0, which the
// show first plays in the second round.
TEST(CaptureInputs, AModuleWithoutTheLastCueStopsWhereItPlaysThrough)
{
    struct Case {
        std::vector<uint8_t> orders;
        int restart;
        int cue_pattern;          // a W1 (phase end) on row 4 of this pattern; -1: none
        long stop_from, stop_to;  // where the capture stops; -1: it plays to the show's end
        const char* what;
    };
    const Case cases[] = {
        {{0, 1}, 0, -1, 150, 190, "no cue at all: position 1, then a whole round"},
        {{0, 1, 2}, 2, 1, 150, 190, "a cue before the loop: the loop once more without one"},
        {{0, 1}, 0, 1, -1, -1, "a cue in every round: seven rounds end the show"},
        {{0, 1}, 0, 0, -1, -1, "a cue in position 0 only: heard from the second round on"},
    };
    const std::string line_start = "vestrel-capture: the music came round";
    for (const Case& c : cases) {
        TempDir folder;
        ASSERT_EQ(::symlink((data_dir + "/vestrel.y2k").c_str(), (folder / "vestrel.y2k").c_str()),
                  0);
        xm::Module module;
        module.channels = 2;
        module.orders = c.orders;
        module.restart = c.restart;
        module.patterns.resize(3);
        for (xm::Pattern& p : module.patterns) {
            p.rows = 16;
            p.cells.resize(size_t(p.rows) * 2);
        }
        if (c.cue_pattern >= 0)
            module.patterns[size_t(c.cue_pattern)].at(4, 1, 2) = xm::Cell{0, 0, 0, 32, 1};
        ASSERT_TRUE(xm::write_file(module, folder / "tune2000.xm")) << c.what;

        Bytes first_wav;
        for (const bool thread : {false, true}) {
            std::vector<std::string> args = {"--quiet", "--wav", folder / "a.wav"};
            if (thread)
                args.push_back("--music-thread");
            const child_process::Result r = capture(folder, args);
            EXPECT_FALSE(r.timed_out) << c.what;
            EXPECT_EQ(r.code, 0) << c.what << ": " << r.err;
            const Bytes wav = read_file(folder / "a.wav");
            ASSERT_GT(wav.size(), 44u) << c.what;
            const long ticks = long((wav.size() - 44) / (1470 * 4));
            if (c.stop_from < 0) {
                EXPECT_EQ(r.err, "") << c.what;
                EXPECT_GT(ticks, 6 * 58) << c.what;
            } else {
                ASSERT_EQ(r.err.rfind(line_start, 0), 0u) << c.what << ": " << r.err;
                long tick = -1;
                ASSERT_EQ(
                    std::sscanf(r.err.c_str() + r.err.find("after tick "), "after tick %ld", &tick),
                    1)
                    << r.err;
                EXPECT_GE(tick, c.stop_from) << c.what;
                EXPECT_LE(tick, c.stop_to) << c.what;
                EXPECT_EQ(ticks, tick + 1) << c.what << ": the music up to that tick";
            }
            if (!thread)
                first_wav = wav;
            else
                EXPECT_EQ(wav, first_wav) << c.what << ": the music thread stops at the same tick";
        }
        if (c.stop_from >= 0) {
            const child_process::Result r =
                capture(folder, {"--quiet", "--until", "300", "--wav", folder / "b.wav"});
            EXPECT_EQ(r.code, 0) << c.what << ": " << r.err;
            EXPECT_EQ(r.err, "") << c.what;
            EXPECT_EQ(read_file(folder / "b.wav").size(), 44 + size_t(301) * 1470 * 4) << c.what;
        }
    }
}

}  // namespace
