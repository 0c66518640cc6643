// The lookup tables and their four builders. Each builder is a plain loop in
// increasing index order; every float-to-int conversion rounds to nearest,
// ties to even (std::nearbyint under the default rounding mode).
#include "core/tables.h"

#include "core/constants.h"

#include <cmath>
#include <cstdio>

uint16_t sqrt_table[131072];
int32_t sin_table[256];
int32_t cos_table[256];
uint8_t blend_tables[2][256][256];
int8_t wave_table[256][453];

void build_sqrt_table()
{
    for (int32_t i = 0; i < 131072; ++i)
        sqrt_table[i] = static_cast<uint16_t>(std::nearbyint(std::sqrt(static_cast<double>(i))));
}

void build_sin_cos_tables()
{
    for (int32_t i = 0; i < 256; ++i) {
        const double angle = i * sine_table_pi * 0.0078125;
        sin_table[i] = static_cast<int32_t>(std::nearbyint(256 * std::sin(angle)));
        cos_table[i] = static_cast<int32_t>(std::nearbyint(256 * std::cos(angle)));
    }
}

void build_alpha_tables()
{
    for (int32_t a = 0; a < 256; ++a)
        for (int32_t v = 0; v < 256; ++v) {
            alpha_table[a][v] = static_cast<uint8_t>((v * a) / 255);
            inv_alpha_table[a][v] = static_cast<uint8_t>((v * (255 - a)) / 255);
        }
}

void build_lookup_tables()
{
    build_sqrt_table();
    build_sin_cos_tables();
    build_alpha_tables();
    build_wave_table();
}

void build_wave_table()
{
    std::printf("Math\n");
    std::fflush(stdout);

    // The two single-precision factors are exact floats; the products with
    // the column index are formed in double (exact for j <= 452), as the
    // table was always computed in extended precision.
    constexpr double pi = show_pi;
    constexpr double inv_pi = 0.3183098861636068;
    constexpr double angle_step = static_cast<double>(0.02f);
    constexpr double amplitude_step = static_cast<double>(0.004f);
    for (int32_t i = 0; i < 256; ++i)
        for (int32_t j = 0; j < 453; ++j) {
            const double angle = i * pi * 0.0078125 + j * angle_step;
            const double value = std::sin(angle) * (j * amplitude_step * 128) * inv_pi;
            wave_table[i][j] = static_cast<int8_t>(std::nearbyint(value));
        }
}
