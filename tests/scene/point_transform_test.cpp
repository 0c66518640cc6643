// The scene kit's point transform: every form gives the plain form's
// records for any matrix and points, writes only the three position floats
// of each record, and reads no point past the count.
#include <gtest/gtest.h>

#include <vector>

#include "core/cpu.h"
#include "kits/scene/point_transform.h"
#include "tests/common/any_float.h"

namespace {

using test_floats::AnyFloat;
using test_floats::same_float;

TEST(PointTransform, EveryFormGivesThePlainFormsRecordsForAnyFloats)
{
    AnyFloat any(7);
    int32_t checked = 0;
    for (const cpu_form form : all_cpu_forms) {
        if (usable_form(form) != form ||
            transform_points_forms[form] == transform_points_forms.plain)
            continue;
        for (int round = 0; round < 500; ++round) {
            float m[4][4];
            for (auto& row : m)
                for (float& e : row)
                    e = round % 4 == 0 ? any.real(-2, 2) : any(50);
            const int32_t count = static_cast<int32_t>(any.next() % 70) + 1;
            // The points end at the end of their vector, so that a read past
            // them would be caught by the address sanitizer's build.
            std::vector<float> points(3 * size_t(count));
            for (float& p : points)
                p = any(1000);
            // Records filled with a marker: the floats past the position
            // stay as they were.
            std::vector<float> want(8 * size_t(count), 12345.0f), got = want;
            transform_points_plain(m, points.data(), count, want.data());
            transform_points_forms[form](m, points.data(), count, got.data());
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_TRUE(same_float(got[i], want[i]))
                    << cpu_form_name(form) << " round " << round << " float " << i << ": " << got[i]
                    << " instead of " << want[i];
            checked += count;
        }
    }
    if (checked == 0)
        GTEST_SKIP() << "no vector form of the point transform runs here";
}

TEST(PointTransform, TakesTheFilesAxesToTheShowsWithYUp)
{
    // A translation by (1, 2, 3) and x doubled: the file's (x, y, z) becomes
    // (2x + 1, z + 3, y + 2) in the show's axes.
    const float m[4][4] = {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    const float points[6] = {1, 2, 3, -4, 5, 6};
    for (const cpu_form form : all_cpu_forms) {
        if (usable_form(form) != form)
            continue;
        float records[16] = {};
        transform_points_forms[form](m, points, 2, records);
        const float want[16] = {3, 6, 4, 0, 0, 0, 0, 0, -7, 9, 7, 0, 0, 0, 0, 0};
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(records[i], want[i]) << cpu_form_name(form) << " float " << i;
    }
}

}  // namespace
