// The flat and textured triangles' rows in WebAssembly SIMD (the web build
// only): each row's span set up as flat_span and textured_span do it
// (span_run), then drawn eight columns a chunk, the eight depths in one
// vector and the pixels in two. As in the x86 forms, lane k of a chunk at
// offset o holds the accumulator plus (o + k) * slope in wrapping 32-bit
// words, which is what o + k single steps give; the chunk past a run's last
// whole one has the lanes beyond its end masked out of the depth test
// (they rewrite what they read), and where its eight columns would leave
// the row it overlaps the chunk before instead: a pixel drawn there has its
// depth equal to its own value, one not drawn keeps a depth at or below it,
// so the repeated test fails for both.
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include "core/constants.h"
#include "render3d/span_kernels.h"

namespace render3d_detail {

namespace {

// Lane k of the two vectors: k * slope (k 0..3, then 4..7), worked out once
// a run; at(start) adds them to an accumulator.
struct lane_pair {
    v128_t lo, hi;
};

struct lane_steps {
    lane_pair steps;
    explicit lane_steps(int32_t slope)
    {
        const v128_t s = wasm_i32x4_splat(slope);
        steps.lo = wasm_i32x4_mul(wasm_i32x4_make(0, 1, 2, 3), s);
        steps.hi = wasm_i32x4_add(steps.lo, wasm_i32x4_shl(s, 2));
    }
    lane_pair at(uint32_t start) const
    {
        const v128_t a = wasm_i32x4_splat(static_cast<int32_t>(start));
        return {wasm_i32x4_add(a, steps.lo), wasm_i32x4_add(a, steps.hi)};
    }
};

// Lanes 0..n-1 of eight 16-bit lanes set.
inline v128_t first_lanes(int32_t n)
{
    return wasm_i16x8_gt(wasm_i16x8_splat(static_cast<int16_t>(n)),
                         wasm_i16x8_make(0, 1, 2, 3, 4, 5, 6, 7));
}

// The chunk at column x of a run whose accumulator there is z: the depth
// test within `lanes`, the nearer depths stored; the test's 16-bit mask.
inline v128_t depth_test(int16_t* depth, uint32_t z, const lane_steps& z_steps, v128_t lanes)
{
    const lane_pair a = z_steps.at(z);
    const v128_t z16 = wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(a.lo, 16), wasm_i32x4_shr(a.hi, 16));
    const v128_t d = wasm_v128_load(depth);
    const v128_t nearer = wasm_v128_and(wasm_i16x8_gt(d, z16), lanes);
    wasm_v128_store(depth, wasm_v128_bitselect(z16, d, nearer));
    return nearer;
}

// The chunks of a run of n >= 1 columns whose eight columns from `start`
// lie in the row, or n >= 8: chunk(o, lanes) for o = 0, 8, ... and the
// last part chunk masked, or overlapping the one before near the row's end.
template <class Chunk> inline void each_chunk(const SpanRun& run, const Chunk& chunk)
{
    const v128_t all = wasm_i16x8_splat(-1);
    const int32_t n = run.end - run.start + 1;
    int32_t o = 0;
    for (; o + 8 <= n; o += 8)
        chunk(o, all);
    if (o < n) {
        if (run.start + o <= band_width - 8)
            chunk(o, first_lanes(n - o));
        else
            chunk(n - 8, all);
    }
}

// Whether a run can be drawn by chunks: eight columns or more, or its eight
// columns from the start inside the row.
inline bool chunked(const SpanRun& run)
{
    return run.end - run.start >= 7 || run.start <= band_width - 8;
}

void flat_run_wasm(const SpanRun& run, uint32_t colour)
{
    const v128_t c = wasm_i32x4_splat(static_cast<int32_t>(colour));
    const uint32_t slope = static_cast<uint32_t>(run.z_slope);
    const lane_steps z_steps(run.z_slope);
    each_chunk(run, [&](int32_t o, v128_t lanes) {
        const int32_t x = run.start + o;
        const v128_t nearer =
            depth_test(run.depth + x, run.z + static_cast<uint32_t>(o) * slope, z_steps, lanes);
        uint32_t* row = run.row + x;
        wasm_v128_store(
            row, wasm_v128_bitselect(c, wasm_v128_load(row), wasm_i32x4_extend_low_i16x8(nearer)));
        wasm_v128_store(row + 4, wasm_v128_bitselect(c, wasm_v128_load(row + 4),
                                                     wasm_i32x4_extend_high_i16x8(nearer)));
    });
}

// Four texels at the accumulators u, v (bits 16..23 of each): every lane is
// read (an index below 65536 always names a texel) and the caller keeps the
// ones the test passed.
inline v128_t four_texels(const uint32_t* texture, v128_t u, v128_t v)
{
    const v128_t index = wasm_v128_or(wasm_v128_and(wasm_u32x4_shr(v, 8), wasm_i32x4_splat(0xFF00)),
                                      wasm_v128_and(wasm_u32x4_shr(u, 16), wasm_i32x4_splat(0xFF)));
    v128_t t = wasm_v128_load32_zero(texture + wasm_u32x4_extract_lane(index, 0));
    t = wasm_v128_load32_lane(texture + wasm_u32x4_extract_lane(index, 1), t, 1);
    t = wasm_v128_load32_lane(texture + wasm_u32x4_extract_lane(index, 2), t, 2);
    return wasm_v128_load32_lane(texture + wasm_u32x4_extract_lane(index, 3), t, 3);
}

void textured_run_wasm(const SpanRun& run, const uint32_t* texture)
{
    const uint32_t zs = static_cast<uint32_t>(run.z_slope);
    const uint32_t us = static_cast<uint32_t>(run.u_slope), vs = static_cast<uint32_t>(run.v_slope);
    const lane_steps z_steps(run.z_slope), u_steps(run.u_slope), v_steps(run.v_slope);
    each_chunk(run, [&](int32_t o, v128_t lanes) {
        const int32_t x = run.start + o;
        const uint32_t k = static_cast<uint32_t>(o);
        const v128_t nearer = depth_test(run.depth + x, run.z + k * zs, z_steps, lanes);
        if (!wasm_v128_any_true(nearer))
            return;
        const lane_pair u = u_steps.at(run.u + k * us);
        const lane_pair v = v_steps.at(run.v + k * vs);
        uint32_t* row = run.row + x;
        wasm_v128_store(row,
                        wasm_v128_bitselect(four_texels(texture, u.lo, v.lo), wasm_v128_load(row),
                                            wasm_i32x4_extend_low_i16x8(nearer)));
        wasm_v128_store(row + 4, wasm_v128_bitselect(four_texels(texture, u.hi, v.hi),
                                                     wasm_v128_load(row + 4),
                                                     wasm_i32x4_extend_high_i16x8(nearer)));
    });
}

}  // namespace

void flat_rows_wasm(const FlatRows& rows)
{
    for (int32_t y = rows.first; y <= rows.last; ++y) {
        SpanRun run;
        if (!span_run(rows.xa[y], rows.xb[y], rows.za[y], rows.zb[y], y, rows.target, run))
            continue;
        if (chunked(run))
            flat_run_wasm(run, rows.colour);
        else
            flat_pixels_plain(run, rows.colour);
    }
}

void textured_rows_wasm(const TexturedRows& rows)
{
    for (int32_t y = rows.first; y <= rows.last; ++y) {
        SpanRun run;
        if (!textured_row_run(rows, y, run))
            continue;
        if (chunked(run))
            textured_run_wasm(run, rows.texture);
        else
            textured_pixels_plain(run, rows.texture);
    }
}

}  // namespace render3d_detail
#endif
