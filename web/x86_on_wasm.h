// Forced into every file of the web build (-include). The show's pixel
// kernels come in a plain form, an SSE2 form and forms for AVX2 and
// AVX-512 chosen by a run-time CPU check. WebAssembly SIMD runs the SSE2
// forms through emscripten's SSE headers (-msse4.1, bit for bit the x86
// results), and the AVX2 forms through the 256-bit operations below, each
// done as the x86 instruction does it: on two 128-bit halves, or lane by
// lane where the instruction crosses the halves. The AVX-512 forms are
// compiled but never run (the page's forms are plain, sse2, avx2 and wasm:
// core/cpu.h), their intrinsics are stubs that trap.
#pragma once
#include <immintrin.h>
#include <wasm_simd128.h>

// Casts between these types, and to the lane views below, keep the bits and convert nothing. The
// alignment is part of each type, so a plain dereference promises the compiler an aligned address.
typedef long long __m256i __attribute__((vector_size(32), aligned(32)));
typedef float __m256 __attribute__((vector_size(32), aligned(32)));
typedef double __m256d __attribute__((vector_size(32), aligned(32)));
typedef long long __m512i __attribute__((vector_size(64), aligned(64)));
// A mask holds one bit per lane of a 512-bit value: 16 bits for its 32-bit lanes here, 64 bits for
// its bytes in the next type.
typedef unsigned short __mmask16;
typedef unsigned long long __mmask64;

// Static, since the header lands in every file and each needs its own copy without clashing at
// link time. Inlining is forced because WebAssembly's vectors are 128 bits wide, so a real call
// would have to hand the wider values over piecemeal or through memory.
#define VESTREL_WIDE static inline __attribute__((always_inline, nodebug))

// The two 128-bit halves of a 256-bit value, and back.
typedef long long vestrel_v2di __attribute__((vector_size(16)));
// Alignment 1 lets the unaligned load and store below dereference any address; through __m256i
// itself the compiler could assume a multiple of 32.
typedef long long vestrel_v4di_unaligned __attribute__((vector_size(32), aligned(1)));
// Views of the same 32 bytes as eight ints, sixteen shorts or thirty-two chars, for the code that
// indexes or fills single lanes.
typedef int vestrel_v8si __attribute__((vector_size(32)));
typedef short vestrel_v16hi __attribute__((vector_size(32)));
typedef char vestrel_v32qi __attribute__((vector_size(32)));

// The shuffle indexes count 64-bit lanes, so 0 and 1 are bytes 0 to 15, the half at the lower
// address in memory.
VESTREL_WIDE __m128i vestrel_lo(__m256i a) { return (__m128i)__builtin_shufflevector(a, a, 0, 1); }
VESTREL_WIDE __m128i vestrel_hi(__m256i a) { return (__m128i)__builtin_shufflevector(a, a, 2, 3); }
// Indexes 0 and 1 pick from lo, 2 and 3 from hi, so joining vestrel_lo(a) and vestrel_hi(a) gives
// a back unchanged.
VESTREL_WIDE __m256i vestrel_join(__m128i lo, __m128i hi)
{
    return __builtin_shufflevector((vestrel_v2di)lo, (vestrel_v2di)hi, 0, 1, 2, 3);
}
// Here the indexes count 32-bit floats, hence four to a half; the double versions below count two
// to a half.
VESTREL_WIDE __m128 vestrel_lo_ps(__m256 a) { return __builtin_shufflevector(a, a, 0, 1, 2, 3); }
VESTREL_WIDE __m128 vestrel_hi_ps(__m256 a) { return __builtin_shufflevector(a, a, 4, 5, 6, 7); }
VESTREL_WIDE __m256 vestrel_join_ps(__m128 lo, __m128 hi)
{
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
VESTREL_WIDE __m128d vestrel_lo_pd(__m256d a) { return __builtin_shufflevector(a, a, 0, 1); }
VESTREL_WIDE __m128d vestrel_hi_pd(__m256d a) { return __builtin_shufflevector(a, a, 2, 3); }
VESTREL_WIDE __m256d vestrel_join_pd(__m128d lo, __m128d hi)
{
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
}

// Operations that work within each 128-bit half: the SSE operation on each.
#define VESTREL_HALVES2(wide, narrow)                                                              \
    VESTREL_WIDE __m256i wide(__m256i a, __m256i b)                                                \
    {                                                                                              \
        return vestrel_join(narrow(vestrel_lo(a), vestrel_lo(b)),                                  \
                            narrow(vestrel_hi(a), vestrel_hi(b)));                                 \
    }
// Packs, unpacks and byte shuffles in this list never move data across the middle.
// _mm256_unpacklo_epi32 of a0..a7 and b0..b7 gives a0 b0 a1 b1 a4 b4 a5 b5, not the first four
// pairs, so a kernel that wants plain order must permute as well. The andnot inverts its first
// operand, so swapping the arguments changes the result.
VESTREL_HALVES2(_mm256_add_epi16, _mm_add_epi16)
VESTREL_HALVES2(_mm256_add_epi32, _mm_add_epi32)
VESTREL_HALVES2(_mm256_adds_epu8, _mm_adds_epu8)
VESTREL_HALVES2(_mm256_and_si256, _mm_and_si128)
VESTREL_HALVES2(_mm256_andnot_si256, _mm_andnot_si128)
VESTREL_HALVES2(_mm256_cmpeq_epi16, _mm_cmpeq_epi16)
VESTREL_HALVES2(_mm256_cmpeq_epi32, _mm_cmpeq_epi32)
VESTREL_HALVES2(_mm256_cmpeq_epi8, _mm_cmpeq_epi8)
VESTREL_HALVES2(_mm256_cmpgt_epi32, _mm_cmpgt_epi32)
VESTREL_HALVES2(_mm256_max_epi32, _mm_max_epi32)
VESTREL_HALVES2(_mm256_madd_epi16, _mm_madd_epi16)
VESTREL_HALVES2(_mm256_max_epu8, _mm_max_epu8)
VESTREL_HALVES2(_mm256_min_epu32, _mm_min_epu32)
VESTREL_HALVES2(_mm256_mulhi_epu16, _mm_mulhi_epu16)
VESTREL_HALVES2(_mm256_mullo_epi16, _mm_mullo_epi16)
VESTREL_HALVES2(_mm256_mullo_epi32, _mm_mullo_epi32)
VESTREL_HALVES2(_mm256_or_si256, _mm_or_si128)
VESTREL_HALVES2(_mm256_packus_epi16, _mm_packus_epi16)
VESTREL_HALVES2(_mm256_shuffle_epi8, _mm_shuffle_epi8)
VESTREL_HALVES2(_mm256_sub_epi32, _mm_sub_epi32)
VESTREL_HALVES2(_mm256_subs_epu8, _mm_subs_epu8)
VESTREL_HALVES2(_mm256_unpackhi_epi32, _mm_unpackhi_epi32)
VESTREL_HALVES2(_mm256_unpackhi_epi8, _mm_unpackhi_epi8)
VESTREL_HALVES2(_mm256_unpacklo_epi32, _mm_unpacklo_epi32)
VESTREL_HALVES2(_mm256_unpacklo_epi8, _mm_unpacklo_epi8)
VESTREL_HALVES2(_mm256_xor_si256, _mm_xor_si128)
#undef VESTREL_HALVES2

#define VESTREL_HALVES_SHIFT(wide, narrow)                                                         \
    VESTREL_WIDE __m256i wide(__m256i a, int count)                                                \
    {                                                                                              \
        return vestrel_join(narrow(vestrel_lo(a), count), narrow(vestrel_hi(a), count));           \
    }
VESTREL_HALVES_SHIFT(_mm256_slli_epi16, _mm_slli_epi16)
VESTREL_HALVES_SHIFT(_mm256_slli_epi32, _mm_slli_epi32)
VESTREL_HALVES_SHIFT(_mm256_srai_epi32, _mm_srai_epi32)
VESTREL_HALVES_SHIFT(_mm256_srli_epi16, _mm_srli_epi16)
VESTREL_HALVES_SHIFT(_mm256_srli_epi32, _mm_srli_epi32)
#undef VESTREL_HALVES_SHIFT

VESTREL_WIDE __m256i _mm256_blendv_epi8(__m256i a, __m256i b, __m256i mask)
{
    // Each byte comes from b where the top bit of its mask byte is set, else from a; the other
    // seven mask bits have no effect.
    return vestrel_join(_mm_blendv_epi8(vestrel_lo(a), vestrel_lo(b), vestrel_lo(mask)),
                        _mm_blendv_epi8(vestrel_hi(a), vestrel_hi(b), vestrel_hi(mask)));
}
VESTREL_WIDE __m256i _mm256_abs_epi32(__m256i a)
{
    // The most negative int has no positive counterpart and stays 0x80000000, so a result can
    // still be negative when read as signed.
    return vestrel_join(_mm_abs_epi32(vestrel_lo(a)), _mm_abs_epi32(vestrel_hi(a)));
}
VESTREL_WIDE int _mm256_testz_si256(__m256i a, __m256i b)
{
    // Gives 1 when a and b share no set bit in all 256 bits, else 0. The halves' ANDs are merged
    // with OR first, so a single any-true test covers both; testing a against itself asks whether
    // it is zero.
    return !wasm_v128_any_true(wasm_v128_or(wasm_v128_and(vestrel_lo(a), vestrel_lo(b)),
                                            wasm_v128_and(vestrel_hi(a), vestrel_hi(b))));
}
// On x86 this clears the upper register halves before SSE code runs. The 256-bit values here are
// pairs of 128-bit ones, so there is no such state to clear.
VESTREL_WIDE void _mm256_zeroupper(void) {}

// Across the halves.
VESTREL_WIDE int _mm256_cvtsi256_si32(__m256i a) { return ((vestrel_v8si)a)[0]; }
// The index is masked to 0..7, so 9 reads lane 1 and no index reaches outside the vector.
#define _mm256_extract_epi32(a, index) (((vestrel_v8si)(a))[(index)&7])
// The intrinsic takes the upper half first, while vestrel_join takes the lower one first, hence
// the swap.
VESTREL_WIDE __m256i _mm256_set_m128i(__m128i hi, __m128i lo) { return vestrel_join(lo, hi); }
VESTREL_WIDE __m256i _mm256_broadcastsi128_si256(__m128i a) { return vestrel_join(a, a); }
// The upper half is undefined on x86; zero here.
VESTREL_WIDE __m256i _mm256_castsi128_si256(__m128i a)
{
    return vestrel_join(a, wasm_i64x2_const(0, 0));
}
VESTREL_WIDE __m128i _mm256_castsi256_si128(__m256i a) { return vestrel_lo(a); }
// Only bit 0 of the index counts, so 2 selects the same half as 0.
#define _mm256_extracti128_si256(a, index) ((index)&1 ? vestrel_hi(a) : vestrel_lo(a))
// An index of 1 replaces the upper half with b and keeps the lower half of a; 0 does the reverse.
#define _mm256_inserti128_si256(a, b, index)                                                       \
    ((index)&1 ? vestrel_join(vestrel_lo(a), (b)) : vestrel_join((b), vestrel_hi(a)))
VESTREL_WIDE __m256i _mm256_cvtepi16_epi32(__m128i a)
{
    // Both extensions carry the sign, so 0xffff becomes -1 and not 65535. Source lanes 0 to 3 fill
    // the lower half and 4 to 7 the upper.
    return vestrel_join(wasm_i32x4_extend_low_i16x8(a), wasm_i32x4_extend_high_i16x8(a));
}
// Lane i of the result is lane index[i] & 7 of a: each byte picked from
// either half by its place in the 32 bytes (swizzle gives 0 out of range).
VESTREL_WIDE __m256i _mm256_permutevar8x32_epi32(__m256i a, __m256i index)
{
    // Added to four copies of a lane's first byte offset, this yields the offsets of its four
    // bytes, lowest first.
    const v128_t spread = wasm_i32x4_const(0x03020100, 0x03020100, 0x03020100, 0x03020100);
    // Keeping three bits makes index 8 wrap to 0 as on x86. It also holds the largest byte offset
    // to 7 * 4 + 3 = 31, so neither the multiply nor the add below carries from one byte into the
    // next.
    const v128_t seven = wasm_i32x4_splat(7);
    const v128_t times = wasm_i32x4_splat(0x04040404);
    const v128_t sixteen = wasm_i8x16_splat(16);
    const v128_t lo = vestrel_lo(a), hi = vestrel_hi(a);
    v128_t out[2];
    for (int half = 0; half < 2; ++half) {
        // Each pass serves four result lanes: the lower half of index decides result lanes 0 to 3,
        // the upper half lanes 4 to 7.
        const v128_t which = wasm_v128_and(half ? vestrel_hi(index) : vestrel_lo(index), seven);
        const v128_t bytes = wasm_i32x4_add(wasm_i32x4_mul(which, times), spread);
        // Exactly one swizzle finds a given byte, so OR merges them. Lane 5 gives offsets 20 to
        // 23: out of range in lo, so 0 there, and 4 to 7 in hi after subtracting 16. Lane 2 gives
        // 8 to 11: found in lo, while the subtraction wraps them to 248 to 251, out of range in
        // hi.
        out[half] = wasm_v128_or(wasm_i8x16_swizzle(lo, bytes),
                                 wasm_i8x16_swizzle(hi, wasm_i8x16_sub(bytes, sixteen)));
    }
    return vestrel_join(out[0], out[1]);
}
// Gathers: lane by lane; a masked gather reads only the lanes whose mask
// has its top bit set.
VESTREL_WIDE __m256i _mm256_i32gather_epi32(const int* base, __m256i index, int scale)
{
    const vestrel_v8si i = (vestrel_v8si)index;
    // Offsets are counted in bytes, as index times scale, so the base must be a char pointer;
    // stepping an int pointer would multiply by four once more.
    const char* bytes = (const char*)base;
    vestrel_v8si r;
    for (int lane = 0; lane < 8; ++lane) {
        int value;
        // The copy permits an address that is not a multiple of four and data of another type. It
        // takes four whole bytes whatever the scale, so even at scale 1 the last item needs three
        // readable bytes after it. Indexes are signed: -1 at scale 4 reads just before base.
        __builtin_memcpy(&value, bytes + (long)i[lane] * scale, sizeof value);
        r[lane] = value;
    }
    return (__m256i)r;
}
VESTREL_WIDE __m256i _mm256_mask_i32gather_epi32(__m256i src, const int* base, __m256i index,
                                                 __m256i mask, int scale)
{
    // The mask is viewed as signed ints so that a test for less than zero is a test of the top
    // bit.
    const vestrel_v8si i = (vestrel_v8si)index, m = (vestrel_v8si)mask;
    const char* bytes = (const char*)base;
    // Starting from src leaves its value in the lanes the mask skips. Memory is not touched for
    // those, so their indexes may point anywhere.
    vestrel_v8si r = (vestrel_v8si)src;
    for (int lane = 0; lane < 8; ++lane)
        if (m[lane] < 0) {
            int value;
            __builtin_memcpy(&value, bytes + (long)i[lane] * scale, sizeof value);
            r[lane] = value;
        }
    return (__m256i)r;
}

// Loads, stores and constants.
VESTREL_WIDE __m256i _mm256_loadu_si256(const __m256i* p)
{
    return *(const vestrel_v4di_unaligned*)p;
}
// Like the store below, this needs p to be a multiple of 32. WebAssembly's own loads and stores do
// not trap on a misaligned address, whereas the x86 instructions fault, so a run in the page does
// not prove the alignment right.
VESTREL_WIDE __m256i _mm256_load_si256(const __m256i* p) { return *p; }
VESTREL_WIDE void _mm256_store_si256(__m256i* p, __m256i a) { *p = a; }
VESTREL_WIDE void _mm256_storeu_si256(__m256i* p, __m256i a) { *(vestrel_v4di_unaligned*)p = a; }
// Adding a scalar to a vector first copies it into every lane, so zero plus a is a broadcast of a.
VESTREL_WIDE __m256i _mm256_set1_epi16(short a) { return (__m256i)((vestrel_v16hi){} + a); }
VESTREL_WIDE __m256i _mm256_set1_epi32(int a) { return (__m256i)((vestrel_v8si){} + a); }
VESTREL_WIDE __m256i _mm256_set1_epi8(char a) { return (__m256i)((vestrel_v32qi){} + a); }
// The arguments are in memory order: a0 is lane 0, at the lowest address.
VESTREL_WIDE __m256i _mm256_setr_epi32(int a0, int a1, int a2, int a3, int a4, int a5, int a6,
                                       int a7)
{
    return (__m256i)(vestrel_v8si){a0, a1, a2, a3, a4, a5, a6, a7};
}
// Also in memory order. When the result is a pattern for _mm256_shuffle_epi8, a0 to a15 steer the
// lower half and a16 to a31 the upper, each picking only from its own half.
VESTREL_WIDE __m256i _mm256_setr_epi8(char a0, char a1, char a2, char a3, char a4, char a5, char a6,
                                      char a7, char a8, char a9, char a10, char a11, char a12,
                                      char a13, char a14, char a15, char a16, char a17, char a18,
                                      char a19, char a20, char a21, char a22, char a23, char a24,
                                      char a25, char a26, char a27, char a28, char a29, char a30,
                                      char a31)
{
    return (__m256i)(vestrel_v32qi){a0,  a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10,
                                    a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21,
                                    a22, a23, a24, a25, a26, a27, a28, a29, a30, a31};
}
VESTREL_WIDE __m256i _mm256_setzero_si256(void) { return (__m256i){0, 0, 0, 0}; }

// Floating point. The conversions to integer give 0x80000000 where the
// value is not a number or out of range, as x86 does (WebAssembly's
// saturating conversions give the nearest end or 0 there).
VESTREL_WIDE v128_t vestrel_truncate_ps(v128_t a)
{
    // Only the upper bound needs a test. Not-a-number fails the comparison, and values below
    // -2147483648 already saturate to 0x80000000. So 3e9, which would saturate to 0x7fffffff,
    // becomes 0x80000000, while 2147483520, the largest float under the bound, passes.
    const v128_t fits = wasm_f32x4_lt(a, wasm_f32x4_splat(2147483648.0f));
    return wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4(a), wasm_i32x4_splat((int)0x80000000),
                               fits);
}
// Two doubles to the low two lanes; the upper two are 0.
VESTREL_WIDE v128_t vestrel_truncate_pd(v128_t a)
{
    // The bound holds for fractions too: 2147483647.5 is below it and truncates to 2147483647,
    // which still fits an int.
    const v128_t fits = wasm_f64x2_lt(a, wasm_f64x2_splat(2147483648.0));
    // The comparison gives 64-bit masks, while the results are 32-bit lanes. Lanes 0 and 2 take
    // one word of each mask; 4 and 5 come from the all-ones vector, so the upper two zero results
    // are kept rather than replaced with 0x80000000.
    const v128_t fits32 = wasm_i32x4_shuffle(fits, wasm_i32x4_splat(-1), 0, 2, 4, 5);
    return wasm_v128_bitselect(wasm_i32x4_trunc_sat_f64x2_zero(a),
                               wasm_i32x4_splat((int)0x80000000), fits32);
}
VESTREL_WIDE __m256 _mm256_cvtepi32_ps(__m256i a)
{
    // A float holds 24 significant bits, so larger ints are rounded to the nearest, ties to even:
    // 16777217 becomes 16777216.
    return vestrel_join_ps((__m128)wasm_f32x4_convert_i32x4(vestrel_lo(a)),
                           (__m128)wasm_f32x4_convert_i32x4(vestrel_hi(a)));
}
VESTREL_WIDE __m256i _mm256_cvttps_epi32(__m256 a)
{
    // Fractions are dropped toward zero, so -2.7 gives -2; this is not a floor.
    return vestrel_join(vestrel_truncate_ps((v128_t)vestrel_lo_ps(a)),
                        vestrel_truncate_ps((v128_t)vestrel_hi_ps(a)));
}
// Only rounding to nearest (ties to even) is asked for in the kernels.
#define _mm256_round_ps(a, mode)                                                                   \
    vestrel_join_ps(_mm_round_ps(vestrel_lo_ps(a), (mode)), _mm_round_ps(vestrel_hi_ps(a), (mode)))
VESTREL_WIDE __m256 _mm256_sqrt_ps(__m256 a)
{
    // A negative lane gives not-a-number, and a later conversion to integer turns that into
    // 0x80000000.
    return vestrel_join_ps((__m128)wasm_f32x4_sqrt((v128_t)vestrel_lo_ps(a)),
                           (__m128)wasm_f32x4_sqrt((v128_t)vestrel_hi_ps(a)));
}
// The compiler's vector operators work lane by lane under the usual floating-point rules, so a
// division by zero gives an infinity or not-a-number and does not trap.
VESTREL_WIDE __m256d _mm256_add_pd(__m256d a, __m256d b) { return a + b; }
VESTREL_WIDE __m256d _mm256_div_pd(__m256d a, __m256d b) { return a / b; }
VESTREL_WIDE __m256d _mm256_set1_pd(double a) { return (__m256d){a, a, a, a}; }
VESTREL_WIDE __m256d _mm256_sqrt_pd(__m256d a)
{
    return vestrel_join_pd((__m128d)wasm_f64x2_sqrt((v128_t)vestrel_lo_pd(a)),
                           (__m128d)wasm_f64x2_sqrt((v128_t)vestrel_hi_pd(a)));
}
VESTREL_WIDE __m256d _mm256_cvtepi32_pd(__m128i a)
{
    // The conversion reads only the two low lanes, so lanes 2 and 3 are moved down for the second
    // call. Every 32-bit int is exact as a double.
    return vestrel_join_pd(
        (__m128d)wasm_f64x2_convert_low_i32x4(a),
        (__m128d)wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(a, a, 2, 3, 2, 3)));
}
VESTREL_WIDE __m128i _mm256_cvttpd_epi32(__m256d a)
{
    const v128_t lo = vestrel_truncate_pd((v128_t)vestrel_lo_pd(a));
    const v128_t hi = vestrel_truncate_pd((v128_t)vestrel_hi_pd(a));
    // Indexes 0 and 1 are the two results in lo, 4 and 5 those in hi; the zero lanes of both are
    // dropped.
    return wasm_i32x4_shuffle(lo, hi, 0, 1, 4, 5);
}
// Rounded to nearest, ties to even (the default rounding mode).
VESTREL_WIDE __m128i _mm256_cvtpd_epi32(__m256d a)
{
    // Rounding must come before the range test inside vestrel_truncate_pd. 2147483647.5 rounds to
    // 2147483648, which no longer fits and so gives 0x80000000; tested first, it would have
    // passed. Ties go to even, so 2.5 gives 2 and 3.5 gives 4.
    const v128_t lo = vestrel_truncate_pd(wasm_f64x2_nearest((v128_t)vestrel_lo_pd(a)));
    const v128_t hi = vestrel_truncate_pd(wasm_f64x2_nearest((v128_t)vestrel_hi_pd(a)));
    return wasm_i32x4_shuffle(lo, hi, 0, 1, 4, 5);
}

// 256-bit float operations (the planes' grid) and a widening.
#ifndef _CMP_EQ_OQ
#define _CMP_EQ_OQ 0
#endif
VESTREL_WIDE __m256i _mm256_cvtepu8_epi32(__m128i a)
{
    // Only the low eight bytes of a are used: 0 to 3 for the lower half, then 4 to 7 after a shift
    // by four bytes. They are zero-extended, so 200 stays 200.
    return vestrel_join(_mm_cvtepu8_epi32(a), _mm_cvtepu8_epi32(_mm_srli_si128(a, 4)));
}
VESTREL_WIDE __m256 _mm256_add_ps(__m256 a, __m256 b) { return a + b; }
VESTREL_WIDE __m256 _mm256_mul_ps(__m256 a, __m256 b) { return a * b; }
VESTREL_WIDE __m256 _mm256_div_ps(__m256 a, __m256 b) { return a / b; }
VESTREL_WIDE __m256 _mm256_andnot_ps(__m256 a, __m256 b)
{
    // The bits are worked on as ints because the operators ~ and & do not take floats. It is a
    // that is inverted: with -0.0 in each lane of a, the result is b without its signs, its
    // absolute value.
    return (__m256)(~(vestrel_v8si)a & (vestrel_v8si)b);
}
VESTREL_WIDE __m256 _mm256_blendv_ps(__m256 a, __m256 b, __m256 mask)
{
    // The sign bit of each mask lane decides: set takes b, clear takes a. A comparison result
    // serves directly as the mask.
    return vestrel_join_ps(_mm_blendv_ps(vestrel_lo_ps(a), vestrel_lo_ps(b), vestrel_lo_ps(mask)),
                           _mm_blendv_ps(vestrel_hi_ps(a), vestrel_hi_ps(b), vestrel_hi_ps(mask)));
}
// Only the ordered, quiet equality is asked for in the kernels.
VESTREL_WIDE __m256 _mm256_cmp_ps(__m256 a, __m256 b, int mode)
{
    // Another mode stops the program here instead of returning the mask of the wrong comparison.
    if (mode != _CMP_EQ_OQ)
        __builtin_trap();
    // Equal lanes become all ones and the others 0. A lane with not-a-number on either side gives
    // 0, while 0.0 and -0.0 count as equal.
    return vestrel_join_ps(_mm_cmpeq_ps(vestrel_lo_ps(a), vestrel_lo_ps(b)),
                           _mm_cmpeq_ps(vestrel_hi_ps(a), vestrel_hi_ps(b)));
}
VESTREL_WIDE __m128 _mm256_castps256_ps128(__m256 a) { return vestrel_lo_ps(a); }
#define _mm256_extractf128_ps(a, index) ((index)&1 ? vestrel_hi_ps(a) : vestrel_lo_ps(a))
VESTREL_WIDE __m256 _mm256_loadu_ps(const float* p)
{
    // As with the unaligned integer view, alignment 1 keeps the compiler from assuming that p is a
    // multiple of 32.
    typedef float unaligned_ps __attribute__((vector_size(32), aligned(1)));
    return *(const unaligned_ps*)p;
}
VESTREL_WIDE __m256 _mm256_set1_ps(float a) { return (__m256){a, a, a, a, a, a, a, a}; }
VESTREL_WIDE __m256 _mm256_setzero_ps(void) { return (__m256){}; }
VESTREL_WIDE __m256d _mm256_cvtps_pd(__m128 a)
{
    // The conversion widens only the two low floats, so the upper two are copied down for the
    // second call. Widening is exact.
    return vestrel_join_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(_mm_movehl_ps(a, a)));
}
VESTREL_WIDE __m256d _mm256_mul_pd(__m256d a, __m256d b) { return a * b; }
VESTREL_WIDE __m256d _mm256_sub_pd(__m256d a, __m256d b) { return a - b; }
VESTREL_WIDE __m256d _mm256_setzero_pd(void) { return (__m256d){}; }
VESTREL_WIDE __m256d _mm256_blendv_pd(__m256d a, __m256d b, __m256d mask)
{
    // The choice follows the sign bit of each 64-bit mask lane, so a mask from _mm256_cmp_pd fits
    // as it is.
    return vestrel_join_pd(_mm_blendv_pd(vestrel_lo_pd(a), vestrel_lo_pd(b), vestrel_lo_pd(mask)),
                           _mm_blendv_pd(vestrel_hi_pd(a), vestrel_hi_pd(b), vestrel_hi_pd(mask)));
}
// Only the ordered, quiet less-or-equal and greater-than are asked for.
#ifndef _CMP_LE_OQ
#define _CMP_LE_OQ 0x12
#endif
#ifndef _CMP_GT_OQ
#define _CMP_GT_OQ 0x1e
#endif
VESTREL_WIDE __m256d _mm256_cmp_pd(__m256d a, __m256d b, int mode)
{
    // Forced inlining lets a constant mode settle these tests at compile time. Both comparisons
    // are false for not-a-number, so neither mask is simply the inverse of the other.
    if (mode == _CMP_LE_OQ)
        return vestrel_join_pd(_mm_cmple_pd(vestrel_lo_pd(a), vestrel_lo_pd(b)),
                               _mm_cmple_pd(vestrel_hi_pd(a), vestrel_hi_pd(b)));
    if (mode == _CMP_GT_OQ)
        return vestrel_join_pd(_mm_cmpgt_pd(vestrel_lo_pd(a), vestrel_lo_pd(b)),
                               _mm_cmpgt_pd(vestrel_hi_pd(a), vestrel_hi_pd(b)));
    // The trap does not return, so this path needs no return value.
    __builtin_trap();
}
VESTREL_WIDE int _mm256_movemask_pd(__m256d a)
{
    // Each half yields two sign bits, and the upper pair moves to bits 2 and 3 (the shift binds
    // before the OR). With only lanes 0 and 2 negative, each half gives 1 and the result is 1 | 1
    // << 2 = 5.
    return _mm_movemask_pd(vestrel_lo_pd(a)) | _mm_movemask_pd(vestrel_hi_pd(a)) << 2;
}

// A trap never returns, so one body serves the stubs below whatever their result type, with no
// value to make up.
#define VESTREL_NEVER __builtin_trap()
// 512-bit operations.
VESTREL_WIDE __m512i _mm512_add_epi16(__m512i, __m512i) { VESTREL_NEVER; }
// In these stubs only the signatures matter: they let the callers compile. Parameters have no
// names because nothing reads them.
VESTREL_WIDE __m512i _mm512_and_si512(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __mmask64 _mm512_cmpgt_epu8_mask(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_loadu_si512(const void*) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_maskz_loadu_epi32(__mmask16, const void*) { VESTREL_NEVER; }
VESTREL_WIDE void _mm512_mask_storeu_epi32(void*, __mmask16, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_mask_blend_epi32(__mmask16, __m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_movm_epi8(__mmask64) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_mulhi_epu16(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_or_si512(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_packus_epi16(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_set1_epi16(short) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_set1_epi32(int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_set1_epi8(char) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_setzero_si512(void) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_slli_epi16(__m512i, unsigned int) { VESTREL_NEVER; }
VESTREL_WIDE void _mm512_storeu_si512(void*, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __mmask16 _mm512_test_epi32_mask(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_unpackhi_epi8(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_unpacklo_epi8(__m512i, __m512i) { VESTREL_NEVER; }

// The planes' block filler.
VESTREL_WIDE __m512i _mm512_add_epi32(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_adds_epu8(__m512i, __m512i) { VESTREL_NEVER; }
// The casts and the extract and insert stubs mix 256-bit and 512-bit types, so their signatures
// must keep the two widths apart for callers to compile.
VESTREL_WIDE __m512i _mm512_castsi256_si512(__m256i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm512_castsi512_si256(__m512i) { VESTREL_NEVER; }
VESTREL_WIDE __mmask16 _mm512_cmpge_epu32_mask(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m256i _mm512_cvtepi32_epi16(__m512i) { VESTREL_NEVER; }
// The half's number is an ordinary int here, although the x86 instruction needs a compile-time
// constant; this build will not catch a variable passed for it.
VESTREL_WIDE __m256i _mm512_extracti64x4_epi64(__m512i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_inserti64x4(__m512i, __m256i, int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_mask_add_epi32(__m512i, __mmask16, __m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_mask_mov_epi32(__m512i, __mmask16, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_mullo_epi32(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_set4_epi32(int, int, int, int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_setr_epi32(int, int, int, int, int, int, int, int, int, int, int, int,
                                       int, int, int, int)
{
    VESTREL_NEVER;
}
VESTREL_WIDE __m512i _mm512_shuffle_epi8(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_slli_epi32(__m512i, unsigned int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_srli_epi32(__m512i, unsigned int) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_sub_epi32(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_ternarylogic_epi32(__m512i, __m512i, __m512i, int) { VESTREL_NEVER; }

// The twirl's, glows' and dot cube's.
VESTREL_WIDE __mmask16 _mm512_cmplt_epu32_mask(__m512i, __m512i) { VESTREL_NEVER; }
// Sixteen bytes widen to sixteen ints, so the source is a 128-bit value.
VESTREL_WIDE __m512i _mm512_cvtepu8_epi32(__m128i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_load_si512(const void*) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_madd_epi16(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_maskz_add_epi32(__mmask16, __m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_permutexvar_epi32(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_srai_epi32(__m512i, unsigned int) { VESTREL_NEVER; }
VESTREL_WIDE void _mm512_store_si512(void*, __m512i) { VESTREL_NEVER; }

// The blends', the planes' blocks' and the glow rows'.
VESTREL_WIDE __m512i _mm512_subs_epu8(__m512i, __m512i) { VESTREL_NEVER; }
VESTREL_WIDE __m512i _mm512_mask_and_epi32(__m512i, __mmask16, __m512i, __m512i) { VESTREL_NEVER; }
// This one traps too, although its result is only 128 bits wide: masked loads of this kind belong
// to AVX-512, not to SSE.
VESTREL_WIDE __m128i _mm_maskz_loadu_epi8(__mmask16, const void*) { VESTREL_NEVER; }

#undef VESTREL_WIDE
#undef VESTREL_NEVER
