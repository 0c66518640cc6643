// The capture's frame writer: on its thread it writes the same bytes, in the
// same order, as in line - shots and a stream of frames that differ one from
// the next, more than its ring holds - and it reports what failed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture_output.h"
#include "frame_writer.h"

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FrameWriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/frame_writer_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // 40 frames of 64x48 into a Y4M file, a shot of every seventh; the
    // screen is drawn over between frames, as the show does.
    void capture(bool threaded, const std::string& name)
    {
        constexpr int width = 64, height = 48;
        std::vector<uint32_t> screen(width * height);
        FILE* file = std::fopen((dir_ + "/" + name + ".y4m").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        Y4mWriter y4m;
        ASSERT_TRUE(y4m.open(file, width, height));
        {
            FrameWriter writer(threaded, name);
            for (int frame = 0; frame < 40; ++frame) {
                for (size_t i = 0; i < screen.size(); ++i)
                    screen[i] = static_cast<uint32_t>((i * 2654435761u) ^ (frame * 40503u));
                const std::string png =
                    frame % 7 == 0 ? dir_ + "/" + name + "_" + std::to_string(frame) + ".png" : "";
                writer.put(screen.data(), width, height, png, &y4m, nullptr);
            }
            writer.finish();
            EXPECT_EQ(writer.failure(), "");
        }
        EXPECT_EQ(std::fclose(file), 0);
    }

    std::string dir_;
};

TEST_F(FrameWriterTest, OnItsThreadWritesWhatItWritesInLine)
{
    capture(false, "in_line");
    capture(true, "threaded");
    const std::string in_line = read_file(dir_ + "/in_line.y4m");
    EXPECT_EQ(in_line.size(), 40 * (6 + 64 * 48 * 3) + 54u);  // the header, then the frames
    EXPECT_TRUE(in_line == read_file(dir_ + "/threaded.y4m"));
    for (int frame = 0; frame < 40; frame += 7) {
        const std::string shot = read_file(dir_ + "/in_line_" + std::to_string(frame) + ".png");
        EXPECT_FALSE(shot.empty()) << frame;
        EXPECT_TRUE(shot == read_file(dir_ + "/threaded_" + std::to_string(frame) + ".png"))
            << frame;
    }
}

// A shot that cannot be written and a stream that fails are reported, first
// failure first, on the thread as in line.
TEST_F(FrameWriterTest, ReportsTheFirstFailure)
{
    for (const bool threaded : {false, true}) {
        std::vector<uint32_t> screen(16 * 16, 0x123456u);
        FrameWriter writer(threaded, "the stream");
        writer.put(screen.data(), 16, 16, dir_ + "/no/such/folder/shot.png", nullptr, nullptr);
        writer.finish();
        EXPECT_EQ(writer.failure(), "cannot write " + dir_ + "/no/such/folder/shot.png");

        FILE* full = std::fopen("/dev/full", "wb");
        if (!full)
            continue;
        Y4mWriter y4m;
        y4m.open(full, 16, 16);
        FrameWriter streams(threaded, "the stream");
        // Written through the C library's buffer, so the write fails within a
        // few frames rather than at the first.
        for (int i = 0; i < 100; ++i)
            streams.put(screen.data(), 16, 16, "", &y4m, nullptr);
        streams.finish();
        EXPECT_EQ(streams.failure(), "cannot write the Y4M stream the stream") << threaded;
        std::fclose(full);
    }
}

}  // namespace
