// The contact sheet: every picture decoded back from its JPEG (as the show
// sees it), laid out in table order with its member name, written as PNG.
#include "tools/data/art_jpeg.h"
#include "tools/data/art_text.h"
#include "tools/data/pictures.h"
#include "tools/png_writer.h"

namespace {

// Builds the contact sheet in two passes over the pictures. The first measures each one and places
// it on shelves, left to right, which also fixes the sheet's height. The second decodes each JPEG
// and paints its frame, pixels and label at the stored place. Tiles and pictures are matched by
// index, so both passes must keep the same order. A picture that fails to decode ends the work
// before any PNG is written.
constexpr int sheet_width = 1400;
constexpr int pad = 12;
constexpr int label_height = 16;
constexpr int fold_rows = 240;  // tall strips are shown folded into columns of this height

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // Pixels outside the image are dropped, so callers can paint frames and oversized pictures
    // without clipping them first.
    void put(int x, int y, uint8_t r, uint8_t g, uint8_t b)
    {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
};

struct Tile {
    int x = 0, y = 0, w = 0, h = 0;  // picture area on the sheet
    int scale = 1;                   // nearest-neighbour enlargement of tiny sprites
    int columns = 1;                 // folded columns
};

Tile measure(const GeneratedPicture& p)
{
    Tile t;
    t.scale = std::max(p.width, p.height) <= 16 ? 4 : 1;
    // Folding needs a height above 240, so a folded tile always has scale 1. A 64x1024 strip gives
    // (1024 + 239) / 240 = 5 columns and a width of 5 * 64 + 4 * 4 = 336, with 4-pixel gutters.
    if (p.height > fold_rows && p.height > 4 * p.width) {
        t.columns = (p.height + fold_rows - 1) / fold_rows;
        t.w = t.columns * p.width + (t.columns - 1) * 4;
        t.h = fold_rows;
    } else {
        t.w = p.width * t.scale;
        t.h = p.height * t.scale;
    }
    return t;
}

}  // namespace

bool write_contact_sheet(const std::vector<GeneratedPicture>& pictures, const std::string& path)
{
    if (pictures.empty())
        return false;
    art::Font font(art::mono_bold_path);
    // Shelf layout in table order.
    std::vector<Tile> tiles;
    int x = pad, y = pad, row_h = 0;
    for (const GeneratedPicture& p : pictures) {
        Tile t = measure(p);
        // Small sprites still take 96 pixels, which leaves room for their labels.
        const int cell_w = std::max(t.w, 96);
        // The x > pad test keeps a picture wider than the sheet from opening a new shelf when it
        // already stands first on one.
        if (x + cell_w + pad > sheet_width && x > pad) {
            x = pad;
            y += row_h + label_height + pad;
            row_h = 0;
        }
        t.x = x;
        t.y = y;
        x += cell_w + pad;
        row_h = std::max(row_h, t.h);
        tiles.push_back(t);
    }
    Image img;
    img.w = sheet_width;
    // The last shelf is never closed in the loop, so its height and label are added here.
    img.h = y + row_h + label_height + pad;
    img.rgb.assign(size_t(img.w) * img.h * 3, 0);
    for (size_t i = 0; i < img.rgb.size(); i += 3) {
        img.rgb[i] = 0x1c;
        img.rgb[i + 1] = 0x1c;
        img.rgb[i + 2] = 0x22;
    }
    for (size_t n = 0; n < pictures.size(); ++n) {
        const GeneratedPicture& p = pictures[n];
        const Tile& t = tiles[n];
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        if (!art::decode_jpeg(p.jpeg, rgb, w, h))
            return false;
        // Frame, so black pictures still show their extent.
        for (int i = -1; i <= t.w; ++i) {
            img.put(t.x + i, t.y - 1, 0x50, 0x50, 0x58);
            img.put(t.x + i, t.y + t.h, 0x50, 0x50, 0x58);
        }
        for (int j = -1; j <= t.h; ++j) {
            img.put(t.x - 1, t.y + j, 0x50, 0x50, 0x58);
            img.put(t.x + t.w, t.y + j, 0x50, 0x50, 0x58);
        }
        // The lighter fill stays visible in the gutters and below the end of the last column, so
        // neither is mistaken for black picture.
        if (t.columns > 1)
            for (int j = 0; j < t.h; ++j)
                for (int i = 0; i < t.w; ++i)
                    img.put(t.x + i, t.y + j, 0x30, 0x30, 0x38);
        for (int sy = 0; sy < h; ++sy)
            for (int sx = 0; sx < w; ++sx) {
                const uint8_t* s = &rgb[(size_t(sy) * w + sx) * 3];
                int dx, dy;
                if (t.columns > 1) {
                    // Source row 500 of a 64-wide strip lands in column 2, row 20, which is 2 * 68
                    // = 136 pixels right of the tile's edge.
                    const int column = sy / fold_rows;
                    dx = t.x + column * (w + 4) + sx;
                    dy = t.y + sy % fold_rows;
                    img.put(dx, dy, s[0], s[1], s[2]);
                    continue;
                }
                for (int j = 0; j < t.scale; ++j)
                    for (int i = 0; i < t.scale; ++i) {
                        dx = t.x + sx * t.scale + i;
                        dy = t.y + sy * t.scale + j;
                        img.put(dx, dy, s[0], s[1], s[2]);
                    }
            }
        // Without the font the sheet is still written, just unlabelled.
        if (font.ok()) {
            std::string label = p.member;
            if (t.scale > 1)
                label += " x" + std::to_string(t.scale);
            const art::TextInk ink = font.render(label, 11);
            // The baseline sits 13 rows below the picture, inside the 16 kept for the label.
            const int base = t.y + t.h + 13;
            for (int j = 0; j < ink.mask.h; ++j)
                for (int i = 0; i < ink.mask.w; ++i) {
                    const float a = ink.mask.at(i, j);
                    if (a <= 0)
                        continue;
                    const int px = t.x + ink.left + i, py = base - ink.top + j;
                    if (px < 0 || py < 0 || px >= img.w || py >= img.h)
                        continue;
                    uint8_t* d = &img.rgb[(size_t(py) * img.w + px) * 3];
                    // Moves each channel towards 200 by the ink's coverage: 28 at coverage 0.5
                    // becomes 28 + 172 * 0.5 = 114.
                    for (int c = 0; c < 3; ++c)
                        d[c] = uint8_t(std::lrint(float(d[c]) + (200.0f - float(d[c])) * a));
                }
        }
    }
    return write_png_rgb(path, img.rgb.data(), img.w, img.h);
}
