// The JavaScript in this file's EM_ASM blocks keeps its own layout:
// clang-format off
// The video kit in a web page. The console is the page's 640x480 canvas
// (the page letterboxes it and offers fullscreen on F11 or its button);
// present turns the surface into RGBA and puts it on the canvas. The page
// forwards key presses (character codes, Escape = 27) and the Escape key's
// held state. The offscreen backend and the frame sink work as on Linux.
#include "kits/video/video.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "kits/video/kit_common.h"
#include "kits/video/web/rgba_rows.h"

using video::internal::valid_size;

namespace {

struct KitState {
    bool escape_down = false;
    uint32_t* rgba = nullptr;   // the canvas's bytes: R, G, B, A
    size_t rgba_pixels = 0;
};

KitState& kit()
{
    static KitState state;
    return state;
}

}  // namespace

// Called by the page for every key press it passes on, and for the Escape
// key going down (1) and up (0).
extern "C" EMSCRIPTEN_KEEPALIVE void vestrel_key(int code)
{
    video::internal::queue_key(code);
}

extern "C" EMSCRIPTEN_KEEPALIVE void vestrel_escape(int held)
{
    kit().escape_down = held != 0;
}

struct Console::Impl {
    video::Backend backend = video::Backend::window;
    int width = 0;
    int height = 0;
};

namespace video {

void push_key(int code) { vestrel_key(code); }

int keyboard_port()
{
    const KitState& k = kit();
    return (internal::choices().escape_injected || k.escape_down) ? 1 : 0;
}

bool fullscreen()
{
    return EM_ASM_INT({ return document.fullscreenElement ? 1 : 0; }) != 0;
}

}  // namespace video

Console::Console() : impl_(nullptr) { kit(); }

Console::~Console() { close(); }

namespace {

Console::Impl* open_console(int width, int height)
{
    if (!valid_size(width, height))
        return nullptr;
    auto* impl = new Console::Impl;
    impl->backend = video::internal::choices().backend;
    impl->width = width;
    impl->height = height;
    kit().escape_down = false;
    std::free(kit().rgba);
    kit().rgba = nullptr;
    kit().rgba_pixels = 0;
    if (impl->backend == video::Backend::window &&
        !EM_ASM_INT({ return Module.vestrelOpenCanvas($0, $1) ? 1 : 0; }, width, height)) {
        delete impl;
        return nullptr;
    }
    return impl;
}

}  // namespace

// The page is the only display: the command-line modes open nothing.
void Console::open(int, int, int, char**, KitDefaults) {}

bool Console::open(const char* mode_class, int width, int height, KitDefaults)
{
    if (!mode_class || std::strcmp(mode_class, "FUZZY32") != 0)
        return false;
    close();
    impl_ = open_console(width, height);
    return impl_ != nullptr;
}

bool Console::ok() const { return impl_ != nullptr; }

bool Console::key() { return video::internal::key_waiting(); }

// The oldest waiting key, or 0 when none waits (the page cannot block).
int Console::read()
{
    int code = 0;
    return video::internal::take_key(code) ? code : 0;
}

void Console::close()
{
    if (!impl_)
        return;
    if (impl_->backend == video::Backend::window)
        EM_ASM({ if (Module.vestrelCloseCanvas) Module.vestrelCloseCanvas(); });
    delete impl_;
    impl_ = nullptr;
}

// The canvas gets the rows from the first to the last that changed since
// the last present (the rows around the band mostly stay as they are).
void Surface::present()
{
    Console::Impl* impl = console_.impl();
    if (!impl || !pixels_)
        return;
    KitState& k = kit();
    if (impl->backend == video::Backend::window) {
        const double began = emscripten_get_now();
        const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
        if (k.rgba_pixels != count) {
            std::free(k.rgba);
            // Zero bytes differ from every converted pixel: all rows go out.
            k.rgba = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
            k.rgba_pixels = k.rgba ? count : 0;
        }
        if (!k.rgba)
            return;
        int first = height_, last = -1;
        for (int y = 0; y < height_; ++y) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width_);
            if (rgba_row_simd128(pixels_ + at, k.rgba + at, static_cast<size_t>(width_))) {
                first = y < first ? y : first;
                last = y;
            }
        }
        if (last >= first)
            EM_ASM({ Module.vestrelPutFrame($0, $1, $2, $3, $4); }, k.rgba, width_, height_, first,
                   last - first + 1);
        EM_ASM({ if (Module.vestrelPresented) Module.vestrelPresented($0); },
               emscripten_get_now() - began);
    }
    if (const video::FrameSink& sink = video::internal::choices().sink)
        sink(pixels_, width_, height_);
}
