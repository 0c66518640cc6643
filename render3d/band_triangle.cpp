// Triangles of the 3D scene as the fillers take them: the near-plane clip
// of a camera-space triangle, and the fill of a projected one whose corners
// may lie far beyond the 16-bit fields of a ScreenVertex (set up by the
// fillers' own rules in 64 bits, one span per row, through the span
// routines).
#include "render3d/band_triangle.h"

#include <utility>

#include "core/constants.h"
#include "core/nearest.h"
#include "render3d/fillers.h"

namespace {

// What the fillers take without overflow: x and y within 16 bits, and the x
// of one triangle less than 32768 apart (the 16.16 slopes are 32-bit; a
// triangle may span any number of rows up to 65535, and z stays in 48..32767).
bool fits_fillers(const BandVertex* t)
{
    int32_t low = t[0].x, high = t[0].x;
    for (int k = 0; k < 3; ++k) {
        if (t[k].x < -32768 || t[k].x > 32767 || t[k].y < -32768 || t[k].y > 32767)
            return false;
        low = t[k].x < low ? t[k].x : low;
        high = t[k].x > high ? t[k].x : high;
    }
    return int64_t(high) - low < 32768;
}

// The fillers' 16.16 stepping in 64 bits: the value at row (or column) k of
// an attribute going from a0 at k0 to a1 at k1 (k0 < k1, k0 <= k <= k1).
int64_t wide_step(int64_t a0, int64_t k0, int64_t a1, int64_t k1, int64_t k)
{
    const int64_t slope = (a1 - a0) * 65536 / (k1 - k0);
    return (a0 * 65536 + (k - k0) * slope) >> 16;
}

struct WideEnd {
    int64_t x, z, u, v;
};

// One span of a wide triangle. Its ends move in to the 16-bit columns where
// they lie beyond them, with the attributes the span has there, so the span
// routine can take it; the columns 0..639 it covers stay the same.
void wide_span(WideEnd a, WideEnd b, int32_t y, const uint32_t* texture, uint32_t colour,
               uint32_t* target)
{
    if (a.x > b.x)
        std::swap(a, b);
    if (b.x < 0 || a.x >= band_width)
        return;  // wholly beside the band: nothing drawn, as by the span routine
    a.u &= 255;
    a.v &= 255;
    b.u &= 255;
    b.v &= 255;
    auto at = [&](int64_t column) {
        return WideEnd{column, wide_step(a.z, a.x, b.z, b.x, column),
                       wide_step(a.u, a.x, b.u, b.x, column),
                       wide_step(a.v, a.x, b.v, b.x, column)};
    };
    const WideEnd left = a.x < -32768 ? at(-32768) : a;
    const WideEnd right = b.x > 32767 ? at(32767) : b;
    if (texture)
        textured_span(int16_t(left.x), int16_t(right.x), int16_t(left.z), int16_t(right.z), y,
                      target, texture, uint8_t(left.u), uint8_t(left.v), uint8_t(right.u),
                      uint8_t(right.v));
    else
        flat_span(int16_t(left.x), int16_t(right.x), int16_t(left.z), int16_t(right.z), y, colour,
                  target);
}

// A triangle the fillers cannot take, set up by their rules in 64 bits: the
// same sort by row, short side P0-P1-P2 and long side P0-P2 sampled at the
// band's rows, then one span per row.
void fill_wide_triangle(const BandVertex* t, const uint32_t* texture, uint32_t colour,
                        uint32_t* target)
{
    BandVertex p[3] = {t[0], t[1], t[2]};
    sort_by_row(p);
    auto end_of = [](const BandVertex& q) { return WideEnd{q.x, q.z, q.u, q.v}; };
    if (p[0].y == p[2].y) {
        if (p[0].y < 0 || p[0].y >= band_height)
            return;
        const BandVertex *left, *right;
        outermost(p, &left, &right);
        wide_span(end_of(*left), end_of(*right), p[0].y, texture, colour, target);
        return;
    }
    auto on_edge = [](const BandVertex& from, const BandVertex& to, int64_t y) {
        return WideEnd{
            wide_step(from.x, from.y, to.x, to.y, y), wide_step(from.z, from.y, to.z, to.y, y),
            wide_step(from.u, from.y, to.u, to.y, y), wide_step(from.v, from.y, to.v, to.y, y)};
    };
    const int32_t first = p[0].y < 0 ? 0 : p[0].y;
    const int32_t last = p[2].y > band_height - 1 ? band_height - 1 : p[2].y;
    for (int32_t y = first; y <= last; ++y) {
        // The row of P1 belongs to the second short edge when it has rows.
        const bool second = p[1].y != p[2].y && y >= p[1].y;
        const WideEnd a = second ? on_edge(p[1], p[2], y) : on_edge(p[0], p[1], y);
        wide_span(a, on_edge(p[0], p[2], y), y, texture, colour, target);
    }
}

void fill_triangle(ScreenVertex* s, const uint32_t* texture, uint32_t colour, uint32_t* target)
{
    if (texture)
        draw_textured_triangle(s, target, texture);
    else
        draw_flat_triangle(s, colour, target);
}

ClipVertex crossing(const ClipVertex& from, const ClipVertex& to)
{
    const float f = (near_plane_z - from.z) / (to.z - from.z);
    ClipVertex p;
    p.x = from.x + (to.x - from.x) * f;
    p.y = from.y + (to.y - from.y) * f;
    p.z = near_plane_z;
    p.u = int16_t(nearest_int32_saturated(from.u + (int32_t(to.u) - from.u) * f));
    p.v = int16_t(nearest_int32_saturated(from.v + (int32_t(to.v) - from.v) * f));
    return p;
}

// Which way three records' rows compare.
inline uint32_t row_order_key(int32_t y0, int32_t y1, int32_t y2)
{
    return uint32_t(y0 > y1) | uint32_t(y0 > y2) << 1 | uint32_t(y1 > y2) << 2 |
           uint32_t(y1 > y0) << 3 | uint32_t(y2 > y0) << 4 | uint32_t(y2 > y1) << 5;
}

// The order in which sort_by_row leaves three records, for each way their
// rows compare (it looks at nothing else), found once by sorting stand-ins.
// Taken in that order without the exchange loop's branches, which no
// predictor follows, the fillers' own sort then finds them in order.
struct RowOrders {
    uint8_t order[64][3];
};

RowOrders find_row_orders()
{
    struct StandIn {
        int32_t y;
        uint8_t index;
    };
    RowOrders r{};
    for (int32_t k = 0; k < 27; ++k) {
        StandIn p[3] = {{k % 3, 0}, {k / 3 % 3, 1}, {k / 9, 2}};
        const uint32_t key = row_order_key(p[0].y, p[1].y, p[2].y);
        sort_by_row(p);
        for (int i = 0; i < 3; ++i)
            r.order[key][i] = p[i].index;
    }
    return r;
}

const RowOrders row_orders = find_row_orders();

}  // namespace

int32_t clip_near(const ClipVertex* in, ClipVertex* first, ClipVertex* second)
{
    const bool inside[3] = {in[0].z > near_plane_z, in[1].z > near_plane_z, in[2].z > near_plane_z};
    const int count = inside[0] + inside[1] + inside[2];
    if (count == 0)
        return 0;
    if (count == 3) {
        first[0] = in[0];
        first[1] = in[1];
        first[2] = in[2];
        return 1;
    }
    // The odd vertex out and the other two, in the order (1, 2), (0, 2), (1, 0).
    const bool odd_is_inside = count == 1;
    int odd = 0;
    while (inside[odd] != odd_is_inside)
        ++odd;
    const ClipVertex& k = in[odd];
    const ClipVertex& a = in[odd == 0 ? 1 : odd == 1 ? 0 : 1];
    const ClipVertex& b = in[odd == 0 ? 2 : odd == 1 ? 2 : 0];
    if (count == 1) {
        first[0] = crossing(a, k);
        first[1] = crossing(b, k);
        first[2] = k;
        return 1;
    }
    const ClipVertex pa = crossing(a, k);
    const ClipVertex pb = crossing(b, k);
    first[0] = a;
    first[1] = pa;
    first[2] = b;
    second[0] = pb;
    second[1] = pa;
    second[2] = b;
    return 2;
}

void fill_band_triangle(const BandVertex* t, const uint32_t* texture, uint32_t colour,
                        uint32_t* target)
{
    if (fits_fillers(t)) {
        // In the order the fillers' sort gives (see row_orders).
        const uint8_t* order = row_orders.order[row_order_key(t[0].y, t[1].y, t[2].y)];
        ScreenVertex s[3] = {};
        for (int k = 0; k < 3; ++k) {
            const BandVertex& c = t[order[k]];
            s[k].x = int16_t(c.x);
            s[k].y = int16_t(c.y);
            s[k].z = int16_t(c.z);
            s[k].u = c.u;
            s[k].v = c.v;
        }
        fill_triangle(s, texture, colour, target);
        return;
    }
    fill_wide_triangle(t, texture, colour, target);
}
