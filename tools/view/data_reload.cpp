// The viewer's reload on save; see data_reload.h.
#include "data_reload.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kits/scene/scene_kit.h"
#include "kits/sound/sound.h"
#include "resources/pictures.h"
#include "resources/scene_loader.h"
#include "show/data_files.h"
#include "show/sequencer.h"
#include "show/startup.h"

DataWatch::DataWatch(const std::string& folder)
{
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder is watched rather than the files, because a rename puts a new file under the name
    // and a watch on the old one would miss it. IN_MOVED_TO reports such renames, IN_CLOSE_WRITE
    // files written in place.
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::string DataWatch::data_folder()
{
    const std::string archive = show_archive_path;
    const size_t slash = archive.rfind('/');
    // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : archive.substr(0, slash);
}

DataWatch::~DataWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Meant to be called repeatedly: each call drains the queued events without blocking, then returns
// true once per burst, when no matching event has been read for settle. With 300 ms and events
// read at 0 and 200 ms, the first true comes at 500 ms or later.
bool DataWatch::saved(std::chrono::milliseconds settle)
{
    if (fd_ < 0)
        return false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const char* name = event->len ? event->name : "";
            if (std::strcmp(name, archive_name) == 0 || std::strcmp(name, module_name) == 0) {
                pending_ = true;
                last_ = std::chrono::steady_clock::now();
            }
            // Records vary in length, since len counts the name and its padding after the fixed
            // part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (!pending_ || std::chrono::steady_clock::now() - last_ < settle)
        return false;
    pending_ = false;
    return true;
}

namespace {

void drop_scene(Scene* scene, Scene* spare)
{
    for (Scene* s : {scene, spare}) {
        scene_free_world(s);
        scene_destroy(s);
    }
}

}  // namespace

// Loads pictures, scene and module in turn while the old data stays in place, and swaps only once
// all three have succeeded. Each failure drops what was loaded so far, fills in reason and returns
// false.
bool reload_show_data(std::string& reason)
{
    // The pictures into buffers of their own, decoded as at start-up from
    // a scratch buffer that starts empty.
    std::vector<uint8_t> scratch(picture_scratch_size);
    // The outer vector gets its full size first, so the pointers put in buffers stay valid. An rgb
    // entry takes four bytes a pixel, the others one: 1000 pixels need 4000 or 1000 bytes.
    std::vector<std::vector<uint8_t>> pictures(picture_count);
    void* buffers[picture_count];
    for (int i = 0; i < picture_count; ++i) {
        const PictureEntry& e = picture_table[i];
        pictures[size_t(i)].resize(size_t(e.pixels) * (e.rgb ? 4 : 1));
        buffers[i] = pictures[size_t(i)].data();
    }
    const char* problem = nullptr;
    const char* member = nullptr;
    if (!decode_pictures(show_archive_path, scratch.data(), buffers, &problem, &member)) {
        reason = std::string(problem) + ": " + (member ? member : archive_name);
        return false;
    }

    // read_scene delivers its result through the two globals, so the old pair is saved before the
    // call and put back right after it, whether or not it succeeded.
    Scene* const old_scene = show_scene;
    Scene* const old_spare = spare_scene;
    const int32_t scene_code = read_scene(show_archive_path);
    Scene* const new_scene = show_scene;
    Scene* const new_spare = spare_scene;
    show_scene = old_scene;
    spare_scene = old_spare;
    if (scene_code != scene_ok) {
        drop_scene(new_scene, new_spare);
        scene_select(old_scene);
        reason = std::string("scene: ") + read_scene_error_text(scene_code);
        if (scene_code == scene_error_corrupted && *scene_last_refusal())
            reason += std::string(" (") + scene_last_refusal() + ")";
        return false;
    }

    sound::Module* module = sound::load_module(show_module_path);
    if (!module) {
        drop_scene(new_scene, new_spare);
        scene_select(old_scene);
        reason = std::string(module_name) + ": " + sound::error_text(sound::last_error());
        return false;
    }

    // Everything loaded: the new data in place of the old.
    sound::stop_module(music_handle);
    sound::free_module(music_module);
    music_module = module;
    // The old handle went with the stopped module; the new one is not started here.
    music_handle = 0;
    // This runs while the globals still point at the old scenes, before those are destroyed.
    release_parts();
    drop_scene(old_scene, old_spare);
    show_scene = new_scene;
    spare_scene = new_spare;
    scene_select(show_scene);
    // The bytes are copied into the existing buffers, so their addresses stay the same for whoever
    // holds them.
    for (int i = 0; i < picture_count; ++i)
        std::memcpy(picture_table[i].buffer, pictures[size_t(i)].data(),
                    pictures[size_t(i)].size());
    std::memcpy(picture_scratch, scratch.data(), picture_scratch_size);
    return true;
}
