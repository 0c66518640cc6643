// The harness of kernel_times.js (tests/web/kernel_times.cpp): the
// kernels' forms timed under node, each workload's microseconds a call, the
// forms taken in turn and the best of several rounds kept.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/cpu.h"

namespace kernel_times {

inline uint32_t next_random()
{
    static uint32_t seed = 12345;
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8 ^ seed << 13;
}

// The best microseconds a call of `calls` calls of work, over three rounds.
template <class Work> double best_us(Work&& work, int calls)
{
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            work();
        const auto t1 = std::chrono::steady_clock::now();
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / calls;
        best = us < best ? us : best;
    }
    return best;
}

inline constexpr cpu_form timed_forms[] = {cpu_form::plain, cpu_form::sse2, cpu_form::avx2,
                                           cpu_form::wasm};

// The workloads whose names contain `only`, each form `turns` times in turn.
struct table {
    const char* only;
    int turns;

    // One line: the workload's best time in each form; run(form) times it once.
    template <class Run> void row(const char* name, Run&& run) const
    {
        if (std::strstr(name, only) == nullptr)
            return;
        std::printf("%-22s", name);
        double best[4] = {1e30, 1e30, 1e30, 1e30};
        for (int turn = 0; turn < turns; ++turn)
            for (int f = 0; f < 4; ++f) {
                const double us = run(timed_forms[f]);
                best[f] = us < best[f] ? us : best[f];
            }
        for (double us : best)
            std::printf("%9.1f", us);
        std::printf("\n");
        std::fflush(stdout);
    }
};

void time_draw2d(const table& t);
void time_render3d(const table& t);

}  // namespace kernel_times
