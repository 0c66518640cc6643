// Temporary weak stand-ins for pieces still being written elsewhere in the
// tree; each is replaced by the real definition as it lands.
#include <cstdio>

#define PENDING __attribute__((weak))

PENDING void init_sphere_mesh() {}
PENDING int load_scene() { std::printf("Scene\n"); std::fflush(stdout); return 1; }
PENDING void release_scene() {}
