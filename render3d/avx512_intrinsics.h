// The AVX-512 intrinsics for the render3d files that use them.
#pragma once

// GCC 12's AVX-512 headers give the unused lanes of many intrinsics from a
// self-initialised variable, which -Wmaybe-uninitialized reports at each use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
