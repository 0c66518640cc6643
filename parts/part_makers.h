// The makers of the seven show parts, in the order run_show constructs them.
#pragma once

#include "core/part.h"

Part* new_flare_part();
Part* new_planes_part();
Part* new_dot_cube_part();
Part* new_web_part();
Part* new_sphere_part();
Part* new_scene_part();
Part* new_greetings_part();
