// How the picture is laid into a window or screen of any size (the three
// ways of video::Scale), and a scaler that does it on the CPU: where the GL
// driver itself runs on the CPU, one careful pass here costs less than the
// driver's draws.
#pragma once
#include <cstdint>
#include <vector>

#include "kits/video/video.h"

namespace video::internal {

struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where the picture of `width` x `height` goes in an output of `out_width`
// x `out_height`, centred; an empty rectangle for an empty output.
PictureRect fit_picture(int out_width, int out_height, int width, int height, Scale scale);

// The whole factor of the nearest upscale before the bilinear step of sharp
// scaling into `rect` (at least 1).
int whole_factor(const PictureRect& rect, int width, int height);

// For each output column (or row): the two source columns blended and the
// weight of the second in 256ths (0: the first alone).
struct ScaleAxis {
    std::vector<int> first;
    std::vector<int> second;
    std::vector<uint16_t> weight;
};
// The taps of one axis: `source` pixels onto `out` pixels, sampled at pixel
// centres, clamped at the edges. Nearest: the source pixel under the centre.
// Otherwise bilinear from the source scaled up `factor` times by nearest
// sampling (factor 1: from the source itself).
ScaleAxis scale_axis(int source, int out, int factor, bool nearest);

// Scales a picture (row stride = width) into `out`, whose rows are
// `out_stride` pixels apart, over `columns` x `rows` output pixels. Each
// channel of an output pixel is the source rows' horizontal blends
// (rounded) blended vertically (rounded): lerp(p, q, w) = (p*(256-w) + q*w +
// 128) >> 8. The plain form computes every pixel by that formula; the fast
// form reuses blended source rows and must give the same bytes.
void scale_picture_plain(const uint32_t* source, int width, const ScaleAxis& columns,
                         const ScaleAxis& rows, uint32_t* out, int out_stride);

class PictureScaler {
public:
    // Plans the taps for `width` x `height` into `rect`'s size.
    void plan(int width, int height, const PictureRect& rect, Scale scale);
    bool planned_for(int width, int height, const PictureRect& rect, Scale scale) const;
    // `out_holds_last`: `out` still holds this scaler's previous output; then
    // only the output rows whose source rows changed since are scaled again
    // (the show's borders rarely change).
    void scale(const uint32_t* source, uint32_t* out, int out_stride, bool out_holds_last = false);

private:
    const uint32_t* blended_row(const uint32_t* source, int row, int keep);

    int width_ = 0;
    int height_ = 0;
    PictureRect rect_;
    Scale scale_ = Scale::sharp;
    ScaleAxis columns_;
    ScaleAxis rows_;
    // The two source rows blended horizontally most recently.
    std::vector<uint32_t> cache_[2];
    int cached_row_[2] = {-1, -1};
    // One row's left and right pixels of each output column, and the
    // columns' weights repeated for each byte of a pixel.
    std::vector<uint32_t> left_;
    std::vector<uint32_t> right_;
    std::vector<uint16_t> byte_weights_;
    bool nearest_columns_ = false;  // every weight 0: columns are copied
    // The previous picture scaled, and which of its rows the new one changes.
    std::vector<uint32_t> last_;
    std::vector<uint8_t> changed_;
    bool have_last_ = false;
};

}  // namespace video::internal
