// The clipped blend's row in WebAssembly SIMD (the web build only): eight
// pixels a step in two vectors, the last 1..7 by the plain form.
#if defined(__wasm_simd128__)
#include "draw2d/kernels.h"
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

template <class Mix>
int32_t blend_pixels(uint32_t* dst, const uint32_t* src, int32_t n, const Mix& mix,
                     const key_below_wasm& key)
{
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const v128_t s0 = wasm_v128_load(src + i), s1 = wasm_v128_load(src + i + 4);
        const v128_t d0 = wasm_v128_load(dst + i), d1 = wasm_v128_load(dst + i + 4);
        wasm_v128_store(dst + i, wasm_v128_bitselect(d0, mix(s0, d0), key(s0)));
        wasm_v128_store(dst + i + 4, wasm_v128_bitselect(d1, mix(s1, d1), key(s1)));
    }
    return i;
}

}  // namespace

void blend_row_wasm(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t opacity,
                    uint32_t threshold)
{
    const key_below_wasm key(threshold);
    const int32_t i = opacity == 0 || opacity == 255
                          ? blend_pixels(dst, src, n, whole_mix{opacity == 255}, key)
                          : blend_pixels(dst, src, n, mix_wasm(opacity), key);
    blend_row_plain(dst + i, src + i, n - i, opacity, threshold);
}

}  // namespace draw2d_detail
#endif
