// Temporary weak stand-ins for pieces still being written elsewhere in the
// tree; each is replaced by the real definition as it lands.
#include <cstdint>
#include <cstdio>

#define PENDING __attribute__((weak))

PENDING void build_sqrt_table() {}
PENDING void build_sin_cos_tables() {}
PENDING void build_alpha_tables() {}
PENDING void build_wave_table() { std::printf("Math\n"); std::fflush(stdout); }
PENDING int load_pictures() { std::printf("Textures\n"); std::fflush(stdout); return 1; }
PENDING void init_sphere_mesh() {}
PENDING int load_scene() { std::printf("Scene\n"); std::fflush(stdout); return 1; }
PENDING void release_scene() {}
PENDING void blend_picture(uint32_t*, int32_t, int32_t, int32_t, int32_t, uint32_t, const uint32_t*, uint32_t) {}
