// The show's 3D scene "1.3ds", written with lib3ds.
#pragma once
#include <cstdint>
#include <vector>

struct Lib3dsFile;

// Returns the bytes of the 3DS file; the same bytes on every run.
std::vector<uint8_t> make_scene();

// The bytes lib3ds writes for `file` (which stays the caller's), written
// into memory; empty when lib3ds fails.
std::vector<uint8_t> write_3ds(Lib3dsFile* file);
