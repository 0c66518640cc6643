// The planes' 8x8 block filler: u, v and shade interpolated across each
// block from the four grid points at its corners, the texels added with
// saturation, layer after layer. The plain form beside the SSE2, AVX2 and
// AVX-512BW forms; every form gives the plain form's bytes.
#include "draw2d/plane_blocks.h"

#include <immintrin.h>

#include "core/tables.h"
#include "draw2d/kernels.h"
#include "draw2d/primitives.h"
#include "draw2d/vector_helpers.h"

namespace draw2d_detail {

namespace {

inline int32_t wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t k)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(k));
}

// The texel indices a vector form stored, to be read back one load each:
// left to itself the compiler takes them out of the register instead, lane
// by lane, in more instructions than the loads.
template <int n> inline const uint32_t* read_back(const uint32_t (&stored)[n])
{
    const uint32_t* at = stored;
#if defined(__x86_64__)
    asm("" : "+r"(at) : "m"(stored));
#endif
    return at;
}

// Four 32-bit lanes: start, start + step, start + 2 step, start + 3 step.
inline __m128i ramp(int32_t start, int32_t step)
{
    return _mm_set_epi32(wrap_add(start, wrap_mul(step, 3)), wrap_add(start, wrap_mul(step, 2)),
                         wrap_add(start, step), start);
}

// 256 * ((v >> 16) & 255) + ((u >> 16) & 255) per lane.
inline __m128i texel_index(__m128i u, __m128i v)
{
    const __m128i tu = _mm_and_si128(_mm_srli_epi32(u, 16), _mm_set1_epi32(0xFF));
    const __m128i tv = _mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xFF00));
    return _mm_or_si128(tu, tv);
}

// Four pixels: each channel plus texel channel * shade / 255, saturating,
// top byte 0; a texel of 0 leaves its pixel as it was.
inline __m128i add_shaded(__m128i pixels, __m128i texels, __m128i shade)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k16 = _mm_packs_epi32(shade, shade);  // k0 k1 k2 k3 (twice)
    const __m128i kk = _mm_unpacklo_epi16(k16, k16);    // k0 k0 k1 k1 k2 k2 k3 k3
    const __m128i k_lo = _mm_unpacklo_epi32(kk, kk);    // k0 x4, k1 x4
    const __m128i k_hi = _mm_unpackhi_epi32(kk, kk);    // k2 x4, k3 x4
    const __m128i lo = div255_sse2(_mm_mullo_epi16(_mm_unpacklo_epi8(texels, zero), k_lo));
    const __m128i hi = div255_sse2(_mm_mullo_epi16(_mm_unpackhi_epi8(texels, zero), k_hi));
    const __m128i sum =
        _mm_and_si128(_mm_adds_epu8(pixels, _mm_packus_epi16(lo, hi)), _mm_set1_epi32(0x00FFFFFF));
    const __m128i keep = _mm_cmpeq_epi32(texels, zero);
    return _mm_or_si128(_mm_and_si128(keep, pixels), _mm_andnot_si128(keep, sum));
}

}  // namespace

namespace {

// The 16.16 edge values and steps of u, v and shade of one block.
struct block_edges {
    int32_t left[3], right[3], left_step[3], right_step[3];
    // The shade edges alone, for the fog test of the next row.
    void next_shade_row()
    {
        left[2] = wrap_add(left[2], left_step[2]);
        right[2] = wrap_add(right[2], right_step[2]);
    }
    void next_row()
    {
        for (int a = 0; a < 3; ++a) {
            left[a] = wrap_add(left[a], left_step[a]);
            right[a] = wrap_add(right[a], right_step[a]);
        }
    }
    // Every shade k of the current row is 0: both ends lie below 1.0 in
    // 16.16. All values are multiples of 32, so the pixel step is exactly an
    // eighth of the difference and no pixel falls outside the two ends.
    bool row_in_fog() const
    {
        return static_cast<uint32_t>(left[2]) < 65536u && static_cast<uint32_t>(right[2]) < 65536u;
    }
};

inline block_edges edges_of(const BlockLayer& layer, int32_t c, int32_t r)
{
    const GridPoint& g00 = layer.grid[grid_rows * c + r];
    const GridPoint& g01 = layer.grid[grid_rows * c + r + 1];
    const GridPoint& g10 = layer.grid[grid_rows * (c + 1) + r];
    const GridPoint& g11 = layer.grid[grid_rows * (c + 1) + r + 1];
    return {
        {wrap_mul(g00.u, 256), wrap_mul(g00.v, 256), wrap_mul(g00.shade, 256)},
        {wrap_mul(g10.u, 256), wrap_mul(g10.v, 256), wrap_mul(g10.shade, 256)},
        {wrap_mul(wrap_sub(g01.u, g00.u), 32), wrap_mul(wrap_sub(g01.v, g00.v), 32),
         wrap_mul(wrap_sub(g01.shade, g00.shade), 32)},
        {wrap_mul(wrap_sub(g11.u, g10.u), 32), wrap_mul(wrap_sub(g11.v, g10.v), 32),
         wrap_mul(wrap_sub(g11.shade, g10.shade), 32)},
    };
}

// Four pixels of one row from the accumulators u, v, k.
inline __m128i shade_four(__m128i pixels, const uint32_t* texture, __m128i u, __m128i v, __m128i k)
{
    alignas(16) uint32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), texel_index(u, v));
    const __m128i texels =
        _mm_set_epi32(static_cast<int>(texture[index[3]]), static_cast<int>(texture[index[2]]),
                      static_cast<int>(texture[index[1]]), static_cast<int>(texture[index[0]]));
    const __m128i shade = _mm_and_si128(_mm_srli_epi32(k, 16), _mm_set1_epi32(255));
    return add_shaded(pixels, texels, shade);
}

}  // namespace

// Layer by layer, pixel by pixel: pixel j of a block row takes u, v and k at
// left + j * step of its row's edges (wrapping 32-bit words, as the vector
// forms), and a texel of 0 leaves the pixel as it was.
void fill_blocks_plain(const BlockLayer* layers, int count, int32_t c, int32_t r, uint32_t* block,
                       int32_t stride_bytes)
{
    const int32_t stride = stride_bytes / 4;
    for (int l = 0; l < count; ++l) {
        block_edges e = edges_of(layers[l], c, r);
        const uint32_t* texture = layers[l].texture;
        for (int row = 0; row < 8; ++row) {
            uint32_t* dst = block + row * stride;
            const int32_t du = wrap_sub(e.right[0], e.left[0]) >> 3;
            const int32_t dv = wrap_sub(e.right[1], e.left[1]) >> 3;
            const int32_t dk = wrap_sub(e.right[2], e.left[2]) >> 3;
            for (int j = 0; j < 8; ++j) {
                const uint32_t u = static_cast<uint32_t>(wrap_add(e.left[0], wrap_mul(du, j)));
                const uint32_t v = static_cast<uint32_t>(wrap_add(e.left[1], wrap_mul(dv, j)));
                const uint32_t k = static_cast<uint32_t>(wrap_add(e.left[2], wrap_mul(dk, j)));
                const uint32_t texel = texture[((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF)];
                if (texel == 0)
                    continue;
                const uint8_t* scale = alpha_table[(k >> 16) & 255];
                const uint32_t d = dst[j];
                uint32_t out = 0;
                for (int shift = 16; shift >= 0; shift -= 8) {
                    const uint32_t sum = ((d >> shift) & 255) + scale[(texel >> shift) & 255];
                    out |= (sum > 255 ? 255 : sum) << shift;
                }
                dst[j] = out;
            }
            e.next_row();
        }
    }
}

// Rows outer, layers inner: each row of eight pixels is loaded once, takes
// the layers' saturating adds in layer order, and is stored once. A row whose
// shades are all 0 and whose top bytes are already 0 is left as it is.
void fill_blocks_sse2(const BlockLayer* layers, int count, int32_t c, int32_t r, uint32_t* block,
                      int32_t stride_bytes)
{
    const int32_t stride = stride_bytes / 4;
    block_edges e[max_block_layers];
    for (int l = 0; l < count; ++l)
        e[l] = edges_of(layers[l], c, r);
    const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int row = 0; row < 8; ++row) {
        auto* dst = reinterpret_cast<__m128i*>(block + row * stride);
        __m128i p0 = _mm_loadu_si128(dst), p1 = _mm_loadu_si128(dst + 1);
        for (int l = 0; l < count; ++l) {
            block_edges& el = e[l];
            const bool dark_tops =
                _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(p0, p1), top),
                                                  _mm_setzero_si128())) == 0xFFFF;
            if (!(el.row_in_fog() && dark_tops)) {
                const int32_t du = wrap_sub(el.right[0], el.left[0]) >> 3;
                const int32_t dv = wrap_sub(el.right[1], el.left[1]) >> 3;
                const int32_t dk = wrap_sub(el.right[2], el.left[2]) >> 3;
                // Pixels 0..3, then 4..7: value j is left + j * step (wrapping).
                __m128i u = ramp(el.left[0], du), v = ramp(el.left[1], dv),
                        k = ramp(el.left[2], dk);
                const __m128i texture_step[3] = {_mm_set1_epi32(wrap_mul(du, 4)),
                                                 _mm_set1_epi32(wrap_mul(dv, 4)),
                                                 _mm_set1_epi32(wrap_mul(dk, 4))};
                p0 = shade_four(p0, layers[l].texture, u, v, k);
                u = _mm_add_epi32(u, texture_step[0]);
                v = _mm_add_epi32(v, texture_step[1]);
                k = _mm_add_epi32(k, texture_step[2]);
                p1 = shade_four(p1, layers[l].texture, u, v, k);
            }
            el.next_row();
        }
        _mm_storeu_si128(dst, p0);
        _mm_storeu_si128(dst + 1, p1);
    }
}

namespace {

// One layer's u, v and shade across a row of eight pixels, stepped from row
// to row by one addition each. Only bits 16..23 of the 16.16 values reach a
// pixel, and those follow from the values modulo 2^24: there, with every
// edge value and step a multiple of 32, pixel j of row i is exactly
// left0 + i * left_step + j * (step0 + i * (right_step - left_step) / 8),
// so each row adds a fixed ramp to the one before. u and shade are kept
// shifted left by 8 so that their bits 16..23 are the top byte.
struct layer_rows {
    __m256i u, v, k;  // this row
    __m256i u_step, v_step, k_step;
};

__attribute__((target("avx2"))) inline __m256i ramp8(int32_t start, int32_t step)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_add_epi32(_mm256_set1_epi32(start),
                            _mm256_mullo_epi32(lanes, _mm256_set1_epi32(step)));
}

__attribute__((target("avx2"))) inline layer_rows rows_of(const block_edges& e)
{
    auto shl8 = [](int32_t a) { return static_cast<int32_t>(static_cast<uint32_t>(a) << 8); };
    int32_t step[3], step_change[3];
    for (int a = 0; a < 3; ++a) {
        step[a] = wrap_sub(e.right[a], e.left[a]) >> 3;
        step_change[a] = wrap_sub(e.right_step[a], e.left_step[a]) >> 3;
    }
    return {
        ramp8(shl8(e.left[0]), shl8(step[0])), ramp8(e.left[1], step[1]),
        ramp8(shl8(e.left[2]), shl8(step[2])), ramp8(shl8(e.left_step[0]), shl8(step_change[0])),
        ramp8(e.left_step[1], step_change[1]), ramp8(shl8(e.left_step[2]), shl8(step_change[2]))};
}

// Eight pixels of one row: the texels at (u, v), each channel times k / 255
// added with saturation, top byte 0; a texel of 0 keeps its pixel. The
// product c * k / 255, truncated, is the high half of c * (257k + 1) for
// every channel c and every k up to 254; for k 255 that weight wraps to 0 in
// 16 bits, and the channel itself is taken instead.
__attribute__((target("avx2"))) inline __m256i shade_eight(__m256i pixels, const uint32_t* texture,
                                                           const layer_rows& l)
{
    const __m256i index =
        _mm256_or_si256(_mm256_srli_epi32(l.u, 24),
                        _mm256_srli_epi32(_mm256_and_si256(l.v, _mm256_set1_epi32(0x00FF0000)), 8));
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    const __m128i t0 =
        _mm_setr_epi32(static_cast<int>(texture[at[0]]), static_cast<int>(texture[at[1]]),
                       static_cast<int>(texture[at[2]]), static_cast<int>(texture[at[3]]));
    const __m128i t1 =
        _mm_setr_epi32(static_cast<int>(texture[at[4]]), static_cast<int>(texture[at[5]]),
                       static_cast<int>(texture[at[6]]), static_cast<int>(texture[at[7]]));
    const __m256i texels = _mm256_inserti128_si256(_mm256_castsi128_si256(t0), t1, 1);
    // 257k in both 16-bit halves of each pixel: k repeated in all four bytes.
    const __m256i k_bytes = _mm256_shuffle_epi8(
        l.k, _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7,
                              7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
    const __m256i weight = _mm256_add_epi16(k_bytes, _mm256_set1_epi16(1));
    const __m256i full = _mm256_cmpeq_epi16(k_bytes, _mm256_set1_epi16(-1));
    // Blue and red in the low bytes of the two halves; green as green * 256,
    // whose product's high byte is the one wanted.
    const __m256i blue_red =
        _mm256_mulhi_epu16(_mm256_and_si256(texels, _mm256_set1_epi32(0x00FF00FF)), weight);
    const __m256i green =
        _mm256_mulhi_epu16(_mm256_and_si256(texels, _mm256_set1_epi32(0x0000FF00)), weight);
    const __m256i shaded =
        _mm256_or_si256(_mm256_or_si256(blue_red, _mm256_and_si256(texels, full)),
                        _mm256_and_si256(green, _mm256_set1_epi32(0x0000FF00)));
    const __m256i sum =
        _mm256_and_si256(_mm256_adds_epu8(pixels, shaded), _mm256_set1_epi32(0x00FFFFFF));
    return _mm256_blendv_epi8(sum, pixels, _mm256_cmpeq_epi32(texels, _mm256_setzero_si256()));
}

template <int count>
__attribute__((target("avx2"))) void fill_blocks_avx2_n(const BlockLayer* layers, int32_t c,
                                                        int32_t r, uint32_t* block, int32_t stride)
{
    block_edges e[count];
    layer_rows rows[count];
    const uint32_t* texture[count];
    for (int l = 0; l < count; ++l) {
        e[l] = edges_of(layers[l], c, r);
        rows[l] = rows_of(e[l]);
        texture[l] = layers[l].texture;
    }
    const __m256i top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int row = 0; row < 8; ++row) {
        auto* dst = reinterpret_cast<__m256i*>(block + row * stride);
        __m256i p = _mm256_loadu_si256(dst);
#pragma GCC unroll 4
        for (int l = 0; l < count; ++l) {
            if (!(e[l].row_in_fog() && _mm256_testz_si256(p, top)))
                p = shade_eight(p, texture[l], rows[l]);
            e[l].next_shade_row();
            rows[l].u = _mm256_add_epi32(rows[l].u, rows[l].u_step);
            rows[l].v = _mm256_add_epi32(rows[l].v, rows[l].v_step);
            rows[l].k = _mm256_add_epi32(rows[l].k, rows[l].k_step);
        }
        _mm256_storeu_si256(dst, p);
    }
}

}  // namespace

__attribute__((target("avx2"))) void fill_blocks_avx2(const BlockLayer* layers, int count,
                                                      int32_t c, int32_t r, uint32_t* block,
                                                      int32_t stride_bytes)
{
    const int32_t stride = stride_bytes / 4;
    switch (count) {
    case 1: fill_blocks_avx2_n<1>(layers, c, r, block, stride); break;
    case 2: fill_blocks_avx2_n<2>(layers, c, r, block, stride); break;
    case 3: fill_blocks_avx2_n<3>(layers, c, r, block, stride); break;
    case 4: fill_blocks_avx2_n<4>(layers, c, r, block, stride); break;
    default: break;
    }
    _mm256_zeroupper();
}

// GCC 12 takes the undefined upper lanes that some AVX-512 intrinsics start
// from for uninitialised values; they are overwritten whole.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// Two rows of a block in one register: lanes 0..7 row i, lanes 8..15 row
// i + 1, stepped by two rows at a time. Modulo 2^24, which is all a pixel
// reads, the plain form's value at row i, column j is 4 S with the bilinear
// sum S = 64 G00 + 8i (G01 - G00) + 8j (G10 - G00) + ij (G11 - G10 - G01 +
// G00) (left edge 256 G00 + 32i (G01 - G00), pixel step 32 (G10 - G00) +
// 4i (the cross difference), each exact modulo 2^29 after the shift by 3),
// so the lanes are set up from the four corners directly. u and k are kept
// shifted left by 8 so that their texel byte is the top byte.
struct layer_row_pairs {
    __m512i u, v, k;
    __m512i u_step, v_step, k_step;
};

struct corner_sums {
    __m512i first, step;  // 4 S at rows 0 and 1, and its change over two rows
};

// x << by in every lane.
__attribute__((target("avx512f,avx512bw"))) inline __m512i spread(uint32_t x, int by)
{
    return _mm512_set1_epi32(static_cast<int>(x << by));
}

__attribute__((target("avx512f,avx512bw"))) inline corner_sums
sums_of(int32_t g00, int32_t g01, int32_t g10, int32_t g11, int shift)
{
    // The differences and the final shift by 2 + shift are taken on the
    // four scalars before they are spread over the lanes (shifts distribute
    // over sums modulo 2^32): 4 S = 256 a + 32j across, plus 32 down +
    // 4j cross on the second row, and two rows on twice that last term.
    const uint32_t a = static_cast<uint32_t>(g00);
    const uint32_t down = static_cast<uint32_t>(g01) - a;
    const uint32_t across = static_cast<uint32_t>(g10) - a;
    const uint32_t cross = static_cast<uint32_t>(g11) - static_cast<uint32_t>(g10) - down;
    const __m512i j = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m512i first =
        _mm512_add_epi32(spread(a, 8 + shift), _mm512_mullo_epi32(j, spread(across, 5 + shift)));
    const __m512i row_term =
        _mm512_add_epi32(spread(down, 5 + shift), _mm512_mullo_epi32(j, spread(cross, 2 + shift)));
    return {_mm512_mask_add_epi32(first, 0xFF00, first, row_term),
            _mm512_add_epi32(row_term, row_term)};
}

__attribute__((target("avx512f,avx512bw"))) inline layer_row_pairs pairs_of(const BlockLayer& layer,
                                                                            int32_t c, int32_t r)
{
    const GridPoint& g00 = layer.grid[grid_rows * c + r];
    const GridPoint& g01 = layer.grid[grid_rows * c + r + 1];
    const GridPoint& g10 = layer.grid[grid_rows * (c + 1) + r];
    const GridPoint& g11 = layer.grid[grid_rows * (c + 1) + r + 1];
    const corner_sums u = sums_of(g00.u, g01.u, g10.u, g11.u, 8);
    const corner_sums v = sums_of(g00.v, g01.v, g10.v, g11.v, 0);
    const corner_sums k = sums_of(g00.shade, g01.shade, g10.shade, g11.shade, 8);
    return {u.first, v.first, k.first, u.step, v.step, k.step};
}

// The sixteen texels at `index` (each below 65536), fetched one by one
// (faster here than a gather): the indices go to memory in one store and
// come back one load each as the address of a texel inserted straight from
// its load.
__attribute__((target("avx512f,avx512bw"))) inline __m128i four_texels(const uint32_t* texture,
                                                                       const uint32_t* at)
{
    __m128i q = _mm_cvtsi32_si128(static_cast<int>(texture[at[0]]));
    q = _mm_insert_epi32(q, static_cast<int>(texture[at[1]]), 1);
    q = _mm_insert_epi32(q, static_cast<int>(texture[at[2]]), 2);
    return _mm_insert_epi32(q, static_cast<int>(texture[at[3]]), 3);
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i texels_at(const uint32_t* texture,
                                                                     __m512i index)
{
    alignas(64) uint32_t stored[16];
    _mm512_store_si512(stored, index);
    const uint32_t* at = read_back(stored);
    const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(four_texels(texture, at)),
                                                  four_texels(texture, at + 4), 1);
    const __m256i second = _mm256_inserti128_si256(
        _mm256_castsi128_si256(four_texels(texture, at + 8)), four_texels(texture, at + 12), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
}

// The sixteen texels of one layer at its (u, v), two rows.
__attribute__((target("avx512f,avx512bw"))) inline __m512i fetch_sixteen(const uint32_t* texture,
                                                                         const layer_row_pairs& l)
{
    const __m512i index = _mm512_ternarylogic_epi32(
        _mm512_srli_epi32(l.u, 24), _mm512_srli_epi32(l.v, 8), _mm512_set1_epi32(0xFF00), 0xF8);
    return texels_at(texture, index);
}

// Sixteen pixels (two rows) of one layer, as shade_eight: the texel's
// channels times k / 255 (the high half of c * (257k + 1), the channel
// itself for k 255) added with saturation, top byte 0, texels of 0 kept.
__attribute__((target("avx512f,avx512bw"))) inline __m512i
shade_sixteen(__m512i pixels, __m512i texels, const layer_row_pairs& l)
{
    const __m512i k_bytes =
        _mm512_shuffle_epi8(l.k, _mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303));
    const __m512i weight = _mm512_add_epi16(k_bytes, _mm512_set1_epi16(1));
    const __m512i blue_red =
        _mm512_mulhi_epu16(_mm512_and_si512(texels, _mm512_set1_epi32(0x00FF00FF)), weight);
    const __m512i green =
        _mm512_mulhi_epu16(_mm512_and_si512(texels, _mm512_set1_epi32(0x0000FF00)), weight);
    // blue_red | (green & 0xFF00)
    __m512i shaded =
        _mm512_ternarylogic_epi32(blue_red, green, _mm512_set1_epi32(0x0000FF00), 0xF8);
    const __mmask16 full =
        _mm512_cmpge_epu32_mask(l.k, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
    shaded = _mm512_mask_mov_epi32(shaded, full, texels);
    // The sum with its top byte cleared where the texel is not 0.
    return _mm512_mask_and_epi32(pixels, _mm512_test_epi32_mask(texels, texels),
                                 _mm512_adds_epu8(pixels, shaded), _mm512_set1_epi32(0x00FFFFFF));
}

template <int count>
__attribute__((target("avx512f,avx512bw"))) void
fill_blocks_avx512_n(const BlockLayer* layers, int32_t c, int32_t r, uint32_t* block,
                     int32_t stride)
{
    layer_row_pairs rows[count];
    const uint32_t* texture[count];
    for (int l = 0; l < count; ++l) {
        rows[l] = pairs_of(layers[l], c, r);
        texture[l] = layers[l].texture;
    }
    const __m512i top = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    for (int row = 0; row < 8; row += 2) {
        uint32_t* first = block + row * stride;
        uint32_t* second = first + stride;
        __m512i p = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second)), 1);
        // The texels of every layer whose shades here are not all 0 first,
        // so that their loads are under way before the first sum waits.
        __m512i texels[count];
        bool lit[count];
#pragma GCC unroll 4
        for (int l = 0; l < count; ++l) {
            lit[l] = _mm512_test_epi32_mask(rows[l].k, top) != 0;
            if (lit[l])
                texels[l] = fetch_sixteen(texture[l], rows[l]);
        }
#pragma GCC unroll 4
        for (int l = 0; l < count; ++l) {
            // A pixel whose shade byte and top byte are both 0 stays as it
            // is; two rows of such pixels need no texels.
            if (lit[l])
                p = shade_sixteen(p, texels[l], rows[l]);
            else if (_mm512_test_epi32_mask(p, top) != 0)
                p = shade_sixteen(p, fetch_sixteen(texture[l], rows[l]), rows[l]);
            rows[l].u = _mm512_add_epi32(rows[l].u, rows[l].u_step);
            rows[l].v = _mm512_add_epi32(rows[l].v, rows[l].v_step);
            rows[l].k = _mm512_add_epi32(rows[l].k, rows[l].k_step);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first), _mm512_castsi512_si256(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(second), _mm512_extracti64x4_epi64(p, 1));
    }
}

}  // namespace

__attribute__((target("avx512f,avx512bw"))) void fill_blocks_avx512(const BlockLayer* layers,
                                                                    int count, int32_t c, int32_t r,
                                                                    uint32_t* block,
                                                                    int32_t stride_bytes)
{
    const int32_t stride = stride_bytes / 4;
    switch (count) {
    case 1: fill_blocks_avx512_n<1>(layers, c, r, block, stride); break;
    case 2: fill_blocks_avx512_n<2>(layers, c, r, block, stride); break;
    case 3: fill_blocks_avx512_n<3>(layers, c, r, block, stride); break;
    case 4: fill_blocks_avx512_n<4>(layers, c, r, block, stride); break;
    default: break;
    }
    _mm256_zeroupper();
}

#pragma GCC diagnostic pop

const kernel_forms<fill_blocks_fn> fill_blocks_forms{fill_blocks_plain, fill_blocks_sse2,
                                                     fill_blocks_avx2, fill_blocks_avx512,
                                                     VESTREL_WASM_FORM(fill_blocks_wasm)};

}  // namespace draw2d_detail

void fill_plane_block(const BlockLayer* layers, int count, int32_t c, int32_t r, uint32_t* block,
                      int32_t stride_bytes)
{
    draw2d_detail::fill_blocks_forms.chosen()(layers, count, c, r, block, stride_bytes);
}

void fill_plane_grid(const BlockLayer* layers, int count, uint32_t* target, int32_t stride_bytes,
                     uint32_t darken)
{
    const int32_t stride = stride_bytes / 4;
    const draw2d_detail::fill_blocks_fn fill_blocks = draw2d_detail::fill_blocks_forms.chosen();
    // A frame reads nearly every line of every texture, in no order the
    // hardware foresees: when the textures have left the caches since the
    // last frame, asking for them all, line after line, first is cheaper
    // than waiting for each line as its texel is wanted.
    for (int l = 0; l < count; ++l)
        for (int i = 0; i < 65536; i += 16)
            __builtin_prefetch(layers[l].texture + i, 0, 2);
    for (int r = 0; r < grid_rows - 1; ++r) {
        uint32_t* strip = target + 8 * r * stride;
        if ((darken & 255) != 0) {
            constexpr int32_t width = 8 * (grid_columns - 1);
            if (stride == width)  // the rows lie end to end: one run
                darken_pixels(strip, 8 * width, darken);
            else
                for (int row = 0; row < 8; ++row)
                    darken_pixels(strip + row * stride, width, darken);
        }
        if (count > 0)
            for (int c = 0; c < grid_columns - 1; ++c)
                fill_blocks(layers, count, c, r, strip + 8 * c, stride_bytes);
    }
}
