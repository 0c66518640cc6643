// Small modules for the sound tests, made with the XM writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/xm_writer.h"

namespace fixtures {

// A cell with a W sync command.
xm::Cell sync(uint8_t value);
// A cell with effect `effect` and parameter `param`.
xm::Cell fx(uint8_t effect, uint8_t param);

// An empty module: `channels` channels, `patterns` empty patterns of `rows`
// rows, orders 0..patterns-1, one instrument with a short looped sine.
xm::Module module(int channels, int patterns, int rows);

// Writes bytes to a fresh file in the temp directory; returns its path.
std::string temp_file(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace fixtures
