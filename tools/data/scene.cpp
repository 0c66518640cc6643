// Stand-in until the scene generator lands.
#include "tools/data/scene.h"

std::vector<uint8_t> make_scene() { return {}; }
