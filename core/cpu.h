// The one CPU check and the one choice of kernel forms for a run.
//
// Every pixel kernel has a plain form and may have SSE2, AVX2 and AVX-512
// forms that give the same bytes. The form used for the whole run is the
// widest the CPU has, or the narrower one that VESTREL_CPU asks for
// (plain, sse2, avx2 or avx512; more than the CPU has falls back to what it
// has, an unknown value is warned about on standard error and ignored).
//
// Built for WebAssembly (the web page) the forms are plain, sse2 and avx2
// (the x86 forms on WebAssembly SIMD, web/x86_on_wasm.h) and wasm, the
// widest there: each kernel's form written for WebAssembly SIMD, or the
// faster of its SSE2 and AVX2 forms in the page. AVX-512 forms never run
// there.
#pragma once
#include <cstdint>

enum class cpu_form : int32_t { plain, sse2, avx2, avx512, wasm };

#if defined(__wasm__)
inline constexpr cpu_form all_cpu_forms[] = {cpu_form::plain, cpu_form::sse2, cpu_form::avx2,
                                             cpu_form::wasm};
#else
inline constexpr cpu_form all_cpu_forms[] = {cpu_form::plain, cpu_form::sse2, cpu_form::avx2,
                                             cpu_form::avx512};
#endif

// "plain", "sse2", "avx2", "avx512" ("wasm" in the web build).
const char* cpu_form_name(cpu_form form);
// True and the form for one of the four names; false for anything else.
bool parse_cpu_form(const char* text, cpu_form* form);

// The widest form this CPU runs (checked once).
cpu_form cpu_supported_form();

// The form in force: set before main from the CPU check and VESTREL_CPU.
extern cpu_form active_kernel_form;
inline cpu_form kernel_form() { return active_kernel_form; }

// The form for a request: the narrower of it and what the CPU has.
cpu_form usable_form(cpu_form requested);
// The form for a run from the value of VESTREL_CPU (null when unset);
// an unknown value is reported on standard error and gives the widest.
cpu_form form_from_environment(const char* value);
// Puts usable_form(requested) in force and returns it (tests run each form).
cpu_form set_kernel_form(cpu_form requested);
