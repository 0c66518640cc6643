// The glow rows in WebAssembly SIMD (the web build only): each sprite byte
// l adds alpha_table[l][tint channel] = l * channel / 255 to its pixel's
// colour channels with saturation (scale_bytes_wasm), the top byte's add 0.
#if defined(__wasm_simd128__)
#include "draw2d/kernels.h"
#include "draw2d/wasm_helpers.h"

namespace draw2d_detail {

namespace {

// Four pixels from the sprite bytes 4q..4q+3 of `bytes`.
template <int q> inline v128_t glow_four(v128_t pixels, v128_t bytes, v128_t tint)
{
    const v128_t each = wasm_i8x16_shuffle(
        bytes, bytes, 4 * q, 4 * q, 4 * q, 4 * q, 4 * q + 1, 4 * q + 1, 4 * q + 1, 4 * q + 1,
        4 * q + 2, 4 * q + 2, 4 * q + 2, 4 * q + 2, 4 * q + 3, 4 * q + 3, 4 * q + 3, 4 * q + 3);
    return wasm_u8x16_add_sat(pixels, scale_bytes_wasm(each, tint));
}

inline v128_t tint_bytes(uint32_t tint)
{
    return wasm_i32x4_splat(static_cast<int32_t>(tint & 0x00FFFFFFu));
}

}  // namespace

// Sixteen sprite bytes of 0 add nothing and are passed over with one test.
void glow_row_wasm(uint32_t* dst, const uint8_t* src, int32_t n, uint32_t tint)
{
    const v128_t t = tint_bytes(tint);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const v128_t bytes = wasm_v128_load(src + i);
        if (!wasm_v128_any_true(bytes))
            continue;
        uint32_t* p = dst + i;
        wasm_v128_store(p, glow_four<0>(wasm_v128_load(p), bytes, t));
        wasm_v128_store(p + 4, glow_four<1>(wasm_v128_load(p + 4), bytes, t));
        wasm_v128_store(p + 8, glow_four<2>(wasm_v128_load(p + 8), bytes, t));
        wasm_v128_store(p + 12, glow_four<3>(wasm_v128_load(p + 12), bytes, t));
    }
    for (; i + 4 <= n; i += 4) {
        const v128_t bytes = wasm_v128_load32_zero(src + i);
        if (!wasm_v128_any_true(bytes))
            continue;
        wasm_v128_store(dst + i, glow_four<0>(wasm_v128_load(dst + i), bytes, t));
    }
    glow_row_plain(dst + i, src + i, n - i, tint);
}

// Eight at a time: the glow kept where the depths, widened to 32 bits, are
// greater than `depth`.
void glow_depth_row_wasm(uint32_t* dst, const uint8_t* src, const int16_t* z, int32_t n,
                         uint32_t tint, int32_t depth)
{
    const v128_t t = tint_bytes(tint);
    const v128_t limit = wasm_i32x4_splat(depth);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        __builtin_memcpy(&word, src + i, 8);
        if (word == 0)
            continue;
        const v128_t bytes = wasm_i64x2_splat(static_cast<int64_t>(word));
        const v128_t depths = wasm_v128_load(z + i);
        const v128_t far_lo = wasm_i32x4_gt(wasm_i32x4_extend_low_i16x8(depths), limit);
        const v128_t far_hi = wasm_i32x4_gt(wasm_i32x4_extend_high_i16x8(depths), limit);
        if (!wasm_v128_any_true(wasm_v128_or(far_lo, far_hi)))
            continue;
        uint32_t* p = dst + i;
        const v128_t lo = wasm_v128_load(p), hi = wasm_v128_load(p + 4);
        wasm_v128_store(p, wasm_v128_bitselect(glow_four<0>(lo, bytes, t), lo, far_lo));
        wasm_v128_store(p + 4, wasm_v128_bitselect(glow_four<1>(hi, bytes, t), hi, far_hi));
    }
    glow_depth_row_plain(dst + i, src + i, z + i, n - i, tint, depth);
}

}  // namespace draw2d_detail
#endif
