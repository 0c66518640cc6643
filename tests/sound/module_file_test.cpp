// Reading the module file: only a regular file within the show's size limit.
// A FIFO or a device named as the module is refused at once; every call that
// could block runs in a child process with a time limit, so a regression
// fails the test instead of hanging the run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kits/sound/sound.h"
#include "tests/common/child_process.h"
#include "tests/sound/fixtures.h"

namespace {

std::string fresh_folder()
{
    char pattern[] = "/tmp/vestrel_module_XXXXXX";
    return ::mkdtemp(pattern) ? pattern : "";
}

// A sparse regular file of `size` bytes (zeros), cheap to make.
bool sparse_file(const std::string& path, off_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = ::ftruncate(::fileno(f), size) == 0;
    return std::fclose(f) == 0 && ok;
}

TEST(ModuleFile, AFifoOrADeviceIsRefusedAtOnce)
{
    const std::string folder = fresh_folder();
    ASSERT_FALSE(folder.empty());
    const std::string fifo = folder + "/tune2000.xm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), folder}) {
        const child_process::Result r = child_process::run(
            [&] {
                std::vector<uint8_t> bytes;
                std::string detail;
                if (sound::read_module_file(path.c_str(), bytes, detail) !=
                    sound::error_module_not_found)
                    return 1;
                if (detail != "not a regular file" || !bytes.empty())
                    return 2;
                // The kit's own load: the same refusal and detail.
                if (!sound::startup())
                    return 3;
                const bool refused = sound::load_module(path.c_str()) == nullptr &&
                                     sound::last_error() == sound::error_module_not_found &&
                                     std::string(sound::last_error_detail()) == detail;
                sound::close();
                return refused ? 0 : 4;
            },
            20, 512);
        EXPECT_FALSE(r.timed_out) << path << ": blocked";
        EXPECT_EQ(r.code, 0) << path;
    }
    std::filesystem::remove_all(folder);
}

// The limit is max_module_bytes, which the capture reads with too.
TEST(ModuleFile, SizeLimitIsMaxModuleBytes)
{
    const std::string folder = fresh_folder();
    ASSERT_FALSE(folder.empty());
    const std::string at_limit = folder + "/at_limit.xm", over = folder + "/over.xm";
    ASSERT_TRUE(sparse_file(at_limit, off_t(sound::max_module_bytes)));
    ASSERT_TRUE(sparse_file(over, off_t(sound::max_module_bytes) + 1));
    const child_process::Result r = child_process::run(
        [&] {
            std::vector<uint8_t> bytes;
            std::string detail;
            if (sound::read_module_file(at_limit.c_str(), bytes, detail) != sound::error_none ||
                bytes.size() != sound::max_module_bytes || !detail.empty())
                return 1;
            if (sound::read_module_file(over.c_str(), bytes, detail) != sound::error_bad_module ||
                !bytes.empty() || detail != "file larger than 256 MiB")
                return 2;
            return 0;
        },
        60, 2048);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 0);
    std::filesystem::remove_all(folder);
}

TEST(ModuleFile, ARegularFileIsReadWhole)
{
    const std::vector<uint8_t> module = xm::write(fixtures::module(2, 1, 16));
    const std::string path = fixtures::temp_file("whole.xm", module);
    std::vector<uint8_t> bytes;
    std::string detail;
    EXPECT_EQ(sound::read_module_file(path.c_str(), bytes, detail), sound::error_none);
    EXPECT_EQ(bytes, module);
    EXPECT_EQ(sound::read_module_file("/nonexistent/tune2000.xm", bytes, detail),
              sound::error_module_not_found);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(sound::read_module_file(nullptr, bytes, detail), sound::error_module_not_found);
}

}  // namespace
