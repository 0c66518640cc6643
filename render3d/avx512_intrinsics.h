// The AVX-512 intrinsics for the render3d files that use them (core's, with
// the warning they need quietened).
#pragma once
#include "core/avx512.h"
