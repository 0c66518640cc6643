// The video kit over SDL2, with an offscreen backend that needs no SDL.
//
// The console owns one window, renderer and streaming texture. The surface
// is plain memory; present uploads it into the texture and draws it
// letterboxed into the window. Events are pumped by present, key and read:
// key presses feed the key queue, the Escape key's held state and a closed
// window feed keyboard_port().
#include "kits/video/video.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kits/video/kit_common.h"

using video::internal::key_waiting;
using video::internal::queue_key;
using video::internal::take_key;
using video::internal::valid_size;

namespace {

// How long read() sleeps between event checks while it waits for a key.
constexpr int read_wait_ms = 20;

struct KitState {
    std::atomic<bool> escape_down{false};  // the real Escape key
    std::atomic<bool> window_closed{false};
    std::atomic<bool> fullscreen{false};     // of the open window
    std::atomic<bool> extended_keys{false};  // set_extended_keys
};

// Function-local so that a console constructed before main can use it.
KitState& kit()
{
    static KitState state;
    return state;
}

}  // namespace

struct Console::Impl {
    video::Backend backend = video::Backend::offscreen;
    int width = 0;
    int height = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_width = 0;
    int texture_height = 0;
    bool fullscreen = false;
    int windowed_width = 0;  // the window's size to return to from fullscreen
    int windowed_height = 0;
    int windowed_x = 0;  // and its place, when the kit covered the display itself
    int windowed_y = 0;
    bool covering = false;   // fullscreen as a borderless window over the display
    bool sdl_video = false;  // the SDL video subsystem was initialised by this console
};

namespace {

void destroy_window(Console::Impl& impl)
{
    // If something shut all of SDL down, it took the window and renderer along.
    if (impl.sdl_video && !SDL_WasInit(SDL_INIT_VIDEO)) {
        impl.texture = nullptr;
        impl.renderer = nullptr;
        impl.window = nullptr;
        impl.sdl_video = false;
    }
    if (impl.texture)
        SDL_DestroyTexture(impl.texture);
    if (impl.renderer)
        SDL_DestroyRenderer(impl.renderer);
    if (impl.window)
        SDL_DestroyWindow(impl.window);
    impl.texture = nullptr;
    impl.renderer = nullptr;
    impl.window = nullptr;
    if (impl.sdl_video)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    impl.sdl_video = false;
    impl.fullscreen = false;
    kit().fullscreen = false;
}

// A streaming texture of the given size, scaled with nearest neighbour and
// copied without blending: the surface's top byte carries no alpha.
bool make_texture(Console::Impl& impl, int width, int height)
{
    if (impl.texture)
        SDL_DestroyTexture(impl.texture);
    impl.texture = SDL_CreateTexture(impl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, width, height);
    impl.texture_width = impl.texture ? width : 0;
    impl.texture_height = impl.texture ? height : 0;
    if (!impl.texture)
        return false;
    SDL_SetTextureBlendMode(impl.texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(impl.texture, SDL_ScaleModeNearest);
    return true;
}

SDL_Renderer* make_renderer(SDL_Window* window)
{
    const Uint32 tries[] = {
        SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC,
        SDL_RENDERER_ACCELERATED,
        SDL_RENDERER_SOFTWARE,
    };
    for (Uint32 flags : tries) {
        if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags))
            return renderer;
    }
    return nullptr;
}

// SDL falls back to drivers that show nothing when there is no display;
// those count as a usable device only when asked for by name.
bool shows_a_picture()
{
    const char* current = SDL_GetCurrentVideoDriver();
    if (!current)
        return false;
    bool headless = SDL_strcasecmp(current, "offscreen") == 0 ||
                    SDL_strcasecmp(current, "dummy") == 0 || SDL_strcasecmp(current, "evdev") == 0;
    if (!headless)
        return true;
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return requested && SDL_strcasestr(requested, current) != nullptr;
}

// Without a Wayland session SDL would still try Wayland first, and the
// Wayland library prints a complaint on stderr; unless the user names a
// driver, only X11 and the console's KMS display are tried then.
void prefer_available_drivers()
{
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland)
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,kmsdrm", SDL_HINT_DEFAULT);
}

// The pointer is hidden while the picture fills the screen.
void show_pointer_in_window(bool fullscreen)
{
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

bool window_manager_runs(SDL_Window* window);
void cover_display(Console::Impl& impl, bool cover);

bool open_window(Console::Impl& impl, bool fullscreen)
{
    prefer_available_drivers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    impl.sdl_video = true;
    if (!shows_a_picture()) {
        destroy_window(impl);
        return false;
    }

    // Twice the size when the desktop has room for it.
    int window_width = impl.width;
    int window_height = impl.height;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= 2 * impl.width &&
        usable.h >= 2 * impl.height) {
        window_width *= 2;
        window_height *= 2;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    impl.window = SDL_CreateWindow("vestrel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   window_width, window_height, flags);
    if (impl.window)
        impl.renderer = make_renderer(impl.window);
    if (!impl.renderer || !make_texture(impl, impl.width, impl.height)) {
        destroy_window(impl);
        return false;
    }
    impl.fullscreen = fullscreen;
    impl.windowed_width = window_width;
    impl.windowed_height = window_height;
    if (fullscreen && !window_manager_runs(impl.window)) {
        SDL_SetWindowFullscreen(impl.window, 0);
        SDL_SetWindowSize(impl.window, window_width, window_height);
        cover_display(impl, true);
    }
    kit().fullscreen = fullscreen;
    show_pointer_in_window(fullscreen);
    SDL_SetRenderDrawColor(impl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(impl.renderer);
    SDL_RenderPresent(impl.renderer);
    return true;
}

// Whether an X window manager runs (one that announces itself, as every
// current one does). Other video systems are taken to carry out fullscreen.
bool window_manager_runs(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data);
    const bool runs = status == Success && type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return runs;
}

// Without a window manager nobody carries out a fullscreen request, yet SDL
// takes the display's size for the window's and the picture would be drawn
// for a size the window never gets. There the kit makes the window
// borderless and moves and sizes it over the display itself (and back).
void cover_display(Console::Impl& impl, bool cover)
{
    if (cover) {
        SDL_GetWindowSize(impl.window, &impl.windowed_width, &impl.windowed_height);
        SDL_GetWindowPosition(impl.window, &impl.windowed_x, &impl.windowed_y);
        SDL_Rect bounds{0, 0, impl.windowed_width, impl.windowed_height};
        const int index = SDL_GetWindowDisplayIndex(impl.window);
        SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds);
        SDL_SetWindowBordered(impl.window, SDL_FALSE);
        SDL_SetWindowPosition(impl.window, bounds.x, bounds.y);
        SDL_SetWindowSize(impl.window, bounds.w, bounds.h);
    } else {
        SDL_SetWindowBordered(impl.window, SDL_TRUE);
        SDL_SetWindowSize(impl.window, impl.windowed_width, impl.windowed_height);
        SDL_SetWindowPosition(impl.window, impl.windowed_x, impl.windowed_y);
    }
    impl.covering = cover;
    impl.fullscreen = cover;
}

void toggle_fullscreen(Console::Impl& impl)
{
    bool want = !impl.fullscreen;
    if (impl.covering || (want && !window_manager_runs(impl.window))) {
        cover_display(impl, want);
        kit().fullscreen = impl.fullscreen;
        show_pointer_in_window(impl.fullscreen);
        return;
    }
    if (want)
        SDL_GetWindowSize(impl.window, &impl.windowed_width, &impl.windowed_height);
    if (SDL_SetWindowFullscreen(impl.window, want ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) {
        impl.fullscreen = want;
        // Back in a window, take the earlier size again: not every window
        // manager restores it, and without one SDL would keep the desktop's.
        if (!want)
            SDL_SetWindowSize(impl.window, impl.windowed_width, impl.windowed_height);
    }
    kit().fullscreen = impl.fullscreen;
    show_pointer_in_window(impl.fullscreen);
}

void handle_key_down(Console::Impl& impl, const SDL_KeyboardEvent& key)
{
    SDL_Keycode sym = key.keysym.sym;
    bool is_enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
    if (sym == SDLK_F11 || (is_enter && (key.keysym.mod & KMOD_ALT))) {
        if (!key.repeat)
            toggle_fullscreen(impl);
        return;
    }
    if (key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        kit().escape_down = true;
        queue_key(27);
    } else if (is_enter) {
        queue_key(13);
    } else if (sym == SDLK_BACKSPACE) {
        queue_key(8);
    } else if (sym == SDLK_TAB) {
        queue_key(9);
    } else if (kit().extended_keys) {
        switch (sym) {
        case SDLK_LEFT: queue_key(video::key_left); break;
        case SDLK_RIGHT: queue_key(video::key_right); break;
        case SDLK_UP: queue_key(video::key_up); break;
        case SDLK_DOWN: queue_key(video::key_down); break;
        case SDLK_PAGEUP: queue_key(video::key_page_up); break;
        case SDLK_PAGEDOWN: queue_key(video::key_page_down); break;
        case SDLK_HOME: queue_key(video::key_home); break;
        case SDLK_END: queue_key(video::key_end); break;
        case SDLK_F12: queue_key(video::key_f12); break;
        default: break;
        }
    }
    // Printable characters arrive as text input, with shift and layout applied.
}

void handle_event(Console::Impl& impl, const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN: handle_key_down(impl, event.key); break;
    case SDL_KEYUP:
        if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE)
            kit().escape_down = false;
        break;
    case SDL_TEXTINPUT:
        for (const char* c = event.text.text; *c; ++c) {
            unsigned char byte = static_cast<unsigned char>(*c);
            if (byte >= 32 && byte < 127)
                queue_key(byte);
        }
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            kit().window_closed = true;
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            kit().escape_down = false;  // its key-up may never come
        break;
    case SDL_QUIT: kit().window_closed = true; break;
    default: break;
    }
}

void pump_events(Console::Impl* impl)
{
    if (!impl || impl->backend != video::Backend::window)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handle_event(*impl, event);
}

// The largest rectangle of the surface's aspect inside the output, centred;
// a whole-number scale when at least 1x fits.
SDL_Rect letterbox(int out_width, int out_height, int width, int height)
{
    SDL_Rect rect{0, 0, out_width, out_height};
    if (out_width <= 0 || out_height <= 0)
        return rect;
    int scale = std::min(out_width / width, out_height / height);
    if (scale >= 1) {
        rect.w = width * scale;
        rect.h = height * scale;
    } else if (static_cast<long long>(out_width) * height <=
               static_cast<long long>(out_height) * width) {
        rect.w = out_width;
        rect.h = static_cast<int>(static_cast<long long>(out_width) * height / width);
    } else {
        rect.h = out_height;
        rect.w = static_cast<int>(static_cast<long long>(out_height) * width / height);
    }
    rect.x = (out_width - rect.w) / 2;
    rect.y = (out_height - rect.h) / 2;
    return rect;
}

void present_window(Console::Impl& impl, const uint32_t* pixels, int width, int height)
{
    pump_events(&impl);
    // A hidden or minimised window may hold a vsynced present back for
    // good, and nothing would be seen anyway.
    if (SDL_GetWindowFlags(impl.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))
        return;
    if ((impl.texture_width != width || impl.texture_height != height) &&
        !make_texture(impl, width, height))
        return;
    SDL_UpdateTexture(impl.texture, nullptr, pixels, width * 4);
    int out_width = 0;
    int out_height = 0;
    SDL_GetRendererOutputSize(impl.renderer, &out_width, &out_height);
    SDL_Rect target = letterbox(out_width, out_height, width, height);
    SDL_SetRenderDrawColor(impl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(impl.renderer);
    SDL_RenderCopy(impl.renderer, impl.texture, nullptr, &target);
    SDL_RenderPresent(impl.renderer);
}

}  // namespace

namespace video {

void push_key(int code) { queue_key(code); }

int keyboard_port()
{
    KitState& k = kit();
    return (internal::choices().escape_injected || k.escape_down || k.window_closed) ? 1 : 0;
}

bool fullscreen() { return kit().fullscreen; }

void set_extended_keys(bool on) { kit().extended_keys = on; }

void set_window_title(Console& console, const char* title)
{
    Console::Impl* impl = console.impl();
    if (impl && impl->window && title)
        SDL_SetWindowTitle(impl->window, title);
}

}  // namespace video

// Touching the kit's state here constructs it before any console, so it is
// destroyed after them: a console still open at exit can close safely.
Console::Console() : impl_(nullptr) { kit(); }

Console::~Console() { close(); }

namespace {

// Opens `console` afresh as a window (or desktop fullscreen) on the window
// backend, or in memory on the offscreen backend.
Console::Impl* open_console(int width, int height, bool fullscreen)
{
    if (!valid_size(width, height))
        return nullptr;
    auto* impl = new Console::Impl;
    impl->backend = video::internal::choices().backend;
    impl->width = width;
    impl->height = height;
    kit().escape_down = false;
    kit().window_closed = false;
    if (impl->backend == video::Backend::window && !open_window(*impl, fullscreen)) {
        delete impl;
        return nullptr;
    }
    return impl;
}

}  // namespace

void Console::open(int width, int height, int argc, char** argv, KitDefaults)
{
    if (argc < 2 || !argv || !argv[1])
        return;
    bool fullscreen;
    if (std::strcmp(argv[1], "window") == 0)
        fullscreen = false;
    else if (std::strcmp(argv[1], "fullscreen") == 0)
        fullscreen = true;
    else
        return;
    close();
    impl_ = open_console(width, height, fullscreen);
}

bool Console::open(const char* mode_class, int width, int height, KitDefaults)
{
    if (!mode_class || std::strcmp(mode_class, "FUZZY32") != 0)
        return false;
    close();
    impl_ = open_console(width, height, false);
    return impl_ != nullptr;
}

bool Console::ok() const { return impl_ != nullptr; }

bool Console::key()
{
    pump_events(impl_);
    return key_waiting();
}

int Console::read()
{
    int code = 0;
    pump_events(impl_);
    if (take_key(code))
        return code;
    // A window waits for the next key; a closed window reads as Escape.
    // Without a window nothing more can arrive, so an empty queue reads 0.
    while (impl_ && impl_->backend == video::Backend::window) {
        if (kit().window_closed)
            return 27;
        SDL_WaitEventTimeout(nullptr, read_wait_ms);
        pump_events(impl_);
        if (take_key(code))
            return code;
    }
    return 0;
}

void Console::close()
{
    if (!impl_)
        return;
    destroy_window(*impl_);
    delete impl_;
    impl_ = nullptr;
}

void Surface::present()
{
    Console::Impl* impl = console_.impl();
    if (!impl || !pixels_)
        return;
    if (impl->backend == video::Backend::offscreen) {
        const video::FrameSink& sink = video::internal::choices().sink;
        if (sink)
            sink(pixels_, width_, height_);
        return;
    }
    present_window(*impl, pixels_, width_, height_);
}
