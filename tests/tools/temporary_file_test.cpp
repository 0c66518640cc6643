// Outputs written through new, exclusive temporaries beside them: links and
// files planted at any name are never followed, written or removed, and the
// finished file is renamed into place (or kept from replacing one).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tools/png_writer.h"
#include "tools/temporary_file.h"

namespace {

class Folder {
public:
    Folder()
    {
        char pattern[] = "/tmp/vestrel_temporary_XXXXXX";
        if (::mkdtemp(pattern))
            path_ = pattern;
    }
    ~Folder()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        ::closedir(dir);
    }
    return names;
}

bool is_link(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool write_through(TemporaryFile& file, const std::string& text)
{
    FILE* f = file.stream();
    return f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

// What an attacker might plant beside the target: links at the names a
// temporary once had, pointing at a file of the user's.
void plant_links(const Folder& dir, const std::string& target)
{
    for (const std::string suffix : {".part", ".tmp", ".video.mp4", ".audio.wav"})
        ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / (target + suffix)).c_str()), 0);
}

TEST(TemporaryFile, IsNewBesideItsTargetAndRenamedIntoPlace)
{
    Folder dir;
    write_text(dir / "victim", "keep me");
    plant_links(dir, "out.bin");
    const std::set<std::string> before = names_in(dir.path());
    std::string temp_path;
    {
        TemporaryFile temp(dir / "out.bin");
        ASSERT_TRUE(temp.ok());
        temp_path = temp.path();
        EXPECT_EQ(temp_path.rfind(dir.path() + "/out.bin.", 0), 0u) << temp_path;
        EXPECT_EQ(before.count(temp_path.substr(dir.path().size() + 1)), 0u) << "a new name";
        struct stat st {};
        ASSERT_EQ(::lstat(temp_path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        ASSERT_TRUE(write_through(temp, "new bytes"));
        ASSERT_TRUE(temp.commit());
    }
    EXPECT_EQ(read_text(dir / "out.bin"), "new bytes");
    EXPECT_EQ(read_text(dir / "victim"), "keep me");
    std::set<std::string> after = before;
    after.insert("out.bin");
    EXPECT_EQ(names_in(dir.path()), after) << "no temporary left";

    // One not committed leaves nothing.
    {
        TemporaryFile temp(dir / "other.bin");
        ASSERT_TRUE(temp.ok());
        ASSERT_TRUE(write_through(temp, "half"));
    }
    EXPECT_EQ(names_in(dir.path()), after);
}

// The target itself: a link there is replaced by the file, never written
// through; with keep, anything there (a file, a link, a dangling link)
// stays as it was and the commit fails with EEXIST.
TEST(TemporaryFile, ATargetIsReplacedAsANameOrKept)
{
    Folder dir;
    write_text(dir / "victim", "keep me");
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "link.bin").c_str()), 0);
    {
        TemporaryFile temp(dir / "link.bin");
        ASSERT_TRUE(write_through(temp, "replaced"));
        ASSERT_TRUE(temp.commit());
    }
    EXPECT_FALSE(is_link(dir / "link.bin"));
    EXPECT_EQ(read_text(dir / "link.bin"), "replaced");
    EXPECT_EQ(read_text(dir / "victim"), "keep me");

    write_text(dir / "file.bin", "earlier");
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "kept_link.bin").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling.bin").c_str()), 0);
    const std::set<std::string> before = names_in(dir.path());
    for (const char* name : {"file.bin", "kept_link.bin", "dangling.bin"}) {
        TemporaryFile temp(dir / name);
        ASSERT_TRUE(write_through(temp, "new"));
        errno = 0;
        EXPECT_FALSE(temp.commit(TemporaryFile::Existing::keep)) << name;
        EXPECT_EQ(errno, EEXIST) << name;
    }
    EXPECT_EQ(read_text(dir / "file.bin"), "earlier");
    EXPECT_TRUE(is_link(dir / "kept_link.bin"));
    EXPECT_TRUE(is_link(dir / "dangling.bin"));
    EXPECT_FALSE(::access((dir / "nowhere").c_str(), F_OK) == 0) << "no file made through a link";
    EXPECT_EQ(read_text(dir / "victim"), "keep me");
    EXPECT_EQ(names_in(dir.path()), before);

    TemporaryFile fresh(dir / "fresh.bin");
    ASSERT_TRUE(write_through(fresh, "first"));
    EXPECT_TRUE(fresh.commit(TemporaryFile::Existing::keep));
    EXPECT_EQ(read_text(dir / "fresh.bin"), "first");
}

TEST(TemporaryFile, AFolderThatCannotBeWrittenFails)
{
    TemporaryFile temp("/nonexistent/folder/out.bin");
    EXPECT_FALSE(temp.ok());
    EXPECT_FALSE(temp.commit());
}

// A private folder for another program's temporaries: made new (0700)
// beside the target, removed with what was written in it.
TEST(TemporaryFolder, IsPrivateAndGoesWithItsFiles)
{
    Folder dir;
    write_text(dir / "victim", "keep me");
    plant_links(dir, "show.mp4");
    const std::set<std::string> before = names_in(dir.path());
    {
        TemporaryFolder work(dir / "show.mp4");
        ASSERT_TRUE(work.ok());
        EXPECT_EQ(work.path().rfind(dir.path() + "/show.mp4.", 0), 0u) << work.path();
        struct stat st {};
        ASSERT_EQ(::lstat(work.path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        write_text(work / "video.mp4", "v");
        write_text(work / "audio.wav", "a");
    }
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(read_text(dir / "victim"), "keep me");
}

// The PNG writer goes through a temporary: a link planted at the name its
// temporary once had is left alone, and so is the file it points to.
TEST(PngWriter, WritesThroughANewTemporary)
{
    Folder dir;
    write_text(dir / "victim", "keep me");
    plant_links(dir, "shot.png");
    const std::vector<uint32_t> pixels(4 * 3, 0x00336699u);
    ASSERT_TRUE(write_png_words(dir / "shot.png", pixels.data(), 4, 3));
    EXPECT_EQ(read_text(dir / "shot.png").substr(1, 3), "PNG");
    EXPECT_EQ(read_text(dir / "victim"), "keep me");
    EXPECT_TRUE(is_link(dir / "shot.png.part"));
    // keep: an existing shot is not replaced.
    const std::string first = read_text(dir / "shot.png");
    const std::vector<uint32_t> other(4 * 3, 0x00ffffffu);
    errno = 0;
    EXPECT_FALSE(write_png_words(dir / "shot.png", other.data(), 4, 3, PngExisting::keep));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_text(dir / "shot.png"), first);
}

}  // namespace
