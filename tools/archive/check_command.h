// vestrel-archive check [FOLDER]: the show's data in FOLDER (the current
// directory by default) checked the way the show reads it.
#pragma once
#include <string>
#include <vector>

int command_check(const std::vector<std::string>& args);
