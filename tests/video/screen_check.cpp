// Reads the X screen (or one window) back, for the window tests:
//   screen_check grab OUT.png [WINDOW]
//     writes what is shown to a PNG;
//   screen_check match FRAME.png SCALE X Y W H [WINDOW]
//     checks that the picture's rectangle for SCALE in the output is X Y W H
//     and that the output shows exactly FRAME (a 640x480 PNG) scaled into it
//     by the video kit's plain scaler, black around it.
// Exit 0 when it holds, 1 when not (with the first differences), 2 on a
// usage or read error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kits/video/scaling.h"
#include "tools/png_writer.h"

namespace {

// Rows lie top-down without padding, so pixel (x, y) is at y * width + x. Both grab() and
// read_png() clear the top byte, which lets words from either source be compared directly.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

bool grab(const char* window_arg, Picture& picture)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // The id is read as decimal: base 10 stops at the x of a hexadecimal id, so 0x1a would give 0.
    // Without an argument the whole screen is taken.
    const ::Window window =
        window_arg ? std::strtoul(window_arg, nullptr, 10) : DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, window, &attributes))
        image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes,
                          ZPixmap);
    // The picture is filled only once an image is there, so a failed grab leaves it as it was.
    if (image) {
        picture.width = attributes.width;
        picture.height = attributes.height;
        picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
        // XGetPixel takes care of the image's depth and byte order. The result is 0xRRGGBB as long
        // as the visual's colour masks lie in that order.
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.pixels[static_cast<size_t>(y) * picture.width + x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffff;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return image != nullptr;
}

// Follows libpng's simplified reading: the version must be set before the begin call, which fills
// in the size, and the format between begin and finish, which converts to it. Each pixel takes one
// 32-bit word, and a row stride of 0 means rows are packed. Both calls release libpng's own data
// when they fail, so the early returns need no cleanup.
bool read_png(const char* path, Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    image.format = PNG_FORMAT_BGRA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(static_cast<size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr))
        return false;
    for (uint32_t& p : picture.pixels)
        p &= 0xffffff;  // BGRA bytes are 0xAARRGGBB words on this machine
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: screen_check grab OUT.png [WINDOW] | match FRAME.png "
                         "SCALE X Y W H [WINDOW]\n");
    return 2;
}

// Checks the place before the pixels: with the rectangle wrong, nearly every pixel could differ
// and the count would say little. Returns the exit status.
int match(int argc, char** argv)
{
    Picture frame, shown;
    video::Scale scale{};
    if (argc < 8 || !video::parse_scale(argv[3], scale))
        return usage();
    if (!read_png(argv[2], frame)) {
        std::fprintf(stderr, "screen_check: cannot read %s\n", argv[2]);
        return 2;
    }
    if (!grab(argc > 8 ? argv[8] : nullptr, shown)) {
        std::fprintf(stderr, "screen_check: cannot read the screen back\n");
        return 2;
    }
    using namespace video::internal;
    // For a 640x480 frame on a 1366x768 screen, sharp gives 1024x768 at 171,0: the full height
    // sets the width, and the 342 columns left over are halved.
    const PictureRect rect =
        fit_picture(shown.width, shown.height, frame.width, frame.height, scale);
    const int want[4] = {std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                         std::atoi(argv[7])};
    if (rect.x != want[0] || rect.y != want[1] || rect.width != want[2] || rect.height != want[3]) {
        std::printf("screen_check: in %dx%d the picture lies at %d,%d %dx%d, not %d,%d %dx%d\n",
                    shown.width, shown.height, rect.x, rect.y, rect.width, rect.height, want[0],
                    want[1], want[2], want[3]);
        return 1;
    }
    // Starts black and has the size of the output, so whatever the scaler does not cover is
    // expected to be black.
    std::vector<uint32_t> expected(shown.pixels.size(), 0);
    // The same choice of factor and nearest as in scaling_test.cpp's bit-for-bit test; the
    // expected pixels hold only while it agrees with how PictureScaler plans each scale.
    const int factor =
        scale == video::Scale::sharp ? whole_factor(rect, frame.width, frame.height) : 1;
    const bool nearest = scale == video::Scale::integer;
    // The target starts at the rectangle's corner and steps by the output's width: at 171,0 in
    // 1366 columns the first row begins at word 171, the second at 1537.
    scale_picture_plain(
        frame.pixels.data(), frame.width, scale_axis(frame.width, rect.width, factor, nearest),
        scale_axis(frame.height, rect.height, factor, nearest),
        expected.data() + static_cast<size_t>(rect.y) * shown.width + rect.x, shown.width);
    long wrong = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const size_t i = static_cast<size_t>(y) * shown.width + x;
            if (shown.pixels[i] == (expected[i] & 0xffffff))
                continue;
            // Every difference is counted but only the first five are printed.
            if (++wrong <= 5)
                std::printf("screen_check: at %d,%d shown %06x, expected %06x\n", x, y,
                            shown.pixels[i], expected[i] & 0xffffff);
        }
    if (wrong) {
        std::printf("screen_check: %ld of %dx%d pixels differ\n", wrong, shown.width, shown.height);
        return 1;
    }
    std::printf("screen_check: %dx%d shows the frame %s-scaled at %d,%d %dx%d\n", shown.width,
                shown.height, argv[3], rect.x, rect.y, rect.width, rect.height);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // grab without an output name matches neither branch and ends in usage(); match() checks its
    // own argument count.
    if (argc >= 3 && std::string(argv[1]) == "grab") {
        Picture shown;
        if (!grab(argc > 3 ? argv[3] : nullptr, shown)) {
            std::fprintf(stderr, "screen_check: cannot read the screen back\n");
            return 2;
        }
        if (!write_png_words(argv[2], shown.pixels.data(), shown.width, shown.height)) {
            std::fprintf(stderr, "screen_check: cannot write %s\n", argv[2]);
            return 2;
        }
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "match")
        return match(argc, argv);
    return usage();
}
