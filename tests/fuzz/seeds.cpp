// Writes the fuzzer's seed corpus into the folder given: the show's scene, a
// few small scenes written with lib3ds, and a node chain at the kit's depth
// bound.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "kits/scene/chunk_filter.h"
#include "tests/scene/fixture.h"
#include "tools/data/scene.h"

using namespace fixture;

namespace {

// Returns true just when the whole of the data reached the file, so main can stop at the first
// seed that fails.
bool put(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close stands first in the expression, so it also runs after a short write, and an error
    // found while flushing counts as a failure.
    return std::fclose(f) == 0 && ok;
}

// With hierarchy set, the lamp node names 2, the number given to the cyl01 node, as its parent;
// otherwise both object nodes are roots. The rest of the scene is the same.
std::vector<uint8_t> small(bool hierarchy)
{
    Lib3dsFile* f = new_file(0, 20);
    const float pos[3] = {0, 50, -200}, target[3] = {0, 0, 0};
    add_camera(f, "Camera01", pos, target, 60, 5, 0);
    add_mesh(f, "cyl01", {-50, -50, 100, 50, -50, 100, 50, 50, 100, -50, 50, 100},
             {0, 1, 2, 0, 2, 3});
    add_mesh(f, "lamp", {0, 0, 0, 10, 0, 0, 0, 10, 0}, {0, 1, 2}, false);
    Lib3dsNode* a = add_node(f, lib3ds_node_new_object(), "cyl01", 2);
    key3(a->data.object.pos_track, 0, 0, 0, 0);
    key3(a->data.object.pos_track, 20, 0, 30, 0);
    key_rot(a->data.object.rot_track, 0, 0, 1, 0, 0);
    key_rot(a->data.object.rot_track, 20, 0, 1, 0, 1.5f);
    Lib3dsNode* b =
        add_node(f, lib3ds_node_new_object(), "lamp", 3, hierarchy ? 2 : LIB3DS_NO_PARENT);
    key3(b->data.object.pos_track, 0, 5, 5, 5);
    Lib3dsNode* l = add_light(f, "Omni01", 0, 100, 50, 4);
    key3(l->data.light.pos_track, 20, 50, 120, 80);
    return write(f);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_scene_seeds FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    // The result is ignored because the folder may exist already; one that could not be made shows
    // up when put fails to open its file.
    mkdir(folder.c_str(), 0777);
    const bool ok = put(folder + "/show.3ds", make_scene()) &&
                    put(folder + "/small.3ds", small(false)) &&
                    put(folder + "/hierarchy.3ds", small(true)) &&
                    put(folder + "/deepest_chain.3ds",
                        raw_scene(max_scene_depth + 1, max_scene_depth + 1, [](size_t node) {
                            // Node 0 is the root and each later node hangs from the one before, so
                            // the chain has no branches: node 3 names 2 as its parent.
                            return node == 0 ? uint16_t(LIB3DS_NO_PARENT) : uint16_t(node - 1);
                        }));
    if (!ok) {
        std::fprintf(stderr, "fuzz_scene_seeds: cannot write into %s\n", folder.c_str());
        return 2;
    }
    return 0;
}
