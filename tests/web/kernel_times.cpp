// The page's kernels timed form by form under node (the same WebAssembly
// engine as Chromium): for choosing each kernel's form in the page and for
// writing its WebAssembly form. Made by scripts/web-build.sh --tests as
// build-web/kernel_times.js: `node kernel_times.js [NAME [TURNS]]` prints
// the microseconds a call of each workload (those whose names contain
// NAME), best of several rounds. Timing only: the forms tests check the
// bytes.
#include <cstdio>
#include <cstdlib>

#include "core/tables.h"
#include "tests/web/kernel_times.h"

int main(int argc, char** argv)
{
    const kernel_times::table t{argc > 1 ? argv[1] : "", argc > 2 ? std::atoi(argv[2]) : 5};
    build_alpha_tables();
    std::printf("%-22s", "us a call");
    for (cpu_form f : kernel_times::timed_forms)
        std::printf("%9s", cpu_form_name(f));
    std::printf("\n");
    kernel_times::time_draw2d(t);
    kernel_times::time_render3d(t);
    return 0;
}
