// The show's fifty pictures: drawn in code, encoded as JPEG members in the
// picture table's order, at the size each part draws them.
#include "tools/data/pictures.h"

#include <cstdio>

#include "tools/data/art_jpeg.h"
#include "tools/data/art_pictures.h"

namespace {

using Draw = art::Canvas (*)(const art::Fonts&);

// One row ties a member name to the function that draws it and the size its canvas must have. The
// size is an expectation checked after drawing; it is not passed to the draw function, so changing
// a picture's size means changing both places.
struct PictureSpec {
    const char* member;
    int width, height;
    Draw draw;
};

// Table order; the sizes are the drawn sizes (flare2, smallfl and blob2 are
// smaller than their buffers: the parts draw only their first rows).
const PictureSpec specs[] = {
    {"flare2.jpg", 128, 128, art::draw_flare2},
    {"bigflare.jpg", 256, 256, art::draw_bigflare},
    {"flare1.jpg", 256, 256, art::draw_flare1},
    {"smallfl.jpg", 16, 16, art::draw_smallfl},
    {"smflare2.jpg", 48, 48, art::draw_smflare2},
    {"smflare3.jpg", 64, 64, art::draw_smflare3},
    {"logo2.jpg", 384, 240, art::draw_logo2},
    {"spctex.jpg", 256, 256, art::draw_spctex},
    {"e4tex.jpg", 256, 256, art::draw_e4tex},
    {"fl1.jpg", 256, 256, art::draw_fl1},
    {"fl2.jpg", 256, 256, art::draw_fl2},
    {"fl3.jpg", 256, 256, art::draw_fl3},
    {"fl4.jpg", 256, 256, art::draw_fl4},
    {"here2k.jpg", 200, 160, art::draw_here2k},
    {"pipes.jpg", 150, 240, art::draw_pipes},
    {"blob2.jpg", 8, 4, art::draw_blob2},
    {"back4.jpg", 320, 240, art::draw_back4},
    {"text1_.jpg", 240, 40, art::draw_text1_},
    {"text2_.jpg", 200, 30, art::draw_text2_},
    {"text3.jpg", 140, 40, art::draw_text3},
    {"text4.jpg", 50, 40, art::draw_text4},
    {"text5.jpg", 120, 30, art::draw_text5},
    {"2k.jpg", 200, 80, art::draw_2k},
    {"2know.jpg", 180, 100, art::draw_2know},
    {"text8.jpg", 10, 480, art::draw_text8},
    {"text9.jpg", 100, 30, art::draw_text9},
    {"text10.jpg", 160, 30, art::draw_text10},
    {"text11.jpg", 50, 30, art::draw_text11},
    {"text12.jpg", 120, 30, art::draw_text12},
    {"text13.jpg", 100, 30, art::draw_text13},
    {"text14.jpg", 150, 30, art::draw_text14},
    {"text15.jpg", 90, 30, art::draw_text15},
    {"text16.jpg", 200, 30, art::draw_text16},
    {"text17.jpg", 400, 60, art::draw_text17},
    {"text18.jpg", 200, 40, art::draw_text18},
    {"text19.jpg", 170, 40, art::draw_text19},
    {"text20.jpg", 170, 40, art::draw_text20},
    {"text21.jpg", 190, 40, art::draw_text21},
    {"zlvmsg.jpg", 80, 30, art::draw_zlvmsg},
    {"circ.jpg", 64, 64, art::draw_circ},
    {"banner.jpg", 1280, 120, art::draw_banner},
    {"banner2.jpg", 30, 1280, art::draw_banner2},
    {"greetz_.jpg", 320, 530, art::draw_greetz_},
    {"2back2.jpg", 640, 240, art::draw_2back2},
    {"3back3.jpg", 320, 240, art::draw_3back3},
    {"3back4m.jpg", 320, 120, art::draw_3back4m},
    {"4back1.jpg", 640, 240, art::draw_4back1},
    {"7back2.jpg", 300, 240, art::draw_7back2},
    {"8back2.jpg", 640, 240, art::draw_8back2},
    {"zlv2_.jpg", 240, 240, art::draw_zlv2_},
};

}  // namespace

// Walks the table from first row to last, so the result has the pictures in table order. The
// outcome is all or nothing: a font, size or encoding failure prints a message to stderr and
// returns an empty vector, dropping pictures already finished. Callers can therefore take an empty
// result as failure.
std::vector<GeneratedPicture> make_pictures(void (*progress)(const char* member))
{
    art::Fonts fonts;
    // Both fonts are tested before any drawing starts, since the same pair is handed to each draw
    // function. The loop goes over pointers, so the fonts are not copied.
    for (const art::Font* font : {&fonts.sans, &fonts.mono})
        if (!font->ok()) {
            std::fprintf(stderr, "vestrel-data: %s\n", font->error().c_str());
            return {};
        }
    std::vector<GeneratedPicture> out;
    for (const PictureSpec& spec : specs) {
        const art::Canvas canvas = spec.draw(fonts);
        // Catches a table row and its draw function drifting apart. For example, the text8.jpg row
        // demands a canvas 10 wide and 480 high; one of 480x10 would stop the whole run here.
        if (canvas.w != spec.width || canvas.h != spec.height) {
            std::fprintf(stderr, "vestrel-data: %s drawn at %dx%d, expected %dx%d\n", spec.member,
                         canvas.w, canvas.h, spec.width, spec.height);
            return {};
        }
        GeneratedPicture p;
        p.member = spec.member;
        p.width = spec.width;
        p.height = spec.height;
        // The JPEG is encoded from these same RGB bytes, so this conversion has to come first.
        // Both forms stay in the result.
        p.rgb = art::to_rgb8(canvas);
        p.jpeg = art::encode_jpeg(p.rgb, p.width, p.height);
        // An empty byte buffer is how an encoding failure is recognised.
        if (p.jpeg.empty()) {
            std::fprintf(stderr, "vestrel-data: cannot encode %s\n", spec.member);
            return {};
        }
        out.push_back(std::move(p));
        // The callback is optional and may be null. It runs once per picture, only after that
        // picture has been encoded and stored, so a failing picture is not reported through it.
        if (progress)
            progress(spec.member);
    }
    return out;
}
