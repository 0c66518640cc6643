// load_scene and release_scene against archives made in the test: the
// printed lines, the results, and that no file appears in the current folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <unistd.h>

#include "resources/scene_loader.h"
#include "tests/scene/fixture.h"
#include "tools/archive_writer.h"

using namespace fixture;

namespace {

// Builds a scene that is complete but for the camera name, so a test can steer the outcome by name
// alone: "Camera01" and "rolli" load, while "Other" and "camera01" end in "invalid object name".
std::vector<uint8_t> scene_with_camera(const char* name)
{
    Lib3dsFile* f = new_file();
    const float pos[3] = {0, 0, -10}, target[3] = {0, 0, 0};
    add_camera(f, name, pos, target, 60, 0, 0);
    add_mesh(f, "m", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    return write(f);
}

// A scratch folder that is the current directory while the test runs.
class LoadSceneTest : public ::testing::Test {
protected:
    // mkdtemp replaces the six X characters in place, so this must be a writable array; chdir and
    // rmdir then use the finished name.
    char folder[64] = "/tmp/load_scene_XXXXXX";
    char previous[4096] = {};
    void SetUp() override
    {
        ASSERT_TRUE(getcwd(previous, sizeof previous));
        ASSERT_TRUE(mkdtemp(folder));
        ASSERT_EQ(chdir(folder), 0);
    }
    void TearDown() override
    {
        // Order matters: scene.y2k is a relative name, so it must go before the chdir back, and
        // rmdir removes only an empty folder.
        destroy_scene();
        std::remove("scene.y2k");
        EXPECT_EQ(chdir(previous), 0);
        rmdir(folder);
    }
    // Takes the list by value, so the extra member goes into a copy and the caller's table stays
    // as it was. A failed ASSERT leaves only this function, not the test that called it.
    static void make_archive(std::vector<ArchiveMember> members)
    {
        members.insert(members.begin(), {"flare2.jpg", {1, 2, 3}});
        std::string error;
        ASSERT_TRUE(archive_write("scene.y2k", members, error)) << error;
    }
    static std::vector<std::string> files()
    {
        std::vector<std::string> names;
        DIR* d = opendir(".");
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
        return names;
    }
    // Frees the records too: every load allocates both afresh.
    static void destroy_scene()
    {
        // The scene is released while its records still exist. Both pointers are then cleared, so
        // a later call, such as the one in TearDown after load, does not destroy the same record
        // twice.
        release_scene();
        for (Scene** scene : {&show_scene, &spare_scene}) {
            scene_destroy(*scene);
            *scene = nullptr;
        }
    }
    static std::pair<int, std::string> load()
    {
        // Done before the capture starts, so that the text returned comes from the load alone and
        // no scene from an earlier case remains.
        destroy_scene();
        testing::internal::CaptureStdout();
        int result = load_scene_from("scene.y2k");
        return {result, testing::internal::GetCapturedStdout()};
    }
};

}  // namespace

TEST_F(LoadSceneTest, LoadsFromMemoryWithoutWritingAFile)
{
    make_archive({{"1.3ds", scene_with_camera("Camera01")}});
    auto [result, out] = load();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "Scene\n");
    EXPECT_EQ(files(), std::vector<std::string>{"scene.y2k"});
    ASSERT_NE(show_scene, nullptr);
    ASSERT_NE(spare_scene, nullptr);
    SceneNode* camera = nullptr;
    EXPECT_EQ(scene_find_node("Camera01", &camera), scene_ok);
    // TearDown releases again through destroy_scene, so release_scene has to accept a second call.
    release_scene();
    EXPECT_EQ(scene_first_node(), nullptr);
}

TEST_F(LoadSceneTest, CameraNamedRolliIsAccepted)
{
    make_archive({{"1.3ds", scene_with_camera("rolli")}});
    EXPECT_EQ(load().first, 1);
}

TEST_F(LoadSceneTest, FailuresPrintTheKitText)
{
    const std::vector<uint8_t> good = scene_with_camera("Camera01");
    struct Case {
        const char* what;
        std::vector<ArchiveMember> members;
        const char* line;
    };
    // In the capitals case "1.3DS" must match whatever its letter case, and "1.3ds.bak" must not:
    // it holds a good scene, so picking it would give result 1. An empty member list still makes
    // an archive, holding just flare2.jpg.
    const Case cases[] = {
        {"missing member", {}, "error(after): file not found\n"},
        {"empty member", {{"1.3ds", {}}}, "error(after): scene member 1.3ds is empty\n"},
        {"empty member, named in capitals",
         {{"1.3DS", {}}, {"1.3ds.bak", good}},
         "error(after): scene member 1.3ds is empty\n"},
        {"no camera",
         {{"1.3ds", scene_with_camera("Other")}},
         "error(after): invalid object name\n"},
        {"camera01 in lower case",
         {{"1.3ds", scene_with_camera("camera01")}},
         "error(after): invalid object name\n"},
        {"truncated",
         {{"1.3ds", std::vector<uint8_t>(good.begin(), good.begin() + 100)}},
         "error(after): corrupted file\n"},
        {"more nodes than the kit reads",
         {{"1.3ds", raw_scene(0, 5000)}},
         "error(after): corrupted file (more than 4096 keyframer nodes, far above any real "
         "scene)\n"},
        {"no keyframer",
         {{"1.3ds", without(good, *find(children(good, 0), 0xB000))}},
         "error(after): no frames in keyframer\n"},
        {"over the size limit, not read",
         {{"1.3ds",
           [&] {
               std::vector<uint8_t> big = good;  // a good scene, padded past the limit
               // One byte over the limit; the valid scene at the front means a parse error cannot
               // be what stops the load.
               big.resize(scene_member_limit + 1, 0);
               return big;
           }()}},
         "error(after): not enough memory\n"},
    };
    for (const Case& c : cases) {
        make_archive(c.members);
        auto [result, out] = load();
        EXPECT_EQ(result, 0) << c.what;
        // "Scene" is printed on failure too, ahead of the error line.
        EXPECT_EQ(out, std::string("Scene\n") + c.line) << c.what;
        EXPECT_EQ(files(), std::vector<std::string>{"scene.y2k"}) << c.what;
    }
}

TEST_F(LoadSceneTest, MissingArchiveIsFileNotFound)
{
    // No archive is made here, and the new folder has none; the output equals that of the missing
    // member case.
    auto [result, out] = load();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "Scene\nerror(after): file not found\n");
}
