// The CPU check and the run's kernel form.
#include "core/cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/escaped_text.h"

const char* cpu_form_name(cpu_form form)
{
    switch (form) {
    case cpu_form::plain: return "plain";
    case cpu_form::sse2: return "sse2";
    case cpu_form::avx2: return "avx2";
    case cpu_form::avx512: return "avx512";
    case cpu_form::wasm: return "wasm";
    }
    return "plain";
}

bool parse_cpu_form(const char* text, cpu_form* form)
{
    if (text == nullptr)
        return false;
    for (cpu_form f : all_cpu_forms)
        if (std::strcmp(text, cpu_form_name(f)) == 0) {
            *form = f;
            return true;
        }
    return false;
}

cpu_form cpu_supported_form()
{
    // The AVX-512 kernels use byte and word operations (BW) and the 128-
    // and 256-bit forms (VL) beside the foundation; a kernel without an
    // AVX-512 form runs its AVX2 form.
#if defined(__wasm__)
    return cpu_form::wasm;
#else
    static const cpu_form supported = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2"))
            return cpu_form::sse2;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl"))
            return cpu_form::avx512;
        return cpu_form::avx2;
    }();
    return supported;
#endif
}

cpu_form usable_form(cpu_form requested)
{
    const cpu_form supported = cpu_supported_form();
    // The web page has no AVX-512: its widest form instead.
    if (supported == cpu_form::wasm && requested == cpu_form::avx512)
        return supported;
    return requested < supported ? requested : supported;
}

cpu_form form_from_environment(const char* value)
{
    if (value == nullptr || *value == '\0')
        return cpu_supported_form();
    cpu_form requested;
    if (!parse_cpu_form(value, &requested)) {
        // The value is printed escaped, so it cannot drive the terminal.
        std::fprintf(stderr,
                     "vestrel: VESTREL_CPU=%s is not one of plain, sse2, avx2, avx512; using %s\n",
                     escaped_text(value).c_str(), cpu_form_name(cpu_supported_form()));
        return cpu_supported_form();
    }
    return usable_form(requested);
}

cpu_form active_kernel_form = form_from_environment(std::getenv("VESTREL_CPU"));

cpu_form set_kernel_form(cpu_form requested)
{
    active_kernel_form = usable_form(requested);
    return active_kernel_form;
}
