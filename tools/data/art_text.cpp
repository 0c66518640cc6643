// FreeType text rendering for the pictures.
#include "tools/data/art_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace art {

// Turns strings into coverage masks through one FreeType library and face, held for the life of
// the Font. Everything rests on render: cap_height and fit call it to measure, and text_box calls
// fit, render and cap_height in turn before it places the ink. If the font can't be opened, ok_
// stays false and render returns empty ink. Each render sets the size on the shared face, so one
// Font must not be used by two threads at once.
struct Font::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

Font::Font(const char* path) : impl_(std::make_unique<Impl>())
{
    if (FT_Init_FreeType(&impl_->library) != 0) {
        error_ = "cannot start FreeType";
        return;
    }
    if (FT_New_Face(impl_->library, path, 0, &impl_->face) != 0) {
        error_ =
            std::string("font missing or unreadable: ") + path + " (install fonts-dejavu-core)";
        return;
    }
    ok_ = true;
}

Font::~Font()
{
    // The face belongs to the library, so it goes first. The null tests cover a constructor that
    // stopped halfway.
    if (impl_->face)
        FT_Done_Face(impl_->face);
    if (impl_->library)
        FT_Done_FreeType(impl_->library);
}

TextInk Font::render(const std::string& text, int pixel_size, float tracking) const
{
    TextInk ink;
    if (!ok_ || text.empty())
        return ink;
    FT_Face face = impl_->face;
    // A width of 0 tells FreeType to use the height for both.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixel_size));
    // First pass: glyph positions and the ink box; second pass: composite.
    struct Placed {
        int x, y;  // bitmap top-left relative to pen start / baseline (y down)
    };
    // The box starts inside out, so text without ink, such as spaces, leaves max_x below min_x and
    // returns an empty mask.
    int min_x = 1 << 30, min_y = 1 << 30, max_x = -(1 << 30), max_y = -(1 << 30);
    long pen = 0;  // 26.6
    FT_UInt previous = 0;
    const bool kerning = FT_HAS_KERNING(face);
    std::vector<Placed> placed;
    // Each byte is looked up as one character code, so UTF-8 sequences are not joined. Unsigned
    // bytes keep codes above 127 from going negative.
    std::vector<unsigned char> chars(text.begin(), text.end());
    // Both passes must move the pen identically, or ink would fall outside the box measured by the
    // first.
    for (int pass = 0; pass < 2; ++pass) {
        pen = 0;
        previous = 0;
        size_t n = 0;
        for (unsigned char ch : chars) {
            const FT_UInt index = FT_Get_Char_Index(face, ch);
            if (kerning && previous && index) {
                FT_Vector delta;
                FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta);
                pen += delta.x;
            }
            if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
                continue;
            const FT_GlyphSlot g = face->glyph;
            // The pen counts 64ths of a pixel and is rounded to the nearest: 100 gives (100 + 32)
            // >> 6 = 2.
            const int gx = int((pen + 32) >> 6) + g->bitmap_left;
            const int gy = -g->bitmap_top;
            const int bw = int(g->bitmap.width), bh = int(g->bitmap.rows);
            if (pass == 0) {
                if (bw > 0 && bh > 0) {
                    min_x = std::min(min_x, gx);
                    min_y = std::min(min_y, gy);
                    max_x = std::max(max_x, gx + bw);
                    max_y = std::max(max_y, gy + bh);
                }
            } else {
                for (int j = 0; j < bh; ++j)
                    for (int i = 0; i < bw; ++i) {
                        // Rows are pitch bytes apart, which may be more than the bitmap's width.
                        const float a = float(g->bitmap.buffer[j * g->bitmap.pitch + i]) / 255.0f;
                        float& dst = ink.mask.at(gx + i - min_x, gy + j - min_y);
                        // Neighbouring glyphs may overlap, so their coverage adds up to at most 1.
                        dst = std::min(1.0f, dst + a);
                    }
            }
            // Tracking is converted to 64ths too: 1.5 pixels add 96.
            pen += g->advance.x + long(std::lrint(tracking * 64.0f));
            previous = index;
            ++n;
        }
        if (pass == 0) {
            if (max_x <= min_x)
                return ink;
            ink.mask = Plane(max_x - min_x, max_y - min_y);
            ink.left = min_x;
            ink.top = -min_y;
        }
    }
    return ink;
}

int Font::cap_height(int pixel_size) const { return render("H", pixel_size).top; }

// Tries sizes upwards and stops at the first that overflows. The result is 4 even if that is
// already too big, and 400 for empty text, whose ink always fits.
int Font::fit(const std::string& text, int max_w, int max_h, float tracking) const
{
    int best = 4;
    for (int size = 4; size <= 400; ++size) {
        const TextInk ink = render(text, size, tracking);
        if (ink.mask.w > max_w || ink.mask.h > max_h)
            break;
        best = size;
    }
    return best;
}

void place_text(Plane& dst, const TextInk& ink, int cap, float cx, float cy)
{
    const int x0 = int(std::lrint(cx - float(ink.mask.w) * 0.5f));
    // Baseline so that the capitals' band [baseline - cap, baseline) is centred on cy.
    const int baseline = int(std::lrint(cy + float(cap) * 0.5f));
    const int y0 = baseline - ink.top;
    for (int j = 0; j < ink.mask.h; ++j)
        for (int i = 0; i < ink.mask.w; ++i) {
            const int x = x0 + i, y = y0 + j;
            if (x < 0 || y < 0 || x >= dst.w || y >= dst.h)
                continue;
            dst.at(x, y) = std::min(1.0f, dst.at(x, y) + ink.mask.at(i, j));
        }
}

Plane text_box(const Font& font, const std::string& text, int w, int h, int margin_x, int margin_y,
               float tracking)
{
    Plane out(w, h);
    const int size = font.fit(text, w - 2 * margin_x, h - 2 * margin_y, tracking);
    const TextInk ink = font.render(text, size, tracking);
    // Centre the ink box when it has descenders or no capitals; centre the
    // capitals otherwise, so lines of one family share a baseline feel.
    const int cap = font.cap_height(size);
    const int below = ink.mask.h - ink.top;  // rows under the baseline
    // One row under the baseline is tolerated, as round letters often dip slightly. Ink lower than
    // a capital, such as "sea", is centred by its own box.
    if (below > 1 || ink.top < cap) {
        const int x0 = (w - ink.mask.w) / 2, y0 = (h - ink.mask.h) / 2;
        // Nothing is clipped here, unlike in place_text, so this relies on fit having kept the ink
        // within the box.
        for (int j = 0; j < ink.mask.h; ++j)
            for (int i = 0; i < ink.mask.w; ++i)
                out.at(x0 + i, y0 + j) = ink.mask.at(i, j);
    } else {
        place_text(out, ink, cap, float(w) * 0.5f, float(h) * 0.5f);
    }
    return out;
}

}  // namespace art
