// The blends' rows in WebAssembly SIMD (the web build only): eight pixels a
// step in two vectors, the last 1..7 by the plain form.
#if defined(__wasm_simd128__)
#include "draw2d/kernels.h"
#include "draw2d/pixel.h"
#include "draw2d/wasm_helpers.h"

namespace draw2d_detail {

namespace {

// At opacity 0 or 255 the mix is the destination or the source as it stands.
struct whole_mix {
    bool take_source;
    v128_t operator()(v128_t s, v128_t d) const
    {
        return wasm_v128_and(take_source ? s : d, wasm_i32x4_splat(0x00FFFFFF));
    }
};

// With `darken`, each destination byte first loses `amount` with
// saturation (keyed pixels keep the darkened value).
template <bool darken, class Mix>
int32_t blend_pixels(uint32_t* dst, const uint32_t* src, int32_t n, const Mix& mix,
                     const key_below_wasm& key, uint32_t amount)
{
    const v128_t lower = wasm_u8x16_splat(static_cast<uint8_t>(amount));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const v128_t s0 = wasm_v128_load(src + i), s1 = wasm_v128_load(src + i + 4);
        v128_t d0 = wasm_v128_load(dst + i), d1 = wasm_v128_load(dst + i + 4);
        if constexpr (darken) {
            d0 = wasm_u8x16_sub_sat(d0, lower);
            d1 = wasm_u8x16_sub_sat(d1, lower);
        }
        wasm_v128_store(dst + i, wasm_v128_bitselect(d0, mix(s0, d0), key(s0)));
        wasm_v128_store(dst + i + 4, wasm_v128_bitselect(d1, mix(s1, d1), key(s1)));
    }
    return i;
}

template <bool darken>
void blend_row_pixels(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                      uint32_t threshold, uint32_t amount)
{
    const key_below_wasm key(threshold);
    const int32_t i =
        opacity == 0 || opacity == 255
            ? blend_pixels<darken>(dst, src, n, whole_mix{opacity == 255}, key, amount)
            : blend_pixels<darken>(dst, src, n, mix_wasm(opacity), key, amount);
    // The rest by the plain form (darkened by 0, it is the plain blend).
    darkened_blend_forms.plain(dst + i, src + i, n - i, opacity, threshold, darken ? amount : 0);
}

}  // namespace

void blend_row_wasm(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                    uint32_t threshold)
{
    blend_row_pixels<false>(dst, src, n, opacity, threshold, 0);
}

void darkened_blend_wasm(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                         uint32_t threshold, uint32_t amount)
{
    blend_row_pixels<true>(dst, src, n, opacity, threshold, amount);
}

// Eight target pixels a step of blend_picture_scaled's row: target column c
// takes source column (c * xstep) >> 16 (wrapping 32-bit words), each
// sample one lane load; the key is "no channel above the threshold".
void scaled_row_wasm(uint32_t* dst, const uint32_t* src, int32_t n, int32_t xstep,
                     int32_t source_width, uint32_t opacity, uint32_t threshold)
{
    const mix_wasm mix(opacity);
    const v128_t limit = wasm_u8x16_splat(static_cast<uint8_t>(threshold));
    const v128_t top = wasm_i32x4_splat(static_cast<int32_t>(0xFF000000u));
    const v128_t lane_steps = wasm_i32x4_mul(wasm_i32x4_make(0, 1, 2, 3), wasm_i32x4_splat(xstep));
    const v128_t four_steps = wasm_i32x4_shl(wasm_i32x4_splat(xstep), 2);
    auto four = [&](uint32_t* p, v128_t u) {
        const v128_t column = wasm_i32x4_shr(u, 16);
        v128_t s = wasm_v128_load32_zero(src + wasm_i32x4_extract_lane(column, 0));
        s = wasm_v128_load32_lane(src + wasm_i32x4_extract_lane(column, 1), s, 1);
        s = wasm_v128_load32_lane(src + wasm_i32x4_extract_lane(column, 2), s, 2);
        s = wasm_v128_load32_lane(src + wasm_i32x4_extract_lane(column, 3), s, 3);
        const v128_t d = wasm_v128_load(p);
        const v128_t keyed =
            wasm_i32x4_eq(wasm_v128_or(wasm_u8x16_le(s, limit), top), wasm_i32x4_splat(-1));
        wasm_v128_store(p, wasm_v128_bitselect(d, mix(s, d), keyed));
    };
    int32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        const uint32_t u0 = static_cast<uint32_t>(c) * static_cast<uint32_t>(xstep);
        const v128_t u = wasm_i32x4_add(wasm_i32x4_splat(static_cast<int32_t>(u0)), lane_steps);
        four(dst + c, u);
        four(dst + c + 4, wasm_i32x4_add(u, four_steps));
    }
    (void)source_width;
    const uint8_t* alpha = alpha_table[opacity];
    const uint8_t* inv_alpha = inv_alpha_table[opacity];
    for (; c < n; ++c) {
        const uint32_t u = static_cast<uint32_t>(c) * static_cast<uint32_t>(xstep);
        const uint32_t sample = src[static_cast<int32_t>(u) >> 16];
        if (!keyed_not_above(sample, threshold))
            dst[c] = blend_pixel(sample, dst[c], alpha, inv_alpha);
    }
}

}  // namespace draw2d_detail
#endif
