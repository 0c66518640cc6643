// The intrinsics of the kernels' AVX-512 forms, and the target their
// functions are compiled for. Not for the web build, which has no AVX-512.
#pragma once

// GCC 12's AVX-512 headers give the unused lanes of many intrinsics from a
// self-initialised variable, which -Wmaybe-uninitialized reports at each use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define VESTREL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
