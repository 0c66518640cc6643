// The archive reader and writer on archives built here, by the writer and by hand.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "fixtures.h"
#include "resources/archive.h"
#include "resources/pictures.h"
#include "tests/common/child_process.h"
#include "tools/archive_writer.h"

using namespace fixtures;

namespace {

// Copies the text by its length, so NUL bytes inside it are kept and no terminator is added to the
// data.
ArchiveMember member(const std::string& name, const std::string& text)
{
    return {name, Bytes(text.begin(), text.end())};
}

// Writes the members with archive_write and gives back the path, replacing a file of that name,
// which later tests use to restore an archive. It uses EXPECT because the ASSERT macros return
// without a value and so need a void function; after a failure the caller goes on with a path that
// may not hold an archive.
std::string write_archive(const TempDir& dir, const std::vector<ArchiveMember>& members,
                          const std::string& name = "test.y2k")
{
    std::string error;
    EXPECT_TRUE(archive_write(dir / name, members, error)) << error;
    return dir / name;
}

// Asks for the size first and then reads into a buffer of just that size. Size 0 stands for a
// missing member, a damaged archive and an empty member alike, so all three come back as
// "<failed>".
std::string read_member(const std::string& path, const char* name)
{
    const uint32_t size = archive_member_size(path.c_str(), name);
    std::string out(size, '\0');
    if (size == 0 || !archive_read_member(path.c_str(), name,
                                          reinterpret_cast<uint8_t*>(out.data()), out.size()))
        return "<failed>";
    return out;
}

// Opening checks the header only, while finding a member also needs the directory. The last case
// shows the difference: twelve bytes of header open, yet the member's size is 0.
TEST(ArchiveHeader, MagicAndLength)
{
    struct Case {
        Bytes bytes;
        bool opens;
        const char* what;
    };
    // Twelve bytes of header and four of data put the directory at 16; its single entry of 24
    // bytes ends the file at 40.
    const Bytes good = raw_archive("ZLV!", 1, 16, {{12, 4, "a.jpg"}}, Bytes{'d', 'a', 't', 'a'});
    // A copy of the good archive with only the magic replaced, so nothing else can be the cause of
    // a refusal.
    auto with_magic = [&](const char* m) {
        Bytes b = good;
        std::memcpy(b.data(), m, 4);
        return b;
    };
    const Case cases[] = {
        {good, true, "ZLV!"},
        {with_magic("PWAD"), true, "PWAD"},
        {with_magic("IWAD"), false, "IWAD"},
        {with_magic("zlv!"), false, "lower-case zlv!"},
        {with_magic("ZLV?"), false, "other magic"},
        {Bytes(good.begin(), good.begin() + 11), false, "11 bytes"},
        {Bytes{}, false, "empty file"},
        {Bytes(good.begin(), good.begin() + 12), true, "header alone (directory past end)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "a.y2k", c.bytes);
        FILE* f = archive_open((dir / "a.y2k").c_str());
        EXPECT_EQ(f != nullptr, c.opens) << c.what;
        if (f) {
            // The file is handed over at its start, although the header has been read to check it.
            EXPECT_EQ(std::ftell(f), 0) << c.what;
            std::fclose(f);
        }
        // Only an archive that opens and still has all its 40 bytes can yield the four-byte
        // member.
        const bool full = c.opens && c.bytes.size() == good.size();
        EXPECT_EQ(archive_member_size((dir / "a.y2k").c_str(), "a.jpg"), full ? 4u : 0u) << c.what;
    }
    EXPECT_EQ(archive_open((dir / "missing.y2k").c_str()), nullptr);
    EXPECT_EQ(archive_member_size((dir / "missing.y2k").c_str(), "a.jpg"), 0u);
}

TEST(ArchiveLookup, EmptyArchiveOpensButFindsNothing)
{
    TempDir dir;
    const std::string path = write_archive(dir, {});
    // With no members there is neither data nor directory, just the header.
    EXPECT_EQ(read_file(path).size(), 12u);
    FILE* f = archive_open(path.c_str());
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A marker value: a read that fails must leave the caller's buffer as it was.
    uint8_t byte = 0x5A;
    EXPECT_EQ(archive_member_size(path.c_str(), "a.jpg"), 0u);
    EXPECT_EQ(archive_read_member(path.c_str(), "a.jpg", &byte, 1), 0);
    EXPECT_EQ(byte, 0x5A);
    // An empty archive lists 0 entries, which is distinct from the -1 of an archive that cannot be
    // listed.
    EXPECT_EQ(archive_list(path.c_str(), nullptr, nullptr), 0);
}

TEST(ArchiveLookup, NamesIgnoreCaseOfLettersOnly)
{
    TempDir dir;
    const std::string path =
        write_archive(dir, {member("flare2.jpg", "FLARE"), member("1.3ds", "scene"),
                            member("abcdefghijk.jpg", "fifteen"), member("[x].jpg", "bracket")});
    struct Case {
        const char* name;
        const char* expect;
    };
    // "flare2" and "flare2.jpgx" make sure the whole name is compared and not just a common
    // beginning.
    const Case cases[] = {
        {"flare2.jpg", "FLARE"},
        {"FLARE2.JPG", "FLARE"},
        {"Flare2.Jpg", "FLARE"},
        {"flare2", "<failed>"},
        {"flare2.jpgx", "<failed>"},
        {"", "<failed>"},
        {"1.3DS", "scene"},
        {"ABCDEFGHIJK.JPG", "fifteen"},
        {"abcdefghijk.jpg", "fifteen"},
        {"[x].jpg", "bracket"},
        // '{' is '[' + 32 but not a letter: it must not fold.
        {"{x}.jpg", "<failed>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_member(path, c.name), c.expect) << c.name;
}

TEST(ArchiveLookup, FifteenCharacterNameKeepsItsNulInTheField)
{
    TempDir dir;
    const std::string name = "abcdefghijk.jpg";
    ASSERT_EQ(name.size(), 15u);
    const std::string path = write_archive(dir, {member(name, "x")});
    const Bytes b = read_file(path);
    // One byte of data puts the directory at 13, and its one entry ends the file at 37.
    ASSERT_EQ(b.size(), 12u + 1 + 24);
    // An entry is four bytes of offset, four of size and a name field of 16, so the name begins at
    // 13 + 8 = 21. Fifteen characters leave byte 36, the last of the file, for the NUL.
    EXPECT_EQ(std::memcmp(b.data() + 13 + 8, name.data(), 15), 0);
    EXPECT_EQ(b[13 + 8 + 15], 0);
    EXPECT_EQ(read_member(path, name.c_str()), "x");
    // A field of 16 characters with no NUL is malformed and matches nothing.
    write_file(dir / "raw.y2k",
               raw_archive("ZLV!", 1, 13, {{12, 1, "abcdefghijkl.jpg"}}, Bytes{'y'}));
    EXPECT_EQ(archive_member_size((dir / "raw.y2k").c_str(), "abcdefghijkl.jpg"), 0u);
}

// Built by hand, because the writer refuses two names that differ only in case. Even the exact
// spelling of the second entry finds the first, so the order of the directory decides and not the
// closest match.
TEST(ArchiveLookup, FirstOfTwoNamesDifferingInCaseWins)
{
    TempDir dir;
    const Bytes data{'o', 'n', 'e', 't', 'w', 'o'};
    write_file(dir / "dup.y2k",
               raw_archive("PWAD", 2, 18, {{12, 3, "Dup.jpg"}, {15, 3, "dup.JPG"}}, data));
    const std::string path = dir / "dup.y2k";
    EXPECT_EQ(read_member(path, "Dup.jpg"), "one");
    EXPECT_EQ(read_member(path, "dup.JPG"), "one");
    EXPECT_EQ(read_member(path, "DUP.JPG"), "one");
}

TEST(ArchiveLookup, MembersMaySharePlacesAndBytes)
{
    // The directory takes 2 * 24 = 48 bytes from 12 on, so the data starts at 60. Member a covers
    // bytes 60 to 64, and b covers 62 to 64, the tail of the same word.
    TempDir dir;
    // The directory sits before the data, and two members overlap.
    Bytes b = raw_archive("ZLV!", 2, 12, {{60, 5, "a"}, {62, 3, "b"}});
    const Bytes data{'h', 'e', 'l', 'l', 'o'};
    b.insert(b.end(), data.begin(), data.end());
    write_file(dir / "a.y2k", b);
    EXPECT_EQ(read_member(dir / "a.y2k", "a"), "hello");
    EXPECT_EQ(read_member(dir / "a.y2k", "b"), "llo");
}

// Each bad archive has to fail the same way in the size, read and extract calls, with the buffer
// untouched and no file made. The closing part then checks that the bound is not too strict by
// one.
TEST(ArchiveLookup, DirectoryOrMemberPastTheEndFails)
{
    struct Case {
        Bytes bytes;
        const char* what;
    };
    const Bytes data{'a', 'b', 'c', 'd'};
    Bytes cut = raw_archive("ZLV!", 2, 16, {{12, 4, "a.jpg"}, {12, 4, "b.jpg"}}, data);
    cut.resize(cut.size() - 1);  // the last entry loses its final byte
    // Several cases would slip through sums done in 32 bits. 0x0AAAAAAB entries of 24 bytes come
    // to 2^32 + 8, which wraps to a harmless-looking 8, and 0xFFFFFFF0 + 0x20 wraps to 16. The
    // plain cases miss by little: with one entry the file is 40 bytes long, so a member of 5 bytes
    // at 36 would end at 41.
    const Case cases[] = {
        {raw_archive("ZLV!", 1, 4000, {}, data), "directory offset past the end"},
        {raw_archive("ZLV!", 0xFFFFFFFFu, 16, {{12, 4, "a.jpg"}}, data), "huge entry count"},
        {raw_archive("ZLV!", 0x0AAAAAABu, 16, {{12, 4, "a.jpg"}}, data),
         "entry count whose byte size wraps 32 bits"},
        {raw_archive("ZLV!", 3, 16, {{12, 4, "a.jpg"}, {12, 4, "b.jpg"}}, data),
         "count one more than the entries present"},
        {cut, "last entry cut short"},
        {raw_archive("ZLV!", 1, 0xFFFFFFF0u, {}, data), "directory offset near 4 GiB"},
        {raw_archive("ZLV!", 1, 16, {{36, 5, "a.jpg"}}, data), "member one byte past the end"},
        {raw_archive("ZLV!", 1, 16, {{4000, 1, "a.jpg"}}, data), "member offset past the end"},
        {raw_archive("ZLV!", 1, 16, {{0xFFFFFFF0u, 0x20, "a.jpg"}}, data),
         "member offset + size wraps 32 bits"},
        {raw_archive("ZLV!", 1, 16, {{12, 0xFFFFFFFFu, "a.jpg"}}, data), "member size 4 GiB"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "bad.y2k", c.bytes);
        const std::string bad = dir / "bad.y2k";
        const char* path = bad.c_str();
        uint8_t dest[8];
        // Filled with a marker so that even a partial copy before the failure would show in the
        // first byte.
        std::memset(dest, 0xEE, sizeof dest);
        EXPECT_EQ(archive_member_size(path, "a.jpg"), 0u) << c.what;
        EXPECT_EQ(archive_read_member(path, "a.jpg", dest, sizeof dest), 0) << c.what;
        EXPECT_EQ(dest[0], 0xEE) << c.what;
        EXPECT_EQ(archive_extract(path, "a.jpg", dir.path().c_str()), 0) << c.what;
        EXPECT_FALSE(exists(dir / "a.jpg")) << c.what;
    }
    // The member right up to the last byte is still fine.
    write_file(dir / "ok.y2k", raw_archive("ZLV!", 1, 12, {{36, 4, "a.jpg"}}, {}));
    Bytes ok = read_file(dir / "ok.y2k");
    ok.insert(ok.end(), data.begin(), data.end());
    write_file(dir / "ok.y2k", ok);
    EXPECT_EQ(read_member(dir / "ok.y2k", "a.jpg"), "abcd");
}

TEST(ArchiveExtract, WritesIntoTheFolderReplacingAFile)
{
    TempDir dir;
    TempDir out;
    const std::string path =
        write_archive(dir, {member("1.3ds", "scene bytes"), member("e.jpg", "")});
    // The old file is longer than the new content, so a write that did not cut it down would leave
    // a tail for the comparison to find.
    write_file(out / "1.3ds", std::string("old content that is longer"));
    // The lookup ignores case but the new file takes the caller's spelling, so on a case-sensitive
    // file system this makes 1.3DS next to the old 1.3ds, which the second extraction then
    // replaces.
    ASSERT_EQ(archive_extract(path.c_str(), "1.3DS", out.path().c_str()), 1);
    // The file is named as the caller asked.
    const std::string scene = "scene bytes";
    EXPECT_EQ(read_file(out / "1.3DS"), Bytes(scene.begin(), scene.end()));
    ASSERT_EQ(archive_extract(path.c_str(), "1.3ds", out.path().c_str()), 1);
    EXPECT_EQ(read_file(out / "1.3ds"), Bytes(scene.begin(), scene.end()));

    // Default folder: the current directory.
    {
        // Leaving out the folder means extraction goes wherever the process stands, so the test
        // first moves into a folder of its own. The file is removed before each extraction, so its
        // presence proves that call made it.
        ChangeDir cd(out.path());
        ASSERT_TRUE(cd.ok());
        ::unlink("1.3ds");
        ASSERT_EQ(archive_extract(path.c_str(), "1.3ds"), 1);
        EXPECT_TRUE(exists("1.3ds"));
        // An empty folder name is the current directory too, never the root.
        ::unlink("1.3ds");
        ASSERT_EQ(archive_extract(path.c_str(), "1.3ds", ""), 1);
        EXPECT_TRUE(exists("1.3ds"));
    }

    // Size 0: reported as 0, not extractable, no file made.
    EXPECT_EQ(archive_member_size(path.c_str(), "e.jpg"), 0u);
    EXPECT_EQ(archive_extract(path.c_str(), "e.jpg", out.path().c_str()), 0);
    EXPECT_FALSE(exists(out / "e.jpg"));
    // Missing member, missing folder.
    EXPECT_EQ(archive_extract(path.c_str(), "none.jpg", out.path().c_str()), 0);
    EXPECT_FALSE(exists(out / "none.jpg"));
    // The folder has to exist already; extraction reports 0 instead of creating it.
    EXPECT_EQ(archive_extract(path.c_str(), "1.3ds", (out / "no_such_folder").c_str()), 0);
}

TEST(ArchiveExtract, RefusesNamesThatLeaveTheFolder)
{
    TempDir dir;
    ::mkdir((dir / "target").c_str(), 0755);
    ::mkdir((dir / "target/sub").c_str(), 0755);
    // Hand-built: the writer itself would accept "a/b" but lookups of these
    // names must never turn into paths.
    const Bytes data{'X'};
    // All entries share the single data byte at 12, which is in the file, so the names are the
    // only thing wrong with them. Both slashes and backslashes count as separators.
    const std::vector<RawEntry> entries = {
        {12, 1, "../evil"},   {12, 1, "sub/evil"}, {12, 1, "..\\evil"}, {12, 1, ".."},
        {12, 1, "/tmp/evil"}, {12, 1, "."},        {12, 1, ""},
    };
    write_file(dir / "bad.y2k", raw_archive("ZLV!", uint32_t(entries.size()), 13, entries, data));
    const std::string target = dir / "target";
    // Every name is looked up just as its entry spells it, so the refusal cannot come from a
    // misspelt member.
    for (const RawEntry& e : entries) {
        EXPECT_FALSE(archive_member_name_is_safe(e.name.c_str())) << e.name;
        EXPECT_EQ(archive_extract((dir / "bad.y2k").c_str(), e.name.c_str(), target.c_str()), 0)
            << e.name;
    }
    // The three listings cover the places a bad name could reach: the folder above the target, the
    // target itself and the folder inside it.
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"bad.y2k", "target"}));
    EXPECT_EQ(list_dir(target), (std::set<std::string>{"sub"}));
    EXPECT_TRUE(list_dir(target + "/sub").empty());
    EXPECT_FALSE(exists("/tmp/evil"));
    // Dots alone are no reason to refuse a name: only "." and ".." as the whole name are special
    // to the file system, so these four have to pass.
    for (const char* fine : {"a..b.jpg", "...", "x.", ".hidden"})
        EXPECT_TRUE(archive_member_name_is_safe(fine)) << fine;
}

TEST(ArchiveExtract, DoesNotFollowASymbolicLinkNamedLikeTheMember)
{
    TempDir dir;
    TempDir elsewhere;
    const std::string path = write_archive(dir, {member("a.jpg", "new")});
    ::mkdir((dir / "out").c_str(), 0755);
    write_file(elsewhere / "victim", std::string("keep"));
    // The link sits where the extracted file would go. Opening that name in the ordinary way would
    // follow it and overwrite the victim in the other folder.
    ASSERT_EQ(::symlink((elsewhere / "victim").c_str(), (dir / "out/a.jpg").c_str()), 0);
    // A symbolic link makes the extraction fail, unlike the hard link in the next test, which is
    // replaced.
    EXPECT_EQ(archive_extract(path.c_str(), "a.jpg", (dir / "out").c_str()), 0);
    EXPECT_EQ(read_file(elsewhere / "victim"), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST(ArchiveExtract, ReplacesAHardLinkWithoutWritingThroughIt)
{
    TempDir dir;
    TempDir elsewhere;
    const std::string path = write_archive(dir, {member("a.jpg", "new")});
    ::mkdir((dir / "out").c_str(), 0755);
    write_file(elsewhere / "victim", std::string("keep this, it is longer"));
    // A hard link is a second name for the same file, so cutting and rewriting the file in place
    // would change the victim too. The result has to be a new file that takes over the name.
    ASSERT_EQ(::link((elsewhere / "victim").c_str(), (dir / "out/a.jpg").c_str()), 0);
    ASSERT_EQ(archive_extract(path.c_str(), "a.jpg", (dir / "out").c_str()), 1);
    EXPECT_EQ(read_file(dir / "out/a.jpg"), (Bytes{'n', 'e', 'w'}));
    const std::string keep = "keep this, it is longer";
    EXPECT_EQ(read_file(elsewhere / "victim"), Bytes(keep.begin(), keep.end()));
    // A link count back at 1 shows that the name in the folder no longer leads to the victim's
    // file.
    struct stat st;
    ASSERT_EQ(::stat((elsewhere / "victim").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);  // the folder's name now is a file of its own
    EXPECT_EQ(list_dir(dir / "out"), (std::set<std::string>{"a.jpg"}));  // no temporary left
}

// A FIFO named like the member: opening it for writing would wait for a
// reader. It is left alone, and so is a folder of that name.
TEST(ArchiveExtract, LeavesAFifoOrFolderNamedLikeTheMemberAlone)
{
    TempDir dir;
    const std::string path = write_archive(dir, {member("a.jpg", "new"), member("b.jpg", "bbb")});
    ::mkdir((dir / "out").c_str(), 0755);
    ASSERT_EQ(::mkfifo((dir / "out/a.jpg").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((dir / "out/b.jpg").c_str(), 0755), 0);
    // Run in a child with a limit of 20, since an open that waits for a reader would never return.
    // The exit code tells which of the two extractions went wrong.
    const child_process::Result r = child_process::run(
        [&] {
            if (archive_extract(path.c_str(), "a.jpg", (dir / "out").c_str()) != 0)
                return 1;
            if (archive_extract(path.c_str(), "b.jpg", (dir / "out").c_str()) != 0)
                return 2;
            return 0;
        },
        20);
    EXPECT_FALSE(r.timed_out) << "blocked on the FIFO";
    EXPECT_EQ(r.code, 0);
    struct stat st;
    // lstat looks at the name itself and does not open it, so the check cannot block on the FIFO.
    ASSERT_EQ(::lstat((dir / "out/a.jpg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Exactly the two original names remain, so the failed attempts left no temporary file behind.
    EXPECT_EQ(list_dir(dir / "out"), (std::set<std::string>{"a.jpg", "b.jpg"}));
}

// A FIFO (or a device) where the archive should be: refused at once by every
// operation, never waited on in open. Run in a child with a time limit, so a
// regression fails instead of hanging the test run.
TEST(ArchiveOpen, AFifoOrADeviceIsRefusedWithoutWaiting)
{
    TempDir dir;
    const std::string fifo = dir / "vestrel.y2k";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The two devices fail in opposite ways if read like a file: /dev/zero never ends, and
    // /dev/null ends at once.
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        const child_process::Result r = child_process::run(
            [&] {
                // Each operation has its own exit code, so a failure in the parent names the call
                // that took the path for an archive.
                if (archive_open(path.c_str()) != nullptr)
                    return 1;
                if (archive_member_size(path.c_str(), "a.jpg") != 0)
                    return 2;
                uint8_t byte = 0;
                if (archive_read_member(path.c_str(), "a.jpg", &byte, 1) != 0)
                    return 3;
                // Listing has to say -1 here, as 0 would mean a valid archive with no entries.
                if (archive_list(path.c_str(), nullptr, nullptr) != -1)
                    return 4;
                if (archive_extract(path.c_str(), "a.jpg", dir.path().c_str()) != 0)
                    return 5;
                return 0;
            },
            20);
        EXPECT_FALSE(r.timed_out) << path << ": blocked";
        EXPECT_EQ(r.code, 0) << path;
    }
}

TEST(ArchiveOpen, ReadOnlyArchiveIsReadable)
{
    TempDir dir;
    const std::string path = write_archive(dir, {member("a.jpg", "abc")});
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(read_member(path, "a.jpg"), "abc");
    // Root may write a 0444 file anyway; the reader must still open it
    // read-only, so check again as an unprivileged user.
    if (::geteuid() == 0) {
        // The unprivileged child must be able to pass through the folder to reach the file,
        // whatever mode the folder was made with.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        // The privileges are dropped in a child because the test process could not get them back.
        // The child leaves only through _exit, so it runs no destructors and cannot clean up the
        // folder while the parent still uses it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user id is no longer root, the process has lost the
            // right to change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            if (std::fopen(path.c_str(), "rb+") != nullptr)
                ::_exit(3);  // not a real test then
            ::_exit(read_member(path, "a.jpg") == "abc" ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by a signal has no exit code to read, so this comes before WEXITSTATUS.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: not readable read-only; 2/3: could not drop privileges";
    }
}

// Listing reports entries that a lookup would refuse, and marks them: in_file is false for data
// outside the file, terminated is false for a name that fills its field without a NUL.
TEST(ArchiveList, GivesEveryEntryInOrder)
{
    TempDir dir;
    const Bytes data{'a', 'b', 'c'};
    // Three data bytes put the directory at 15, and the file ends at 15 + 72 = 87. The second
    // entry claims bytes 12 to 111, past that end, while the third has a name of 16 characters.
    write_file(dir / "l.y2k",
               raw_archive("ZLV!", 3, 15,
                           {{12, 3, "one"}, {12, 99, "two"}, {13, 2, "abcdefghijklmnop"}}, data));
    std::vector<ArchiveListEntry> got;
    // A lambda without captures can be passed as a plain function pointer, so the vector travels
    // through the void pointer. Entries are copied into it, to be looked at after the call.
    const long n = archive_list((dir / "l.y2k").c_str(),
                                [](const ArchiveListEntry& e, void* v) {
                                    static_cast<std::vector<ArchiveListEntry>*>(v)->push_back(e);
                                },
                                &got);
    ASSERT_EQ(n, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_STREQ(got[0].name, "one");
    EXPECT_TRUE(got[0].in_file);
    EXPECT_TRUE(got[0].terminated);
    EXPECT_EQ(got[1].size, 99u);
    EXPECT_FALSE(got[1].in_file);
    // The name can be compared as a C string although the field in the file has no NUL, so a
    // listed entry has room for the terminator.
    EXPECT_STREQ(got[2].name, "abcdefghijklmnop");
    EXPECT_FALSE(got[2].terminated);
    EXPECT_EQ(got[2].offset, 13u);
    // Five entries are claimed and none is there, so the listing fails as a whole with -1.
    write_file(dir / "x.y2k", raw_archive("ZLV!", 5, 15, {}, data));
    EXPECT_EQ(archive_list((dir / "x.y2k").c_str(), nullptr, nullptr), -1);
}

TEST(ArchiveWriter, LayoutIsHeaderDataDirectory)
{
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(archive_build({member("a.jpg", "12345"), member("B.3ds", ""), member("c", "xy")},
                              out, error));
    // The header, then 5 + 0 + 2 = 7 bytes of data, then three entries of 24, which makes 91
    // bytes.
    ASSERT_EQ(out.size(), 12u + 7 + 3 * 24);
    EXPECT_EQ(std::memcmp(out.data(), "ZLV!", 4), 0);
    // Puts four bytes together with the lowest first, whatever the byte order of the machine. The
    // top byte is widened to unsigned before the shift, as a shift by 24 could otherwise run into
    // the sign bit of an int.
    auto le = [&](size_t at) {
        return uint32_t(out[at]) | out[at + 1] << 8 | out[at + 2] << 16 |
               uint32_t(out[at + 3]) << 24;
    };
    EXPECT_EQ(le(4), 3u);
    EXPECT_EQ(le(8), 19u);
    // The empty member takes no room, so it has the same offset, 17, as the member after it. The
    // directory follows the data at 12 + 7 = 19, as checked above.
    const uint32_t offsets[] = {12, 17, 17}, sizes[] = {5, 0, 2};
    const char* names[] = {"a.jpg", "B.3ds", "c"};
    for (int i = 0; i < 3; ++i) {
        const size_t e = 19 + 24 * i;
        EXPECT_EQ(le(e), offsets[i]);
        EXPECT_EQ(le(e + 4), sizes[i]);
        char field[16];
        std::memcpy(field, out.data() + e + 8, 16);
        EXPECT_STREQ(field, names[i]);
        // The rest of the field has to be zeros right to its end and not just one NUL, so no stray
        // bytes reach the file.
        for (size_t k = std::strlen(names[i]); k < 16; ++k)
            EXPECT_EQ(field[k], 0);
    }
    EXPECT_EQ(std::memcmp(out.data() + 12, "12345xy", 7), 0);
}

// archive_build and archive_write must refuse the same lists, each with an error text, and the
// folder must stay empty after all of them.
TEST(ArchiveWriter, RefusesBadNamesAndLeavesNoFile)
{
    struct Case {
        std::vector<ArchiveMember> members;
        const char* what;
    };
    // A name of 16 characters would leave no room for its NUL in the field. The length 3 given for
    // "a\0b" keeps the part after the NUL, which a plain C string would lose.
    const Case cases[] = {
        {{member("abcdefghijkl.jpg", "x")}, "16 characters"},
        {{member("", "x")}, "empty"},
        {{member("a.jpg", "x"), member("b.jpg", "y"), member("A.JPG", "z")},
         "duplicate ignoring case"},
        {{member(std::string("a\0b", 3), "x")}, "embedded NUL"},
        {[] {
             std::vector<ArchiveMember> many;
             // The <= is meant: it makes one member more than archive_max_entries, the smallest
             // list that has to be refused.
             for (uint32_t i = 0; i <= archive_max_entries; ++i)
                 many.push_back(member(std::to_string(i), ""));
             return many;
         }(),
         "more members than the reader takes"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(archive_build(c.members, out, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(archive_write(dir / "a.y2k", c.members, error)) << c.what;
    }
    // Checked once after all cases, so it covers temporary files as well as the archive itself.
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(ArchiveWriter, ReplacesThroughARenameAndCleansUpOnFailure)
{
    TempDir dir;
    const std::string path = dir / "a.y2k";
    write_file(path, std::string("old"));
    std::string error;
    ASSERT_TRUE(archive_write(path, {member("a.jpg", "new")}, error)) << error;
    EXPECT_EQ(read_member(path, "a.jpg"), "new");
    // After a successful write only the archive is there; the temporary has taken its name.
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"a.y2k"}));
    EXPECT_FALSE(archive_write(dir / "no_such_folder/a.y2k", {member("a.jpg", "x")}, error));
    EXPECT_FALSE(error.empty());
    // A target that cannot be replaced (a folder) keeps no temporary behind.
    ::mkdir((dir / "folder.y2k").c_str(), 0755);
    // Here the new file can be written and only the last step fails, which is the case where a
    // temporary could be left over.
    EXPECT_FALSE(archive_write(dir / "folder.y2k", {member("a.jpg", "x")}, error));
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"a.y2k", "folder.y2k"}));
}

}  // namespace

namespace {

// An archive whose header claims `count` entries right after it, made sparse:
// the directory's bytes (zeros) are not stored.
std::string sparse_archive(const TempDir& dir, uint32_t count)
{
    const std::string path = dir / "many.y2k";
    write_file(path, raw_archive("ZLV!", count, 12, {}, {}));
    // The size is worked out in 64 bits and covers the whole claimed directory, so a refusal comes
    // from the number of entries and not from a directory that is cut short.
    EXPECT_EQ(::truncate(path.c_str(), off_t(12 + uint64_t(count) * 24)), 0);
    return path;
}

}  // namespace

TEST(ArchiveReader, DirectoryIsBoundedAndReadOnce)
{
    TempDir dir;
    struct Case {
        uint32_t count;
        bool opens;
    };
    // The limit itself opens and one more does not. The 20000000 entries would be a directory of
    // 480 MB, which has to be turned down by the count alone.
    for (const Case& c : {Case{archive_max_entries, true}, Case{archive_max_entries + 1, false},
                          Case{20000000, false}}) {
        const std::string path = sparse_archive(dir, c.count);
        ArchiveReader reader;
        EXPECT_EQ(reader.open(path.c_str()), c.opens) << c.count;
        EXPECT_EQ(reader.problem(), c.opens ? archive_fine : archive_too_many_entries) << c.count;
        // A refused archive leaves the reader empty, so count and member_size give 0 instead of
        // anything from the header.
        EXPECT_EQ(reader.count(), c.opens ? c.count : 0u) << c.count;
        EXPECT_EQ(reader.member_size("a.jpg"), 0u) << c.count;
        EXPECT_EQ(archive_list(path.c_str(), nullptr, nullptr), c.opens ? long(c.count) : -1);
    }
    EXPECT_STREQ(archive_problem_text(archive_too_many_entries),
                 "archive with more than 65536 entries, not read");
}

// Three ways for the file to change between the size and the read: another file renamed over it, a
// rewrite in place, and a rewrite between two calls by path. The caller's buffer must never get
// more than the four bytes it was sized for.
TEST(ArchiveReader, AFileChangedUnderTheReaderIsDamagedAndNothingOverflows)
{
    TempDir dir;
    const std::string path = write_archive(dir, {member("a.jpg", "old!")});
    const std::string bigger(4000, 'x');
    const std::string next = write_archive(dir, {member("a.jpg", bigger)}, "next.y2k");
    const Bytes next_bytes = read_file(next);
    // Four bytes sized, with guard bytes after them that must stay.
    auto fresh = [] { return std::vector<uint8_t>(4 + 16, 0xEE); };
    // True when every byte past the first four still has its filler value, that is, when nothing
    // was written beyond the size asked for.
    auto guards_kept = [](const std::vector<uint8_t>& b) {
        return std::all_of(b.begin() + 4, b.end(), [](uint8_t v) { return v == 0xEE; });
    };

    // Replaced by a rename: the file held is the old one, read whole.
    {
        write_archive(dir, {member("a.jpg", "old!")});
        ArchiveReader reader;
        ASSERT_TRUE(reader.open(path.c_str()));
        // The rename gives the path to another file, but the reader still has the first one open,
        // and its contents live on until it is closed.
        ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
        std::vector<uint8_t> b = fresh();
        EXPECT_EQ(reader.read_member("a.jpg", b.data(), 4), 1);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "old!");
        EXPECT_TRUE(guards_kept(b));
        EXPECT_EQ(reader.problem(), archive_fine);
    }
    // Rewritten in place (another size): damaged, for this read and the next.
    {
        // The rename above left the 4000-byte member under this path, so the small archive is
        // written anew before the next part.
        write_archive(dir, {member("a.jpg", "old!")});
        ArchiveReader reader;
        ASSERT_TRUE(reader.open(path.c_str()));
        EXPECT_EQ(reader.member_size("a.jpg"), 4u);
        // This changes the very file the reader has open: its length goes from 40 to 12 + 4000 +
        // 24 = 4036 bytes, so the directory already read no longer fits it.
        write_file(path, next_bytes);
        std::vector<uint8_t> b = fresh();
        EXPECT_EQ(reader.read_member("a.jpg", b.data(), 4), 0);
        // The second read offers more room and still fails, so once damage is found the reader
        // stays refused, and the buffer size is not the cause.
        EXPECT_EQ(reader.read_member("a.jpg", b.data(), b.size()), 0);
        EXPECT_TRUE(guards_kept(b));
        EXPECT_EQ(reader.problem(), archive_changed);
        EXPECT_STREQ(archive_problem_text(reader.problem()),
                     "damaged archive (it changed while being read)");
        uint8_t picture[16] = {};
        // The picture loader goes through the same reader, so it has to report failure too.
        EXPECT_EQ(load_picture(reader, "a.jpg", picture, sizeof picture), 0);
    }
    // By path: sized at four bytes, then the member grows before it is read.
    {
        write_archive(dir, {member("a.jpg", "old!")});
        // The calls by path share no reader, so the size from this one says nothing certain about
        // the file that the next one opens.
        const uint32_t size = archive_member_size(path.c_str(), "a.jpg");
        ASSERT_EQ(size, 4u);
        write_file(path, next_bytes);
        std::vector<uint8_t> b = fresh();
        // The member is now 4000 bytes and the buffer size given is 4. The read has to fail and
        // not copy the first four bytes or the whole member.
        EXPECT_EQ(archive_read_member(path.c_str(), "a.jpg", b.data(), size), 0);
        EXPECT_TRUE(guards_kept(b));
    }
}
