// The triangles' kernels' workloads of kernel_times.js (tests/web/kernel_times.cpp).
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/constants.h"
#include "core/depth.h"
#include "render3d/span_kernels.h"
#include "tests/web/kernel_times.h"

using namespace render3d_detail;
using kernel_times::best_us;
using kernel_times::next_random;

namespace {

// Shared by the workloads below. The band is only ever drawn over and not cleared between runs;
// the texture gets its contents at the start of time_render3d.
std::vector<uint32_t> band(band_pixels), texture(65536);

// Spans of 1..21 pixels (the 3D scene's average about 11) on every row of the
// band, any depths.
struct span_rows {
    std::vector<int16_t> xa, xb, za, zb, ua, va, ub, vb;
    span_rows() : xa(240), xb(240), za(240), zb(240), ua(240), va(240), ub(240), vb(240)
    {
        for (int y = 0; y < 240; ++y) {
            // A span starts at column 0 to 599 and ends at most 20 further on, so the last column
            // it can reach is 619 and it stays inside the 640 of a row.
            xa[y] = static_cast<int16_t>(next_random() % 600);
            xb[y] = static_cast<int16_t>(xa[y] + next_random() % 21);
            // Depths stay below 30000 and so below the 0x7fff that reset_depths writes: every span
            // starts out nearer than what the buffer holds.
            za[y] = static_cast<int16_t>(next_random() % 30000);
            zb[y] = static_cast<int16_t>(next_random() % 30000);
            // The cast keeps the low 16 bits, so texture coordinates cover the full signed range,
            // negative values included.
            ua[y] = static_cast<int16_t>(next_random());
            va[y] = static_cast<int16_t>(next_random());
            ub[y] = static_cast<int16_t>(next_random());
            vb[y] = static_cast<int16_t>(next_random());
        }
    }
};

// Far depths again under the spans alone (the whole buffer would cost more
// than the spans).
void reset_depths(const span_rows& spans)
{
    // A run leaves its own depths behind, so each repeat needs this first, or it would be tested
    // against the previous run's result. Both ends of a span count as part of it.
    for (int y = 0; y < 240; ++y)
        for (int x = spans.xa[y]; x <= spans.xb[y] && x < 640; ++x)
            depth_buffer[640 * y + x] = 0x7fff;
}

}  // namespace

// Adds three rows to the table, each with a callback that times the form it is given. The texture
// and the spans are made once, before the rows, so every form works on the same data and the times
// can be compared.
void kernel_times::time_render3d(const table& t)
{
    for (uint32_t& p : texture)
        p = next_random() & 0x00FFFFFF;
    auto row = [&t](const char* name, auto&& run) { t.row(name, run); };
    const span_rows spans;
    row("flat rows 240", [&](cpu_form f) {
        const flat_rows_fn fn = flat_rows_forms[f];
        // Holds pointers into spans and band, both of which outlive the timing. Rows 0 to 239 are
        // given with the last one included.
        const FlatRows rows{
            spans.xa.data(), spans.xb.data(), spans.za.data(), spans.zb.data(), 0, 239,
            0x00123456,      band.data()};
        return best_us(
            [&] {
                // The reset is inside the timed part, so its cost is in every form's figure alike.
                reset_depths(spans);
                fn(rows);
            },
            50);
    });
    row("textured rows 240", [&](cpu_form f) {
        const textured_rows_fn fn = textured_rows_forms[f];
        const TexturedRows rows{spans.xa.data(),
                                spans.xb.data(),
                                spans.za.data(),
                                spans.zb.data(),
                                spans.ua.data(),
                                spans.va.data(),
                                spans.ub.data(),
                                spans.vb.data(),
                                0,
                                239,
                                texture.data(),
                                band.data()};
        return best_us(
            [&] {
                reset_depths(spans);
                fn(rows);
            },
            50);
    });
    row("phong runs 240x40", [&](cpu_form f) {
        const phong_pixels_fn fn = phong_pixels_forms[f];
        return best_us(
            [&] {
                // memset sets bytes, so two neighbouring bytes read together give 0x7f7f, slightly
                // less than the 0x7fff used for the spans and still far beyond the run's depth of
                // about 5000.
                std::memset(depth_buffer, 0x7f, sizeof depth_buffer);
                for (int y = 0; y < 240; ++y) {
                    PhongRun run{};
                    // The start moves one column per row, from 100 to 339, so the runs begin at
                    // every alignment a vector form could treat differently. The end is the last
                    // pixel itself: 39 further on makes 40 pixels.
                    run.start = 100 + y;
                    run.end = run.start + 39;
                    run.z = 5000u << 16;
                    // Over the run z grows by 39 * 3000 = 117000, less than two steps of 65536, so
                    // the depth in the upper 16 bits only goes from 5000 to 5001.
                    run.z_slope = 3000;
                    run.nx = 0x2000000u;
                    run.ny = 0x1000000u;
                    run.nz = 0x6000000u;
                    run.nx_slope = 20000;
                    run.ny_slope = -15000;
                    run.nz_slope = 1000;
                    run.colour = 0x00806040;
                    run.light_z = 0x4000;
                    // Both pointers are to column 0 of row y, not to the first pixel of the run;
                    // start and end are columns counted from there.
                    run.depth = depth_buffer + 640 * y;
                    run.row = band.data() + 640 * y;
                    fn(run);
                }
            },
            50);
    });
}
