// The triangles' rows in WebAssembly SIMD, compiled in the web build only
// (the wasm form of core/cpu.h); each gives the plain form's bytes.
#pragma once
#include "render3d/span_kernels.h"

namespace render3d_detail {

void flat_rows_wasm(const FlatRows& rows);
void textured_rows_wasm(const TexturedRows& rows);

}  // namespace render3d_detail
