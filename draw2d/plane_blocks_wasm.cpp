// The planes' block filler in WebAssembly SIMD (the web build only): four
// pixels a vector, each row of a block in two. u, v and shade per pixel come
// from the block's four corners directly, as in the AVX-512 form: modulo
// 2^24, all a pixel reads, the plain form's value at row i, column j is 4 S
// with S = 64 G00 + 8i (G01 - G00) + 8j (G10 - G00) + ij (G11 - G10 - G01 +
// G00), so each row adds a fixed step per column. The shading is
// scale_bytes_wasm: the blend table's c * k / 255 for every k 0..255.
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include "draw2d/kernels.h"
#include "draw2d/wasm_helpers.h"

namespace draw2d_detail {

namespace {

// One layer's u, v and shade for columns 0..3 and 4..7 of the current row,
// and their change from row to row. u and shade are shifted left by 8 so
// that their texel and shade bytes are the top byte.
struct wasm_layer_rows {
    v128_t u[2], v[2], k[2];
    v128_t u_step[2], v_step[2], k_step[2];
};

inline void corner_rows(int32_t g00, int32_t g01, int32_t g10, int32_t g11, int shift,
                        v128_t* first, v128_t* step)
{
    const v128_t a = wasm_i32x4_splat(g00);
    const v128_t down = wasm_i32x4_sub(wasm_i32x4_splat(g01), a);
    const v128_t across = wasm_i32x4_sub(wasm_i32x4_splat(g10), a);
    const v128_t cross =
        wasm_i32x4_sub(wasm_i32x4_sub(wasm_i32x4_splat(g11), wasm_i32x4_splat(g10)), down);
    for (int half = 0; half < 2; ++half) {
        const v128_t j = half == 0 ? wasm_i32x4_make(0, 1, 2, 3) : wasm_i32x4_make(4, 5, 6, 7);
        // 64 a + 8j across at row 0; 8 down + j cross a row.
        const v128_t sum =
            wasm_i32x4_add(wasm_i32x4_shl(a, 6), wasm_i32x4_shl(wasm_i32x4_mul(j, across), 3));
        const v128_t row = wasm_i32x4_add(wasm_i32x4_shl(down, 3), wasm_i32x4_mul(j, cross));
        first[half] = wasm_i32x4_shl(sum, 2 + shift);
        step[half] = wasm_i32x4_shl(row, 2 + shift);
    }
}

inline wasm_layer_rows rows_of(const BlockLayer& layer, int32_t c, int32_t r)
{
    const GridPoint& g00 = layer.grid[grid_rows * c + r];
    const GridPoint& g01 = layer.grid[grid_rows * c + r + 1];
    const GridPoint& g10 = layer.grid[grid_rows * (c + 1) + r];
    const GridPoint& g11 = layer.grid[grid_rows * (c + 1) + r + 1];
    wasm_layer_rows rows;
    corner_rows(g00.u, g01.u, g10.u, g11.u, 8, rows.u, rows.u_step);
    corner_rows(g00.v, g01.v, g10.v, g11.v, 0, rows.v, rows.v_step);
    corner_rows(g00.shade, g01.shade, g10.shade, g11.shade, 8, rows.k, rows.k_step);
    return rows;
}

// Four pixels: the texels at (u, v), each channel times k / 255 added with
// saturation, top byte 0; a texel of 0 keeps its pixel.
inline v128_t shade_four(v128_t pixels, const uint32_t* texture, v128_t u, v128_t v, v128_t k)
{
    const v128_t index = wasm_v128_or(
        wasm_u32x4_shr(u, 24), wasm_v128_and(wasm_u32x4_shr(v, 8), wasm_i32x4_splat(0xFF00)));
    v128_t texels = wasm_v128_load32_zero(texture + wasm_u32x4_extract_lane(index, 0));
    texels = wasm_v128_load32_lane(texture + wasm_u32x4_extract_lane(index, 1), texels, 1);
    texels = wasm_v128_load32_lane(texture + wasm_u32x4_extract_lane(index, 2), texels, 2);
    texels = wasm_v128_load32_lane(texture + wasm_u32x4_extract_lane(index, 3), texels, 3);
    // The shade byte of each pixel in all four of its bytes.
    const v128_t k_bytes =
        wasm_i8x16_shuffle(k, k, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    const v128_t sum = wasm_v128_and(wasm_u8x16_add_sat(pixels, scale_bytes_wasm(texels, k_bytes)),
                                     wasm_i32x4_splat(0x00FFFFFF));
    return wasm_v128_bitselect(pixels, sum, wasm_i32x4_eq(texels, wasm_i32x4_splat(0)));
}

template <int count>
void fill_blocks_wasm_n(const BlockLayer* layers, int32_t c, int32_t r, uint32_t* block,
                        int32_t stride)
{
    wasm_layer_rows rows[count];
    const uint32_t* texture[count];
    for (int l = 0; l < count; ++l) {
        rows[l] = rows_of(layers[l], c, r);
        texture[l] = layers[l].texture;
    }
    // Rows outer, layers inner: each row's pixels are loaded and stored once.
    const v128_t top = wasm_i32x4_splat(static_cast<int32_t>(0xFF000000u));
    for (int row = 0; row < 8; ++row) {
        uint32_t* dst = block + row * stride;
        v128_t p[2] = {wasm_v128_load(dst), wasm_v128_load(dst + 4)};
#pragma clang loop unroll(full)
        for (int l = 0; l < count; ++l) {
            wasm_layer_rows& lr = rows[l];
            for (int half = 0; half < 2; ++half) {
                // A pixel whose shade byte and top byte are both 0 stays as
                // it is; four such pixels need no texels.
                if (wasm_v128_any_true(wasm_v128_and(wasm_v128_or(lr.k[half], p[half]), top)))
                    p[half] = shade_four(p[half], texture[l], lr.u[half], lr.v[half], lr.k[half]);
                lr.u[half] = wasm_i32x4_add(lr.u[half], lr.u_step[half]);
                lr.v[half] = wasm_i32x4_add(lr.v[half], lr.v_step[half]);
                lr.k[half] = wasm_i32x4_add(lr.k[half], lr.k_step[half]);
            }
        }
        wasm_v128_store(dst, p[0]);
        wasm_v128_store(dst + 4, p[1]);
    }
}

}  // namespace

void fill_blocks_wasm(const BlockLayer* layers, int count, int32_t c, int32_t r, uint32_t* block,
                      int32_t stride_bytes)
{
    const int32_t stride = stride_bytes / 4;
    switch (count) {
    case 1: fill_blocks_wasm_n<1>(layers, c, r, block, stride); break;
    case 2: fill_blocks_wasm_n<2>(layers, c, r, block, stride); break;
    case 3: fill_blocks_wasm_n<3>(layers, c, r, block, stride); break;
    case 4: fill_blocks_wasm_n<4>(layers, c, r, block, stride); break;
    default: break;
    }
}

}  // namespace draw2d_detail
#endif
