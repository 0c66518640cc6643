// Building blocks of the kernels' WebAssembly SIMD forms (the web build
// only), four pixels a vector. WebAssembly has no 16-bit high multiply (the
// x86 forms' v * m >> 16 costs two widening multiplies and a shuffle
// there), so the forms multiply bytes into 16-bit words and divide by 255
// exactly: (x + 1 + (x >> 8)) >> 8 is x / 255 truncated for every x up to
// 65025 = 255 * 255, the blend table's value for x = v * a.
#pragma once
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <cstdint>

namespace draw2d_detail {

// x / 255 truncated per 16-bit lane, for x up to 65025.
inline v128_t div255_wasm(v128_t x)
{
    return wasm_u16x8_shr(
        wasm_i16x8_add(wasm_i16x8_add(x, wasm_i16x8_splat(1)), wasm_u16x8_shr(x, 8)), 8);
}

// Each byte of `bytes` times the byte of `weights` in the same place, / 255
// truncated: alpha_table[weight][byte] per byte.
inline v128_t scale_bytes_wasm(v128_t bytes, v128_t weights)
{
    return wasm_u8x16_narrow_i16x8(div255_wasm(wasm_u16x8_extmul_low_u8x16(bytes, weights)),
                                   div255_wasm(wasm_u16x8_extmul_high_u8x16(bytes, weights)));
}

// The blends' opacity mix: alpha_table[a][s] + inv_alpha_table[a][d] per
// colour channel, top byte 0 (at opacity 0 and 255 that is d or s).
struct mix_wasm {
    v128_t a, inverse;
    explicit mix_wasm(uint32_t opacity)
        : a(wasm_i16x8_splat(static_cast<int16_t>(opacity))),
          inverse(wasm_i16x8_splat(static_cast<int16_t>(255 - opacity)))
    {
    }
    v128_t operator()(v128_t s, v128_t d) const
    {
        const v128_t lo =
            wasm_i16x8_add(div255_wasm(wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(s), a)),
                           div255_wasm(wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(d), inverse)));
        const v128_t hi =
            wasm_i16x8_add(div255_wasm(wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(s), a)),
                           div255_wasm(wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(d), inverse)));
        return wasm_v128_and(wasm_u8x16_narrow_i16x8(lo, hi), wasm_i32x4_splat(0x00FFFFFF));
    }
};

// All-ones lanes where all three colour channels of s are below `threshold`
// (threshold 0 keys nothing: no byte is below it).
struct key_below_wasm {
    v128_t limit;
    explicit key_below_wasm(uint32_t threshold)
        : limit(wasm_u8x16_splat(static_cast<uint8_t>(threshold)))
    {
    }
    v128_t operator()(v128_t s) const
    {
        const v128_t below = wasm_u8x16_lt(s, limit);
        return wasm_i32x4_eq(
            wasm_v128_or(below, wasm_i32x4_splat(static_cast<int32_t>(0xFF000000u))),
            wasm_i32x4_splat(-1));
    }
};

}  // namespace draw2d_detail
#endif
