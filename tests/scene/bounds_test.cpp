// Scenes at and past the kit's bounds on objects, nodes and hierarchy depth:
// what is within them loads and plays, what is past them is refused with
// the reason before the reader sees it.
#include <gtest/gtest.h>

#include <string>

#include "kits/scene/chunk_filter.h"
#include "kits/scene/scene_kit.h"
#include "tests/scene/fixture.h"

using namespace fixture;

namespace {

uint16_t chain(size_t node) { return node == 0 ? LIB3DS_NO_PARENT : uint16_t(node - 1); }
uint16_t missing_parent(size_t) { return 60000; }

// Loads world and keyframer, plays two frames; the first failing code.
int32_t load_and_play(const std::vector<uint8_t>& bytes)
{
    Scene* scene = scene_alloc();
    int32_t code = scene_load_world_memory(bytes.data(), bytes.size(), scene);
    if (code == scene_ok)
        code = scene_load_keyframer_memory(bytes.data(), bytes.size(), scene);
    if (code == scene_ok)
        code = scene_set_frame(50);
    if (code == scene_ok)
        code = scene_update();
    scene_destroy(scene);
    return code;
}

}  // namespace

TEST(SceneBounds, CountsAndDepthAtTheBoundsLoadAndPastThemAreRefused)
{
    const std::string objects = "more than 4096 objects in the world, far above any real scene";
    const std::string nodes = "more than 4096 keyframer nodes, far above any real scene";
    const std::string deep = "a node hierarchy deeper than 256 levels, far above any real scene";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string refusal;  // empty: loads and plays
    };
    const Case cases[] = {
        {"4096 meshes, each with its node", raw_scene(4096, 4096), ""},
        {"4097 meshes", raw_scene(4097, 0), objects},
        {"300,000 empty meshes", raw_scene(300000, 0), objects},
        {"4097 nodes", raw_scene(0, 4097), nodes},
        {"65,000 nodes with a missing parent", raw_scene(0, 65000, missing_parent), nodes},
        {"4096 nodes with a missing parent", raw_scene(0, 4096, missing_parent), ""},
        {"4096 camera nodes", raw_scene(0, 4096, nullptr, 0xB003), ""},
        {"30,000 camera nodes", raw_scene(0, 30000, nullptr, 0xB003), nodes},
        {"a chain 256 parents deep", raw_scene(257, 257, chain), ""},
        {"a chain 257 parents deep", raw_scene(258, 258, chain), deep},
        {"a chain of 4096 nodes", raw_scene(0, 4096, chain), deep},
        {"a chain of 60,000 nodes", raw_scene(0, 60000, chain), nodes},
    };
    for (const Case& c : cases) {
        const int32_t code = load_and_play(c.bytes);
        EXPECT_EQ(code, c.refusal.empty() ? scene_ok : scene_error_corrupted) << c.what;
        EXPECT_EQ(scene_last_refusal(), c.refusal) << c.what;
    }
}

TEST(SceneBounds, LoopsStayDamageAndTheReasonIsClearedByTheNextLoad)
{
    // Two nodes naming each other: damage, with no reason of size.
    const std::vector<uint8_t> loop =
        raw_scene(2, 2, [](size_t node) { return uint16_t(1 - node); });
    EXPECT_EQ(load_and_play(raw_scene(4097, 0)), scene_error_corrupted);
    EXPECT_STRNE(scene_last_refusal(), "");
    EXPECT_EQ(load_and_play(loop), scene_error_corrupted);
    EXPECT_STREQ(scene_last_refusal(), "");
    EXPECT_EQ(load_and_play(raw_scene(4097, 0)), scene_error_corrupted);
    EXPECT_EQ(load_and_play(raw_scene(1, 1)), scene_ok);
    EXPECT_STREQ(scene_last_refusal(), "");
}
