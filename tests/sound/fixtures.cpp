#include "tests/sound/fixtures.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace fixtures {

xm::Cell sync(uint8_t value) { return fx(32, value); }

xm::Cell fx(uint8_t effect, uint8_t param)
{
    xm::Cell c;
    c.effect = effect;
    c.param = param;
    return c;
}

xm::Module module(int channels, int patterns, int rows)
{
    xm::Module m;
    m.name = "fixture";
    m.channels = channels;
    for (int i = 0; i < patterns; ++i) {
        xm::Pattern p;
        p.rows = rows;
        p.cells.resize(static_cast<size_t>(rows) * channels);
        m.patterns.push_back(p);
        m.orders.push_back(static_cast<uint8_t>(i));
    }
    xm::Instrument ins;
    ins.name = "sine";
    xm::Sample s;
    s.name = "sine";
    for (int i = 0; i < 64; ++i)
        s.data.push_back(static_cast<int16_t>(std::lrint(12000.0 * std::sin(i * 2 * M_PI / 64))));
    s.loop = xm::Loop::forward;
    s.loop_start = 0;
    s.loop_length = 64;
    ins.samples.push_back(s);
    m.instruments.push_back(ins);
    return m;
}

namespace {
// The test program's own temp folder, removed when the program ends.
struct TempDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vestrel_sound_" + std::to_string(getpid()));
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
TempDir temp_dir;
}  // namespace

std::string temp_file(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const auto& dir = temp_dir.path;
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace fixtures
