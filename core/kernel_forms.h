// The kernel table: each pixel kernel lists its forms beside its code, and
// every call takes the form in force for the run (core/cpu.h). A form that
// a kernel lacks is taken by the next narrower one it has; every kernel has
// its plain form. The wasm form (web build only, see core/cpu.h) is the
// kernel's own WebAssembly form or the x86 form that runs fastest in the
// page; a kernel without one runs its AVX2 form there, or the next narrower.
#pragma once
#include "core/cpu.h"

// A kernel's wasm form in its table: the function in the web build, none
// natively (where it is not compiled).
#if defined(__wasm__)
#define VESTREL_WASM_FORM(fn) fn
#else
#define VESTREL_WASM_FORM(fn) nullptr
#endif

template <class Fn> struct kernel_forms {
    Fn plain = nullptr;
    Fn sse2 = nullptr;
    Fn avx2 = nullptr;
    Fn avx512 = nullptr;
    Fn wasm = nullptr;

    // The widest form of this kernel up to `form`.
    constexpr Fn operator[](cpu_form form) const
    {
        if (form == cpu_form::wasm) {
            if (wasm != nullptr)
                return wasm;
            form = cpu_form::avx2;
        }
        if (form >= cpu_form::avx512 && avx512 != nullptr)
            return avx512;
        if (form >= cpu_form::avx2 && avx2 != nullptr)
            return avx2;
        if (form >= cpu_form::sse2 && sse2 != nullptr)
            return sse2;
        return plain;
    }
    // The form in force.
    Fn chosen() const { return (*this)[kernel_form()]; }
};
