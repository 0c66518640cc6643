// The page's present: a row of 0x00RRGGBB pixels to the canvas's bytes
// R, G, B, 255 (a little-endian word each), telling whether any of them
// differs from what the row held before. The plain form and the form for
// WebAssembly SIMD (a byte shuffle of four pixels at a time) give the same
// words and the same answer (tests/web/rgba_rows_test.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

inline uint32_t rgba_word(uint32_t p)
{
    return 0xff000000u | ((p & 0xffu) << 16) | (p & 0xff00u) | ((p >> 16) & 0xffu);
}

inline bool rgba_row_plain(const uint32_t* pixels, uint32_t* rgba, size_t count)
{
    uint32_t changed = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t word = rgba_word(pixels[i]);
        changed |= word ^ rgba[i];
        rgba[i] = word;
    }
    return changed != 0;
}

#ifdef __wasm_simd128__
inline bool rgba_row_simd128(const uint32_t* pixels, uint32_t* rgba, size_t count)
{
    // Bytes B, G, R, 0 to R, G, B and a zero byte (index 16 gives 0).
    const v128_t order = wasm_i8x16_const(2, 1, 0, 16, 6, 5, 4, 16, 10, 9, 8, 16, 14, 13, 12, 16);
    const v128_t alpha = wasm_i32x4_splat(static_cast<int32_t>(0xff000000u));
    v128_t changed = wasm_i32x4_splat(0);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const v128_t word =
            wasm_v128_or(wasm_i8x16_swizzle(wasm_v128_load(pixels + i), order), alpha);
        changed = wasm_v128_or(changed, wasm_v128_xor(word, wasm_v128_load(rgba + i)));
        wasm_v128_store(rgba + i, word);
    }
    const bool rest = rgba_row_plain(pixels + i, rgba + i, count - i);
    return wasm_v128_any_true(changed) || rest;
}
#endif
