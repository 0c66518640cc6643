// The data generator end to end: the program writes an archive of exactly
// the fifty pictures in table order plus the scene, and the module, and a
// second run writes the same bytes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kits/sound/xm_sync_scan.h"
#include "resources/archive.h"
#include "resources/pictures.h"

namespace {

namespace fs = std::filesystem;

// Runs the data program as a separate process into two temporary folders, reads back what it wrote
// and compares the runs byte for byte. The archive is checked through its listing and the module
// through the sync scanner. A file that cannot be opened reads as an empty vector, not as an
// error.
std::vector<uint8_t> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path run_generator(const std::string& name)
{
    // One folder per process: test runs of other checkouts share the temp folder.
    const fs::path out = fs::temp_directory_path() /
                         ("vestrel-generator-test-" + std::to_string(getpid()) + "-" + name);
    // Output left by an earlier process with the same id must not pass for this run's.
    fs::remove_all(out);
    const std::string command =
        std::string(VESTREL_DATA_PROGRAM) + " '" + out.string() + "' 2>/dev/null";
    // A failed run is recorded but the path is still returned, so the caller's own checks follow.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

void collect(const ArchiveListEntry& entry, void* context)
{
    // The context must be the string vector passed to archive_list; the cast cannot check it.
    auto* names = static_cast<std::vector<std::string>*>(context);
    EXPECT_TRUE(entry.terminated && entry.in_file) << entry.name;
    names->push_back(entry.name);
}

TEST(Generator, WritesTheArchiveAndTheModuleTheSameEveryTime)
{
    const fs::path first = run_generator("a");
    const fs::path second = run_generator("b");
    const std::string archive = (first / "vestrel.y2k").string();

    std::vector<std::string> names;
    // This has to stop the test on a wrong count, since the loop below indexes names up to
    // picture_count.
    ASSERT_EQ(archive_list(archive.c_str(), collect, &names), picture_count + 1);
    for (int i = 0; i < picture_count; ++i)
        EXPECT_EQ(names[i], picture_table[i].member);
    EXPECT_EQ(names.back(), "1.3ds");
    EXPECT_GT(archive_member_size(archive.c_str(), "1.3ds"), 10000u);

    const std::vector<uint8_t> module = read_file(first / "tune2000.xm");
    sound::SyncScan scan;
    std::string error;
    EXPECT_TRUE(sound::scan_sync_commands(module.data(), module.size(), scan, error)) << error;

    EXPECT_EQ(read_file(first / "vestrel.y2k"), read_file(second / "vestrel.y2k"));
    EXPECT_EQ(module, read_file(second / "tune2000.xm"));
    fs::remove_all(first);
    fs::remove_all(second);
}

TEST(Generator, RefusesAMissingFolderArgument)
{
    const std::string command = std::string(VESTREL_DATA_PROGRAM) + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, so the exit code has to be unpacked. Requiring exactly 1
    // tells a refusal from a program the shell cannot find, which gives 127.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace
