// The sphere's bulges and face normals eight at a time with AVX-512: each
// lane takes the plain forms' double (and single) precision operations in
// their order, so the results are the same bits.
#include "render3d/sphere_kernels.h"

#if defined(__EMSCRIPTEN__)

// WebAssembly has no AVX-512 and the web build's CPU check never chooses
// these forms; the tables of forms still name them.
void render3d_detail::push_vertices_avx512(double (*)[3], uint32_t, double, double, double, float)
{
    // Stops the program if it is ever reached, rather than returning with the vertices silently
    // unpushed.
    __builtin_trap();
}
void render3d_detail::face_normals_avx512(const double (*)[3], const uint16_t (*)[3], uint32_t,
                                          double (*)[3])
{
    __builtin_trap();
}

#else

#include "render3d/avx512_intrinsics.h"

namespace render3d_detail {

namespace {

// Turns the instructions on for single functions, so the rest of the program can be built for CPUs
// without them. The 256-bit compare into a mask needs the avx512vl part.
#define AVX512 __attribute__((target("avx512f,avx512vl")))

// A mask of the lowest n lanes, with n clamped to 0..8. Callers pass what is left after earlier
// registers, which may be negative or above 8, and a shift by such a count would be undefined or
// too wide.
inline __mmask8 first_of(int32_t n)
{
    return static_cast<__mmask8>(n >= 8 ? 0xff : n <= 0 ? 0 : (1u << n) - 1);
}

// Eight (or `count` < 8) consecutive x, y, z triples as three registers.
struct Triples {
    __m512d x, y, z;
};

// Five triples are 15 doubles, so the three masks take 8, 7 and 0 lanes. Lanes masked out read as
// zero and their memory is not touched, so the last short group may end exactly at the end of the
// array.
AVX512 inline Triples load_triples(const double* p, int32_t count)
{
    const int32_t n = 3 * count;
    const __m512d a = _mm512_maskz_loadu_pd(first_of(n), p);
    const __m512d b = _mm512_maskz_loadu_pd(first_of(n - 8), p + 8);
    const __m512d c = _mm512_maskz_loadu_pd(first_of(n - 16), p + 16);
    Triples t;
    // In memory order a holds x0 y0 z0 x1 y1 z1 x2 y2, b holds z2 to x5 and c holds y5 to z7. An
    // index of 8 or more picks from the second register: the inner step takes x0..x5 from a and b
    // (9 is b's lane 1, x3), the outer one keeps those and adds x6 and x7 from c. The zeros are
    // placeholders that the outer step overwrites.
    t.x = _mm512_permutex2var_pd(
        _mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 3, 6, 9, 12, 15, 0, 0), b),
        _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 10, 13), c);
    t.y = _mm512_permutex2var_pd(
        _mm512_permutex2var_pd(a, _mm512_setr_epi64(1, 4, 7, 10, 13, 0, 0, 0), b),
        _mm512_setr_epi64(0, 1, 2, 3, 4, 8, 11, 14), c);
    t.z = _mm512_permutex2var_pd(
        _mm512_permutex2var_pd(a, _mm512_setr_epi64(2, 5, 8, 11, 14, 0, 0, 0), b),
        _mm512_setr_epi64(0, 1, 2, 3, 4, 9, 12, 15), c);
    return t;
}

// The inverse of load_triples: the inner step interleaves x and y, leaving gaps that the outer
// step fills with z. The same masks keep the write within 3 * count doubles.
AVX512 inline void store_triples(double* p, int32_t count, const Triples& t)
{
    const int32_t n = 3 * count;
    const __m512d a = _mm512_permutex2var_pd(
        _mm512_permutex2var_pd(t.x, _mm512_setr_epi64(0, 8, 0, 1, 9, 0, 2, 10), t.y),
        _mm512_setr_epi64(0, 1, 8, 3, 4, 9, 6, 7), t.z);
    const __m512d b = _mm512_permutex2var_pd(
        _mm512_permutex2var_pd(t.x, _mm512_setr_epi64(0, 3, 11, 0, 4, 12, 0, 5), t.y),
        _mm512_setr_epi64(10, 1, 2, 11, 4, 5, 12, 7), t.z);
    const __m512d c = _mm512_permutex2var_pd(
        _mm512_permutex2var_pd(t.x, _mm512_setr_epi64(13, 0, 6, 14, 0, 7, 15, 0), t.y),
        _mm512_setr_epi64(0, 13, 2, 3, 14, 5, 6, 15), t.z);
    _mm512_mask_storeu_pd(p, first_of(n), a);
    _mm512_mask_storeu_pd(p + 8, first_of(n - 8), b);
    _mm512_mask_storeu_pd(p + 16, first_of(n - 16), c);
}

// Coordinate c of the eight vertices whose first coordinates lie at the
// offsets `at` from base.
AVX512 inline __m512d gather(const double* base, const int32_t* at, int c, __mmask8 lanes)
{
    // The aligned load requires `at` to lie on a 32-byte boundary. Lanes outside the mask read no
    // memory and give 0.
    const __m256i offsets = _mm256_add_epi32(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(at)), _mm256_set1_epi32(c));
    return _mm512_mask_i32gather_pd(_mm512_setzero_pd(), lanes, offsets, base, 8);
}

}  // namespace

AVX512 void push_vertices_avx512(double (*vertices)[3], uint32_t count, double px, double py,
                                 double pz, float r)
{
    const __m512d cx = _mm512_set1_pd(px), cy = _mm512_set1_pd(py), cz = _mm512_set1_pd(pz);
    const __m512d reach = _mm512_set1_pd(static_cast<double>(r));
    const __m256 radius = _mm256_set1_ps(r);
    for (uint32_t i = 0; i < count; i += 8) {
        const int32_t n = static_cast<int32_t>(count - i < 8 ? count - i : 8);
        double* p = vertices[i];
        Triples t = load_triples(p, n);
        const __m512d dx = _mm512_sub_pd(t.x, cx), dy = _mm512_sub_pd(t.y, cy),
                      dz = _mm512_sub_pd(t.z, cz);
        const __m512d d = _mm512_sqrt_pd(_mm512_add_pd(
            _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz)));
        const __m256 d32 = _mm512_cvtpd_ps(d);
        // The zero test is on the single-precision distance, the divisor below: a distance of
        // 1e-60 rounds to 0 there and must be left out. A NaN distance fails the first compare,
        // and first_of(n) drops the zero-filled lanes past the end.
        const __mmask8 pushed = _mm512_cmp_pd_mask(d, reach, _CMP_LE_OQ) &
                                _mm256_cmp_ps_mask(d32, _mm256_setzero_ps(), _CMP_NEQ_UQ) &
                                first_of(n);
        if (pushed == 0)
            continue;
        // The quotient is taken in single precision and only then widened; dividing in double
        // would change the bits. With r = 10 and a distance of 5 the vertex's coordinates double.
        const __m512d s = _mm512_cvtps_pd(_mm256_div_ps(radius, d32));
        // Lanes not pushed keep their loaded value, so storing the whole group writes them back
        // unchanged.
        t.x = _mm512_mask_mul_pd(t.x, pushed, t.x, s);
        t.y = _mm512_mask_mul_pd(t.y, pushed, t.y, s);
        t.z = _mm512_mask_mul_pd(t.z, pushed, t.z, s);
        store_triples(p, n, t);
    }
    // Clears the upper register halves, which could otherwise slow down SSE code that runs
    // afterwards.
    _mm256_zeroupper();
}

AVX512 void face_normals_avx512(const double (*vertices)[3], const uint16_t (*faces)[3],
                                uint32_t count, double (*normals)[3])
{
    const double* base = vertices[0];
    const __m512d scale = _mm512_set1_pd(256), one = _mm512_set1_pd(1);
    for (uint32_t i = 0; i < count; i += 8) {
        const int32_t n = static_cast<int32_t>(count - i < 8 ? count - i : 8);
        // The corners' first coordinates, as offsets in doubles.
        alignas(32) int32_t at[3][8] = {};
        // Vertex 7 starts at double 21, so its x, y and z are at 21, 22 and 23. Even index 65535
        // gives an offset that fits 32 bits.
        for (int32_t f = 0; f < n; ++f)
            for (int k = 0; k < 3; ++k)
                at[k][f] = 3 * faces[i + static_cast<uint32_t>(f)][k];
        const __mmask8 lanes = first_of(n);
        const __m512d p0x = gather(base, at[0], 0, lanes), p0y = gather(base, at[0], 1, lanes),
                      p0z = gather(base, at[0], 2, lanes);
        const __m512d e1x = _mm512_sub_pd(gather(base, at[1], 0, lanes), p0x);
        const __m512d e1y = _mm512_sub_pd(gather(base, at[1], 1, lanes), p0y);
        const __m512d e1z = _mm512_sub_pd(gather(base, at[1], 2, lanes), p0z);
        const __m512d e2x = _mm512_sub_pd(gather(base, at[2], 0, lanes), p0x);
        const __m512d e2y = _mm512_sub_pd(gather(base, at[2], 1, lanes), p0y);
        const __m512d e2z = _mm512_sub_pd(gather(base, at[2], 2, lanes), p0z);
        Triples nrm;
        nrm.x = _mm512_sub_pd(_mm512_mul_pd(e1y, e2z), _mm512_mul_pd(e1z, e2y));
        nrm.y = _mm512_sub_pd(_mm512_mul_pd(e1z, e2x), _mm512_mul_pd(e1x, e2z));
        nrm.z = _mm512_sub_pd(_mm512_mul_pd(e1x, e2y), _mm512_mul_pd(e1y, e2x));
        __m512d len = _mm512_sqrt_pd(
            _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(nrm.x, nrm.x), _mm512_mul_pd(nrm.y, nrm.y)),
                          _mm512_mul_pd(nrm.z, nrm.z)));
        // A degenerate face has length 0; dividing by 1 instead leaves its normal at 0 rather than
        // NaN.
        len =
            _mm512_mask_mov_pd(len, _mm512_cmp_pd_mask(len, _mm512_setzero_pd(), _CMP_EQ_OQ), one);
        // Edges (2, 0, 0) and (0, 3, 0) give (0, 0, 6) with length 6, hence z = 6 * 256 / 6 = 256.
        // Multiplying before dividing is part of the order that fixes the result's bits.
        nrm.x = _mm512_div_pd(_mm512_mul_pd(nrm.x, scale), len);
        nrm.y = _mm512_div_pd(_mm512_mul_pd(nrm.y, scale), len);
        nrm.z = _mm512_div_pd(_mm512_mul_pd(nrm.z, scale), len);
        store_triples(normals[i], n, nrm);
    }
    _mm256_zeroupper();
}

}  // namespace render3d_detail

#endif
