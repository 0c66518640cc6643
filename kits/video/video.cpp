// The video kit over SDL2, with an offscreen backend that needs no SDL.
//
// The console owns one window and either a renderer with a streaming
// texture, or (where the GL driver runs on the CPU) the window's own pixel
// buffer, which the kit's scaler fills. The surface is plain memory; present
// scales it into the window as the chosen Scale has it. Events are pumped
// by present, key and read: key presses feed the key queue, the Escape
// key's held state and a closed window feed keyboard_port().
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
#include "kits/video/scaling.h"

using video::internal::fit_picture;
using video::internal::key_waiting;
using video::internal::PictureRect;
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
    std::atomic<bool> scale_set{false};      // set_scale was called
    std::atomic<video::Scale> scale{video::Scale::sharp};
    std::atomic<video::Scaler> scaler{video::Scaler::automatic};
    std::atomic<bool> scaled_on_cpu{false};  // of the open window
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
    SDL_Texture* upscaled = nullptr;  // sharp scaling's whole-factor step
    int upscaled_width = 0;
    int upscaled_height = 0;
    video::Scale scale = video::Scale::sharp;
    bool cpu = false;  // scaled by the kit into the window's own pixels
    video::internal::PictureScaler scaler;
    bool fullscreen = false;
    int windowed_width = 0;  // the window's size to return to from fullscreen
    int windowed_height = 0;
    int windowed_x = 0;  // and its place, when the kit covered the display itself
    int windowed_y = 0;
    bool covering = false;   // fullscreen as a borderless window over the display
    bool sdl_video = false;  // the SDL video subsystem was initialised by this console
};

namespace {

void destroy_renderer(Console::Impl& impl)
{
    if (impl.upscaled)
        SDL_DestroyTexture(impl.upscaled);
    if (impl.texture)
        SDL_DestroyTexture(impl.texture);
    if (impl.renderer)
        SDL_DestroyRenderer(impl.renderer);
    impl.upscaled = nullptr;
    impl.texture = nullptr;
    impl.renderer = nullptr;
    impl.texture_width = impl.texture_height = 0;
    impl.upscaled_width = impl.upscaled_height = 0;
}

void destroy_window(Console::Impl& impl)
{
    // If something shut all of SDL down, it took the window and renderer along.
    if (impl.sdl_video && !SDL_WasInit(SDL_INIT_VIDEO)) {
        impl.texture = nullptr;
        impl.upscaled = nullptr;
        impl.renderer = nullptr;
        impl.window = nullptr;
        impl.sdl_video = false;
    }
    destroy_renderer(impl);
    if (impl.window)
        SDL_DestroyWindow(impl.window);
    impl.window = nullptr;
    impl.cpu = false;
    kit().scaled_on_cpu = false;
    if (impl.sdl_video)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    impl.sdl_video = false;
    impl.fullscreen = false;
    kit().fullscreen = false;
}

// A texture of the given size and access, copied without blending (the
// surface's top byte carries no alpha); one of that size already there is
// kept.
bool remake_texture(SDL_Renderer* renderer, SDL_Texture*& texture, int& width, int& height,
                    SDL_TextureAccess access, int new_width, int new_height)
{
    if (texture && width == new_width && height == new_height)
        return true;
    if (texture)
        SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, access, new_width, new_height);
    width = texture ? new_width : 0;
    height = texture ? new_height : 0;
    if (!texture)
        return false;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    return true;
}

// The streaming texture the surface is uploaded to.
bool make_texture(Console::Impl& impl, int width, int height)
{
    return remake_texture(impl.renderer, impl.texture, impl.texture_width, impl.texture_height,
                          SDL_TEXTUREACCESS_STREAMING, width, height);
}

// The render target for sharp scaling's nearest step, a whole factor times
// the surface, drawn to the window with bilinear filtering.
bool make_upscaled(Console::Impl& impl, int width, int height)
{
    return remake_texture(impl.renderer, impl.upscaled, impl.upscaled_width, impl.upscaled_height,
                          SDL_TEXTUREACCESS_TARGET, width, height) &&
           SDL_SetTextureScaleMode(impl.upscaled, SDL_ScaleModeLinear) == 0;
}

// The scale for a window opening now: set_scale's, else VESTREL_SCALE's.
video::Scale chosen_scale()
{
    if (kit().scale_set)
        return kit().scale;
    video::Scale scale = video::Scale::sharp;
    const char* text = std::getenv("VESTREL_SCALE");
    if (text && *text && !video::parse_scale(text, scale)) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            std::fprintf(stderr,
                         "vestrel: VESTREL_SCALE=%s is not one of sharp, integer, smooth; using "
                         "sharp\n",
                         text);
    }
    return scale;
}

// True for a renderer that draws on the CPU: SDL's software renderer, or GL
// through one of Mesa's software rasterisers (as under Xvfb).
bool renders_on_cpu(SDL_Renderer* renderer)
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return false;
    if (info.flags & SDL_RENDERER_SOFTWARE)
        return true;
    if (SDL_strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned int gl_renderer = 0x1F01;
    const char* name =
        get_string ? reinterpret_cast<const char*>(get_string(gl_renderer)) : nullptr;
    if (!name)
        return false;
    for (const char* software : {"llvmpipe", "softpipe", "software rasterizer", "swrast"})
        if (SDL_strcasestr(name, software))
            return true;
    return false;
}

// Gives the renderer up for the window's own pixel buffer, drawn straight
// through X (not through a texture). False when that buffer cannot be had
// or is not 32-bit RGB.
bool use_window_pixels(Console::Impl& impl)
{
    destroy_renderer(impl);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* pixels = SDL_GetWindowSurface(impl.window);
    if (!pixels || pixels->format->BytesPerPixel != 4 || pixels->format->Rmask != 0x00ff0000u ||
        pixels->format->Gmask != 0x0000ff00u || pixels->format->Bmask != 0x000000ffu)
        return false;
    impl.cpu = true;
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
    impl.scale = chosen_scale();
    const video::Scaler scaler = kit().scaler;
    if (impl.renderer && scaler != video::Scaler::renderer &&
        (scaler == video::Scaler::cpu || renders_on_cpu(impl.renderer)) && !use_window_pixels(impl))
        impl.renderer = make_renderer(impl.window);  // the window's pixels did not do
    if (!impl.cpu && (!impl.renderer || !make_texture(impl, impl.width, impl.height))) {
        destroy_window(impl);
        return false;
    }
    kit().scaled_on_cpu = impl.cpu;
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
    if (!impl.cpu) {
        SDL_SetRenderDrawColor(impl.renderer, 0, 0, 0, 255);
        SDL_RenderClear(impl.renderer);
        SDL_RenderPresent(impl.renderer);
    }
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

// Black around the picture's rectangle in a 32-bit buffer.
void clear_around(uint32_t* out, int stride, int out_width, int out_height, const PictureRect& r)
{
    for (int y = 0; y < out_height; ++y) {
        uint32_t* line = out + static_cast<size_t>(y) * stride;
        if (y < r.y || y >= r.y + r.height) {
            std::fill(line, line + out_width, 0u);
            continue;
        }
        std::fill(line, line + r.x, 0u);
        std::fill(line + r.x + r.width, line + out_width, 0u);
    }
}

void present_on_cpu(Console::Impl& impl, const uint32_t* pixels, int width, int height)
{
    SDL_Surface* out = SDL_GetWindowSurface(impl.window);
    if (!out || out->format->BytesPerPixel != 4)
        return;
    if (SDL_MUSTLOCK(out) && SDL_LockSurface(out) != 0)
        return;
    const PictureRect rect = fit_picture(out->w, out->h, width, height, impl.scale);
    auto* words = static_cast<uint32_t*>(out->pixels);
    const int stride = out->pitch / 4;
    if (rect.width > 0) {
        // The window's pixels live on between frames: the black around the
        // picture is drawn once for each buffer, and only the rows of the
        // picture that changed are scaled again. A buffer the kit has drawn
        // whole carries its mark (SDL makes a new one, unmarked, for every
        // new size, perhaps where the old one was).
        bool same_buffer = out->userdata == &impl.scaler;
        if (!impl.scaler.planned_for(width, height, rect, impl.scale)) {
            impl.scaler.plan(width, height, rect, impl.scale);
            same_buffer = false;
        }
        if (!same_buffer) {
            clear_around(words, stride, out->w, out->h, rect);
            out->userdata = &impl.scaler;
        }
        impl.scaler.scale(pixels, words + static_cast<size_t>(rect.y) * stride + rect.x, stride,
                          same_buffer);
    }
    if (SDL_MUSTLOCK(out))
        SDL_UnlockSurface(out);
    SDL_UpdateWindowSurface(impl.window);
}

void present_with_renderer(Console::Impl& impl, const uint32_t* pixels, int width, int height)
{
    if ((impl.texture_width != width || impl.texture_height != height) &&
        !make_texture(impl, width, height))
        return;
    SDL_UpdateTexture(impl.texture, nullptr, pixels, width * 4);
    int out_width = 0;
    int out_height = 0;
    SDL_GetRendererOutputSize(impl.renderer, &out_width, &out_height);
    const PictureRect r = fit_picture(out_width, out_height, width, height, impl.scale);
    const SDL_Rect target{r.x, r.y, r.width, r.height};
    const int factor = video::internal::whole_factor(r, width, height);
    // Sharp scaling by a whole factor, or below 2x, needs no second step.
    const bool two_steps = impl.scale == video::Scale::sharp && factor >= 2 &&
                           (r.width != width * factor || r.height != height * factor) &&
                           make_upscaled(impl, width * factor, height * factor);
    const bool nearest = impl.scale == video::Scale::integer || two_steps ||
                         (impl.scale == video::Scale::sharp && factor >= 2);
    SDL_SetTextureScaleMode(impl.texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    if (two_steps) {
        SDL_SetRenderTarget(impl.renderer, impl.upscaled);
        SDL_RenderCopy(impl.renderer, impl.texture, nullptr, nullptr);
        SDL_SetRenderTarget(impl.renderer, nullptr);
    }
    SDL_SetRenderDrawColor(impl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(impl.renderer);
    SDL_RenderCopy(impl.renderer, two_steps ? impl.upscaled : impl.texture, nullptr, &target);
    SDL_RenderPresent(impl.renderer);
}

void present_window(Console::Impl& impl, const uint32_t* pixels, int width, int height)
{
    pump_events(&impl);
    // A hidden or minimised window may hold a vsynced present back for
    // good, and nothing would be seen anyway.
    if (SDL_GetWindowFlags(impl.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))
        return;
    if (impl.cpu)
        present_on_cpu(impl, pixels, width, height);
    else
        present_with_renderer(impl, pixels, width, height);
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

void set_scale(Scale scale)
{
    kit().scale = scale;
    kit().scale_set = true;
}

void set_scaler(Scaler scaler) { kit().scaler = scaler; }

bool scaled_on_cpu() { return kit().scaled_on_cpu; }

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
