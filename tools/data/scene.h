// The show's 3D scene "1.3ds", written with lib3ds.
#pragma once
#include <cstdint>
#include <vector>

// Returns the bytes of the 3DS file; the same bytes on every run.
std::vector<uint8_t> make_scene();
