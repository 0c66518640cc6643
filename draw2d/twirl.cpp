// The twirl: each ring of a 384x240 picture turns by its own angle, read
// from one row of wave_table by the ring's radius; and the fixed-point
// point rotation it uses. The plain form does one pixel at a time; the
// SSE2, AVX2 and AVX-512 forms four, eight and sixteen, and give the same
// bytes.
#include <immintrin.h>

#include <cmath>

#include "core/constants.h"
#include "draw2d/kernels.h"
#include "draw2d/pixel.h"
#include "draw2d/primitives.h"
#include "draw2d/vector_helpers.h"
#include "draw2d/wasm_helpers.h"

using namespace draw2d_detail;

void rotate_point_fixed(int32_t x, int32_t y, uint32_t angle, int32_t* out_x, int32_t* out_y)
{
    angle &= 255;
    // 32-bit products that wrap like the machine's, then an arithmetic shift
    // (rounding toward minus infinity).
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const uint32_t c = static_cast<uint32_t>(cos_table[angle]);
    const uint32_t s = static_cast<uint32_t>(sin_table[angle]);
    *out_x = static_cast<int32_t>(ux * c - uy * s) >> 8;
    *out_y = static_cast<int32_t>(ux * s + uy * c) >> 8;
}

namespace {

// Radii of the region: at most sqrt(192^2 + 120^2) rounded, 226.
constexpr int32_t twirl_radii = 227;

// The region's offsets from its centre pixel that lie on the target: rows
// j_first .. j_end-1, columns i_first .. i_end-1. The region is meant to lie
// inside the target; pixels of it that do not are skipped, not written.
struct twirl_span {
    int64_t cx, cy, j_first, j_end, i_first, i_end;
};

twirl_span twirl_region(int32_t x, int32_t y)
{
    twirl_span t;
    t.cx = static_cast<int64_t>(x) + 192;
    t.cy = static_cast<int64_t>(y) + 120;
    t.j_first = t.cy - 120 < 0 ? -t.cy : -120;
    t.j_end = t.cy + 120 > band_height ? band_height - t.cy : 120;
    t.i_first = t.cx - 192 < 0 ? -t.cx : -192;
    t.i_end = t.cx + 192 > band_width ? band_width - t.cx : 192;
    return t;
}

// Pixels i_first .. i_end-1 of region row j, one at a time. Branch-free: a
// sample outside the picture or keyed out keeps the target pixel, and the
// rotated samples would make branches unpredictable.
inline void twirl_pixels(uint32_t* row, int32_t j, int64_t i_first, int64_t i_end,
                         const int8_t* wave, const uint32_t* picture, uint32_t threshold,
                         const uint8_t* alpha, const uint8_t* inv_alpha)
{
    for (int64_t ii = i_first; ii < i_end; ++ii) {
        const int32_t i = static_cast<int32_t>(ii);
        const uint32_t angle = static_cast<uint8_t>(wave[sqrt_table[i * i + j * j]]);
        int32_t u, v;
        rotate_point_fixed(i, j, angle, &u, &v);
        u += 192;
        v += 120;
        const bool inside = (static_cast<uint32_t>(u) < 384) & (static_cast<uint32_t>(v) < 240);
        const uint32_t s = picture[inside ? v * 384 + u : 0];
        const uint32_t d = row[i];
        const bool draw = inside & !keyed_below(s, threshold);
        row[i] = draw ? blend_pixel(s, d, alpha, inv_alpha) : d;
    }
}

constexpr int32_t twirl_width = 384;
constexpr int32_t twirl_height = 240;

// What the vector forms know of the region before any call: the radius of
// every pixel, round(sqrt(i*i + j*j)) as sqrt_table holds it (worked out
// in integers), and each column's i as the low or the high 16-bit half of a
// word, for the multiply-adds with the turn.
struct twirl_geometry {
    uint8_t radius[twirl_height][twirl_width];
    alignas(64) int32_t i_low[twirl_width];
    alignas(64) int32_t i_high[twirl_width];
};

const twirl_geometry& twirl_geometry_table()
{
    static twirl_geometry g;
    static const bool built = [] {
        for (int32_t j = -120; j < 120; ++j)
            for (int32_t i = -192; i < 192; ++i) {
                const int32_t n = i * i + j * j;
                int32_t r = static_cast<int32_t>(std::sqrt(static_cast<double>(n)));
                while (r * r > n)
                    --r;
                while ((r + 1) * (r + 1) <= n)
                    ++r;
                // sqrt(n) >= r + 1/2 exactly when n > r*r + r.
                g.radius[j + 120][i + 192] = static_cast<uint8_t>(n > r * r + r ? r + 1 : r);
            }
        for (int32_t i = -192; i < 192; ++i) {
            g.i_low[i + 192] = static_cast<int32_t>(static_cast<uint32_t>(i) & 0xffff);
            g.i_high[i + 192] = static_cast<int32_t>(static_cast<uint32_t>(i) << 16);
        }
        return true;
    }();
    (void)built;
    return g;
}

// One call's turn by radius: sin in the low and cos in the high 16 bits, so
// that one multiply-add with (i, j) gives i*sin + j*cos (v) and one with
// (-j, i) gives i*cos - j*sin (u). Sixteen spare entries let a window of
// sixteen start at any radius.
struct twirl_turns {
    alignas(64) int32_t sin_cos[twirl_radii + 16];

    explicit twirl_turns(const int8_t* wave)
    {
        for (int32_t r = 0; r < twirl_radii + 16; ++r) {
            const uint32_t angle = r < twirl_radii ? static_cast<uint8_t>(wave[r]) : 0;
            const uint32_t c = static_cast<uint32_t>(cos_table[angle]);
            const uint32_t s = static_cast<uint32_t>(sin_table[angle]);
            sin_cos[r] = static_cast<int32_t>((s & 0xffff) | c << 16);
        }
    }
};

// The region columns first .. end-1 that the vector forms take in chunks of
// `lanes`, counted from the region's left edge; the columns of t before and
// after them go one pixel at a time.
struct twirl_chunks {
    int64_t first, end;
};

twirl_chunks twirl_chunk_range(const twirl_span& t, int64_t lanes)
{
    if (t.i_first >= t.i_end)
        return {t.i_end, t.i_end};
    const int64_t first = -192 + (t.i_first + 192 + lanes - 1) / lanes * lanes;
    const int64_t end = -192 + (t.i_end + 192) / lanes * lanes;
    if (first >= end)
        return {t.i_end, t.i_end};
    return {first, end};
}

// Each index becomes the picture word it names (from the picture's centre
// pixel), one load each: the vector forms leave this to scalar code, which
// must not turn into gather instructions. The indices go in pairs, one
// 64-bit load and store for two; n is even.
__attribute__((noinline)) void gather_samples(const uint32_t* centre, int32_t* samples, int64_t n)
{
    for (int64_t k = 0; k < n; k += 2) {
        uint64_t pair;
        __builtin_memcpy(&pair, samples + k, 8);
        const uint64_t got = centre[static_cast<int32_t>(pair)] |
                             uint64_t{centre[static_cast<int32_t>(pair >> 32)]} << 32;
        __builtin_memcpy(samples + k, &got, 8);
    }
}

}  // namespace

namespace draw2d_detail {

void twirl_plain(uint32_t* target, int32_t x, int32_t y, uint32_t opacity, const uint32_t* picture,
                 uint32_t threshold, uint32_t wave_row)
{
    opacity &= 255;
    threshold &= 255;
    const twirl_span t = twirl_region(x, y);
    const int8_t* wave = wave_table[wave_row & 255];
    for (int64_t j = t.j_first; j < t.j_end; ++j)
        twirl_pixels(target + (t.cy + j) * band_width + t.cx, static_cast<int32_t>(j), t.i_first,
                     t.i_end, wave, picture, threshold, alpha_table[opacity],
                     inv_alpha_table[opacity]);
}

}  // namespace draw2d_detail

namespace {

// The vector forms work a row at a time in three passes: the rotated
// sample index of every pixel (and whether it falls on the picture), the
// samples themselves, then the key and blend. The middle pass is scalar: on
// this kind of machine one load per sample outruns a gather instruction.
// Their columns go in whole chunks of Form::lanes from the region's left
// edge; a chunk that is partly off the target goes pixel by pixel. A Form
// holds the call's turns, mix and key and what each chunk's pixels need
// between the passes, and gives the first and the last pass of a chunk:
// indices(j, i, rad, samples) and blend(i, row, samples). The forms are
// flattened, so that the walk and the passes compile into each of them with
// its own instruction set.
template <class Form>
__attribute__((always_inline)) inline void
twirl_rows(Form& form, uint32_t* target, int32_t x, int32_t y, uint32_t opacity,
           const uint32_t* picture, uint32_t threshold, const int8_t* wave)
{
    const twirl_span t = twirl_region(x, y);
    const twirl_chunks chunks = twirl_chunk_range(t, Form::lanes);
    const uint32_t* centre = picture + 120 * twirl_width + 192;
    const twirl_geometry& g = twirl_geometry_table();
    alignas(64) int32_t samples[twirl_width];
    for (int64_t jj = t.j_first; jj < t.j_end; ++jj) {
        const int32_t j = static_cast<int32_t>(jj);
        uint32_t* row = target + (t.cy + j) * band_width + t.cx;
        const uint8_t* rad = g.radius[j + 120] + 192;
        twirl_pixels(row, j, t.i_first, chunks.first, wave, picture, threshold,
                     alpha_table[opacity], inv_alpha_table[opacity]);
        for (int64_t i = chunks.first; i < chunks.end; i += Form::lanes)
            form.indices(j, static_cast<int32_t>(i), rad, samples + i + 192);
        gather_samples(centre, samples + chunks.first + 192, chunks.end - chunks.first);
        for (int64_t i = chunks.first; i < chunks.end; i += Form::lanes)
            form.blend(static_cast<int32_t>(i), row, samples + i + 192);
        twirl_pixels(row, j, chunks.end, t.i_end, wave, picture, threshold, alpha_table[opacity],
                     inv_alpha_table[opacity]);
    }
}

// (i, j) and (-j, i) as 16-bit halves of a word, for the multiply-adds with
// the turn: the per-column halves from the geometry, j's from the row.
inline int32_t j_high(int32_t j) { return static_cast<int32_t>(static_cast<uint32_t>(j) << 16); }
inline int32_t minus_j_low(int32_t j)
{
    return static_cast<int32_t>(static_cast<uint32_t>(-j) & 0xffff);
}

// Four at a time with SSE2 alone: each pixel's turn one load by its radius,
// the index u + 384 v one multiply-add of (u, v) as 16-bit halves.
struct twirl_sse2_form {
    static constexpr int32_t lanes = 4;
    const twirl_turns turns;
    const twirl_geometry& g = twirl_geometry_table();
    const mix_sse2 mix;
    const key_below_sse2 key;
    alignas(16) int32_t inside[twirl_width];

    twirl_sse2_form(const int8_t* wave, uint32_t opacity, uint32_t threshold)
        : turns(wave), mix(opacity), key(threshold)
    {
    }

    void indices(int32_t j, int32_t i, const uint8_t* rad, int32_t* out)
    {
        const __m128i turn = _mm_setr_epi32(turns.sin_cos[rad[i]], turns.sin_cos[rad[i + 1]],
                                            turns.sin_cos[rad[i + 2]], turns.sin_cos[rad[i + 3]]);
        const __m128i ij =
            _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(g.i_low + i + 192)),
                         _mm_set1_epi32(j_high(j)));
        const __m128i minus_ji =
            _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(g.i_high + i + 192)),
                         _mm_set1_epi32(minus_j_low(j)));
        const __m128i u = _mm_srai_epi32(_mm_madd_epi16(minus_ji, turn), 8);
        const __m128i v = _mm_srai_epi32(_mm_madd_epi16(ij, turn), 8);
        const __m128i pu = _mm_add_epi32(u, _mm_set1_epi32(192));
        const __m128i pv = _mm_add_epi32(v, _mm_set1_epi32(120));
        const __m128i minus_one = _mm_set1_epi32(-1);
        const __m128i on_picture =
            _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(pu, minus_one),
                                        _mm_cmpgt_epi32(_mm_set1_epi32(twirl_width), pu)),
                          _mm_and_si128(_mm_cmpgt_epi32(pv, minus_one),
                                        _mm_cmpgt_epi32(_mm_set1_epi32(twirl_height), pv)));
        const __m128i uv =
            _mm_or_si128(_mm_and_si128(u, _mm_set1_epi32(0xffff)), _mm_slli_epi32(v, 16));
        _mm_store_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_and_si128(_mm_madd_epi16(uv, _mm_set1_epi32(1 | twirl_width << 16)), on_picture));
        _mm_store_si128(reinterpret_cast<__m128i*>(inside + i + 192), on_picture);
    }

    void blend(int32_t i, uint32_t* row, const int32_t* got)
    {
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(got));
        const __m128i on_picture =
            _mm_load_si128(reinterpret_cast<const __m128i*>(inside + i + 192));
        auto* dst = reinterpret_cast<__m128i*>(row + i);
        const __m128i d = _mm_loadu_si128(dst);
        const __m128i draw = _mm_andnot_si128(key(s), on_picture);
        _mm_storeu_si128(dst,
                         _mm_or_si128(_mm_and_si128(draw, mix(s, d)), _mm_andnot_si128(draw, d)));
    }
};

// Eight at a time. A chunk's radii rise by at most one a pixel away from
// the centre column: all eight lie in the window of eight turns from the
// one nearest the centre, one load and one permute.
struct twirl_avx2_form {
    static constexpr int32_t lanes = 8;
    const twirl_turns turns;
    const twirl_geometry& g = twirl_geometry_table();
    const mix_avx2 mix;
    const key_below_avx2 key;
    alignas(32) int32_t inside[twirl_width];

    __attribute__((target("avx2")))
    twirl_avx2_form(const int8_t* wave, uint32_t opacity, uint32_t threshold)
        : turns(wave), mix(opacity), key(threshold)
    {
    }

    __attribute__((target("avx2"))) void indices(int32_t j, int32_t i, const uint8_t* rad,
                                                 int32_t* out)
    {
        const int32_t base = rad[i < 0 ? i + 7 : i];
        const __m256i turn = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(turns.sin_cos + base)),
            _mm256_sub_epi32(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rad + i))),
                _mm256_set1_epi32(base)));
        const __m256i ij =
            _mm256_or_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(g.i_low + i + 192)),
                            _mm256_set1_epi32(j_high(j)));
        const __m256i minus_ji =
            _mm256_or_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(g.i_high + i + 192)),
                            _mm256_set1_epi32(minus_j_low(j)));
        const __m256i u = _mm256_srai_epi32(_mm256_madd_epi16(minus_ji, turn), 8);
        const __m256i v = _mm256_srai_epi32(_mm256_madd_epi16(ij, turn), 8);
        const __m256i pu = _mm256_add_epi32(u, _mm256_set1_epi32(192));
        const __m256i pv = _mm256_add_epi32(v, _mm256_set1_epi32(120));
        const __m256i on_picture = _mm256_and_si256(
            _mm256_cmpeq_epi32(_mm256_min_epu32(pu, _mm256_set1_epi32(twirl_width - 1)), pu),
            _mm256_cmpeq_epi32(_mm256_min_epu32(pv, _mm256_set1_epi32(twirl_height - 1)), pv));
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(out),
            _mm256_and_si256(
                _mm256_add_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(twirl_width)), u),
                on_picture));
        _mm256_store_si256(reinterpret_cast<__m256i*>(inside + i + 192), on_picture);
    }

    __attribute__((target("avx2"))) void blend(int32_t i, uint32_t* row, const int32_t* got)
    {
        const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(got));
        const __m256i on_picture =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(inside + i + 192));
        auto* dst = reinterpret_cast<__m256i*>(row + i);
        const __m256i d = _mm256_loadu_si256(dst);
        _mm256_storeu_si256(
            dst, _mm256_blendv_epi8(d, mix(s, d), _mm256_andnot_si256(key(s), on_picture)));
    }
};

// GCC 12 takes the unmasked AVX-512 intrinsics' undefined pass-through
// operand for an uninitialised read once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Sixteen at a time, as the AVX2 form; the chunks' picture masks are kept
// as mask words.
struct twirl_avx512_form {
    static constexpr int32_t lanes = 16;
    const twirl_turns turns;
    const twirl_geometry& g = twirl_geometry_table();
    const mix_avx512 mix;
    const drawn_avx512 drawn;
    __mmask16 inside[twirl_width / 16];

    __attribute__((target("avx512f,avx512bw")))
    twirl_avx512_form(const int8_t* wave, uint32_t opacity, uint32_t threshold)
        : turns(wave), mix(opacity), drawn(threshold)
    {
    }

    __attribute__((target("avx512f,avx512bw"))) void indices(int32_t j, int32_t i,
                                                             const uint8_t* rad, int32_t* out)
    {
        const int32_t base = rad[i < 0 ? i + 15 : i];
        const __m512i turn = _mm512_permutexvar_epi32(
            _mm512_sub_epi32(
                _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rad + i))),
                _mm512_set1_epi32(base)),
            _mm512_loadu_si512(turns.sin_cos + base));
        const __m512i ij =
            _mm512_or_si512(_mm512_load_si512(g.i_low + i + 192), _mm512_set1_epi32(j_high(j)));
        const __m512i minus_ji = _mm512_or_si512(_mm512_load_si512(g.i_high + i + 192),
                                                 _mm512_set1_epi32(minus_j_low(j)));
        const __m512i u = _mm512_srai_epi32(_mm512_madd_epi16(minus_ji, turn), 8);
        const __m512i v = _mm512_srai_epi32(_mm512_madd_epi16(ij, turn), 8);
        const __mmask16 on_picture =
            _mm512_cmplt_epu32_mask(_mm512_add_epi32(u, _mm512_set1_epi32(192)),
                                    _mm512_set1_epi32(twirl_width)) &
            _mm512_cmplt_epu32_mask(_mm512_add_epi32(v, _mm512_set1_epi32(120)),
                                    _mm512_set1_epi32(twirl_height));
        _mm512_store_si512(
            out, _mm512_maskz_add_epi32(on_picture,
                                        _mm512_mullo_epi32(v, _mm512_set1_epi32(twirl_width)), u));
        inside[(i + 192) / 16] = on_picture;
    }

    __attribute__((target("avx512f,avx512bw"))) void blend(int32_t i, uint32_t* row,
                                                           const int32_t* got)
    {
        const __m512i s = _mm512_load_si512(got);
        const __m512i d = _mm512_loadu_si512(row + i);
        _mm512_storeu_si512(
            row + i, _mm512_mask_blend_epi32(inside[(i + 192) / 16] & drawn(s), d, mix(s, d)));
    }
};

#if defined(__wasm_simd128__)
// In WebAssembly (the web build only): the SSE2 form's indices, its blend
// pass with the WebAssembly mix and key (no 16-bit high multiply there).
struct twirl_wasm_form : twirl_sse2_form {
    const mix_wasm mix_w;
    const key_below_wasm key_w;

    twirl_wasm_form(const int8_t* wave, uint32_t opacity, uint32_t threshold)
        : twirl_sse2_form(wave, opacity, threshold), mix_w(opacity), key_w(threshold)
    {
    }

    void blend(int32_t i, uint32_t* row, const int32_t* got)
    {
        const v128_t s = wasm_v128_load(got);
        const v128_t d = wasm_v128_load(row + i);
        const v128_t draw = wasm_v128_andnot(wasm_v128_load(inside + i + 192), key_w(s));
        wasm_v128_store(row + i, wasm_v128_bitselect(mix_w(s, d), d, draw));
    }
};
#endif

}  // namespace

namespace draw2d_detail {

// A form without a target of its own (SSE2 is every x86-64's; the
// WebAssembly one the web build's) over the whole twirl.
template <class Form>
__attribute__((always_inline)) inline void twirl_by(uint32_t* target, int32_t x, int32_t y,
                                                    uint32_t opacity, const uint32_t* picture,
                                                    uint32_t threshold, uint32_t wave_row)
{
    opacity &= 255;
    threshold &= 255;
    const int8_t* wave = wave_table[wave_row & 255];
    Form form(wave, opacity, threshold);
    twirl_rows(form, target, x, y, opacity, picture, threshold, wave);
}

#if defined(__wasm_simd128__)
__attribute__((flatten)) void twirl_wasm(uint32_t* target, int32_t x, int32_t y, uint32_t opacity,
                                         const uint32_t* picture, uint32_t threshold,
                                         uint32_t wave_row)
{
    twirl_by<twirl_wasm_form>(target, x, y, opacity, picture, threshold, wave_row);
}
#endif

__attribute__((flatten)) void twirl_sse2(uint32_t* target, int32_t x, int32_t y, uint32_t opacity,
                                         const uint32_t* picture, uint32_t threshold,
                                         uint32_t wave_row)
{
    twirl_by<twirl_sse2_form>(target, x, y, opacity, picture, threshold, wave_row);
}

__attribute__((target("avx2"), flatten)) void twirl_avx2(uint32_t* target, int32_t x, int32_t y,
                                                         uint32_t opacity, const uint32_t* picture,
                                                         uint32_t threshold, uint32_t wave_row)
{
    opacity &= 255;
    threshold &= 255;
    const int8_t* wave = wave_table[wave_row & 255];
    twirl_avx2_form form(wave, opacity, threshold);
    twirl_rows(form, target, x, y, opacity, picture, threshold, wave);
    _mm256_zeroupper();
}

__attribute__((target("avx512f,avx512bw"), flatten)) void
twirl_avx512(uint32_t* target, int32_t x, int32_t y, uint32_t opacity, const uint32_t* picture,
             uint32_t threshold, uint32_t wave_row)
{
    opacity &= 255;
    threshold &= 255;
    const int8_t* wave = wave_table[wave_row & 255];
    twirl_avx512_form form(wave, opacity, threshold);
    twirl_rows(form, target, x, y, opacity, picture, threshold, wave);
    _mm256_zeroupper();
}
#pragma GCC diagnostic pop

const kernel_forms<twirl_fn> twirl_forms{.plain = twirl_plain,
                                         .sse2 = twirl_sse2,
                                         .avx2 = twirl_avx2,
                                         .avx512 = twirl_avx512,
                                         .wasm = VESTREL_WASM_FORM(twirl_wasm)};

}  // namespace draw2d_detail

void blend_twirl_picture(uint32_t* target, int32_t x, int32_t y, uint32_t opacity,
                         const uint32_t* picture, uint32_t threshold, uint32_t wave_row)
{
    draw2d_detail::twirl_forms.chosen()(target, x, y, opacity, picture, threshold, wave_row);
}
