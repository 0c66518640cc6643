// The pixel loops of flat_span and textured_span in a plain form and in SSE2
// (always present on x86-64) and AVX2 (only where have_avx2() is true) forms,
// exposed so that each can be checked against the plain one on any machine.
// The spans pick the widest form for runs of eight pixels or more.
#pragma once
#include <cstdint>

namespace render3d_detail {

bool have_avx2();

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
    uint32_t z, u, v, nx, ny, nz;                      // accumulators at `start`
    int32_t z_slope, u_slope, v_slope, nx_slope, ny_slope, nz_slope;
    uint32_t colour;
    const uint32_t* texture;   // read when `textured`
    bool textured;
    int16_t* depth;
    uint32_t* row;
};

// phong_span's pixels lit by light_vector, one at a time (any light).
void phong_pixels_plain(const PhongRun& run);
// Eight at a time for a light along z only, (0, 0, lz): at least eight
// columns. The square root and the divisions in double precision, which
// give the rounded root and the truncated quotients exactly.
void phong_pixels_avx2(const PhongRun& run, int32_t lz);

}  // namespace render3d_detail
