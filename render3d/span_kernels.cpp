// Flat and textured span pixels, one at a time and eight at a time.
//
// The vector forms step eight columns at once: lane k of a chunk at offset o
// holds the accumulator plus (o + k) * slope, which in wrapping 32-bit words
// is exactly what o + k single steps give. The depth is the accumulator's
// high half, compared as a signed 16-bit value. A run that is not a whole
// number of chunks ends with a chunk that overlaps the one before: a pixel
// drawn there has its depth equal to its own value, one not drawn keeps a
// depth at or below it, so the repeated test fails for both and changes
// nothing.
#include "render3d/span_kernels.h"

#include <immintrin.h>

#include "core/depth.h"
#include "render3d/fixed_step.h"
#include "render3d/span_rows_wasm.h"

namespace render3d_detail {

namespace {

inline int16_t depth_at(uint32_t accumulator)
{
    return static_cast<int16_t>(static_cast<int32_t>(accumulator) >> 16);
}

inline uint32_t texel_index(uint32_t u, uint32_t v)
{
    return (static_cast<uint32_t>(static_cast<int32_t>(v) >> 16) & 255) * 256 +
           (static_cast<uint32_t>(static_cast<int32_t>(u) >> 16) & 255);
}

// The chunk after the one at offset o in a run of n >= 8 columns (0, 8, ...
// and n - 8 last), or -1 after the last.
inline int32_t next_chunk(int32_t o, int32_t n)
{
    if (o + 8 >= n)
        return -1;
    return o + 16 <= n ? o + 8 : n - 8;
}

// Eight depths from accumulator a stepping by `slope`, as 16-bit lanes.
inline __m128i depths_sse2(uint32_t a, uint32_t slope)
{
    const __m128i s = _mm_set1_epi32(static_cast<int32_t>(slope));
    const __m128i lo = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(a)),
                                     _mm_setr_epi32(0, static_cast<int32_t>(slope),
                                                    static_cast<int32_t>(2 * slope),
                                                    static_cast<int32_t>(3 * slope)));
    const __m128i hi = _mm_add_epi32(lo, _mm_add_epi32(_mm_add_epi32(s, s), _mm_add_epi32(s, s)));
    return _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
}

inline __m128i select_sse2(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

}  // namespace

void flat_pixels_plain(const SpanRun& run, uint32_t colour)
{
    for (int32_t x = run.start; x <= run.end; ++x) {
        const uint32_t k = static_cast<uint32_t>(x - run.start);
        const int16_t z = depth_at(run.z + k * static_cast<uint32_t>(run.z_slope));
        const bool nearer = z < run.depth[x];
        run.depth[x] = nearer ? z : run.depth[x];
        run.row[x] = nearer ? colour : run.row[x];
    }
}

void textured_pixels_plain(const SpanRun& run, const uint32_t* texture)
{
    uint32_t z = run.z, u = run.u, v = run.v;
    for (int32_t x = run.start; x <= run.end; ++x) {
        const int16_t d = depth_at(z);
        if (d < run.depth[x]) {
            run.depth[x] = d;
            run.row[x] = texture[texel_index(u, v)];
        }
        z += static_cast<uint32_t>(run.z_slope);
        u += static_cast<uint32_t>(run.u_slope);
        v += static_cast<uint32_t>(run.v_slope);
    }
}

void flat_pixels_sse2(const SpanRun& run, uint32_t colour)
{
    const __m128i c = _mm_set1_epi32(static_cast<int32_t>(colour));
    const uint32_t slope = static_cast<uint32_t>(run.z_slope);
    const int32_t n = run.end - run.start + 1;
    for (int32_t o = 0; o >= 0; o = next_chunk(o, n)) {
        const int32_t x = run.start + o;
        auto* dp = reinterpret_cast<__m128i*>(run.depth + x);
        auto* rp = reinterpret_cast<__m128i*>(run.row + x);
        const __m128i z = depths_sse2(run.z + static_cast<uint32_t>(o) * slope, slope);
        const __m128i d = _mm_loadu_si128(dp);
        const __m128i nearer = _mm_cmpgt_epi16(d, z);
        _mm_storeu_si128(dp, select_sse2(nearer, z, d));
        _mm_storeu_si128(rp,
                         select_sse2(_mm_unpacklo_epi16(nearer, nearer), c, _mm_loadu_si128(rp)));
        _mm_storeu_si128(
            rp + 1, select_sse2(_mm_unpackhi_epi16(nearer, nearer), c, _mm_loadu_si128(rp + 1)));
    }
}

void textured_pixels_sse2(const SpanRun& run, const uint32_t* texture)
{
    const uint32_t zs = static_cast<uint32_t>(run.z_slope);
    const uint32_t us = static_cast<uint32_t>(run.u_slope), vs = static_cast<uint32_t>(run.v_slope);
    const int32_t n = run.end - run.start + 1;
    for (int32_t o = 0; o >= 0; o = next_chunk(o, n)) {
        const int32_t x = run.start + o;
        auto* dp = reinterpret_cast<__m128i*>(run.depth + x);
        const uint32_t k = static_cast<uint32_t>(o);
        const __m128i z = depths_sse2(run.z + k * zs, zs);
        const __m128i d = _mm_loadu_si128(dp);
        const __m128i nearer = _mm_cmpgt_epi16(d, z);
        _mm_storeu_si128(dp, select_sse2(nearer, z, d));
        // Two mask bits per 16-bit lane; the texels are fetched one by one.
        uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(nearer)) & 0x5555;
        while (bits != 0) {
            const uint32_t lane = static_cast<uint32_t>(__builtin_ctz(bits)) / 2;
            bits &= bits - 1;
            const uint32_t step = k + lane;
            run.row[x + static_cast<int32_t>(lane)] =
                texture[texel_index(run.u + step * us, run.v + step * vs)];
        }
    }
}

namespace {

// The pixel loop of flat_pixels_avx2 (no vzeroupper: the caller ends with it).
__attribute__((target("avx2"), always_inline)) inline void flat_chunks_avx2(const SpanRun& run,
                                                                            __m256i c)
{
    const uint32_t slope = static_cast<uint32_t>(run.z_slope);
    const __m256i steps = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                             _mm256_set1_epi32(run.z_slope));
    const int32_t n = run.end - run.start + 1;
    for (int32_t o = 0; o >= 0; o = next_chunk(o, n)) {
        const int32_t x = run.start + o;
        auto* dp = reinterpret_cast<__m128i*>(run.depth + x);
        auto* rp = reinterpret_cast<__m256i*>(run.row + x);
        const __m256i a = _mm256_add_epi32(
            _mm256_set1_epi32(static_cast<int32_t>(run.z + static_cast<uint32_t>(o) * slope)),
            steps);
        const __m256i z32 = _mm256_srai_epi32(a, 16);
        const __m128i z =
            _mm_packs_epi32(_mm256_castsi256_si128(z32), _mm256_extracti128_si256(z32, 1));
        const __m128i d = _mm_loadu_si128(dp);
        const __m128i nearer = _mm_cmpgt_epi16(d, z);
        _mm_storeu_si128(dp, _mm_blendv_epi8(d, z, nearer));
        _mm256_storeu_si256(
            rp, _mm256_blendv_epi8(_mm256_loadu_si256(rp), c, _mm256_cvtepi16_epi32(nearer)));
    }
}

}  // namespace

__attribute__((target("avx2"))) void flat_pixels_avx2(const SpanRun& run, uint32_t colour)
{
    flat_chunks_avx2(run, _mm256_set1_epi32(static_cast<int32_t>(colour)));
    _mm256_zeroupper();
}

__attribute__((target("avx2"))) void textured_pixels_avx2(const SpanRun& run,
                                                          const uint32_t* texture)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i z_steps = _mm256_mullo_epi32(lane, _mm256_set1_epi32(run.z_slope));
    const __m256i u_steps = _mm256_mullo_epi32(lane, _mm256_set1_epi32(run.u_slope));
    const __m256i v_steps = _mm256_mullo_epi32(lane, _mm256_set1_epi32(run.v_slope));
    const __m256i low8 = _mm256_set1_epi32(255);
    const uint32_t zs = static_cast<uint32_t>(run.z_slope);
    const uint32_t us = static_cast<uint32_t>(run.u_slope), vs = static_cast<uint32_t>(run.v_slope);
    const auto* texels = reinterpret_cast<const int*>(texture);
    const int32_t n = run.end - run.start + 1;
    for (int32_t o = 0; o >= 0; o = next_chunk(o, n)) {
        const int32_t x = run.start + o;
        const uint32_t k = static_cast<uint32_t>(o);
        auto* dp = reinterpret_cast<__m128i*>(run.depth + x);
        auto* rp = reinterpret_cast<__m256i*>(run.row + x);
        const __m256i za =
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(run.z + k * zs)), z_steps);
        const __m256i z32 = _mm256_srai_epi32(za, 16);
        const __m128i z =
            _mm_packs_epi32(_mm256_castsi256_si128(z32), _mm256_extracti128_si256(z32, 1));
        const __m128i d = _mm_loadu_si128(dp);
        const __m128i nearer = _mm_cmpgt_epi16(d, z);
        if (_mm_movemask_epi8(nearer) == 0)
            continue;
        _mm_storeu_si128(dp, _mm_blendv_epi8(d, z, nearer));
        const __m256i ua =
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(run.u + k * us)), u_steps);
        const __m256i va =
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(run.v + k * vs)), v_steps);
        const __m256i index =
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(_mm256_srai_epi32(va, 16), low8), 8),
                            _mm256_and_si256(_mm256_srai_epi32(ua, 16), low8));
        // Lanes that fail the test keep the target's pixel.
        const __m256i texel = _mm256_mask_i32gather_epi32(_mm256_loadu_si256(rp), texels, index,
                                                          _mm256_cvtepi16_epi32(nearer), 4);
        _mm256_storeu_si256(rp, texel);
    }
    _mm256_zeroupper();
}

namespace {

// Lane j's offsets j * slope, and the eight accumulators k columns on.
__attribute__((target("avx2"))) inline __m256i steps(int32_t slope)
{
    return _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(slope));
}

__attribute__((target("avx2"))) inline __m256i at(uint32_t accumulator, int32_t slope, uint32_t k,
                                                  __m256i lane_steps)
{
    return _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int32_t>(accumulator + k * static_cast<uint32_t>(slope))),
        lane_steps);
}

// Lanes 0..n-1 of eight 16-bit lanes set, for a run of n <= 8 columns.
__attribute__((target("avx2"))) inline __m128i first_lanes(int32_t n)
{
    return _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(n)),
                           _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
}

}  // namespace

// Runs of 1..8 columns as one chunk of eight: the lanes past the run's end
// are masked out of the test, so they rewrite what they read.
namespace {

// The one chunk of flat_pixels_short_avx2 (no vzeroupper).
__attribute__((target("avx2"), always_inline)) inline void flat_short_chunk_avx2(const SpanRun& run,
                                                                                 __m256i c)
{
    const int32_t n = run.end - run.start + 1;
    auto* dp = reinterpret_cast<__m128i*>(run.depth + run.start);
    auto* rp = reinterpret_cast<__m256i*>(run.row + run.start);
    const __m256i a =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(run.z)), steps(run.z_slope));
    const __m256i z32 = _mm256_srai_epi32(a, 16);
    const __m128i z =
        _mm_packs_epi32(_mm256_castsi256_si128(z32), _mm256_extracti128_si256(z32, 1));
    const __m128i d = _mm_loadu_si128(dp);
    const __m128i nearer = _mm_and_si128(_mm_cmpgt_epi16(d, z), first_lanes(n));
    if (_mm_movemask_epi8(nearer) != 0) {
        _mm_storeu_si128(dp, _mm_blendv_epi8(d, z, nearer));
        _mm256_storeu_si256(
            rp, _mm256_blendv_epi8(_mm256_loadu_si256(rp), c, _mm256_cvtepi16_epi32(nearer)));
    }
}

}  // namespace

__attribute__((target("avx2"))) void flat_pixels_short_avx2(const SpanRun& run, uint32_t colour)
{
    flat_short_chunk_avx2(run, _mm256_set1_epi32(static_cast<int32_t>(colour)));
    _mm256_zeroupper();
}

namespace {

// flat_chunks_avx2 with the last part chunk, where its eight columns lie in
// the row, as a chunk of its own with the lanes past the run's end masked
// out (they rewrite what they read) rather than one overlapping the chunk
// before: its loads then never wait on the stores just made to the same
// columns. The pixels drawn are the same.
// One chunk of eight columns from offset o, the lanes outside `lanes` left as they are.
__attribute__((target("avx2"), always_inline)) inline void
flat_chunk_avx2(const SpanRun& run, __m256i c, __m256i steps, int32_t o, __m128i lanes)
{
    const int32_t x = run.start + o;
    auto* dp = reinterpret_cast<__m128i*>(run.depth + x);
    auto* rp = reinterpret_cast<__m256i*>(run.row + x);
    const __m256i a = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int32_t>(run.z + static_cast<uint32_t>(o) *
                                                           static_cast<uint32_t>(run.z_slope))),
        steps);
    const __m256i z32 = _mm256_srai_epi32(a, 16);
    const __m128i z =
        _mm_packs_epi32(_mm256_castsi256_si128(z32), _mm256_extracti128_si256(z32, 1));
    const __m128i d = _mm_loadu_si128(dp);
    const __m128i nearer = _mm_and_si128(_mm_cmpgt_epi16(d, z), lanes);
    _mm_storeu_si128(dp, _mm_blendv_epi8(d, z, nearer));
    _mm256_storeu_si256(
        rp, _mm256_blendv_epi8(_mm256_loadu_si256(rp), c, _mm256_cvtepi16_epi32(nearer)));
}

__attribute__((target("avx2"), always_inline)) inline void
flat_chunks_tail_masked_avx2(const SpanRun& run, __m256i c)
{
    const __m256i steps = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                             _mm256_set1_epi32(run.z_slope));
    const __m128i all = _mm_set1_epi16(-1);
    const int32_t n = run.end - run.start + 1;
    int32_t o = 0;
    for (; o + 8 <= n; o += 8)
        flat_chunk_avx2(run, c, steps, o, all);
    if (o < n) {
        if (run.start + o <= 632)
            flat_chunk_avx2(run, c, steps, o, first_lanes(n - o));
        else
            flat_chunk_avx2(run, c, steps, n - 8, all);
    }
}

}  // namespace

// flat_span's set-up for each row (the same slope, clipping and start), then
// its AVX2 pixel loops inline: eight columns or more, one masked chunk where
// eight columns from the start lie in the row, else the plain loop.
__attribute__((target("avx2"))) void flat_rows_avx2(const FlatRows& rows)
{
    const __m256i c = _mm256_set1_epi32(static_cast<int32_t>(rows.colour));
    for (int32_t y = rows.first; y <= rows.last; ++y) {
        SpanRun run;
        if (!span_run(rows.xa[y], rows.xb[y], rows.za[y], rows.zb[y], y, rows.target, run))
            continue;
        if (run.end - run.start >= 7)
            flat_chunks_tail_masked_avx2(run, c);
        else if (run.start <= 632)
            flat_short_chunk_avx2(run, c);
        else
            flat_pixels_plain(run, rows.colour);
    }
    _mm256_zeroupper();
}

__attribute__((target("avx2"))) void textured_pixels_short_avx2(const SpanRun& run,
                                                                const uint32_t* texture)
{
    const int32_t n = run.end - run.start + 1;
    auto* dp = reinterpret_cast<__m128i*>(run.depth + run.start);
    auto* rp = reinterpret_cast<__m256i*>(run.row + run.start);
    const __m256i za =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(run.z)), steps(run.z_slope));
    const __m256i z32 = _mm256_srai_epi32(za, 16);
    const __m128i z =
        _mm_packs_epi32(_mm256_castsi256_si128(z32), _mm256_extracti128_si256(z32, 1));
    const __m128i d = _mm_loadu_si128(dp);
    const __m128i nearer = _mm_and_si128(_mm_cmpgt_epi16(d, z), first_lanes(n));
    if (_mm_movemask_epi8(nearer) != 0) {
        _mm_storeu_si128(dp, _mm_blendv_epi8(d, z, nearer));
        const __m256i low8 = _mm256_set1_epi32(255);
        const __m256i ua =
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(run.u)), steps(run.u_slope));
        const __m256i va =
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(run.v)), steps(run.v_slope));
        const __m256i index =
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(_mm256_srai_epi32(va, 16), low8), 8),
                            _mm256_and_si256(_mm256_srai_epi32(ua, 16), low8));
        _mm256_storeu_si256(rp, _mm256_mask_i32gather_epi32(
                                    _mm256_loadu_si256(rp), reinterpret_cast<const int*>(texture),
                                    index, _mm256_cvtepi16_epi32(nearer), 4));
    }
    _mm256_zeroupper();
}

// textured_span's set-up (span_run) for each row, then its AVX2 pixel loops
// as textured_span chooses them.
__attribute__((target("avx2"))) void textured_rows_avx2(const TexturedRows& rows)
{
    for (int32_t y = rows.first; y <= rows.last; ++y) {
        SpanRun run;
        if (!textured_row_run(rows, y, run))
            continue;
        if (run.end - run.start >= 7)
            textured_pixels_avx2(run, rows.texture);
        else if (run.start <= 632)
            textured_pixels_short_avx2(run, rows.texture);
        else
            textured_pixels_plain(run, rows.texture);
    }
}

namespace {

// Rounded square roots of eight sums of squares (below 2^32) in double
// precision: the nearest integer, as the square root table holds it.
__attribute__((target("avx2"))) inline __m256i rounded_roots(__m256i squared)
{
    // Unsigned to double: flip the top bit, convert as signed, add 2^31 back.
    const __m256i flipped =
        _mm256_xor_si256(squared, _mm256_set1_epi32(static_cast<int32_t>(0x80000000u)));
    const __m256d offset = _mm256_set1_pd(2147483648.0);
    const __m256d lo = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(flipped)), offset);
    const __m256d hi =
        _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(flipped, 1)), offset);
    return _mm256_set_m128i(_mm256_cvtpd_epi32(_mm256_sqrt_pd(hi)),
                            _mm256_cvtpd_epi32(_mm256_sqrt_pd(lo)));
}

// a / len truncated toward zero for eight lanes (|a| < 2^24, len >= 1).
__attribute__((target("avx2"))) inline __m256i truncated_quotients(__m256i a, __m256i len)
{
    const __m256d lo = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(a)),
                                     _mm256_cvtepi32_pd(_mm256_castsi256_si128(len)));
    const __m256d hi = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1)),
                                     _mm256_cvtepi32_pd(_mm256_extracti128_si256(len, 1)));
    return _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo));
}

// c * a / 255 truncated, for channels c and weights a of 0..255 in 32-bit
// lanes: the high half of c * (257a + 1).
__attribute__((target("avx2"))) inline __m256i scale_channel(__m256i c, __m256i weight)
{
    return _mm256_srli_epi32(_mm256_mullo_epi32(c, weight), 16);
}

__attribute__((target("avx2"))) inline __m256i weight_of(__m256i a)
{
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(a, 8), a), _mm256_set1_epi32(1));
}

template <bool textured>
__attribute__((target("avx2"))) void phong_chunks(const PhongRun& run, int32_t lz)
{
    const __m256i z_steps = steps(run.z_slope), u_steps = steps(run.u_slope),
                  v_steps = steps(run.v_slope);
    const __m256i nx_steps = steps(run.nx_slope), ny_steps = steps(run.ny_slope),
                  nz_steps = steps(run.nz_slope);
    const __m256i light_z = _mm256_set1_epi32(lz);
    const __m256i byte = _mm256_set1_epi32(255);
    const __m256i colour = _mm256_set1_epi32(static_cast<int32_t>(run.colour));
    const int32_t n = run.end - run.start + 1;
    // A run shorter than eight is one chunk with the lanes past its end
    // masked out of the depth test.
    const __m128i lanes = first_lanes(n < 8 ? n : 8);
    for (int32_t o = 0; o >= 0; o = next_chunk(o, n)) {
        const int32_t x = run.start + o;
        const uint32_t k = static_cast<uint32_t>(o);
        auto* dp = reinterpret_cast<__m128i*>(run.depth + x);
        auto* rp = reinterpret_cast<__m256i*>(run.row + x);
        const __m256i z32 = _mm256_srai_epi32(at(run.z, run.z_slope, k, z_steps), 16);
        const __m128i z =
            _mm_packs_epi32(_mm256_castsi256_si128(z32), _mm256_extracti128_si256(z32, 1));
        const __m128i d = _mm_loadu_si128(dp);
        const __m128i nearer = _mm_and_si128(_mm_cmpgt_epi16(d, z), lanes);
        if (_mm_movemask_epi8(nearer) == 0)
            continue;
        _mm_storeu_si128(dp, _mm_blendv_epi8(d, z, nearer));

        // The normal, its rounded length (at least 1) and mz = nz * 256 / len.
        const __m256i nx = _mm256_srai_epi32(at(run.nx, run.nx_slope, k, nx_steps), 16);
        const __m256i ny = _mm256_srai_epi32(at(run.ny, run.ny_slope, k, ny_steps), 16);
        const __m256i nz = _mm256_srai_epi32(at(run.nz, run.nz_slope, k, nz_steps), 16);
        const __m256i squared = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(nx, nx), _mm256_mullo_epi32(ny, ny)),
            _mm256_mullo_epi32(nz, nz));
        const __m256i len = _mm256_max_epi32(rounded_roots(squared), _mm256_set1_epi32(1));
        const __m256i mz = truncated_quotients(_mm256_slli_epi32(nz, 8), len);
        const __m256i lit = _mm256_mullo_epi32(mz, light_z);
        const __m256i diffuse = _mm256_and_si256(_mm256_srli_epi32(_mm256_abs_epi32(lit), 8), byte);
        const __m256i s = _mm256_srai_epi32(_mm256_max_epi32(lit, _mm256_setzero_si256()), 8);

        __m256i base = colour;
        if constexpr (textured) {
            const __m256i ua = at(run.u, run.u_slope, k, u_steps);
            const __m256i va = at(run.v, run.v_slope, k, v_steps);
            const __m256i index = _mm256_or_si256(
                _mm256_slli_epi32(_mm256_and_si256(_mm256_srai_epi32(va, 16), byte), 8),
                _mm256_and_si256(_mm256_srai_epi32(ua, 16), byte));
            base = _mm256_i32gather_epi32(reinterpret_cast<const int*>(run.texture), index, 4);
        }
        const __m256i wd = weight_of(diffuse);
        __m256i r = scale_channel(_mm256_and_si256(_mm256_srli_epi32(base, 16), byte), wd);
        __m256i g = scale_channel(_mm256_and_si256(_mm256_srli_epi32(base, 8), byte), wd);
        __m256i b = scale_channel(_mm256_and_si256(base, byte), wd);
        // The highlight where s > 240: c * (255 - h) / 255 + h with
        // h = 16 * ((s - 240) >> 1), h * 255 / 255 being h.
        const __m256i shine = _mm256_cmpgt_epi32(s, _mm256_set1_epi32(240));
        if (!_mm256_testz_si256(shine, shine)) {
            const __m256i h = _mm256_slli_epi32(
                _mm256_srai_epi32(_mm256_sub_epi32(s, _mm256_set1_epi32(240)), 1), 4);
            const __m256i wh = weight_of(_mm256_sub_epi32(byte, h));
            r = _mm256_blendv_epi8(r, _mm256_add_epi32(scale_channel(r, wh), h), shine);
            g = _mm256_blendv_epi8(g, _mm256_add_epi32(scale_channel(g, wh), h), shine);
            b = _mm256_blendv_epi8(b, _mm256_add_epi32(scale_channel(b, wh), h), shine);
        }
        const __m256i pixel =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(g, 8)), b);
        _mm256_storeu_si256(
            rp, _mm256_blendv_epi8(_mm256_loadu_si256(rp), pixel, _mm256_cvtepi16_epi32(nearer)));
    }
}

}  // namespace

__attribute__((target("avx2"))) void phong_pixels_avx2(const PhongRun& run)
{
    if (run.textured)
        phong_chunks<true>(run, run.light_z);
    else
        phong_chunks<false>(run, run.light_z);
    _mm256_zeroupper();
}

const kernel_forms<flat_pixels_fn> flat_pixels_forms{flat_pixels_plain, flat_pixels_sse2,
                                                     flat_pixels_avx2};
const kernel_forms<textured_pixels_fn> textured_pixels_forms{
    textured_pixels_plain, textured_pixels_sse2, textured_pixels_avx2};
const kernel_forms<flat_pixels_fn> flat_pixels_short_forms{flat_pixels_plain, nullptr,
                                                           flat_pixels_short_avx2};
const kernel_forms<textured_pixels_fn> textured_pixels_short_forms{textured_pixels_plain, nullptr,
                                                                   textured_pixels_short_avx2};
const kernel_forms<phong_pixels_fn> phong_pixels_forms{phong_pixels_plain, nullptr,
                                                       phong_pixels_avx2, phong_pixels_avx512};
const kernel_forms<flat_rows_fn> flat_rows_forms{flat_rows_plain, nullptr, flat_rows_avx2, nullptr,
                                                 VESTREL_WASM_FORM(flat_rows_wasm)};
const kernel_forms<textured_rows_fn> textured_rows_forms{textured_rows_plain, nullptr,
                                                         textured_rows_avx2, nullptr,
                                                         VESTREL_WASM_FORM(textured_rows_wasm)};

}  // namespace render3d_detail
