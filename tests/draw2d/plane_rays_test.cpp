// The planes' grid points in every form against the plain form.
#include <gtest/gtest.h>

#include <cstring>

#include "draw2d/kernels.h"
#include "draw2d/plane_blocks.h"
#include "fixture.h"
#include "tests/common/cpu_forms.h"

namespace {

using PlaneRaysTest = Draw2dTest;

// The grid's forms on rays of every kind: the show's directions and steps,
// sums of 0 of either sign (the parallel rays), hit points beyond the
// integer range or infinite, NaN, and any 32-bit pattern.
TEST_F(PlaneRaysTest, GridPointFormsMatchThePlainFormOnAnyRays)
{
    auto any_float = [this] {
        const uint32_t bits = word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    auto show_like = [this] { return static_cast<float>(static_cast<int32_t>(word())) / 2.2e9f; };
    static GridPoint want[81 * 31], got[81 * 31];
    for (int round = 0; round < 40; ++round) {
        GridRays rays{};
        for (int r = 0; r < grid_rows; ++r) {
            const int kind = (round + r) % 5;
            float* fields[6] = {&rays.x[r],      &rays.y[r],      &rays.z[r],
                                &rays.step_x[r], &rays.step_y[r], &rays.step_z[r]};
            for (float* f : fields)
                *f = kind == 4 ? any_float() : show_like();
            if (kind == 1) {  // x + y = 0 at column 0, then crossing 0 with the steps
                rays.y[r] = -rays.x[r];
                rays.step_y[r] = word() % 2 ? -rays.step_x[r] : rays.step_x[r];
            }
            if (kind == 2) {  // sums of +0 and of -0 (both -0), steps of 0
                rays.x[r] = -0.0f, rays.y[r] = r % 2 ? -0.0f : 0.0f;
                rays.step_x[r] = rays.step_y[r] = 0.0f;
            }
            if (kind == 3)  // nearly parallel: hit points far beyond the integer range
                rays.y[r] = -rays.x[r] + 1e-30f, rays.step_x[r] = rays.step_y[r] = 0.0f;
        }
        const float distance = round % 4 == 3 ? any_float() : 200.0f + 40.0f * (round % 4);
        draw2d_detail::grid_points_plain(want, rays, distance);
        for (const cpu_form form : all_cpu_forms) {
            const forced_cpu_form forced(form);
            if (!forced.available())
                continue;
            std::memset(got, 0x5A, sizeof got);
            fill_grid_points(got, rays, distance);
            for (int i = 0; i < 81 * 31; ++i)
                ASSERT_TRUE(got[i].u == want[i].u && got[i].v == want[i].v &&
                            got[i].shade == want[i].shade)
                    << cpu_form_name(form) << " round " << round << " point " << i << ": "
                    << got[i].u << " " << got[i].v << " " << got[i].shade << " want " << want[i].u
                    << " " << want[i].v << " " << want[i].shade;
        }
    }
}

}  // namespace
