// The pixel loops of flat_span and textured_span in a plain form beside
// their SSE2 and AVX2 forms, exposed so that each can be checked against the
// plain one. The spans take the form in force for the run (its table of forms
// below) for runs of eight pixels or more, the plain form for shorter ones.
#pragma once
#include <cstdint>

#include <utility>

#include "core/depth.h"
#include "core/kernel_forms.h"
#include "render3d/fixed_step.h"

struct ScreenVertex;

namespace render3d_detail {

// Columns start..end of one row, with the 16.16 accumulators at `start` and
// their slopes per column. A pixel is drawn where its depth is strictly
// below the depth row's value.
struct SpanRun {
    int32_t start, end;
    uint32_t z, u, v;
    int32_t z_slope, u_slope, v_slope;
    int16_t* depth;  // the depth row, indexed by column
    uint32_t* row;   // the target row, indexed by column
};

// The span set-up that flat_span and textured_span share with the rows'
// vector forms: the ends taken in column order, the 16.16 slopes over the
// span's width, the columns clipped to 0..639 and the accumulators at the
// first of them, for row y of `target` and of depth_buffer. False when the
// span covers no column. The flat form leaves u and v at 0.
// Ends already in column order, rw the reciprocal of the width (0 for 0).
inline bool ordered_span_run(int16_t xa, int16_t xb, int16_t za, int16_t zb, double rw, int32_t y,
                             uint32_t* target, SpanRun& run)
{
    const int32_t z_slope = fixed_slope(za, zb, rw);
    const int32_t start = xa < 0 ? 0 : xa;
    const int32_t end = xb > band_width - 1 ? band_width - 1 : xb;
    if (start > end)
        return false;
    run = SpanRun{};
    run.start = start;
    run.end = end;
    run.z = fixed_start(za, z_slope, start - xa);
    run.z_slope = z_slope;
    run.depth = depth_buffer + band_width * y;
    run.row = target + band_width * y;
    return true;
}

inline double span_reciprocal(int16_t xa, int16_t xb)
{
    const int32_t width = xb - xa;
    return width == 0 ? 0.0 : fixed_divide::reciprocal(width);
}

inline bool span_run(int16_t xa, int16_t xb, int16_t za, int16_t zb, int32_t y, uint32_t* target,
                     SpanRun& run)
{
    if (xa > xb) {
        std::swap(xa, xb);
        std::swap(za, zb);
    }
    return ordered_span_run(xa, xb, za, zb, span_reciprocal(xa, xb), y, target, run);
}

inline bool span_run(int16_t xa, int16_t xb, int16_t za, int16_t zb, int32_t y, uint32_t* target,
                     uint8_t ua, uint8_t va, uint8_t ub, uint8_t vb, SpanRun& run)
{
    if (xa > xb) {
        std::swap(xa, xb);
        std::swap(za, zb);
        std::swap(ua, ub);
        std::swap(va, vb);
    }
    const double rw = span_reciprocal(xa, xb);
    if (!ordered_span_run(xa, xb, za, zb, rw, y, target, run))
        return false;
    const int32_t u_slope = fixed_slope(ua, ub, rw);
    const int32_t v_slope = fixed_slope(va, vb, rw);
    const int32_t skip = run.start - xa;
    run.u = fixed_start(ua, u_slope, skip);
    run.v = fixed_start(va, v_slope, skip);
    run.u_slope = u_slope;
    run.v_slope = v_slope;
    return true;
}

void flat_pixels_plain(const SpanRun& run, uint32_t colour);
void textured_pixels_plain(const SpanRun& run, const uint32_t* texture);

// The vector forms need at least eight columns (end - start >= 7).
void flat_pixels_sse2(const SpanRun& run, uint32_t colour);
void flat_pixels_avx2(const SpanRun& run, uint32_t colour);
void textured_pixels_sse2(const SpanRun& run, const uint32_t* texture);
void textured_pixels_avx2(const SpanRun& run, const uint32_t* texture);
// Runs of 1..8 columns whose eight columns from `start` lie in the row
// (start <= 632): one masked chunk.
void flat_pixels_short_avx2(const SpanRun& run, uint32_t colour);
void textured_pixels_short_avx2(const SpanRun& run, const uint32_t* texture);

// The stepped span of phong_span from its first drawn column on.
struct PhongRun {
    int32_t start, end;
    uint32_t z, u, v, nx, ny, nz;  // accumulators at `start`
    int32_t z_slope, u_slope, v_slope, nx_slope, ny_slope, nz_slope;
    uint32_t colour;
    const uint32_t* texture;  // read when `textured`
    bool textured;
    int32_t light_z;  // the vector form's light: (0, 0, light_z)
    int16_t* depth;
    uint32_t* row;
};

// phong_span's pixels lit by light_vector, one at a time (any light).
void phong_pixels_plain(const PhongRun& run);
// Eight at a time for a light along z only, (0, 0, light_z): at least
// eight columns, or fewer where eight columns from `start` lie in the row
// (start <= 632). The square root and the divisions in double precision,
// which give the rounded root and the truncated quotients exactly.
void phong_pixels_avx2(const PhongRun& run);
// Sixteen at a time, any run of at least one column within the row.
void phong_pixels_avx512(const PhongRun& run);

// Rows first..last (within 0..239) of a flat triangle: row y's span runs
// between columns xa[y] and xb[y] (either way round) with depths za[y] and
// zb[y] there, set up and drawn into target and depth_buffer as flat_span
// does. The plain form calls flat_span for each row; the AVX2 form sets up
// and draws every row in one call, with the pixel loops of its span forms.
struct FlatRows {
    const int16_t *xa, *xb, *za, *zb;
    int32_t first, last;
    uint32_t colour;
    uint32_t* target;  // row 0 of the 640-pixel-wide target
};
void flat_rows_plain(const FlatRows& rows);
void flat_rows_avx2(const FlatRows& rows);

// The same for a textured triangle, whose spans also take the low 8 bits of
// ua[y], va[y] and ub[y], vb[y] at their ends (as textured_span does).
struct TexturedRows {
    const int16_t *xa, *xb, *za, *zb, *ua, *va, *ub, *vb;
    int32_t first, last;
    const uint32_t* texture;
    uint32_t* target;
};
void textured_rows_plain(const TexturedRows& rows);
void textured_rows_avx2(const TexturedRows& rows);

// textured_span's set-up of row y of `rows` (span_run with the texture
// coordinates' low 8 bits); false when the row draws nothing.
inline bool textured_row_run(const TexturedRows& rows, int32_t y, SpanRun& run)
{
    return span_run(rows.xa[y], rows.xb[y], rows.za[y], rows.zb[y], y, rows.target,
                    static_cast<uint8_t>(rows.ua[y]), static_cast<uint8_t>(rows.va[y]),
                    static_cast<uint8_t>(rows.ub[y]), static_cast<uint8_t>(rows.vb[y]), run);
}

// A flat or textured triangle of more than one row, its corners sorted by
// row (P0.y < P2.y): the spans of its rows 0..239 between the short side
// (P0-P1-P2) and the long side (P0-P2), drawn into target and
// depth_buffer. The traced form traces the edges into the edge tables and
// draws the rows with the rows form in force; the AVX-512 form sets up all
// the rows from the corners in vector code, sixteen at a time, without the
// tables (they keep what they held).
struct TriangleRows {
    const ScreenVertex* corners;
    uint32_t colour;          // flat
    const uint32_t* texture;  // textured
    uint32_t* target;
};
void flat_triangle_traced(const TriangleRows& t);
void flat_triangle_avx512(const TriangleRows& t);
void textured_triangle_traced(const TriangleRows& t);
void textured_triangle_avx512(const TriangleRows& t);

using flat_pixels_fn = void (*)(const SpanRun& run, uint32_t colour);
using textured_pixels_fn = void (*)(const SpanRun& run, const uint32_t* texture);
extern const kernel_forms<flat_pixels_fn> flat_pixels_forms;
extern const kernel_forms<textured_pixels_fn> textured_pixels_forms;
// Short runs (see above); the plain form where no vector form exists.
extern const kernel_forms<flat_pixels_fn> flat_pixels_short_forms;
extern const kernel_forms<textured_pixels_fn> textured_pixels_short_forms;
// Phong pixels: the vector forms for a light along z only.
using phong_pixels_fn = void (*)(const PhongRun& run);
extern const kernel_forms<phong_pixels_fn> phong_pixels_forms;
using flat_rows_fn = void (*)(const FlatRows& rows);
extern const kernel_forms<flat_rows_fn> flat_rows_forms;
using textured_rows_fn = void (*)(const TexturedRows& rows);
extern const kernel_forms<textured_rows_fn> textured_rows_forms;
// The same for a lit triangle (phong_span's spans, with the pixel forms
// phong_span takes): `colour` shaded, or with `textured` nonzero the
// texture's texels.
struct PhongTriangle {
    const ScreenVertex* corners;
    uint32_t colour;
    const uint32_t* texture;
    uint32_t textured;
    uint32_t* target;
};
void phong_triangle_traced(const PhongTriangle& t);
void phong_triangle_avx512(const PhongTriangle& t);

// The lit spans of up to sixteen consecutive rows as phong_span sets each
// up: entry i for the i-th row, its first and last drawn columns (none
// where first > last) and the accumulators there with their slopes, for
// z, u, v, nx, ny, nz in that order.
struct PhongSpans {
    alignas(64) int32_t start[16];
    alignas(64) int32_t end[16];
    alignas(64) uint32_t accumulator[6][16];
    alignas(64) int32_t slope[6][16];
};
// Where they are drawn, lit by (0, 0, light_z): the first row of the depth
// buffer and of the target, and how many rows.
struct PhongSpansTarget {
    int16_t* depth;
    uint32_t* target;
    int32_t rows;
    uint32_t colour;
    const uint32_t* texture;
    bool textured;
    int32_t light_z;
};
// The rows' pixels as phong_pixels_avx512 draws each row's.
void phong_spans_avx512(const PhongSpans& s, const PhongSpansTarget& t);

using triangle_rows_fn = void (*)(const TriangleRows& t);
extern const kernel_forms<triangle_rows_fn> flat_triangle_forms;
extern const kernel_forms<triangle_rows_fn> textured_triangle_forms;
using phong_triangle_fn = void (*)(const PhongTriangle& t);
extern const kernel_forms<phong_triangle_fn> phong_triangle_forms;

}  // namespace render3d_detail
