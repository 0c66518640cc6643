// The video kit: a console (the display), a 640x480 ARGB8888 surface in
// ordinary memory, the key queue and the Escape "port". Over SDL2 for a
// real window; an offscreen backend keeps frames in memory for tests and
// capture. Only this kit includes SDL.
#pragma once
#include <cstdint>
#include <functional>

namespace video {

enum class Backend { window, offscreen };

// Chooses the backend for the next open (default: window).
void select_backend(Backend backend);

// Offscreen backend hooks. The sink sees every presented frame
// (640x480 words, row 0 first); it runs inside Surface::present.
using FrameSink = std::function<void(const uint32_t* pixels, int width, int height)>;
void set_frame_sink(FrameSink sink);
// Queues a key code as if typed (offscreen backend).
void push_key(int code);
// Holds Escape down (true) or releases it (false) (offscreen backend).
void set_escape_held(bool held);

// 1 while the Escape key is held down (or the window was closed), else 0:
// the Escape press code, which the show reads once a frame.
int keyboard_port();

// True while the open window is in desktop fullscreen (toggled by F11 and
// Alt+Enter, or opened with the "fullscreen" mode); false otherwise.
bool fullscreen();

// Keys beyond the character codes, queued (as these codes) only once asked
// for; by default they are not queued at all.
inline constexpr int key_left = 0x101;
inline constexpr int key_right = 0x102;
inline constexpr int key_up = 0x103;
inline constexpr int key_down = 0x104;
inline constexpr int key_page_up = 0x105;
inline constexpr int key_page_down = 0x106;
inline constexpr int key_home = 0x107;
inline constexpr int key_end = 0x108;
inline constexpr int key_f12 = 0x10c;
void set_extended_keys(bool on);

// How the picture is scaled into the window or screen:
// sharp:   as large as the 4:3 aspect allows; scaled up by the largest whole
//          factor with nearest sampling, then bilinear to the final size
//          (crisp pixels without uneven widths). The default.
// integer: the largest whole factor that fits (below 1x, the largest
//          rectangle of the aspect), nearest sampling.
// smooth:  as large as the aspect allows, bilinear from the picture itself.
enum class Scale { sharp, integer, smooth };
// "sharp", "integer" or "smooth"; false for anything else.
bool parse_scale(const char* text, Scale& scale);
const char* scale_name(Scale scale);
// The scale for the windows opened from now on, over VESTREL_SCALE (which is
// read when a window opens: an unknown value warns on stderr, then sharp).
void set_scale(Scale scale);
// Who scales: the CPU where the GL driver is a software one (or there is no
// GL), else the GL renderer (automatic); or either of them by force.
enum class Scaler { automatic, renderer, cpu };
void set_scaler(Scaler scaler);
// Whether the open window is scaled on the CPU.
bool scaled_on_cpu();

}  // namespace video

class Console;
namespace video {
// The title of the console's window (nothing without a window).
void set_window_title(Console& console, const char* title);
}  // namespace video

// The trailing parameters of the console opens, which the show leaves at
// the kit's defaults (-1 each); this kit has no other settings for them.
struct KitDefaults {};
inline constexpr KitDefaults kit_defaults{};

// The kind of memory a surface lives in: ordinary memory, cleared at
// creation, is the only one.
enum class SurfaceType : int { ordinary_memory = 30 };

// How a surface's rows are laid out; the show takes the kit's defaults
// (-1 each): rows top-down, no extra bytes after a row, the default layout.
enum class RowOrder : int { top_down = -1 };
enum class RowPadding : int { none = -1 };
enum class RowLayout : int { kit_default = -1 };
struct SurfaceLayout {
    RowOrder order = RowOrder::top_down;
    RowPadding padding = RowPadding::none;
    RowLayout layout = RowLayout::kit_default;
};

// The access a lock gives; the pixels are always readable and writable.
enum class LockMode : int { read_write = 1 };

class Format {
public:
    explicit Format(const char* name);  // only "ARGB8888" is known
    bool valid() const { return valid_; }
    int bits() const { return 32; }

private:
    bool valid_;
};

class Console {
public:
    Console();
    ~Console();  // closes the display if still open
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Opens from the command line: argv[1] may name a mode of ours
    // ("window", "fullscreen"); any other argument, or none, opens nothing.
    void open(int width, int height, int argc, char** argv, KitDefaults = kit_defaults);
    // Opens with a mode class ("FUZZY32": a window of the given size).
    // Returns false when no display can be opened.
    bool open(const char* mode_class, int width, int height, KitDefaults = kit_defaults);
    bool ok() const;  // open and usable
    bool key();       // a key is waiting
    int read();       // the oldest waiting key's code (27 = Escape)
    void close();     // closing a closed console does nothing
    // Closes the console, then prints "ptc error: <text>\n" to standard output.
    void error(const char* text);

    struct Impl;
    Impl* impl() const { return impl_; }

private:
    Impl* impl_;
};

class Surface {
public:
    Surface(Console& console, int width, int height, const Format& format,
            SurfaceType type = SurfaceType::ordinary_memory, SurfaceLayout layout = {});
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void* lock(LockMode mode = LockMode::read_write);  // address of pixel row 0
    void unlock();
    void present();  // shows the whole surface, pumps events
private:
    Console& console_;
    int width_;
    int height_;
    uint32_t* pixels_;
};
