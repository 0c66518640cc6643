// The vestrel-archive tool, run as a separate program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>

#include "fixtures.h"
#include "resources/archive.h"
#include "tests/common/child_process.h"

using namespace fixtures;

namespace {

using ToolRun = child_process::Result;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Runs the tool with a time limit, so a run that blocks fails the test.
ToolRun run_tool(const std::vector<std::string>& args)
{
    ToolRun r = child_process::run_program(VESTREL_ARCHIVE_TOOL, args, ".", 30);
    EXPECT_FALSE(r.timed_out) << "vestrel-archive did not end";
    return r;
}

int count_lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

TEST(ArchiveTool, PackListExtractRoundTrip)
{
    TempDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    ::mkdir((dir / "out").c_str(), 0755);
    Bytes big(5000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 13);
    write_file(dir / "in/flare2.jpg", big);
    write_file(dir / "in/1.3ds", std::string("scene"));
    write_file(dir / "in/empty.jpg", Bytes{});
    const std::string archive = dir / "vestrel.y2k";

    ToolRun r =
        run_tool({"pack", archive, dir / "in/flare2.jpg", dir / "in/1.3ds", dir / "in/empty.jpg"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read_file(archive).data()), 4), "ZLV!");
    EXPECT_EQ(archive_member_size(archive.c_str(), "1.3ds"), 5u);

    r = run_tool({"list", archive});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(count_lines(r.out), 4);  // a heading and one line per member
    EXPECT_NE(r.out.find("flare2.jpg               12       5000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1.3ds                  5012          5\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("empty.jpg              5017          0\n"), std::string::npos) << r.out;

    r = run_tool({"extract", archive, dir / "out"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(list_dir(dir / "out"),
              (std::set<std::string>{"flare2.jpg", "1.3ds"}));  // empty one skipped
    EXPECT_EQ(read_file(dir / "out/flare2.jpg"), big);
    EXPECT_EQ(text(read_file(dir / "out/1.3ds")), "scene");
    EXPECT_NE(r.err.find("empty.jpg"), std::string::npos);

    // Named members, matched ignoring case, written under the name given.
    TempDir named;
    r = run_tool({"extract", archive, named.path(), "1.3DS"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(list_dir(named.path()), (std::set<std::string>{"1.3DS"}));
}

TEST(ArchiveTool, RefusalsHaveDistinctCodesAndOneLine)
{
    TempDir dir;
    ::mkdir((dir / "out").c_str(), 0755);
    write_file(dir / "a.jpg", std::string("aaa"));
    write_file(dir / "A.JPG", std::string("AAA"));
    write_file(dir / "abcdefghijkl.jpg", std::string("long"));
    write_file(dir / "not_archive", std::string("IWAD and more bytes"));
    const std::string archive = dir / "t.y2k";
    ASSERT_EQ(run_tool({"pack", archive, dir / "a.jpg"}).code, 0);
    write_file(dir / "out/a.jpg", std::string("user"));
    // A hand-built archive whose member names try to leave the folder.
    write_file(dir / "evil.y2k",
               raw_archive("ZLV!", 2, 13, {{12, 1, "ok.jpg"}, {12, 1, "../escaped"}}, Bytes{'X'}));

    struct Case {
        std::vector<std::string> args;
        int code;
        const char* what;
    };
    const Case cases[] = {
        {{}, 1, "no command"},
        {{"frobnicate"}, 1, "unknown command"},
        {{"list"}, 1, "list without archive"},
        {{"list", archive, "--bogus"}, 1, "unknown option"},
        {{"list", dir / "none.y2k"}, 2, "missing archive"},
        {{"list", dir / "not_archive"}, 2, "wrong magic"},
        {{"extract", archive, dir / "out", "b.jpg"}, 3, "missing member"},
        {{"extract", archive, dir / "out", "../a.jpg"}, 3, "name leaving the folder"},
        {{"extract", dir / "evil.y2k", dir / "out"}, 3, "stored name leaving the folder"},
        {{"extract", archive, dir / "out"}, 4, "existing file without --force"},
        {{"extract", archive, dir / "no_folder"}, 5, "missing folder"},
        {{"pack", archive, dir / "a.jpg"}, 4, "existing archive without --force"},
        {{"pack", dir / "n.y2k", dir / "a.jpg", dir / "A.JPG"}, 5, "duplicate names"},
        {{"pack", dir / "n.y2k", dir / "abcdefghijkl.jpg"}, 5, "name too long"},
        {{"pack", dir / "n.y2k", dir / "no_such_file"}, 5, "missing input"},
        {{"pack", dir / "n.y2k", dir.path()}, 5, "folder as input"},
    };
    const Bytes archive_bytes = read_file(archive);
    for (const Case& c : cases) {
        const ToolRun r = run_tool(c.args);
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
    }
    // Nothing was changed or made by the refusals.
    EXPECT_EQ(read_file(archive), archive_bytes);
    EXPECT_EQ(text(read_file(dir / "out/a.jpg")), "user");
    EXPECT_EQ(list_dir(dir / "out"), (std::set<std::string>{"a.jpg"}));
    EXPECT_FALSE(exists(dir / "n.y2k"));
    EXPECT_FALSE(exists(dir / "escaped"));

    // --force replaces.
    EXPECT_EQ(run_tool({"extract", "--force", archive, dir / "out"}).code, 0);
    EXPECT_EQ(text(read_file(dir / "out/a.jpg")), "aaa");
    EXPECT_EQ(run_tool({"pack", archive, dir / "A.JPG", "--force"}).code, 0);
    EXPECT_EQ(archive_member_size(archive.c_str(), "A.JPG"), 3u);
    EXPECT_EQ(archive_member_size(archive.c_str(), "a.jpg"), 3u);
}

// Stored names are printed escaped: no control character reaches the
// terminal, and every name reads back to one byte string.
TEST(ArchiveTool, ListEscapesControlCharactersInNames)
{
    TempDir dir;
    struct Case {
        std::string stored;
        std::string printed;
    };
    const Case cases[] = {
        {"plain.jpg", "plain.jpg"},
        {"two\nlines", "two\\nlines"},
        {"\x1b[2Jclear", "\\x1b[2Jclear"},
        {"back\\slash", "back\\\\slash"},
        {"\\x41", "\\\\x41"},  // a backslash then "x41" is not the byte 0x41
        {"tab\tcr\r", "tab\\tcr\\r"},
        {"bell\a\x7f", "bell\\x07\\x7f"},
        {"\xc3\xa9\x9b", "\\xc3\\xa9\\x9b"},  // bytes from 0x80 up, the C1 CSI among them
        {"sixteen_chars_ab", "sixteen_chars_ab"},
    };
    std::vector<RawEntry> entries;
    for (const Case& c : cases)
        entries.push_back({12, 1, c.stored});
    write_file(dir / "names.y2k",
               raw_archive("ZLV!", uint32_t(entries.size()), 13, entries, Bytes{'X'}));
    const ToolRun r = run_tool({"list", dir / "names.y2k"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(count_lines(r.out), int(std::size(cases)) + 1);
    for (const char ch : r.out) {
        const auto c = static_cast<unsigned char>(ch);
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "raw byte " << int(c) << " in:\n"
                                                          << r.out;
    }
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);  // the heading
    for (const Case& c : cases) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.substr(0, line.find(' ')), c.printed) << line;
    }
}

// --force replaces a file that is a hard link to one outside the folder: the
// folder gets a file of its own, the other file keeps its bytes. A FIFO of
// the member's name is refused at once (opening it to write would wait).
TEST(ArchiveTool, ForceReplacesAHardLinkAndRefusesAFifo)
{
    TempDir dir;
    TempDir elsewhere;
    ::mkdir((dir / "out").c_str(), 0755);
    ::mkdir((dir / "fifo").c_str(), 0755);
    write_file(dir / "a.jpg", std::string("from the archive"));
    const std::string archive = dir / "t.y2k";
    ASSERT_EQ(run_tool({"pack", archive, dir / "a.jpg"}).code, 0);
    write_file(elsewhere / "victim", std::string("outside the folder, keep me"));
    ASSERT_EQ(::link((elsewhere / "victim").c_str(), (dir / "out/a.jpg").c_str()), 0);

    ToolRun r = run_tool({"extract", archive, dir / "out"});
    EXPECT_EQ(r.code, 4) << r.err;
    r = run_tool({"extract", "--force", archive, dir / "out"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(text(read_file(dir / "out/a.jpg")), "from the archive");
    EXPECT_EQ(text(read_file(elsewhere / "victim")), "outside the folder, keep me");
    EXPECT_EQ(list_dir(dir / "out"), (std::set<std::string>{"a.jpg"}));

    ASSERT_EQ(::mkfifo((dir / "fifo/a.jpg").c_str(), 0644), 0);
    r = run_tool({"extract", "--force", archive, dir / "fifo"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

// Thousands of members, with one read of the directory: each file holds its
// member's bytes, a name stored twice (in other letter case) is written
// once from its first entry, empty members are skipped, and named members
// come out in the order and case asked for.
TEST(ArchiveTool, ExtractWritesEveryMemberOfALargeArchive)
{
    TempDir dir;
    const int count = 3000;
    std::vector<RawEntry> entries;
    Bytes data;
    for (int i = 0; i < count; ++i) {
        const std::string bytes = "member " + std::to_string(i);
        entries.push_back(
            {uint32_t(12 + data.size()), uint32_t(bytes.size()), "m" + std::to_string(i) + ".jpg"});
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    entries.push_back({12, 3, "M7.JPG"});     // shadowed by m7.jpg
    entries.push_back({12, 0, "empty.jpg"});  // nothing to extract
    const std::string archive = dir / "many.y2k";
    write_file(archive, raw_archive("ZLV!", uint32_t(entries.size()), uint32_t(12 + data.size()),
                                    entries, data));
    ::mkdir((dir / "all").c_str(), 0755);
    ToolRun r = run_tool({"extract", archive, dir / "all"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "vestrel-archive: empty.jpg: empty member, not extracted\n");
    EXPECT_EQ(list_dir(dir / "all").size(), size_t(count));
    for (int i : {0, 7, 1234, count - 1})
        EXPECT_EQ(text(read_file(dir / ("all/m" + std::to_string(i) + ".jpg"))),
                  "member " + std::to_string(i));

    ::mkdir((dir / "some").c_str(), 0755);
    r = run_tool({"extract", archive, dir / "some", "M2999.JPG", "m5.jpg", "m7.jpg", "m5.jpg"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(list_dir(dir / "some"), (std::set<std::string>{"M2999.JPG", "m5.jpg", "m7.jpg"}));
    EXPECT_EQ(text(read_file(dir / "some/M2999.JPG")), "member 2999");
    EXPECT_EQ(text(read_file(dir / "some/m7.jpg")), "member 7");
}

// A sparse file of `bytes` (nothing stored on disk but its last byte).
void sparse_file(const std::string& path, uint64_t bytes, uint8_t last)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::pwrite(fd, &last, 1, off_t(bytes - 1)), 1) << path;
    ::close(fd);
}

// The most a pack run may hold resident, in KB: 16 MiB. Under the address
// sanitizer its shadow memory and the tool's libraries (the data check links
// the sound kit) already come to about that before pack reads anything, so
// there the bound is 8 MiB over what the tool holds when it only prints its
// help: still far below any of the inputs.
long pack_peak_bound_kb()
{
#ifdef VESTREL_TEST_ASAN
    const ToolRun help = child_process::run_program(VESTREL_ARCHIVE_TOOL, {"--help"}, ".", 30);
    return help.peak_kb + 8 * 1024;
#else
    return 16 * 1024;
#endif
}

// pack measures every input before it reads one: inputs whose archive would
// pass 4 GiB are refused at once, in a few megabytes, leaving no file; an
// input that fits is streamed through, never held whole.
TEST(ArchiveTool, PackChecksSizesFirstAndStreamsTheMembers)
{
    const long bound_kb = pack_peak_bound_kb();
    TempDir dir;
    constexpr uint64_t gib = uint64_t(1) << 30;
    sparse_file(dir / "huge.jpg", 5 * gib, 'h');
    sparse_file(dir / "half1.jpg", gib * 5 / 2, '1');
    sparse_file(dir / "half2.jpg", gib * 5 / 2, '2');
    // 4 GiB less the header and one entry fits exactly; one byte more does not.
    sparse_file(dir / "edge.jpg", 4 * gib - 1 - 12 - 24 + 1, 'e');
    write_file(dir / "small.jpg", std::string("small"));
    struct Case {
        std::vector<std::string> inputs;
        const char* what;
    };
    const Case cases[] = {
        {{"huge.jpg"}, "one 5 GiB input"},
        {{"half1.jpg", "half2.jpg"}, "two 2.5 GiB inputs"},
        {{"small.jpg", "edge.jpg"}, "an archive one byte over 4 GiB"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"pack", dir / "n.y2k"};
        for (const std::string& input : c.inputs)
            args.push_back(dir / input);
        const ToolRun r = child_process::run_program(VESTREL_ARCHIVE_TOOL, args, ".", 30, 256);
        EXPECT_EQ(r.code, 5) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, "vestrel-archive: archive would exceed 4 GiB, beyond its 32-bit offsets\n")
            << c.what;
        EXPECT_LT(r.peak_kb, bound_kb) << c.what << ": peak resident KB";
    }
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"huge.jpg", "half1.jpg", "half2.jpg",
                                                           "edge.jpg", "small.jpg"}));

    // 64 MiB packed in a few megabytes, byte for byte.
    const uint64_t big = uint64_t(64) << 20;
    sparse_file(dir / "big.jpg", big, 'b');
    const std::string archive = dir / "big.y2k";
    const ToolRun r = child_process::run_program(
        VESTREL_ARCHIVE_TOOL, {"pack", archive, dir / "small.jpg", dir / "big.jpg"}, ".", 60, 256);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_LT(r.peak_kb, bound_kb) << "peak resident KB";
    EXPECT_EQ(archive_member_size(archive.c_str(), "big.jpg"), big);
    struct stat st;
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), 12 + 5 + big + 2 * 24);
    const int fd = ::open(archive.c_str(), O_RDONLY);
    uint8_t last = 0, first = 1;
    EXPECT_EQ(::pread(fd, &first, 1, 12 + 5), 1);
    EXPECT_EQ(::pread(fd, &last, 1, off_t(12 + 5 + big - 1)), 1);
    ::close(fd);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 'b');
}

TEST(ArchiveTool, HelpDescribesCommandsAndExitCodes)
{
    const ToolRun r = run_tool({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* word : {"list", "extract", "pack", "--force", "exit codes", "ZLV!"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
