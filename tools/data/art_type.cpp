// Type pictures: light lettering on pure black (the blends key out dark
// pixels), the big logo, the banners, the greetings list and the pale
// "here" field with dark lettering.
#include "tools/data/art_pictures.h"

#include <string>
#include <vector>

namespace art {

namespace {

// Colours a coverage mask onto black with a vertical gradient.
Canvas gradient_type(const Plane& m, Rgb top, Rgb bottom)
{
    Canvas c(m.w, m.h);
    paint_mask(
        c, m, 0, 0,
        [&](int, int y) { return mix(top, bottom, float(y) / float(std::max(1, m.h - 1))); }, true);
    return c;
}

// Fits `text` into the rectangle (x, y, w, h) of `dst` and places it there:
// align -1 left, 0 centred, +1 right; the ink box is centred vertically.
// Returns the pixel size used.
int text_in(Plane& dst, const Font& font, const std::string& text, int x, int y, int w, int h,
            int align, float tracking = 0, int size = 0)
{
    if (size <= 0)
        size = font.fit(text, w, h, tracking);
    const TextInk ink = font.render(text, size, tracking);
    const int x0 = align < 0 ? x : align > 0 ? x + w - ink.mask.w : x + (w - ink.mask.w) / 2;
    const int y0 = y + (h - ink.mask.h) / 2;
    for (int j = 0; j < ink.mask.h; ++j)
        for (int i = 0; i < ink.mask.w; ++i) {
            const int tx = x0 + i, ty = y0 + j;
            if (tx >= 0 && ty >= 0 && tx < dst.w && ty < dst.h)
                dst.at(tx, ty) = std::min(1.0f, dst.at(tx, ty) + ink.mask.at(i, j));
        }
    return size;
}

// Bright type: the mask thickened a little, near-white from top to foot.
Canvas bright_type(const Plane& m, float bold, Rgb bottom = hex(0xfff0dc))
{
    return gradient_type(bold > 0 ? embolden(m, bold) : m, pal::white, bottom);
}

// One line fitted into the rectangle (x, y, w, h) of a w_all x h_all picture.
Canvas placed_line(const Font& font, const std::string& text, int w_all, int h_all, int x, int y,
                   int w, int h, int align, float bold, float tracking = 0)
{
    Plane m(w_all, h_all);
    text_in(m, font, text, x, y, w, h, align, tracking);
    return bright_type(m, bold);
}

// Adds (saturating) a plane into another at an offset.
void add_plane(Plane& dst, const Plane& src, int x, int y)
{
    for (int j = 0; j < src.h; ++j)
        for (int i = 0; i < src.w; ++i) {
            const int tx = x + i, ty = y + j;
            if (tx >= 0 && ty >= 0 && tx < dst.w && ty < dst.h)
                dst.at(tx, ty) = std::min(1.0f, dst.at(tx, ty) + src.at(i, j));
        }
}

// Words laid out along a strip with a small glowing dot between each pair,
// fitted into w x h. Returns the letters' mask and the dots' centres.
struct Strip {
    Plane letters;
    std::vector<float> dots;  // x centres
    float dot_y = 0;
    float dot_r = 0;
};

Strip word_strip(const Font& font, const std::vector<std::string>& words, int w, int h,
                 int margin_y, float gap_em, float tracking)
{
    Strip s;
    s.letters = Plane(w, h);
    int size = 4;
    for (int trial = 4; trial < 200; ++trial) {
        float total = 0;
        int tallest = 0;
        for (const std::string& word : words) {
            const TextInk ink = font.render(word, trial, tracking);
            total += float(ink.mask.w);
            tallest = std::max(tallest, ink.mask.h);
        }
        total += gap_em * float(trial) * float(words.size());
        if (total > float(w) - 8.0f || tallest > h - 2 * margin_y)
            break;
        size = trial;
    }
    std::vector<TextInk> inks;
    float total = 0;
    for (const std::string& word : words) {
        inks.push_back(font.render(word, size, tracking));
        total += float(inks.back().mask.w);
    }
    const float gap =
        (float(w) - total) / float(words.size());  // even spacing, the last gap wraps around
    const int cap = font.cap_height(size);
    float x = gap * 0.5f;
    s.dot_y = float(h) * 0.5f;
    s.dot_r = std::max(1.5f, float(cap) * 0.12f);
    for (const TextInk& ink : inks) {
        place_text(s.letters, ink, cap, x + float(ink.mask.w) * 0.5f, float(h) * 0.5f);
        x += float(ink.mask.w);
        s.dots.push_back(x + gap * 0.5f);
        x += gap;
    }
    if (!s.dots.empty())
        s.dots.pop_back();  // no dot after the last word: the strip ends clean
    return s;
}

// The strip's letters and its glowing dots on black.
Canvas strip_picture(const Strip& s, Rgb top, Rgb bottom, Rgb dot)
{
    Canvas c = gradient_type(s.letters, top, bottom);
    for (float x : s.dots) {
        disc(c, x, s.dot_y, s.dot_r, Ink{pal::white, 1.0f, false, dot * 0.6f, s.dot_r * 1.6f});
    }
    return c;
}

// Lays light type onto a plate of deep blue just above the strips' key of
// 96 (every column but the outer two, every row but `end_rows` at each
// end): the part blends the strip at a low opacity, so the plate darkens
// what lies under it and the letters stand out by the same step over bright
// glows and pieces as over a dark ground.
Canvas on_plate(const Canvas& type, int end_rows = 1)
{
    const Rgb plate = hex(0x141c70);
    Canvas c(type.w, type.h);
    for (int y = end_rows; y < type.h - end_rows; ++y)
        for (int x = 1; x < type.w - 1; ++x) {
            const Rgb p = type.at(x, y);
            const float k = clamp01(std::max(p.r, std::max(p.g, p.b)));
            c.at(x, y) = p + plate * (1.0f - k);
        }
    return c;
}

}  // namespace

Canvas draw_logo2(const Fonts& f)
{
    // "ZELVAR" large over "TRESSIL 2000" small. The part draws it three times
    // at a low opacity over a darkened band, two of them twirled, so the
    // letters are heavy and bright all through (every channel far above the
    // key of 128) with a bright cool rim that widens each stroke; only the
    // ground is keyed out.
    const int w = 384, h = 240;
    Plane big(w, h), small(w, h);
    {
        const int size = f.sans.fit("ZELVAR", 352, 112, 12);
        const TextInk ink = f.sans.render("ZELVAR", size, 12);
        place_text(big, ink, f.sans.cap_height(size), 192, 98);
    }
    {
        const int size = f.sans.fit("TRESSIL 2000", 300, 30, 7);
        const TextInk ink = f.sans.render("TRESSIL 2000", size, 7);
        place_text(small, ink, f.sans.cap_height(size), 192, 180);
    }
    big = embolden(big, 3.0f);
    small = embolden(small, 1.2f);
    Plane all = big;
    add_plane(all, small, 0, 0);
    const Plane rim = embolden(all, 1.5f);
    const Plane soft = blur(all, 2.0f);
    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rim: a band of bright ice around every stroke, falling off at its edge.
            Rgb p = mix(pal::ice, pal::white, 0.7f) * rim.at(x, y);
            const float k = all.at(x, y);
            if (k > 0) {
                // Bevel: light from the top left, taken from the blurred mask's slope.
                const float gx =
                    soft.at(std::min(w - 1, x + 1), y) - soft.at(std::max(0, x - 1), y);
                const float gy =
                    soft.at(x, std::min(h - 1, y + 1)) - soft.at(x, std::max(0, y - 1));
                const float light = clamp01(0.5f - 1.6f * (gx + gy));
                const float t = float(y) / float(h);
                // The part caps the logo's opacity, so the letters are full
                // white: a warm hint only at their feet.
                const Rgb body = big.at(x, y) > 0
                                     ? mix(pal::white, pal::cream, 0.4f * smoothstep(0.3f, 0.6f, t))
                                     : pal::white;
                const Rgb lit = mix(body * (0.96f + 0.04f * light), pal::white, light * 0.5f);
                p = mix(p, lit, k);
            }
            c.at(x, y) = p;
        }
    return c;
}

Canvas draw_here2k(const Fonts& f)
{
    // A pale field with large dark lettering; the band is darkened where the
    // picture is below 64, so the field stays well above that.
    const int w = 200, h = 160;
    Noise noise(0x4e2e);
    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = float(x) / float(w), v = float(y) / float(h);
            const float n = noise.fbm(u, v, 4, 4);
            const float k = 0.78f + 0.12f * (1.0f - v) + 0.08f * (n - 0.5f);
            c.at(x, y) = mix(pal::ice, pal::white, 0.6f) * k;
        }
    Plane m(w, h);
    {
        const int size = f.sans.fit("HERE", 184, 70, 2);
        place_text(m, f.sans.render("HERE", size, 2), f.sans.cap_height(size), 100, 44);
    }
    {
        const int size = f.sans.fit("2000", 184, 70, 2);
        place_text(m, f.sans.render("2000", size, 2), f.sans.cap_height(size), 100, 116);
    }
    paint_mask(
        c, m, 0, 0, [](int, int) { return hex(0x0d0b26); }, false);
    return c;
}

// The dot cube's slogans. The part scales four of them about fixed centres
// and draws all five over one another around (275, 60) and (270, 190), so
// each word sits in the part of its picture that the others leave free:
// "EIGHT THOUSAND" left of column 280 and "dots in" right of it, then "ONE
// CUBE" above row 170, "2K" between rows 170 and 205, "keep it spinning"
// below row 205, whatever the pulse.
Canvas draw_text1_(const Fonts& f)
{
    // Two lines, right-aligned on the picture's middle column.
    Plane m(240, 40);
    const int size = f.sans.fit("THOUSAND", 112, 16, 1);
    text_in(m, f.sans, "EIGHT", 4, 3, 112, 16, 1, 1, size);
    text_in(m, f.sans, "THOUSAND", 4, 21, 112, 16, 1, 1, size);
    return bright_type(m, 0.9f);
}
Canvas draw_text2_(const Fonts& f)
{
    // The picture's middle row stays on band row 205 whatever the pulse, so
    // the words fill the lower half, in capitals (no descenders) as large
    // and heavy as that half allows.
    return placed_line(f.sans, "KEEP IT SPINNING", 200, 30, 3, 15, 194, 14, 0, 1.3f, 0.5f);
}
Canvas draw_text3(const Fonts& f)
{
    return placed_line(f.sans, "ONE CUBE", 140, 40, 6, 2, 128, 17, 0, 1.0f, 1);
}
Canvas draw_text4(const Fonts& f)
{
    return placed_line(f.sans, "2K", 50, 40, 4, 9, 42, 20, 0, 0.8f, 1);
}
Canvas draw_text5(const Fonts& f)
{
    // Drawn unscaled right of column 280, partly over the dots: capitals
    // filling the picture, heavy, so they hold against the cube.
    return placed_line(f.sans, "DOTS IN", 120, 30, 5, 2, 112, 26, -1, 1.2f, 1);
}

Canvas draw_2k(const Fonts& f)
{
    // "2000", pulsing about the picture's centre, which the part keeps on
    // band row 220: the digits stay within 16 rows of the centre, so even
    // at full size they end above the band's last row, under "NEED 2 KNOW".
    Plane m(200, 80);
    text_in(m, f.sans, "2000", 30, 25, 140, 30, 0, 4);
    return bright_type(m, 1.4f, pal::peach);
}

Canvas draw_2know(const Fonts& f)
{
    // Black but for one line in the bottom left corner of the band (rows
    // 180-198), over the pulsing "2000": the scene's overlay stays out of
    // the flight.
    const int w = 180, h = 100;
    Plane m(w, h);
    text_in(m, f.sans, "NEED 2 KNOW", 14, 30, 152, 19, 0, 1);
    return bright_type(m, 1.0f, pal::cream);
}

Canvas draw_text8(const Fonts& f)
{
    // The credits on a 10-pixel strip, letters upright and stacked, read top
    // to bottom: as large as the strip's width allows, heavy and white (the
    // part blends it at opacity 96 only). It is drawn twice, 480 rows apart,
    // so it scrolls as a loop; the letters are spaced evenly, the join too.
    const int w = 10, h = 480;
    const std::string words = "CODE KESTIVO * GFX ARVENNA * MUSIC DROML *";
    int size = 4;
    for (int trial = 4; trial < 40; ++trial) {
        if (f.mono.render("M", trial).mask.w > w - 2)
            break;
        size = trial;
    }
    const int cap = f.mono.cap_height(size);
    // A space takes half a letter's pitch.
    float units = 0;
    for (char ch : words)
        units += ch == ' ' ? 0.5f : 1.0f;
    units += 0.5f;  // the join: the gap after the last star
    const float pitch = float(h) / units;
    Plane m(w, h);
    float y = 0;
    for (char ch : words) {
        if (ch == ' ') {
            y += pitch * 0.5f;
            continue;
        }
        const TextInk ink = f.mono.render(std::string(1, ch), size);
        place_text(m, ink, ch == '*' ? 2 * ink.top - ink.mask.h : cap, float(w) * 0.5f,
                   y + pitch * 0.5f);
        y += pitch;
    }
    // The plate runs through the join: the strip is a loop.
    return on_plate(gradient_type(embolden(m, 0.9f), pal::white, pal::white), 0);
}

// The planes' message, one step per line: the part draws each at a quarter
// opacity at most (four times that on the flashes) over moving lines, so the
// type is heavy white capitals, as large as each picture allows.
Canvas bold_line(const Font& font, const std::string& text, int w, int h, int mx, int my,
                 float tracking, float bold)
{
    return bright_type(text_box(font, text, w, h, mx, my, tracking), bold);
}
Canvas draw_text9(const Fonts& f)
{
    // The title shrinks about band row 40 while "LIGHTS UP" grows in under
    // it (rows 40-80): the word sits in the picture's upper half, which its
    // width leaves free anyway, so the two lines do not cross.
    Plane m(100, 30);
    text_in(m, f.sans, "ZELVAR", 4, 1, 92, 17, 0, 2);
    return bright_type(m, 1.0f);
}
Canvas draw_text10(const Fonts& f)
{
    // Right of a wider left margin: "THE" grows in beside it, both larger
    // on the flashes.
    Plane m(160, 30);
    text_in(m, f.sans, "LIGHTS UP", 12, 3, 145, 24, 0, 1);
    return bright_type(m, 1.2f);
}
Canvas draw_text11(const Fonts& f)
{
    // "THE" grows in left of "LIGHTS UP" and ends at band column 180 at
    // most, on the flashes too, where that line starts. It sits low in its
    // picture, a little under "LIGHTS UP" and beside where "LONG NIGHT"
    // comes in, so the lines read in the message's order.
    Plane m(50, 30);
    text_in(m, f.sans, "THE", 2, 11, 34, 18, -1, 0);
    return bright_type(m, 1.2f);
}
Canvas draw_text12(const Fonts& f)
{
    return bold_line(f.sans, "LONG NIGHT", 120, 30, 3, 3, 1, 1.2f);
}
Canvas draw_text13(const Fonts& f)
{
    return bold_line(f.sans, "BEFORE THE", 100, 30, 3, 3, 0.5f, 1.2f);
}
Canvas draw_text14(const Fonts& f)
{
    return bold_line(f.sans, "NEW CENTURY", 150, 30, 3, 3, 1, 1.2f);
}
Canvas draw_text15(const Fonts& f) { return bold_line(f.sans, "BEGINS", 90, 30, 3, 3, 1, 1.2f); }
// The last step of the message is two pictures: the part draws the small one
// (over row 80) at half the opacity of the large one and of the other lines,
// too faint for words over the moving planes. So the whole line, "SEE YOU
// AT" over "TRESSIL 2000", is the large picture, and the small one is an
// ornament above it: a rule with a diamond and two dots.
Canvas draw_text16(const Fonts&)
{
    const int w = 200, h = 30;
    Canvas c(w, h);
    const Ink ink{pal::white, 1.0f, false, {}, 0};
    line(c, 14, 15, 84, 15, 2.2f, ink);
    line(c, 116, 15, 186, 15, 2.2f, ink);
    disc(c, 8, 15, 2.6f, ink);
    disc(c, 192, 15, 2.6f, ink);
    const auto diamond = [](float x, float y) {
        return (std::fabs(x - 100.0f) + std::fabs(y - 15.0f)) * 0.7071f - 7.0f;
    };
    draw_sdf(c, 88, 3, 112, 27, diamond, ink);
    return c;
}
Canvas draw_text17(const Fonts& f)
{
    Plane m(400, 60);
    text_in(m, f.sans, "SEE YOU AT", 60, 2, 280, 17, 0, 3);
    text_in(m, f.sans, "TRESSIL 2000", 6, 21, 388, 37, 0, 3);
    return bright_type(m, 1.5f);
}

// The greetings' slogans. "fly out to" pulses about band row 80 and "at
// Tressil 2000" about row 160, right under the fixed lines at rows 40-80
// and 120-160: the fixed lines' words keep to the top of their pictures and
// the pulsing ones fill the rest of theirs, as large as that allows, for
// they shrink to a quarter with the pulse. At the pulse's top only the
// ascenders of "fly out to" touch the foot of "GREETINGS".
Canvas draw_text18(const Fonts& f)
{
    return placed_line(f.sans, "GREETINGS", 200, 40, 8, 1, 184, 19, 0, 1.0f, 2);
}
Canvas draw_text19(const Fonts& f)
{
    return placed_line(f.sans, "fly out to", 170, 40, 2, 8, 166, 31, 0, 1.0f);
}
Canvas draw_text20(const Fonts& f)
{
    return placed_line(f.sans, "all of you", 170, 40, 8, 1, 154, 28, 0, 1.0f);
}
Canvas draw_text21(const Fonts& f)
{
    return placed_line(f.sans, "at Tressil 2000", 190, 40, 2, 14, 186, 24, 0, 1.0f, -0.5f);
}

Canvas draw_zlvmsg(const Fonts& f)
{
    // The start logo in the top border: the group's name over a cool rule.
    const int w = 80, h = 30;
    Plane m(w, h);
    const int size = f.sans.fit("ZELVAR", 72, 16, 1);
    place_text(m, f.sans.render("ZELVAR", size, 1), f.sans.cap_height(size), 40, 12);
    Canvas c = gradient_type(m, pal::white, pal::peach);
    line(c, 6, 24.5f, 74, 24.5f, 1.2f, Ink{pal::sky, 1.0f, false, pal::blue * 0.4f, 1.5f});
    disc(c, 74, 24.5f, 1.6f, Ink{pal::white, 1.0f, false, {}, 0});
    return c;
}

Canvas draw_banner(const Fonts& f)
{
    // The sphere's banner: the group, the party and the three handles, with
    // glowing dots between the words and thin rules above and below.
    const Strip s = word_strip(f.sans, {"ZELVAR", "TRESSIL 2000", "KESTIVO", "ARVENNA", "DROML"},
                               1280, 120, 22, 0.7f, 2);
    Canvas c = strip_picture(s, pal::white, pal::cream, pal::peach);
    const Ink rule{pal::cream, 1.0f, false, pal::amber * 0.25f, 2.0f};
    line(c, 8, 12, 1272, 12, 2.0f, rule);
    line(c, 8, 108, 1272, 108, 2.0f, rule);
    return c;
}

Canvas draw_banner2(const Fonts& f)
{
    const Strip s = word_strip(f.sans, {"ZELVAR", "SPINNING THE WEB", "TRESSIL 2000", "STAY TUNED"},
                               1280, 30, 5, 1.2f, 2);
    Canvas flat = strip_picture(s, pal::white, pal::ice, pal::sky);
    // Read top to bottom: the strip turns a quarter clockwise, on a plate.
    Canvas c(flat.h, flat.w);
    for (int y = 0; y < flat.h; ++y)
        for (int x = 0; x < flat.w; ++x)
            c.at(flat.h - 1 - y, x) = flat.at(x, y);
    return on_plate(c);
}

Canvas draw_greetz_(const Fonts& f)
{
    const int w = 320, h = 530;
    static const char* const names[] = {"Quorrin",  "Halvane",     "Velmaru",   "Tindrel",
                                        "Norvane",  "Cobalt Wren", "Iskendra",  "Sable Orrery",
                                        "Umbrakel", "Pellucid Ox", "Drennfold", "Ombrevale"};
    Plane title(w, h), list(w, h);
    {
        const int size = f.sans.fit("GREETINGS TO", 280, 34, 3);
        place_text(title, f.sans.render("GREETINGS TO", size, 3), f.sans.cap_height(size), 160, 30);
    }
    const int size = f.sans.fit("Sable Orrery", 250, 30, 1);
    const int cap = f.sans.cap_height(size);
    const float first = 92, step = (float(h) - 30 - first) / 11.0f;
    for (int i = 0; i < 12; ++i)
        place_text(list, f.sans.render(names[i], size, 1), cap, 160, first + step * float(i));
    // White and a little heavier than the face: the part blends them at half
    // opacity over the violet ground.
    Canvas c = gradient_type(embolden(title, 0.8f), pal::white, pal::peach);
    const Rgb foot = hex(0xfff4e0);
    paint_mask(
        c, embolden(list, 0.8f), 0, 0,
        [&](int, int y) { return mix(pal::white, foot, float(y) / float(h)); }, true);
    line(c, 40, 58, 280, 58, 2.0f, Ink{pal::peach, 1.0f, false, pal::amber * 0.3f, 2.0f});
    return c;
}

}  // namespace art
