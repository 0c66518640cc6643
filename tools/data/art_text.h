// Text for the generated pictures, set with FreeType (its own anti-aliasing).
#pragma once
#include <memory>
#include <string>

#include "tools/data/art_canvas.h"

namespace art {

inline constexpr const char* sans_bold_path =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* mono_bold_path =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

// Rendered ink of one line: the coverage mask and where it sits relative to
// the pen's start on the baseline (left: columns right of the pen, top: rows
// above the baseline).
struct TextInk {
    Plane mask;
    int left = 0;
    int top = 0;
};

class Font {
public:
    explicit Font(const char* path);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    // One line at `pixel_size` (em height in pixels), with `tracking` extra
    // pixels between letters. The mask is trimmed to the ink.
    TextInk render(const std::string& text, int pixel_size, float tracking = 0) const;
    // Height of a capital letter above the baseline at `pixel_size`.
    int cap_height(int pixel_size) const;
    // The largest pixel size whose ink fits max_w x max_h (at least 4).
    int fit(const std::string& text, int max_w, int max_h, float tracking = 0) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool ok_ = false;
    std::string error_;
};

// A w x h mask holding `text` fitted inside the margins and centred: the
// capitals are centred vertically (descenders may hang below).
Plane text_box(const Font& font, const std::string& text, int w, int h, int margin_x, int margin_y,
               float tracking = 0);
// Places a rendered line into a plane with its ink centred on column cx and
// its capitals centred on row cy; adds coverage (saturating at 1).
void place_text(Plane& dst, const TextInk& ink, int cap, float cx, float cy);

}  // namespace art
