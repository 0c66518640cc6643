// The streamed WAV: the same canonical bytes whether the output can seek
// (header patched at the end) or not (a pipe: samples held, header first).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "capture_output.h"

namespace {

std::vector<uint8_t> expected_wav(const std::vector<int16_t>& samples, uint32_t rate)
{
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    tag("RIFF");
    put(36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(16, 2);
    tag("data");
    put(data, 4);
    for (int16_t s : samples)
        put(static_cast<uint16_t>(s), 2);
    return out;
}

std::vector<uint8_t> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WavStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/wav_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::remove((dir + "/a.wav").c_str());
        std::remove((dir + "/fifo").c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
};

// Blocks of uneven sizes, an empty one among them; and no samples at all.
TEST_F(WavStream, FileAndPipeGetTheCanonicalBytes)
{
    const std::vector<size_t> block_sets[] = {{1470, 1, 0, 1471, 333}, {}};
    for (const std::vector<size_t>& blocks : block_sets) {
        std::vector<int16_t> samples;
        for (size_t b : blocks)
            for (size_t i = 0; i < b * 2; ++i)
                samples.push_back(static_cast<int16_t>(samples.size() * 7919 - 32768));
        const std::vector<uint8_t> want = expected_wav(samples, 44100);

        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(pipe ? "pipe" : "file");
            const std::string path = dir + (pipe ? "/fifo" : "/a.wav");
            std::vector<uint8_t> got;
            std::thread reader;
            if (pipe) {
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                reader = std::thread([&] { got = read_all(path); });
            }
            WavWriter wav;
            ASSERT_TRUE(wav.open(path, 44100));
            size_t at = 0;
            for (size_t b : blocks) {
                EXPECT_TRUE(wav.append(samples.data() + at, b));
                at += b * 2;
            }
            EXPECT_EQ(wav.frame_count(), samples.size() / 2);
            EXPECT_TRUE(wav.finish());
            if (pipe) {
                reader.join();
                std::remove(path.c_str());
            } else {
                got = read_all(path);
            }
            EXPECT_EQ(got, want);
        }
    }
}

// A full device: the samples cannot be written and finish says so.
TEST_F(WavStream, AFailedWriteIsReported)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    WavWriter wav;
    ASSERT_TRUE(wav.open("/dev/full", 44100));  // the header waits in the buffer
    std::vector<int16_t> block(1470 * 2, 5);
    bool appended = true;
    for (int i = 0; i < 100 && appended; ++i)
        appended = wav.append(block.data(), 1470);
    EXPECT_FALSE(appended && wav.finish());
}

TEST(WavWriter, AnUnwritablePathFails)
{
    WavWriter wav;
    EXPECT_FALSE(wav.open("/nonexistent/folder/a.wav", 44100));
}

}  // namespace

// The RIFF size is 32-bit: a WAV takes music up to the format's limit and
// refuses the block that would pass it, so its sizes never wrap. Written to
// /dev/null, which seeks like a file and keeps nothing.
TEST(WavWriter, NeverPassesTheFormatsLimit)
{
    WavWriter wav;
    ASSERT_TRUE(wav.open("/dev/null", 44100));
    const size_t block_frames = size_t(1) << 20;
    std::vector<int16_t> block(block_frames * 2, 7);
    uint64_t blocks = 0;
    while (wav.has_room(block_frames)) {
        ASSERT_TRUE(wav.append(block.data(), block_frames));
        ++blocks;
    }
    EXPECT_EQ(blocks, WavWriter::max_frames / block_frames);
    EXPECT_FALSE(wav.append(block.data(), block_frames));
    EXPECT_EQ(wav.frame_count(), blocks * block_frames);
    const size_t rest = static_cast<size_t>(WavWriter::max_frames - wav.frame_count());
    EXPECT_TRUE(wav.append(block.data(), rest));
    EXPECT_FALSE(wav.has_room(1));
    EXPECT_FALSE(wav.append(block.data(), 1));
    EXPECT_EQ(wav.frame_count(), WavWriter::max_frames);
    EXPECT_LE(36 + WavWriter::max_frames * 4, 0xFFFFFFFFull);
    EXPECT_TRUE(wav.finish());
}
