// One frame (draw + advance(1)) of the web and greetings parts into a band,
// with the pictures filled with a pattern: sprites fall off radially from
// their centre like the real glows, pictures mix keyed and drawn pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "core/clock.h"
#include "core/random.h"
#include "core/tables.h"
#include "parts/greetings_part.h"
#include "parts/web_part.h"
#include "resources/pictures.h"
#include "tests/common/tables_fixture.h"

namespace {

alignas(64) uint32_t screen[640 * 480];
uint32_t* band() { return screen + 640 * 120; }

void fill_sprite(uint8_t* sprite, int size)
{
    const double half = size / 2.0;
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const double d = std::hypot(r + 0.5 - half, c + 0.5 - half) / half;
            sprite[r * size + c] =
                static_cast<uint8_t>(d >= 1 ? 0 : std::lrint(255 * (1 - d) * (1 - d)));
        }
}

template <size_t n> void fill_picture(uint32_t (&picture)[n], std::mt19937& rng)
{
    for (auto& w : picture)
        w = rng() & 0xffffff;
}

void setup()
{
    static const bool done = [] {
        build_all_tables();
        std::mt19937 rng(7);
        for (auto& w : screen)
            w = rng() & 0xffffff;
        fill_sprite(pic_smflare2, 48);
        fill_sprite(pic_smflare3, 64);
        fill_sprite(pic_flare1, 256);
        fill_sprite(pic_zlv2_, 240);
        fill_picture(pic_7back2, rng);
        fill_picture(pic_banner2, rng);
        fill_picture(pic_8back2, rng);
        fill_picture(pic_text18, rng);
        fill_picture(pic_text19, rng);
        fill_picture(pic_text20, rng);
        fill_picture(pic_text21, rng);
        fill_picture(pic_greetz_, rng);
        vestrel::srand(1);
        return true;
    }();
    (void)done;
}

void web_frame(benchmark::State& state)
{
    setup();
    static WebPart web;
    web.advance(300);  // twisted and bulged, as in the middle of the phase
    const int32_t cue = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        sync_cue_4 = cue;  // keep the chosen sprite through the countdown
        web.draw(band());
        web.advance(1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(web_frame)->Arg(0)->Arg(4)->ArgName("sync_cue_4")->Unit(benchmark::kMicrosecond);

void greetings_frame(benchmark::State& state)
{
    setup();
    GreetingsPart part;
    // Mid-scroll with both halves on the band, or at the end with the emblem lit.
    part.advance(static_cast<int32_t>(state.range(0)));
    const float y = part.greetings_y;
    const int16_t glow = part.finale_glow;
    for (auto _ : state) {
        part.draw(band());
        part.advance(1);
        part.greetings_y = y;
        part.finale_glow = glow;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(greetings_frame)->Arg(400)->Arg(1000)->ArgName("ticks")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
