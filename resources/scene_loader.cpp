#include "resources/scene_loader.h"

#include <cstdio>
#include <initializer_list>
#include <new>

#include "resources/archive.h"

Scene* show_scene = nullptr;
Scene* spare_scene = nullptr;

namespace {

// One line "error(after): TEXT", with the detail in brackets when there is one.
int fail_with(const char* text, const char* detail = "")
{
    if (*detail)
        std::printf("error(after): %s (%s)\n", text, detail);
    else
        std::printf("error(after): %s\n", text);
    std::fflush(stdout);
    return 0;
}

int fail(int32_t code)
{
    return fail_with(read_scene_error_text(code),
                     code == scene_error_corrupted ? scene_last_refusal() : "");
}

// The node the scene part will take as its camera, if it is one.
bool has_camera()
{
    for (const char* name : {"Camera01", "rolli"}) {
        SceneNode* node = nullptr;
        if (scene_find_node(name, &node) == scene_ok)
            return node->kind == scene_node_camera;
    }
    return false;
}

}  // namespace

const char* read_scene_error_text(int32_t code)
{
    return code == scene_member_empty ? "scene member 1.3ds is empty" : scene_error_text(code);
}

int32_t read_scene(const char* archive, bool announce)
{
    scene_set_options(scene_option_face_normals | scene_option_vertex_normals |
                      scene_option_transform | scene_option_mapping);
    show_scene = scene_alloc();
    spare_scene = scene_alloc();

    // The member is read into memory, never written out as a file; one over
    // the limit is not read at all.
    ArchiveReader reader;
    const uint32_t size = reader.open(archive) ? reader.member_size("1.3ds") : 0;
    const bool within = size <= scene_member_limit;
    uint8_t* bytes = size && within ? new (std::nothrow) uint8_t[size] : nullptr;
    const bool read = bytes && reader.read_member("1.3ds", bytes, size);

    if (announce) {
        std::printf("Scene\n");
        std::fflush(stdout);
    }
    // A member that is there but holds nothing is said to be empty, not missing.
    if (!size && reader.find("1.3ds") >= 0)
        return scene_member_empty;

    int32_t code = !size               ? scene_error_not_found
                   : !within || !bytes ? scene_error_memory
                   : !read             ? scene_error_not_found
                                       : scene_load_world_memory(bytes, size, show_scene);
    if (code == scene_ok)
        code = scene_load_keyframer_memory(bytes, size, show_scene);
    delete[] bytes;
    if (code != scene_ok)
        return code;
    scene_select(show_scene);
    return has_camera() ? scene_ok : scene_error_name;
}

int load_scene_from(const char* archive)
{
    const int32_t code = read_scene(archive, true);
    return code == scene_ok ? 1 : fail(code);
}

int load_scene() { return load_scene_from(archive_path); }

void release_scene()
{
    for (Scene* scene : {show_scene, spare_scene}) {
        scene_free_world(scene);
        scene_free_keyframer(scene);
    }
}
