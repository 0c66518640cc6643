// The program's choices, the key queue, the size limit, the pixel format,
// the surface's memory and the error line, the same on Linux and in the
// web page.
#include "kits/video/kit_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "kits/video/video.h"

namespace video::internal {

namespace {

// Longest key queue kept.
constexpr size_t key_queue_limit = 256;
// Largest width or height a console or surface accepts.
constexpr int max_side = 16384;

struct KeyQueue {
    std::mutex mutex;
    std::deque<int> keys;
};

// Function-local so that a console constructed before main can use it.
KeyQueue& key_queue()
{
    static KeyQueue queue;
    return queue;
}

}  // namespace

// Function-local so that a console constructed before main can use it.
Choices& choices()
{
    static Choices state;
    return state;
}

bool valid_size(int width, int height)
{
    return width > 0 && height > 0 && width <= max_side && height <= max_side;
}

void queue_key(int code)
{
    KeyQueue& q = key_queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.keys.size() < key_queue_limit)
        q.keys.push_back(code);
}

bool key_waiting()
{
    KeyQueue& q = key_queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return !q.keys.empty();
}

bool take_key(int& code)
{
    KeyQueue& q = key_queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.keys.empty())
        return false;
    code = q.keys.front();
    q.keys.pop_front();
    return true;
}

}  // namespace video::internal

namespace video {

void select_backend(Backend backend) { internal::choices().backend = backend; }

void set_frame_sink(FrameSink sink) { internal::choices().sink = std::move(sink); }

void set_escape_held(bool held) { internal::choices().escape_injected = held; }

}  // namespace video

Format::Format(const char* name) : valid_(name && std::strcmp(name, "ARGB8888") == 0) {}

void Console::error(const char* text)
{
    close();
    std::printf("ptc error: %s\n", text ? text : "");
    std::fflush(stdout);
}

Surface::Surface(Console& console, int width, int height, const Format& format, SurfaceType,
                 SurfaceLayout)
    : console_(console), width_(width), height_(height), pixels_(nullptr)
{
    if (format.valid() && video::internal::valid_size(width, height))
        pixels_ = static_cast<uint32_t*>(std::calloc(
            static_cast<size_t>(width) * static_cast<size_t>(height), sizeof(uint32_t)));
    if (!pixels_)
        width_ = height_ = 0;
}

Surface::~Surface() { std::free(pixels_); }

void* Surface::lock(LockMode) { return pixels_; }

void Surface::unlock() {}
