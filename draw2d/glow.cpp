// Additive tinted glow sprites, with and without the depth test.
//
// A sprite byte l adds alpha_table[l][tint channel] to each colour channel
// with saturation; the top byte is untouched (its add is 0). l = 0 adds 0,
// so it leaves the pixel exactly as it was without a separate test.
#include <emmintrin.h>

#include "draw2d/pixel.h"
#include "draw2d/primitives.h"
#include "render3d/depth.h"

using namespace draw2d_detail;

namespace {

// Below this many clipped pixels the three lookups per pixel are cheaper
// than building the 256-entry tint table first.
constexpr int64_t glow_table_min_pixels = 1024;

uint32_t tint_add(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint32_t l)
{
    const uint32_t row = l * 256;
    return uint32_t{red[row]} << 16 | uint32_t{green[row]} << 8 | blue[row];
}

uint32_t add_saturated(uint32_t d, uint32_t t)
{
    const __m128i sum = _mm_adds_epu8(_mm_cvtsi32_si128(static_cast<int32_t>(d)),
                                      _mm_cvtsi32_si128(static_cast<int32_t>(t)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

}  // namespace

void add_glow(uint32_t* target, int32_t x, int32_t y, int32_t width, int32_t height,
              uint32_t tint, const uint8_t* sprite)
{
    clip_rect k;
    if (!clip_to_target(x, y, width, height, k))
        return;
    // Column tint channel of alpha_table: element l*256 is tint*l/255.
    const uint8_t* red = &alpha_table[0][(tint >> 16) & 255];
    const uint8_t* green = &alpha_table[0][(tint >> 8) & 255];
    const uint8_t* blue = &alpha_table[0][tint & 255];
    const int32_t n = k.c1 - k.c0;
    const int64_t pixels = static_cast<int64_t>(n) * (k.r1 - k.r0);

    if (pixels < glow_table_min_pixels) {
        for (int32_t r = k.r0; r < k.r1; ++r) {
            uint32_t* dst = target + r * 640 + k.c0;
            const uint8_t* src = sprite + static_cast<int64_t>(r - y) * width + (k.c0 - x);
            for (int32_t i = 0; i < n; ++i)
                dst[i] = add_saturated(dst[i], tint_add(red, green, blue, src[i]));
        }
        return;
    }

    uint32_t add[256];
    for (uint32_t l = 0; l < 256; ++l)
        add[l] = tint_add(red, green, blue, l);
    for (int32_t r = k.r0; r < k.r1; ++r) {
        uint32_t* dst = target + r * 640 + k.c0;
        const uint8_t* src = sprite + static_cast<int64_t>(r - y) * width + (k.c0 - x);
        int32_t i = 0;
        // Sixteen sprite bytes of 0 add nothing: such stretches (most of a
        // round glow's corners) are passed over with one compare.
        for (; i + 16 <= n; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) == 0xFFFF)
                continue;
            for (int32_t q = i; q < i + 16; q += 4) {
                const __m128i t = _mm_set_epi32(static_cast<int32_t>(add[src[q + 3]]),
                                                static_cast<int32_t>(add[src[q + 2]]),
                                                static_cast<int32_t>(add[src[q + 1]]),
                                                static_cast<int32_t>(add[src[q]]));
                auto* p = reinterpret_cast<__m128i*>(dst + q);
                _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), t));
            }
        }
        for (; i + 4 <= n; i += 4) {
            const __m128i t = _mm_set_epi32(static_cast<int32_t>(add[src[i + 3]]),
                                            static_cast<int32_t>(add[src[i + 2]]),
                                            static_cast<int32_t>(add[src[i + 1]]),
                                            static_cast<int32_t>(add[src[i]]));
            auto* p = reinterpret_cast<__m128i*>(dst + i);
            _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), t));
        }
        for (; i < n; ++i)
            dst[i] = add_saturated(dst[i], add[src[i]]);
    }
}

void add_glow_depth(uint32_t* target, int32_t x, int32_t y, int32_t depth, int32_t width,
                    int32_t height, uint32_t tint, const uint8_t* sprite)
{
    clip_rect k;
    if (!clip_to_target(x, y, width, height, k))
        return;
    const uint8_t* red = &alpha_table[0][(tint >> 16) & 255];
    const uint8_t* green = &alpha_table[0][(tint >> 8) & 255];
    const uint8_t* blue = &alpha_table[0][tint & 255];
    const int32_t n = k.c1 - k.c0;
    for (int32_t r = k.r0; r < k.r1; ++r) {
        uint32_t* dst = target + r * 640 + k.c0;
        const int16_t* z = depth_buffer + r * 640 + k.c0;
        const uint8_t* src = sprite + static_cast<int64_t>(r - y) * width + (k.c0 - x);
        for (int32_t i = 0; i < n; ++i)
            if (int32_t{z[i]} > depth)
                dst[i] = add_saturated(dst[i], tint_add(red, green, blue, src[i]));
    }
}
