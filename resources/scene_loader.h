// Loading and releasing the show's 3D scene, member "1.3ds" of the archive.
#pragma once
#include <cstdint>

#include "kits/scene/scene_kit.h"

// The scene the 3D part plays, and a second record that is allocated but
// never loaded.
extern Scene* show_scene;
extern Scene* spare_scene;

// Reads "1.3ds" from the archive into memory and loads its world and
// keyframer into show_scene, printing "Scene" first. On failure prints
// "error(after): <kit text>" and returns 0; also fails ("invalid object
// name") when neither "Camera01" nor "rolli" names a camera, and with
// "scene member 1.3ds is empty" for a member of no bytes. Returns 1 when
// loaded. Writes no file.
int load_scene();
// Frees the world and keyframer of both records (the records stay).
void release_scene();

// The largest scene member read ("not enough memory" past it): the show's is
// about 100 KB, and the scene kit holds up to eight times a member's size.
inline constexpr uint32_t scene_member_limit = 8u << 20;

// The same, with the archive path given (tests).
int load_scene_from(const char* archive);
// The same without a word printed: the scene kit's code (scene_ok when
// loaded), or scene_member_empty for a member of no bytes. "Scene" is printed
// first when `announce` is set.
int32_t read_scene(const char* archive, bool announce = false);

// read_scene's code for a member that is there but holds no bytes (outside
// the scene kit's codes, which are 0 and up).
inline constexpr int32_t scene_member_empty = -1;
// The text for one of read_scene's codes: "scene member 1.3ds is empty" for
// scene_member_empty, the scene kit's text for the others.
const char* read_scene_error_text(int32_t code);
