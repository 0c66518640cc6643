// The capture's WAV writer: a canonical 44-byte header and the samples, and
// for a show that played nothing the header alone (no samples are written,
// and no null buffer goes to fwrite).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture_output.h"

namespace {

std::vector<uint8_t> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string temp_path()
{
    char pattern[] = "/tmp/vestrel_wav_XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0)
        ::close(fd);
    return pattern;
}

TEST(WavWriter, HeaderAndSamples)
{
    struct Case {
        std::vector<int16_t> frames;   // interleaved stereo
        const char* what;
    };
    const Case cases[] = {
        {{}, "no samples: the header alone"},
        {{1, -1}, "one frame"},
        {{0x1234, -0x1234, 32767, -32768, 7, 8}, "three frames"},
    };
    for (const Case& c : cases) {
        WavWriter wav;
        wav.append(c.frames.data(), c.frames.size() / 2);
        EXPECT_EQ(wav.frame_count(), c.frames.size() / 2) << c.what;
        const std::string path = temp_path();
        ASSERT_TRUE(wav.write(path, 44100)) << c.what;
        const std::vector<uint8_t> b = read_all(path);
        std::remove(path.c_str());
        const uint32_t data_bytes = uint32_t(c.frames.size() * 2);
        ASSERT_EQ(b.size(), 44 + data_bytes) << c.what;
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF") << c.what;
        EXPECT_EQ(le32(b, 4), 36 + data_bytes) << c.what;
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ") << c.what;
        EXPECT_EQ(le32(b, 24), 44100u) << c.what;
        EXPECT_EQ(le32(b, 28), 44100u * 4) << c.what;
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data") << c.what;
        EXPECT_EQ(le32(b, 40), data_bytes) << c.what;
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(int16_t(b[44 + 2 * i] | b[45 + 2 * i] << 8), c.frames[i]) << c.what << " " << i;
    }
}

TEST(WavWriter, AnUnwritablePathFails)
{
    WavWriter wav;
    EXPECT_FALSE(wav.write("/nonexistent/folder/a.wav", 44100));
}

}  // namespace
