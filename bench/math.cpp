// The exact sine family against the C library's (and sin by its double-double
// path alone, the fallback of its quick path), and the wave table (the
// show's largest user of sine) built with it.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/exact_math.h"
#include "core/tables.h"

namespace {

template <double (*f)(double)> void one_argument(benchmark::State& state)
{
    double x = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f(x));
        x += 0.7310585786300049;  // across many periods
        if (x > 1000)
            x -= 1000;
    }
}

double library_sin(double x) { return std::sin(x); }
double library_atan(double x) { return std::atan2(x, 3.0); }
double exact_atan(double x) { return vestrel_atan2(x, 3.0); }

BENCHMARK(one_argument<vestrel_sin>)->Name("vestrel_sin");
BENCHMARK(one_argument<library_sin>)->Name("library_sin");
BENCHMARK(one_argument<vestrel_cos>)->Name("vestrel_cos");
BENCHMARK(one_argument<vestrel_sin_dd>)->Name("vestrel_sin_dd");
BENCHMARK(one_argument<exact_atan>)->Name("vestrel_atan2");
BENCHMARK(one_argument<library_atan>)->Name("library_atan2");

void wave_table_build(benchmark::State& state)
{
    for (auto _ : state)
        build_wave_table();  // prints "Math" each time
}
BENCHMARK(wave_table_build)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
