// The video kit on its offscreen backend: no SDL, no display needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kits/video/video.h"

namespace {

// Every test starts on the offscreen backend with no sink, no keys waiting
// and Escape released.
class Offscreen : public ::testing::Test {
protected:
    // Backend, sink, Escape state and waiting keys are set through free functions and belong to no
    // one console, so they would carry over from one test to the next. The drain console is never
    // opened: the loop relies on key() and read() reaching the shared queue from a closed console
    // as well.
    void SetUp() override
    {
        video::select_backend(video::Backend::offscreen);
        video::set_frame_sink(nullptr);
        video::set_escape_held(false);
        Console drain;
        while (drain.key())
            drain.read();
    }
    // The tests' sinks hold references to locals of the test body, which are gone by now; a sink
    // left in place would let a later present() write into dead storage.
    void TearDown() override
    {
        video::set_frame_sink(nullptr);
        video::set_escape_held(false);
    }
};

// One call of the sink: the pointer it was handed, kept only to compare addresses, and a copy of
// the pixels, needed because the surface's memory is overwritten between the two presents.
struct Frame {
    const uint32_t* address = nullptr;
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
};

}  // namespace

TEST_F(Offscreen, PresentHandsTheSurfacePixelsToTheSink)
{
    Console console;
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    std::vector<Frame> frames;
    video::set_frame_sink([&](const uint32_t* pixels, int width, int height) {
        Frame frame{pixels, std::vector<uint32_t>(pixels, pixels + width * height), width, height};
        frames.push_back(std::move(frame));
    });

    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    auto* screen = static_cast<uint32_t*>(surface.lock(LockMode::read_write));
    ASSERT_NE(screen, nullptr);
    // Presented while still locked and before anything is written, so the first frame records the
    // cleared surface. The second present comes after the writes and the unlock.
    surface.present();
    // Rows are top-down, 640 words apart: write a distinct word per pixel.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            screen[y * 640 + x] = static_cast<uint32_t>(y << 12 | x);
    surface.unlock();
    surface.present();

    ASSERT_EQ(frames.size(), 2u);
    for (const Frame& frame : frames) {
        EXPECT_EQ(frame.address, screen);  // no copy on the way to the sink
        EXPECT_EQ(frame.width, 640);
        EXPECT_EQ(frame.height, 480);
    }
    for (uint32_t word : frames[0].pixels)
        ASSERT_EQ(word, 0u) << "a new surface is cleared";
    // The column is at most 639, below 1 << 12, so row and column never share bits and each pixel
    // has its own word. Word 640 is row 1, column 0, hence 4096; a wrong row length or a flipped
    // picture would put another value there.
    EXPECT_EQ(frames[1].pixels[0], 0u);
    EXPECT_EQ(frames[1].pixels[639], 639u);
    EXPECT_EQ(frames[1].pixels[640], 1u << 12);
    EXPECT_EQ(frames[1].pixels[479 * 640 + 639], (479u << 12) | 639u);
}

TEST_F(Offscreen, PresentWithoutSinkOrOpenConsoleDoesNothing)
{
    int calls = 0;
    Console console;
    Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    video::set_frame_sink([&](const uint32_t*, int, int) { ++calls; });
    // Of the three presents made with the sink set, only the one between open() and close() may
    // reach it, so calls ends at 1.
    surface.present();  // console never opened
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    surface.present();
    console.close();
    surface.present();  // closed again
    EXPECT_EQ(calls, 1);

    // Opened again so that the missing sink is the only reason left for present() to do nothing.
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    video::set_frame_sink(nullptr);
    surface.present();  // no sink: nothing to call, no crash
}

// Each round leaves its surface full of 0xffffffff just before it is destroyed. If the next
// surface is given the same memory, the old words show up unless construction clears it. The
// console stays closed throughout: lock() does not need an open one.
TEST_F(Offscreen, SurfaceIsClearedEvenWhenReusingMemory)
{
    Console console;
    for (int round = 0; round < 3; ++round) {
        Surface surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
        auto* pixels = static_cast<uint32_t*>(surface.lock(LockMode::read_write));
        ASSERT_NE(pixels, nullptr);
        for (int i = 0; i < 640 * 480; ++i)
            ASSERT_EQ(pixels[i], 0u) << "round " << round << " pixel " << i;
        for (int i = 0; i < 640 * 480; ++i)
            pixels[i] = 0xffffffffu;
    }
}

TEST_F(Offscreen, UnknownFormatOrSizeGivesAnEmptySurface)
{
    EXPECT_TRUE(Format("ARGB8888").valid());
    // Names match exactly, case included. The cast gives the null entry the same type as the
    // literals; a bare nullptr would stop the list's element type from being deduced.
    for (const char* name : {"RGB565", "argb8888", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(Format(name).valid()) << (name ? name : "(null)");

    Console console;
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    int calls = 0;
    video::set_frame_sink([&](const uint32_t*, int, int) { ++calls; });
    // The console is open and a sink is set, so only the emptiness of these surfaces can keep
    // present() from calling it. Construction itself reports nothing; a null from lock() is how a
    // caller finds out.
    Surface bad_format(console, 640, 480, Format("RGB565"), SurfaceType::ordinary_memory);
    Surface bad_size(console, -640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
    EXPECT_EQ(bad_format.lock(LockMode::read_write), nullptr);
    EXPECT_EQ(bad_size.lock(LockMode::read_write), nullptr);
    bad_format.present();
    bad_size.present();
    EXPECT_EQ(calls, 0);
}

TEST_F(Offscreen, KeysAreReadOldestFirst)
{
    Console console;
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    EXPECT_FALSE(console.key());
    const int typed[] = {'a', 27, 13, 'Z', ' '};
    for (int code : typed)
        video::push_key(code);
    // key() only tells whether a code waits and leaves it there; read() takes it. Escape (27) and
    // Enter (13) pass through the queue like any other code.
    for (int code : typed) {
        ASSERT_TRUE(console.key());
        EXPECT_EQ(console.read(), code);
    }
    EXPECT_FALSE(console.key());
    EXPECT_EQ(console.read(), 0) << "an empty queue cannot wait for a key offscreen";
}

TEST_F(Offscreen, KeysPushedBeforeOpeningAreKept)
{
    video::push_key('q');
    Console console;
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    ASSERT_TRUE(console.key());
    EXPECT_EQ(console.read(), 'q');
}

TEST_F(Offscreen, FullKeyQueueDropsTheNewestKeys)
{
    Console console;
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    // The codes count up from 0, so reading back 0, 1, 2 and so on without a gap proves that the
    // overflow dropped the later pushes; had the oldest gone, the first read would not be 0. At
    // the end expected is the number kept, pinned only to 16 up to 999 so that the queue's size
    // may change.
    for (int i = 0; i < 1000; ++i)
        video::push_key(i);
    int expected = 0;
    while (console.key())
        ASSERT_EQ(console.read(), expected++);
    EXPECT_GT(expected, 15) << "at least a keyboard buffer's worth is kept";
    EXPECT_LT(expected, 1000);
}

TEST_F(Offscreen, EscapeHeldIsWhatThePortReads)
{
    Console console;
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    EXPECT_EQ(video::keyboard_port(), 0);
    video::set_escape_held(true);
    EXPECT_EQ(video::keyboard_port(), 1);
    EXPECT_EQ(video::keyboard_port(), 1) << "held, not a one-shot";
    EXPECT_FALSE(console.key()) << "holding Escape queues no key by itself";
    video::set_escape_held(false);
    EXPECT_EQ(video::keyboard_port(), 0);
}

TEST_F(Offscreen, OpeningFromTheCommandLine)
{
    struct Case {
        std::vector<const char*> args;
        bool opens;
    };
    // The word after the program name decides, compared exactly: "Window" fails, and a mode class
    // such as "FUZZY32" is not accepted here. Further arguments are ignored.
    const Case cases[] = {
        {{"vestrel"}, false},
        {{"vestrel", "window"}, true},
        {{"vestrel", "fullscreen"}, true},
        {{"vestrel", "setup"}, false},
        {{"vestrel", "FUZZY32"}, false},
        {{"vestrel", "Window"}, false},
        {{"vestrel", ""}, false},
        {{"vestrel", "window", "extra"}, true},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* arg : c.args)
            argv.push_back(const_cast<char*>(arg));
        // Ends the array with a null as main's argv does; the count passed to open() comes from
        // c.args and leaves it out.
        argv.push_back(nullptr);
        Console console;
        console.open(640, 480, static_cast<int>(c.args.size()), argv.data());
        std::string label = c.args.size() > 1 ? c.args[1] : "(no argument)";
        EXPECT_EQ(console.ok(), c.opens) << label;
    }
    Console console;
    console.open(640, 480, 0, nullptr);
    EXPECT_FALSE(console.ok()) << "no argv at all";
}

TEST_F(Offscreen, OpeningWithAModeClass)
{
    struct Case {
        const char* mode;
        int width;
        int height;
        bool opens;
    };
    // In the last row both sides are positive, but the product is 2^40 pixels, past a 32-bit int.
    // It catches a size check that looks only at signs or multiplies in int.
    const Case cases[] = {
        {"FUZZY32", 640, 480, true},
        {"FUZZY32", 320, 200, true},
        {"FUZZY16", 640, 480, false},
        {"fuzzy32", 640, 480, false},
        {"", 640, 480, false},
        {nullptr, 640, 480, false},
        {"FUZZY32", 0, 480, false},
        {"FUZZY32", 640, -1, false},
        {"FUZZY32", 1 << 20, 1 << 20, false},
    };
    for (const Case& c : cases) {
        Console console;
        EXPECT_EQ(console.open(c.mode, c.width, c.height), c.opens)
            << (c.mode ? c.mode : "(null)") << " " << c.width << "x" << c.height;
        EXPECT_EQ(console.ok(), c.opens);
    }
}

TEST_F(Offscreen, LifeCycle)
{
    Console console;
    EXPECT_FALSE(console.ok()) << "a new console is closed";
    console.close();  // closing a closed console does nothing
    // Opening twice needs no close between, and a single close() undoes both: opens are not
    // counted.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(console.open("FUZZY32", 640, 480));
        EXPECT_TRUE(console.ok());
        ASSERT_TRUE(console.open("FUZZY32", 640, 480)) << "reopening an open console";
        console.close();
        EXPECT_FALSE(console.ok());
        console.close();
        EXPECT_FALSE(console.ok());
    }
    {
        Console scoped;
        ASSERT_TRUE(scoped.open("FUZZY32", 640, 480));
    }  // the destructor closes it
    // An unknown mode class leaves an open console as it was.
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    // A false from open() does not mean the console is closed; ok() is what tells its state.
    EXPECT_FALSE(console.open("NOPE", 640, 480));
    EXPECT_TRUE(console.ok());
}

TEST_F(Offscreen, ErrorClosesThenPrintsOneLine)
{
    Console console;
    ASSERT_TRUE(console.open("FUZZY32", 640, 480));
    // gtest allows one stdout capture at a time, so each must be collected before the next starts.
    // error() returns to its caller, and adds the prefix and the newline itself.
    testing::internal::CaptureStdout();
    console.error("unable to init hicolor mode!");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "ptc error: unable to init hicolor mode!\n");
    EXPECT_FALSE(console.ok());

    testing::internal::CaptureStdout();
    console.error("module file not found");  // on a closed console too
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ptc error: module file not found\n");
    EXPECT_FALSE(console.ok());
}
