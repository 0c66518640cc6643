// Mesh vertices in camera space and on the band: every form gives the plain
// form's values for any floats, the out-codes mark the near plane and the
// band's edges where they lie, and faces_in_sight keeps exactly the faces
// that can draw, in order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/cpu.h"
#include "render3d/view_vertices.h"
#include "tests/common/any_float.h"

namespace {

using test_floats::AnyFloat;
using test_floats::same_float;

// Nine parallel arrays of n entries, one entry per vertex. The vectors own the memory, and a form
// under test writes into them through the pointers that out() hands over. Every entry starts at
// zero, so an entry that a form fails to write shows up as a wrong value and not as a random one.
struct Viewed {
    explicit Viewed(size_t n)
        : x(n), y(n), z(n), u(n), v(n), band_x(n), band_y(n), band_z(n), outcode(n)
    {
    }
    std::vector<float> x, y, z;
    std::vector<int16_t> u, v;
    std::vector<int32_t> band_x, band_y, band_z;
    std::vector<uint8_t> outcode;
    // The pointers stay good only while this object lives and its vectors keep their size. The
    // braces fill ViewedVertices by position, so this order has to match the order of its members;
    // x, y and z share one type, and a swap among them would compile without a word.
    ViewedVertices out()
    {
        return {x.data(),      y.data(),      z.data(),      u.data(),      v.data(),
                band_x.data(), band_y.data(), band_z.data(), outcode.data()};
    }
};

// Runs view_vertices_plain and each other usable form on the same random input and compares all
// nine outputs vertex by vertex. The plain form is the reference, so this test shows agreement
// only; the fixed values in the out-code test below pin down what is correct.
TEST(ViewVertices, EveryFormGivesThePlainFormsValuesForAnyFloats)
{
    AnyFloat any(21);
    int32_t checked = 0;
    for (const cpu_form form : all_cpu_forms) {
        // A form that usable_form swaps for another is left out, and so is one whose table entry
        // is the plain function, which would only be compared with itself. Neither adds to
        // checked.
        if (usable_form(form) != form || view_vertices_forms[form] == view_vertices_forms.plain)
            continue;
        const view_vertices_fn fast = view_vertices_forms[form];
        for (int round = 0; round < 600; ++round) {
            ViewCamera c;
            // Rounds 0, 3, 6 and so on take a bounded camera with the usual 320 and 240, so that
            // ordinary views are covered too; the other rounds draw the whole camera from any().
            const bool plain_camera = round % 3 == 0;
            for (int a = 0; a < 3; ++a) {
                c.position[a] = plain_camera ? any.real(-500, 500) : any(500);
                for (int r = 0; r < 3; ++r)
                    c.matrix[r][a] = plain_camera ? any.real(-1, 1) : any(1);
            }
            c.persp_x = plain_camera ? 320 : any(400);
            c.persp_y = plain_camera ? 240 : any(400);
            // Up to 70 vertices: whole groups of sixteen and every tail.
            const int32_t count = static_cast<int32_t>(any.next() % 70) + 1;
            // Positions and mapping both have a stride of eight floats per vertex, so vertex i
            // starts at 8 * i.
            std::vector<float> positions(8 * size_t(count)), mapping(8 * size_t(count));
            for (int32_t i = 0; i < count; ++i) {
                for (int k = 0; k < 8; ++k) {
                    // All eight floats of a record are filled, including those a form has no use
                    // for, so reading the wrong slot gives a value that differs from the plain
                    // form's.
                    positions[8 * size_t(i) + size_t(k)] = any(1000);
                    mapping[8 * size_t(i) + size_t(k)] = any(300);
                }
                // The camera belongs to the whole round. One hit here replaces it for every vertex
                // of the round, those already filled in included.
                if (any.next() % 4 == 0) {
                    // A camera along z from the origin and a point on the
                    // near plane or just beside it, or at z = 0.
                    c.position[0] = c.position[1] = c.position[2] = 0;
                    for (int r = 0; r < 3; ++r)
                        for (int a = 0; a < 3; ++a)
                            c.matrix[r][a] = r == a ? 1.0f : 0.0f;
                    // nextafter gives the floats directly above and below 8, so a form that tests
                    // the plane with < where the plain form uses <=, or that rounds differently,
                    // gets another out-code.
                    const float near[4] = {8.0f, std::nextafter(8.0f, 9.0f),
                                           std::nextafter(8.0f, 7.0f), 0.0f};
                    positions[8 * size_t(i) + 2] = near[any.next() % 4];
                }
            }
            Viewed want{size_t(count)}, got{size_t(count)};
            view_vertices_plain(c, positions.data(), mapping.data(), count, want.out());
            fast(c, positions.data(), mapping.data(), count, got.out());
            for (int32_t i = 0; i < count; ++i) {
                const size_t k = size_t(i);
                // same_float stands in for ==, under which a NaN result would not even equal
                // itself. The ASSERT forms end the test at the first difference, so one broken
                // form does not print thousands of lines.
                ASSERT_TRUE(same_float(got.x[k], want.x[k]) && same_float(got.y[k], want.y[k]) &&
                            same_float(got.z[k], want.z[k]))
                    << cpu_form_name(form) << " round " << round << " vertex " << i;
                ASSERT_EQ(got.u[k], want.u[k]) << cpu_form_name(form) << " round " << round;
                ASSERT_EQ(got.v[k], want.v[k]) << cpu_form_name(form) << " round " << round;
                ASSERT_EQ(got.band_x[k], want.band_x[k]) << cpu_form_name(form) << " " << round;
                ASSERT_EQ(got.band_y[k], want.band_y[k]) << cpu_form_name(form) << " " << round;
                ASSERT_EQ(got.band_z[k], want.band_z[k]) << cpu_form_name(form) << " " << round;
                ASSERT_EQ(got.outcode[k], want.outcode[k]) << cpu_form_name(form) << " " << round;
                ++checked;
            }
        }
    }
    // Where no form but the plain one is usable, the loop above compares nothing; the test then
    // reports a skip instead of a pass.
    if (checked == 0)
        GTEST_SKIP() << "no vector form of view_vertices runs here";
}

// The camera at the origin looking along z (camera space = scene space),
// perspX 320 and perspY 240.
ViewCamera straight_camera()
{
    // The empty braces zero the position and the matrix, so setting the diagonal alone makes the
    // identity.
    ViewCamera c{};
    for (int r = 0; r < 3; ++r)
        c.matrix[r][r] = 1;
    c.persp_x = 320;
    c.persp_y = 240;
    return c;
}

// Checks each usable form, the plain one included, against values worked out by hand. The band is
// 640 columns by 240 rows, so columns 0 to 639 and rows 0 to 239 carry no edge bit.
TEST(ViewVertices, OutCodesMarkTheNearPlaneAndTheBandsEdges)
{
    // At z = 128 a point lands on column 320 + 2.5x and row 120 - 1.875y.
    struct Case {
        float x, y, z;
        uint8_t code;
        int32_t band_x, band_y;
    };
    // A NaN depth has to count as behind the near plane. Every ordered comparison with NaN is
    // false, so a test written as z <= 8 would let it through; the expected band position is then
    // 0, 0 with no edge bits.
    const float nan = std::nanf("");
    // Worked from the scales above: x = -128.4 gives 320 - 321 = -1, one column off the left edge,
    // and x = 127.6 gives 320 + 319 = 639, the last column inside. y = 64.4 gives 120 - 120.75 =
    // -0.75, which lands on row -1. A depth of exactly 8 is already behind the plane; the next
    // float above it is not.
    const Case cases[] = {
        {0, 0, 128, 0, 320, 120},
        {-128, 0, 128, 0, 0, 120},
        {-128.4f, 0, 128, left_of_band, -1, 120},
        {127.6f, 0, 128, 0, 639, 120},
        {128, 0, 128, right_of_band, 640, 120},
        {0, 64, 128, 0, 320, 0},
        {0, 64.4f, 128, above_band, 320, -1},
        {0, -63.466667f, 128, 0, 320, 239},
        {0, -64, 128, below_band, 320, 240},
        {-1000, 1000, 128, left_of_band | above_band, -2180, -1755},
        {0, 0, 8, behind_near_plane, 320, 120},
        {0, 0, std::nextafter(8.0f, 9.0f), 0, 320, 120},
        {0, 0, nan, behind_near_plane, 0, 0},
    };
    const ViewCamera c = straight_camera();
    for (const cpu_form form : all_cpu_forms) {
        if (usable_form(form) != form)
            continue;
        for (const Case& k : cases) {
            // One record serves as both position and mapping: x, y and z sit in slots 0 to 2, and
            // the mapping pair in slots 6 and 7.
            const float record[8] = {k.x, k.y, k.z, 0, 0, 0, 2.5f, -3.5f};
            Viewed got{1};
            view_vertices_forms[form](c, record, record, 1, got.out());
            EXPECT_EQ(got.outcode[0], k.code)
                << cpu_form_name(form) << " " << k.x << " " << k.y << " " << k.z;
            EXPECT_EQ(got.band_x[0], k.band_x) << cpu_form_name(form) << " " << k.x;
            EXPECT_EQ(got.band_y[0], k.band_y) << cpu_form_name(form) << " " << k.y;
            // 2.5 to 2 rules out rounding halves away from zero, and -3.5 to -4 rules out plain
            // truncation.
            EXPECT_EQ(got.u[0], 2);  // ties to even
            EXPECT_EQ(got.v[0], -4);
        }
    }
}

// The cases follow one rule. A face goes if all its corners are behind the near plane. If only
// some are, it stays whatever the edge bits say, since the band position of a point behind the
// plane tells nothing about where the clipped face lands. With no corner behind, it goes when all
// three corners share an edge bit.
TEST(ViewVertices, FacesInSightKeepEveryFaceThatCanDrawInOrder)
{
    // Vertices by out-code: 0 in view, 1 and 2 behind the near plane, 3 and
    // 4 left of the band, 5 right of it, 6 above, 7 below, 8 behind and
    // left.
    const uint8_t outcode[9] = {0,
                                behind_near_plane,
                                behind_near_plane,
                                left_of_band,
                                left_of_band | above_band,
                                right_of_band,
                                above_band,
                                below_band,
                                behind_near_plane | left_of_band};
    struct Case {
        int32_t i0, i1, i2;
        bool kept;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, 0, true, "in view"},
        {1, 2, 1, false, "wholly behind the near plane"},
        {1, 2, 8, false, "wholly behind, one corner also left"},
        {0, 1, 2, true, "one corner in front"},
        {3, 4, 3, false, "wholly left of the band"},
        {3, 5, 4, true, "left and right: may cross the band"},
        {6, 4, 6, false, "wholly above the band"},
        {7, 7, 7, false, "wholly below the band"},
        {6, 7, 0, true, "above, below and in view"},
        {3, 4, 8, true, "left, but one corner behind: the clip may bring it in"},
        {0, 0, 9, false, "a corner past the vertices"},
        {-1, 0, 0, false, "a negative corner"},
        {0, 5, 0, true, "in view and right"},
    };
    // Each face is a record of eight ints with its corners in the first three; the other five are
    // zero here.
    std::vector<int32_t> records;
    for (const Case& c : cases)
        records.insert(records.end(), {c.i0, c.i1, c.i2, 0, 0, 0, 0, 0});
    const int32_t count = static_cast<int32_t>(std::size(cases));
    // Room for every face, filled with -1, which is no face number, so a slot left unwritten
    // cannot pass for a result.
    std::vector<int32_t> kept(size_t(count), -1);
    // With nine vertices the valid corners are 0 to 8. The faces with corners 9 and -1 have to be
    // dropped before their corner is used as an index into outcode.
    const int32_t n = faces_in_sight(records.data(), count, 9, outcode, kept.data());
    // The expected list is built in rising face order, here 0, 3, 5, 8, 9, 12, so a right set in
    // the wrong order fails as well.
    std::vector<int32_t> want;
    for (int32_t f = 0; f < count; ++f)
        if (cases[f].kept)
            want.push_back(f);
    // Cutting the buffer to the returned count lets one comparison check the count, the faces and
    // their order.
    kept.resize(size_t(n));
    EXPECT_EQ(kept, want);
    // No vertices: no face is kept.
    EXPECT_EQ(faces_in_sight(records.data(), count, 0, outcode, kept.data()), 0);
}

}  // namespace
