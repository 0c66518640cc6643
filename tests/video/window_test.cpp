// The video kit's window backend under a private Xvfb server, driven with
// xdotool key presses and checked by reading the window back through Xlib.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kits/video/scaling.h"
#include "kits/video/video.h"
#include "tests/video/xvfb_fixture.h"

namespace {

// Colours are 0x00RRGGBB words, the form pixel_at() returns once it has masked off the top byte,
// so painted and read values compare directly.
constexpr uint32_t red = 0x00ff0000;
constexpr uint32_t blue = 0x000000ff;

// key() has to be asked before each read(), because read() on an open window waits when nothing is
// queued.
void drain(Console& console)
{
    while (console.key())
        console.read();
}

// One X server serves the whole suite, while each test opens its own Xlib connection. That
// connection is separate from the one the kit draws through, so the checks see what the server
// holds and not what the kit believes it drew.
class WindowBackend : public ::testing::Test {
protected:
    static inline XvfbServer* server = nullptr;
    static inline std::string skip_reason;
    static inline std::string start_error;

    // Missing programs leave a skip reason, while a failed start leaves a null server and
    // start_error. SetUp() turns the first into a skip and the second into a failure.
    static void SetUpTestSuite()
    {
        if (!program_on_path("Xvfb") || !program_on_path("xdotool")) {
            skip_reason = "Xvfb or xdotool is not installed";
            return;
        }
        server = new XvfbServer;
        if (!server->start(start_error)) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp() at once, so x_display stays null in a skipped test.
        if (!skip_reason.empty())
            GTEST_SKIP() << skip_reason;
        ASSERT_NE(server, nullptr) << start_error;
        video::select_backend(video::Backend::window);
        // The port's state belongs to the process and not to a console, so each test begins with
        // Escape released, whatever the one before it did.
        video::set_escape_held(false);
        x_display = XOpenDisplay(server->display().c_str());
        ASSERT_NE(x_display, nullptr);
    }
    void TearDown() override
    {
        // TearDown() also runs after a skipped or failed SetUp(), when there is no connection to
        // close.
        if (x_display)
            XCloseDisplay(x_display);
        x_display = nullptr;
    }

    // The show's window, as xdotool finds it by its title.
    ::Window find_window()
    {
        // With --sync xdotool waits for the window to appear, and timeout bounds that wait. When
        // time runs out the output is empty and strtoul() gives 0, which callers treat as no
        // window. The anchored pattern keeps longer titles that merely contain the word from
        // matching.
        std::string out =
            run_command("timeout 5 xdotool search --sync --name '^vestrel$' 2>/dev/null");
        return static_cast<::Window>(std::strtoul(out.c_str(), nullptr, 10));
    }

    void xdotool(const std::string& args)
    {
        // A failed ASSERT here returns only from this helper; the calling test is marked failed
        // but goes on. A timeout also gives a nonzero status and so counts as a failure.
        int status = 0;
        run_command("timeout 5 xdotool " + args + " 2>&1", &status);
        ASSERT_EQ(status, 0) << "xdotool " << args;
    }

    // Presents until `done` holds, for at most two seconds.
    bool present_until(Surface& surface, const std::function<bool()>& done)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            surface.present();
            // XSync covers only this connection's requests. The kit's drawing travels on another
            // one, so a round may still see the old picture, which is why the loop presents and
            // looks again.
            XSync(x_display, False);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    uint32_t pixel_at(::Window window, int x, int y)
    {
        XImage* image = XGetImage(x_display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        // The error value has bits above the low 24, which the mask below clears in real pixels,
        // so a failed read can never equal an expected colour.
        if (!image)
            return 0xdeadbeef;
        uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffff;
        XDestroyImage(image);
        return value;
    }

    bool window_size_is(::Window window, int width, int height)
    {
        XWindowAttributes attributes;
        // A zero result means the query failed, and it counts as the wrong size, so
        // present_until() keeps trying.
        if (!XGetWindowAttributes(x_display, window, &attributes))
            return false;
        return attributes.width == width && attributes.height == height;
    }

    // Sends the window manager's close request, as a title bar's close button would.
    void request_close(::Window window)
    {
        // The close request is a WM_PROTOCOLS client message with the WM_DELETE_WINDOW atom as its
        // first 32-bit item. It only asks: the server destroys nothing, and the program owning the
        // window decides what to do.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(x_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(x_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client selected.
        XSendEvent(x_display, window, False, NoEventMask, &event);
        // XSendEvent only places the request in Xlib's buffer; without the flush it could stay
        // there while the test waits.
        XFlush(x_display);
    }

    // Opens `console` as a 640x480 window, presents `surface` (made on it)
    // once and empties the key queue: the window as a key test starts from.
    // Returns the window, or 0 when it did not open.
    ::Window open_for_keys(Console& console, Surface& surface)
    {
        // The ASSERT macros cannot be used in a function that returns a value, so failures are
        // added by hand and 0 tells the caller to stop.
        if (!console.open("FUZZY32", 640, 480)) {
            ADD_FAILURE() << "the console did not open";
            return 0;
        }
        const ::Window window = find_window();
        if (window == 0) {
            ADD_FAILURE() << "no window found";
            return 0;
        }
        surface.present();
        drain(console);
        return window;
    }

    // Collects up to `count` codes, presenting between looks at the queue. If two seconds pass
    // first, the shorter list is returned and the caller's comparison fails.
    std::vector<int> read_keys(Console& console, Surface& surface, size_t count)
    {
        std::vector<int> keys;
        present_until(surface, [&] {
            // The size is tested first, so a surplus key stays queued for the caller to find.
            while (keys.size() < count && console.key())
                keys.push_back(console.read());
            return keys.size() >= count;
        });
        return keys;
    }

    Display* x_display = nullptr;
};

// Left half red, right half blue.
void paint_halves(Surface& surface)
{
    // The indexing needs 32-bit pixels and rows of exactly 640 words. The first blue pixel of row
    // 1, for example, is word 1 * 640 + 320 = 960.
    auto* pixels = static_cast<uint32_t*>(surface.lock(LockMode::read_write));
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            pixels[y * 640 + x] = x < 320 ? red : blue;
    surface.unlock();
}

}  // namespace

TEST_F(WindowBackend, PresentShowsThePictureAtTwiceTheSize)
{
    Console console;
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    ASSERT_TRUE(console.ok());
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    paint_halves(surface);
    ::Window window = find_window();
    ASSERT_NE(window, 0u);

    // The 1280x1024 desktop has room for 2x; the scale is whole, so no bars.
    EXPECT_TRUE(present_until(surface, [&] { return window_size_is(window, 1280, 960); }));
    // At 2x, window columns 638 and 639 both show surface column 319, the last red one, and 640
    // shows column 320, the first blue one. The corner probes also prove that the picture reaches
    // the window's edges.
    EXPECT_TRUE(present_until(surface,
                              [&] {
                                  return pixel_at(window, 0, 0) == red &&
                                         pixel_at(window, 639, 959) == red &&
                                         pixel_at(window, 640, 0) == blue &&
                                         pixel_at(window, 1279, 959) == blue;
                              }))
        << std::hex << pixel_at(window, 0, 0) << " " << pixel_at(window, 1279, 959);
    console.close();
    EXPECT_FALSE(console.ok());
}

TEST_F(WindowBackend, LetterboxKeepsTheAspectWhenResized)
{
    Console console;
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    paint_halves(surface);
    ::Window window = find_window();
    ASSERT_NE(window, 0u);
    // 1000x480: 1x fits; the picture is centred with 180 black columns each side.
    xdotool("windowsize " + std::to_string(window) + " 1000 480");
    // Waiting for the size first separates a resize that never happened from a picture scaled
    // wrongly.
    ASSERT_TRUE(present_until(surface, [&] { return window_size_is(window, 1000, 480); }));
    // The bars are (1000 - 640) / 2 = 180 columns wide, so the picture covers columns 180 to 819.
    // Each pair of probes sits on both sides of one edge and would catch a shift of a single
    // pixel.
    EXPECT_TRUE(present_until(surface,
                              [&] {
                                  return pixel_at(window, 179, 240) == 0 &&
                                         pixel_at(window, 180, 240) == red &&
                                         pixel_at(window, 819, 240) == blue &&
                                         pixel_at(window, 820, 240) == 0;
                              }))
        << std::hex << pixel_at(window, 179, 240) << " " << pixel_at(window, 180, 240);
    // 320x480: smaller than the picture, scaled down to 320x240 between bars.
    xdotool("windowsize " + std::to_string(window) + " 320 480");
    ASSERT_TRUE(present_until(surface, [&] { return window_size_is(window, 320, 480); }));
    // The bars are (480 - 240) / 2 = 120 rows high, so the picture covers rows 120 to 359. The
    // probes stay at least 9 rows away from those edges, and columns 10 and 310 lie well to either
    // side of the colour change at 160.
    EXPECT_TRUE(present_until(surface, [&] {
        return pixel_at(window, 10, 100) == 0 && pixel_at(window, 10, 130) == red &&
               pixel_at(window, 310, 350) == blue && pixel_at(window, 310, 370) == 0;
    }));
}

// Xvfb has no window manager to carry out a fullscreen request: the kit
// covers the screen with its window itself.
TEST_F(WindowBackend, FullscreenTogglesWithF11AndAltEnter)
{
    Console console;
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    paint_halves(surface);
    ::Window window = find_window();
    ASSERT_NE(window, 0u);
    // No window manager hands out the focus here, so it is set before the keys are sent; --sync
    // holds the key back until the window has it.
    std::string focus = "windowfocus --sync " + std::to_string(window);
    surface.present();
    // The queue starts empty so that the check near the end speaks of the toggle keys alone.
    drain(console);
    EXPECT_FALSE(video::fullscreen());

    xdotool(focus + " key F11");
    EXPECT_TRUE(present_until(surface, [] { return video::fullscreen(); }));
    // No window manager carries the request out: the kit covers the
    // 1280x1024 screen with the window itself, the picture letterboxed into
    // the size the window really has (2x, 32 black rows above and below).
    EXPECT_TRUE(present_until(surface,
                              [&] {
                                  return window_size_is(window, 1280, 1024) &&
                                         pixel_at(window, 0, 31) == 0 &&
                                         pixel_at(window, 0, 32) == red &&
                                         pixel_at(window, 1279, 991) == blue &&
                                         pixel_at(window, 1279, 992) == 0;
                              }))
        << std::hex << pixel_at(window, 0, 32) << " " << pixel_at(window, 1279, 991);
    xdotool(focus + " key F11");
    EXPECT_TRUE(present_until(surface, [] { return !video::fullscreen(); }));
    // F11 has just turned fullscreen off, so Alt+Enter turns it on and the held F11 below must
    // turn it off again.
    xdotool(focus + " key alt+Return");
    EXPECT_TRUE(present_until(surface, [] { return video::fullscreen(); }));
    // A held F11 repeats, but toggles once per press.
    xdotool(focus + " keydown F11");
    EXPECT_TRUE(present_until(surface, [] { return !video::fullscreen(); }));
    // The pause gives the held key time to repeat. If repeats toggled too, the mode could flip
    // back on before the key is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    xdotool("keyup F11");
    surface.present();
    EXPECT_FALSE(video::fullscreen());

    EXPECT_TRUE(present_until(surface, [&] {
        return window_size_is(window, 1280, 960) && pixel_at(window, 0, 0) == red &&
               pixel_at(window, 1279, 959) == blue;
    })) << "presenting goes on after the toggles, filling the window again";
    EXPECT_FALSE(console.key()) << "the toggles queue no key";
    EXPECT_EQ(video::keyboard_port(), 0);
    console.close();
    EXPECT_FALSE(video::fullscreen()) << "no window, no fullscreen";
}

TEST_F(WindowBackend, FullscreenFromTheCommandLine)
{
    char name[] = "vestrel";
    char mode[] = "fullscreen";
    // argc is 2 and does not count the closing null pointer, as with the arguments of main().
    char* argv[] = {name, mode, nullptr};
    Console console;
    console.open(640, 480, 2, argv);
    ASSERT_TRUE(console.ok());
    EXPECT_TRUE(video::fullscreen());
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    paint_halves(surface);
    ::Window window = find_window();
    ASSERT_NE(window, 0u);
    // Letterboxed into the window's real size, whatever that became.
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x_display, window, &attributes));
    // The bar height comes from the real window: 1024 rows give 32, and 960 rows give 0. The
    // probes take the picture to be at 2x, 1280x960.
    const int top = (attributes.height - 960) / 2;
    EXPECT_TRUE(present_until(surface,
                              [&] {
                                  return pixel_at(window, 0, top) == red &&
                                         pixel_at(window, 1279, top + 959) == blue;
                              }))
        << attributes.width << "x" << attributes.height;
    console.close();

    char window_mode[] = "window";
    // The same console is opened again with the other mode, so fullscreen must not carry over from
    // the first opening.
    argv[1] = window_mode;
    console.open(640, 480, 2, argv);
    ASSERT_TRUE(console.ok());
    EXPECT_FALSE(video::fullscreen());
}

TEST_F(WindowBackend, EscapeHeldIsSeenByThePort)
{
    Console console;
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    const ::Window window = open_for_keys(console, surface);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(video::keyboard_port(), 0);

    // Only keydown is sent, so the key stays down until the keyup below. The press has two
    // effects, a held state at the port and one code 27 in the queue, and both are checked.
    xdotool("windowfocus --sync " + std::to_string(window) + " keydown Escape");
    EXPECT_TRUE(present_until(surface, [] { return video::keyboard_port() == 1; }));
    surface.present();
    EXPECT_EQ(video::keyboard_port(), 1) << "still held";
    ASSERT_TRUE(console.key());
    EXPECT_EQ(console.read(), 27);

    xdotool("keyup Escape");
    EXPECT_TRUE(present_until(surface, [] { return video::keyboard_port() == 0; }));
}

TEST_F(WindowBackend, TypedKeysBecomeCharacterCodes)
{
    Console console;
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    const ::Window window = open_for_keys(console, surface);
    ASSERT_NE(window, 0u);
    // Shift gives the capital; keys without a code (F1, Shift alone) queue nothing.
    xdotool("windowfocus --sync " + std::to_string(window) +
            " key a F1 shift+a Return Escape 7 space");
    // Seven presses should give six codes. A code queued for F1 would shift the list and fail the
    // comparison, while one arriving after the space would be found by the key() check below.
    std::vector<int> keys = read_keys(console, surface, 6);
    EXPECT_EQ(keys, (std::vector<int>{'a', 'A', 13, 27, '7', ' '}));
    surface.present();
    EXPECT_FALSE(console.key());
}

TEST_F(WindowBackend, ExtendedKeysAreQueuedOnlyWhenAskedFor)
{
    Console console;
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    const ::Window window = open_for_keys(console, surface);
    ASSERT_NE(window, 0u);
    const std::string keys =
        "windowfocus --sync " + std::to_string(window) + " key Left Right Prior Next Home F12 x";
    // As the show has it: these keys queue nothing.
    xdotool(keys);
    // x is sent last and works as a marker: had any key before it queued a code, that code would
    // be read in its place.
    EXPECT_EQ(read_keys(console, surface, 1), std::vector<int>{'x'});
    video::set_extended_keys(true);
    xdotool(keys);
    EXPECT_EQ(read_keys(console, surface, 7),
              (std::vector<int>{video::key_left, video::key_right, video::key_page_up,
                                video::key_page_down, video::key_home, video::key_f12, 'x'}));
    // The setting is not tied to this console, so it is switched off again for the tests that
    // follow.
    video::set_extended_keys(false);
    video::set_window_title(console, "vestrel-test title");
    surface.present();
    // The search prints the window's id when it finds the title and nothing when it times out, so
    // any output means that the title changed.
    EXPECT_NE(run_command("timeout 5 xdotool search --sync --name '^vestrel-test title$'"), "");
}

TEST_F(WindowBackend, ReadWaitsForTheNextKey)
{
    Console console;
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    const ::Window window = open_for_keys(console, surface);
    ASSERT_NE(window, 0u);
    // The focus is set now because the key comes from a background shell. That shell's output is
    // sent away from run_command()'s pipe; otherwise run_command() would read until the shell
    // ended, and the key would be queued before read() began.
    xdotool("windowfocus --sync " + std::to_string(window));
    // The key comes while read() is already waiting.
    run_command("(sleep 0.3; timeout 5 xdotool key b) >/dev/null 2>&1 &");
    EXPECT_EQ(console.read(), 'b');
}

TEST_F(WindowBackend, ClosingTheWindowHoldsThePortUntilReopened)
{
    Console console;
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    const ::Window window = open_for_keys(console, surface);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(video::keyboard_port(), 0);

    request_close(window);
    // A close request looks to the show like Escape held down, so code that polls the port sees it
    // as well as code that reads keys.
    EXPECT_TRUE(present_until(surface, [] { return video::keyboard_port() == 1; }));
    // No key was pressed, so a read that waited here would hang the test.
    EXPECT_EQ(console.read(), 27) << "a read on a closed window does not wait";
    console.close();
    EXPECT_EQ(video::keyboard_port(), 1) << "from then on";

    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    EXPECT_EQ(video::keyboard_port(), 0) << "a new window starts released";
}

TEST_F(WindowBackend, OpenAndCloseRepeatedly)
{
    Console console;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(console.open("FUZZY32", 640, 480)) << "round " << round;
        // The surface lives for one round and outlasts the open console, so both presenting and
        // destroying it take place after close().
        Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
        paint_halves(surface);
        surface.present();
        console.close();
        // The second close() must do nothing, since the first has already released the window and
        // SDL's video.
        console.close();
        surface.present();  // on the closed console: nothing happens
    }
    // The SDL video subsystem was released each time.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    {
        Console scoped;
        ASSERT_TRUE(scoped.open("FUZZY32", 640, 480));
    }
    // The inner console was never closed by hand; leaving its scope is all that happened before
    // this check.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the destructor closes";
}

TEST(NoDisplay, OpeningFailsCleanly)
{
    // Without these variables SDL is given no X or Wayland display, and no video driver chosen by
    // name that might open without one.
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : names) {
        // Only variables that were set are saved, so the others end up unset again and not empty.
        // The value is copied before unsetenv(), which may invalidate the pointer from getenv().
        if (const char* value = std::getenv(name))
            saved.emplace_back(name, value);
        unsetenv(name);
    }
    video::select_backend(video::Backend::window);
    Console console;
    // The second round shows that a failed opening leaves the console able to fail the same way
    // again. One form of open() returns its result, while the other is judged through ok().
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(console.open("FUZZY32", 640, 480));
        EXPECT_FALSE(console.ok());
        char name[] = "vestrel";
        char mode[] = "window";
        char* argv[] = {name, mode, nullptr};
        console.open(640, 480, 2, argv);
        EXPECT_FALSE(console.ok());
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // A surface on a console that never opened must still accept present(), and key() must report
    // an empty queue.
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    surface.present();
    EXPECT_FALSE(console.key());
    testing::internal::CaptureStdout();
    console.error("unable to init hicolor mode!");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ptc error: unable to init hicolor mode!\n");
    for (const auto& [name, value] : saved)
        setenv(name.c_str(), value.c_str(), 1);
}

namespace {

// A 1920x1080 screen, on which the picture fills 1440x1080 in fullscreen:
// a whole factor of 2, then bilinear, for sharp scaling.
class ScaledScreen : public ::testing::Test {
protected:
    static inline XvfbServer* server = nullptr;
    static inline std::string start_error;

    static void SetUpTestSuite()
    {
        if (!program_on_path("Xvfb"))
            return;
        server = new XvfbServer;
        if (!server->start(start_error, "1920x1080x24")) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        // The scaler choice outlives each console, so it goes back to automatic for whatever runs
        // next in this process.
        video::set_scaler(video::Scaler::automatic);
    }
    void SetUp() override
    {
        // The suite set-up records no skip reason, so the program is looked up again. If it is
        // there, a null server means that the start failed.
        if (!program_on_path("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_NE(server, nullptr) << start_error;
        video::select_backend(video::Backend::window);
    }

    // The whole screen as 0x00RRGGBB words.
    std::vector<uint32_t> read_screen()
    {
        std::vector<uint32_t> words;
        Display* display = XOpenDisplay(server->display().c_str());
        if (!display)
            return words;
        // Reading the root window includes the visible windows on it, so the result covers the
        // picture, its bars and anything the window fails to cover.
        const ::Window root = DefaultRootWindow(display);
        XImage* image = XGetImage(display, root, 0, 0, 1920, 1080, AllPlanes, ZPixmap);
        if (image) {
            words.resize(1920 * 1080);
            for (int y = 0; y < 1080; ++y)
                for (int x = 0; x < 1920; ++x)
                    words[y * 1920 + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffff;
            XDestroyImage(image);
        }
        XCloseDisplay(display);
        return words;
    }
};

// The largest difference of one channel between two pixels.
int channel_difference(uint32_t a, uint32_t b)
{
    // Channels are compared apart, and the largest difference counts. For 0x102030 and 0x122c30
    // they differ by 2, 12 and 0, so the result is 12.
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                       static_cast<int>((b >> shift) & 0xff)));
    return most;
}

}  // namespace

// Fullscreen on the 1920x1080 screen, each way of scaling, scaled on the CPU
// and by the GL renderer: black outside the picture's rectangle, and inside
// it the surface scaled as the plain scaler has it (exactly on the CPU; the
// GL rasteriser rounds its own way, within 3 steps).
TEST_F(ScaledScreen, FullscreenShowsTheSurfaceScaled)
{
    std::vector<uint32_t> picture(640 * 480);
    // Pixel (16, 0), for example, has red 16 * 7 = 0x70, green 0x20 and blue 0x20 | 0xc0 = 0xe0,
    // giving 0x007020e0. Every channel is at least 0x20, so an undrawn black pixel is always far
    // outside the tolerance.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)  // never black; steps of colour, some sharp edges
            picture[y * 640 + x] = 0x00202020u | ((x * 7 % 224) << 16) | ((y * 5 % 224) << 8) |
                                   (((x / 16 + y / 16) % 2) * 0xc0);
    for (video::Scaler scaler : {video::Scaler::cpu, video::Scaler::renderer}) {
        for (video::Scale scale :
             {video::Scale::sharp, video::Scale::integer, video::Scale::smooth}) {
            const std::string what = std::string(video::scale_name(scale)) +
                                     (scaler == video::Scaler::cpu ? " on the CPU" : " by GL");
            video::set_scaler(scaler);
            video::set_scale(scale);
            char name[] = "vestrel";
            char mode[] = "fullscreen";
            char* argv[] = {name, mode, nullptr};
            Console console;
            console.open(640, 480, 2, argv);
            ASSERT_TRUE(console.ok()) << what;
            // Makes sure the requested scaler is the one in use; otherwise a fallback could pass
            // the comparison without the other path being tested.
            EXPECT_EQ(video::scaled_on_cpu(), scaler == video::Scaler::cpu) << what;
            Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
            std::copy(picture.begin(), picture.end(),
                      static_cast<uint32_t*>(surface.lock(LockMode::read_write)));
            surface.unlock();

            using namespace video::internal;
            const PictureRect r = fit_picture(1920, 1080, 640, 480, scale);
            // Sharp scaling enlarges by a whole factor first: 1440 / 640 is 2.25, so the factor is
            // 2 and bilinear scaling covers the remaining 1.125. The other ways have no such first
            // step and use 1.
            const int factor = scale == video::Scale::sharp ? whole_factor(r, 640, 480) : 1;
            const bool nearest = scale == video::Scale::integer;
            // Filled with black, so whatever the scaler does not write is the expected border. The
            // output pointer starts at the rectangle's top left corner and steps 1920 words a row.
            std::vector<uint32_t> expected(1920 * 1080, 0);
            scale_picture_plain(picture.data(), 640, scale_axis(640, r.width, factor, nearest),
                                scale_axis(480, r.height, factor, nearest),
                                expected.data() + r.y * 1920 + r.x, 1920);
            const int tolerance = scaler == video::Scaler::cpu ? 0 : 3;
            // Starts above the largest possible difference, 255, so the loop runs at least once.
            int worst = 256;
            long off = 0;
            // The window takes the screen a moment after the request.
            for (int round = 0; round < 50 && worst > tolerance; ++round) {
                surface.present();
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                const std::vector<uint32_t> shown = read_screen();
                // read_screen() returns an empty vector on failure, and this stops the test before
                // the loop could pass it as a match.
                ASSERT_EQ(shown.size(), expected.size());
                worst = 0;
                off = 0;
                for (size_t i = 0; i < shown.size(); ++i) {
                    const int d = channel_difference(shown[i], expected[i]);
                    worst = std::max(worst, d);
                    off += d > tolerance;
                }
            }
            EXPECT_LE(worst, tolerance) << what << ": " << off << " pixels off";
            console.close();
        }
    }
}
