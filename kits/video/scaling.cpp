// Fitting the picture into an output and scaling it there on the CPU.
#include "kits/video/scaling.h"

#include <algorithm>
#include <cstring>

namespace video {

// Matches against scale_name() so that the accepted words and the printed ones stay the same. On
// null or an unknown word `scale` is left untouched, and chosen_scale() relies on that to keep its
// default.
bool parse_scale(const char* text, Scale& scale)
{
    if (!text)
        return false;
    for (Scale s : {Scale::sharp, Scale::integer, Scale::smooth}) {
        if (std::strcmp(text, scale_name(s)) == 0) {
            scale = s;
            return true;
        }
    }
    return false;
}

const char* scale_name(Scale scale)
{
    switch (scale) {
    case Scale::integer: return "integer";
    case Scale::smooth: return "smooth";
    // Leaves the switch for the return below it, so a value outside the enum also reads as
    // "sharp".
    case Scale::sharp: break;
    }
    return "sharp";
}

}  // namespace video

namespace video::internal {

PictureRect fit_picture(int out_width, int out_height, int width, int height, Scale scale)
{
    PictureRect rect;
    if (out_width <= 0 || out_height <= 0 || width <= 0 || height <= 0)
        return rect;
    // The largest whole factor at which both sides fit: 320x200 in 1000x700 gives min(3, 3) = 3,
    // so 960x600. It is 0 when the output is smaller than the picture, and integer scaling then
    // falls through to the proportional fit.
    const int whole = std::min(out_width / width, out_height / height);
    if (scale == Scale::integer && whole >= 1) {
        rect.width = width * whole;
        rect.height = height * whole;
    } else if (static_cast<long long>(out_width) * height <=
               static_cast<long long>(out_height) * width) {
        // The output is narrower in shape than the picture, or the same, so the width limits. For
        // 320x200 in 1000x700, 1000*200 <= 700*320 holds, giving 1000x625. The products are taken
        // in 64 bits so that large sizes cannot overflow an int.
        rect.width = out_width;
        rect.height = static_cast<int>(static_cast<long long>(out_width) * height / width);
    } else {
        rect.height = out_height;
        rect.width = static_cast<int>(static_cast<long long>(out_height) * width / height);
    }
    // A sliver of an output still shows one pixel.
    rect.width = std::max(rect.width, 1);
    rect.height = std::max(rect.height, 1);
    // An odd remainder puts the extra pixel on the far side: 75 spare rows leave 37 above and 38
    // below.
    rect.x = (out_width - rect.width) / 2;
    rect.y = (out_height - rect.height) / 2;
    return rect;
}

int whole_factor(const PictureRect& rect, int width, int height)
{
    // Both sides must be nonzero, as they divide. A rectangle smaller than the picture would give
    // 0, which scale_axis() could not divide by, hence the floor of 1.
    return std::max(1, std::min(rect.width / width, rect.height / height));
}

ScaleAxis scale_axis(int source, int out, int factor, bool nearest)
{
    ScaleAxis axis;
    axis.first.resize(out);
    axis.second.resize(out);
    axis.weight.resize(out);
    const long long upscaled = static_cast<long long>(source) * factor;
    for (int x = 0; x < out; ++x) {
        int first = 0;
        int second = 0;
        int weight = 0;
        if (nearest) {
            // The centre (x + 1/2) * source / out, doubled to stay in integers. With 2 source
            // pixels onto 5, x = 1 gives 6/10 = 0 and x = 2 gives 10/10 = 1.
            first = static_cast<int>((2LL * x + 1) * source / (2LL * out));
            first = second = std::min(first, source - 1);
        } else {
            // The centre of output pixel x in the upscaled picture's pixel
            // coordinates, in 256ths: (x + 1/2) * upscaled / out - 1/2.
            const long long at = ((2LL * x + 1) * upscaled - out) * 256;
            // Output centres left of the first pixel's centre are clamped to it. With 2 pixels
            // onto 4 at factor 1, x = 0 gives -512 and so 0, while x = 1 gives 512 / 8 = 64, a
            // quarter of the way to pixel 1.
            const long long u = at < 0 ? 0 : at / (2LL * out);
            long long left = u >> 8;
            weight = static_cast<int>(u & 255);
            // At the last upscaled pixel there is no right neighbour to blend with, so it is taken
            // alone.
            if (left >= upscaled - 1) {
                left = upscaled - 1;
                weight = 0;
            }
            // Back from upscaled pixels to source pixels. At factor 3, left = 1 has both
            // neighbours in source pixel 0, while left = 2 blends pixels 0 and 1, so only the
            // seams between source pixels are softened.
            first = static_cast<int>(left / factor);
            second = std::min(static_cast<int>((left + 1) / factor), source - 1);
            // Blending a pixel with itself changes nothing; a zero weight lets the scaler take its
            // copying shortcuts.
            if (first == second)
                weight = 0;
        }
        axis.first[x] = first;
        axis.second[x] = second;
        axis.weight[x] = static_cast<uint16_t>(weight);
    }
    return axis;
}

namespace {

uint32_t lerp_plain(uint32_t p, uint32_t q, unsigned weight)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned a = (p >> shift) & 0xff;
        const unsigned b = (q >> shift) & 0xff;
        // Adding 128 rounds to nearest: 10 and 20 at weight 64 give (1920 + 1280 + 128) >> 8 = 13.
        result |= ((a * (256 - weight) + b * weight + 128) >> 8) << shift;
    }
    return result;
}

// The row loops are built for AVX2 too, taken where the CPU has it; the
// arithmetic is integer, so every form gives the same bytes. Not under the
// sanitizers, whose runtimes are not ready when the form is picked.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) &&                             \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define ROW_LOOP
#endif

// The blend byte by byte in 16-bit arithmetic, which the compiler
// vectorises on every x86-64 (no 32-bit multiplies needed): one weight for
// all bytes, or a weight for each.
ROW_LOOP void lerp_bytes(const uint8_t* p, const uint8_t* q, uint16_t weight, uint8_t* out,
                         int count)
{
    // The two weights sum to 256, so the largest sum is 255 * 256 + 128 = 65408, which still fits
    // in 16 bits.
    const uint16_t keep = static_cast<uint16_t>(256 - weight);
    for (int i = 0; i < count; ++i)
        out[i] =
            static_cast<uint8_t>(static_cast<uint16_t>(p[i] * keep + q[i] * weight + 128) >> 8);
}

ROW_LOOP void lerp_bytes(const uint8_t* p, const uint8_t* q, const uint16_t* weight, uint8_t* out,
                         int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(
            static_cast<uint16_t>(p[i] * (256 - weight[i]) + q[i] * weight[i] + 128) >> 8);
}

}  // namespace

void scale_picture_plain(const uint32_t* source, int width, const ScaleAxis& columns,
                         const ScaleAxis& rows, uint32_t* out, int out_stride)
{
    for (size_t y = 0; y < rows.first.size(); ++y) {
        // Blending across before down is part of the result: each step rounds, so the other order
        // could give different bytes from PictureScaler::scale().
        const uint32_t* top = source + static_cast<size_t>(rows.first[y]) * width;
        const uint32_t* bottom = source + static_cast<size_t>(rows.second[y]) * width;
        for (size_t x = 0; x < columns.first.size(); ++x) {
            const int a = columns.first[x];
            const int b = columns.second[x];
            const unsigned w = columns.weight[x];
            out[y * out_stride + x] = lerp_plain(
                lerp_plain(top[a], top[b], w), lerp_plain(bottom[a], bottom[b], w), rows.weight[y]);
        }
    }
}

// Must run before scale(), and again whenever planned_for() says no. Only the size of `rect`
// shapes the taps; the caller points `out` at its corner.
void PictureScaler::plan(int width, int height, const PictureRect& rect, Scale scale)
{
    width_ = width;
    height_ = height;
    rect_ = rect;
    scale_ = scale;
    const bool nearest = scale == Scale::integer;
    const int factor = scale == Scale::sharp ? whole_factor(rect, width, height) : 1;
    columns_ = scale_axis(width, rect.width, factor, nearest);
    rows_ = scale_axis(height, rect.height, factor, nearest);
    for (std::vector<uint32_t>& row : cache_)
        row.assign(rect.width, 0);
    last_.assign(static_cast<size_t>(width) * height, 0);
    changed_.assign(height, 1);
    // Makes the next scale() treat every row as changed, even if told that the output holds the
    // last picture.
    have_last_ = false;
    left_.assign(rect.width, 0);
    right_.assign(rect.width, 0);
    // Also true for sharp scaling by an exact whole factor: 320 columns onto 960 at factor 3 land
    // on upscaled pixel centres, so every weight is 0.
    nearest_columns_ = std::all_of(columns_.weight.begin(), columns_.weight.end(),
                                   [](uint16_t w) { return w == 0; });
    byte_weights_.resize(4 * static_cast<size_t>(rect.width));
    for (size_t i = 0; i < byte_weights_.size(); ++i)
        byte_weights_[i] = columns_.weight[i / 4];
    cached_row_[0] = cached_row_[1] = -1;
}

bool PictureScaler::planned_for(int width, int height, const PictureRect& rect, Scale scale) const
{
    return width == width_ && height == height_ && scale == scale_ && rect.width == rect_.width &&
           rect.height == rect_.height;
}

// Source row `row` blended horizontally to the output's width. Two are
// kept, as the output rows walk down the source; the one of row `keep` is
// not replaced.
const uint32_t* PictureScaler::blended_row(const uint32_t* source, int row, int keep)
{
    for (int slot = 0; slot < 2; ++slot)
        if (cached_row_[slot] == row)
            return cache_[slot].data();
    // When the output moves from rows 4 and 5 to rows 5 and 6, row 5 is found and row 6 replaces
    // row 4. Sparing `keep` also protects the pointer scale() still holds to the other row.
    const int slot = cached_row_[0] == keep ? 1 : 0;
    cached_row_[slot] = row;
    uint32_t* out = cache_[slot].data();
    const uint32_t* __restrict in = source + static_cast<size_t>(row) * width_;
    const int* __restrict first = columns_.first.data();
    const int* __restrict second = columns_.second.data();
    if (nearest_columns_) {
        for (int x = 0; x < rect_.width; ++x)
            out[x] = in[first[x]];
        return out;
    }
    uint32_t* __restrict left = left_.data();
    uint32_t* __restrict right = right_.data();
    for (int x = 0; x < rect_.width; ++x) {
        // The scattered columns are gathered into two contiguous rows first, so the blend can run
        // straight through the bytes.
        left[x] = in[first[x]];
        right[x] = in[second[x]];
    }
    // Weight 0 gives the left pixel as it is.
    lerp_bytes(reinterpret_cast<const uint8_t*>(left), reinterpret_cast<const uint8_t*>(right),
               byte_weights_.data(), reinterpret_cast<uint8_t*>(out), 4 * rect_.width);
    return out;
}

void PictureScaler::scale(const uint32_t* source, uint32_t* out, int out_stride,
                          bool out_holds_last)
{
    // The cache is looked up by row number alone, so rows blended from the previous picture would
    // otherwise be taken for this one's.
    cached_row_[0] = cached_row_[1] = -1;  // a new picture
    const bool since_last = out_holds_last && have_last_;
    const size_t row_bytes = sizeof(uint32_t) * width_;
    for (int r = 0; r < height_; ++r) {
        const uint32_t* row = source + static_cast<size_t>(r) * width_;
        uint32_t* kept = last_.data() + static_cast<size_t>(r) * width_;
        // Without a usable previous output every row counts as changed. Either way `last_` equals
        // `source` after this loop, ready for the next call.
        changed_[r] = !since_last || std::memcmp(row, kept, row_bytes) != 0;
        if (changed_[r])
            std::memcpy(kept, row, row_bytes);
    }
    have_last_ = true;
    const int columns = rect_.width;
    for (int y = 0; y < rect_.height; ++y) {
        if (!changed_[rows_.first[y]] && !changed_[rows_.second[y]])
            continue;  // the same as shown
        uint32_t* line = out + static_cast<size_t>(y) * out_stride;
        const uint32_t weight = rows_.weight[y];
        // The same taps give the same bytes. The line above uses the same source rows, so it
        // passed the changed test too and was written in this call.
        if (y > 0 && rows_.first[y] == rows_.first[y - 1] &&
            rows_.second[y] == rows_.second[y - 1] && weight == rows_.weight[y - 1]) {
            std::memcpy(line, line - out_stride, sizeof(uint32_t) * columns);
            continue;
        }
        const uint32_t* top = blended_row(source, rows_.first[y], rows_.second[y]);
        // Saves blending the second source row, which would add nothing.
        if (weight == 0) {
            std::memcpy(line, top, sizeof(uint32_t) * columns);
            continue;
        }
        // Passing the first row as `keep` stops this call from overwriting the pixels `top` points
        // to.
        const uint32_t* bottom = blended_row(source, rows_.second[y], rows_.first[y]);
        lerp_bytes(reinterpret_cast<const uint8_t*>(top), reinterpret_cast<const uint8_t*>(bottom),
                   static_cast<uint16_t>(weight), reinterpret_cast<uint8_t*>(line), 4 * columns);
    }
}

}  // namespace video::internal
