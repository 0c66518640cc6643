// Triangle fillers: sort by row, trace the three edges into per-row tables in
// 16.16 fixed point, then draw one depth-tested span per row between the short
// side (P0-P1-P2) and the long side (P0-P2).
//
// Fixed-point stepping: slope = ((a1 - a0) * 65536) / n, a truncating 32-bit
// division (0 when n = 0); the accumulator starts at a0 * 65536 and gains the
// slope per step; the value at a step is the accumulator shifted right
// arithmetically by 16. The arithmetic is done in wrapping 32-bit words, so
// the value at step k is simply (a0 << 16) + k * slope, exactly as k repeated
// additions would give.
#include "render3d/fillers.h"

#include <cmath>
#include <utility>

#include "core/constants.h"
#include "core/nearest.h"
#include "core/tables.h"
#include "render3d/fixed_divide.h"
#include "render3d/fixed_step.h"
#include "render3d/span_kernels.h"

int16_t edge_tables[2][7][band_height];

const int32_t light_direction[3] = {0, 0, 30};
int32_t light_vector[3];

namespace {

// Multipliers for the lengths sqrt_table gives (0..362); index 0 is unused.
constexpr int small_length_limit = 363;
struct LengthMultipliers {
    uint64_t m[small_length_limit];
    constexpr LengthMultipliers() : m{}
    {
        for (int i = 1; i < small_length_limit; ++i)
            m[i] = fixed_divide::small_multiplier(i);
    }
};
constexpr LengthMultipliers length_multipliers;

// a / len truncated, |a| <= 2^23, 1 <= len < 2^16.
inline int32_t divide_by_length(int32_t a, int32_t len)
{
    if (len < small_length_limit)
        return fixed_divide::divide_small(a, length_multipliers.m[len]);
    return fixed_divide::divide(a, fixed_divide::reciprocal(len));
}

// The rows an edge from row y0 to row y1 stores, and 1/(y1 - y0).
struct EdgeRows {
    int32_t y0, first, last;
    double reciprocal_steps;
};

inline bool edge_rows(int32_t y0, int32_t y1, EdgeRows& e)
{
    if (y1 <= y0)
        return false;
    e.y0 = y0;
    e.first = y0 < 0 ? 0 : y0;
    e.last = y1 > band_height - 1 ? band_height - 1 : y1;
    e.reciprocal_steps = fixed_divide::reciprocal(y1 - y0);
    return e.first <= e.last;
}

// Rounded square root of a sum of three squares of 16-bit values (fits 32 bits).
inline int32_t sqrt_rounded(uint32_t n)
{
    if (n < 131072)
        return sqrt_table[n];
    return nearest_int32(std::sqrt(static_cast<double>(n)));
}

}  // namespace

int32_t table_sqrt(int32_t n)
{
    if (n < 0)
        return 0;
    return sqrt_rounded(static_cast<uint32_t>(n));
}

void normalize_light()
{
    const int32_t dx = light_direction[0], dy = light_direction[1], dz = light_direction[2];
    const double squared =
        static_cast<double>(dx) * dx + static_cast<double>(dy) * dy + static_cast<double>(dz) * dz;
    const int32_t len = static_cast<int32_t>(std::lrint(std::sqrt(squared)));
    if (len == 0) {
        light_vector[0] = light_vector[1] = light_vector[2] = 0;
        return;
    }
    light_vector[0] = dx * 255 / len;
    light_vector[1] = dy * 255 / len;
    light_vector[2] = dz * 255 / len;
}

namespace {

void trace_rows(const EdgeRows& e, int32_t a0, int32_t a1, int16_t* table)
{
    const int32_t slope = fixed_slope(a0, a1, e.reciprocal_steps);
    const uint32_t start = fixed_start(a0, slope, e.first - e.y0);
    for (int32_t y = e.first; y <= e.last; ++y) {
        const uint32_t k = static_cast<uint32_t>(y - e.first);
        table[y] = static_cast<int16_t>(fixed_value(start + k * static_cast<uint32_t>(slope)));
    }
}

}  // namespace

void trace_edge(int16_t a0, int16_t y0, int16_t a1, int16_t y1, int16_t* table)
{
    EdgeRows e;
    if (edge_rows(y0, y1, e))
        trace_rows(e, a0, a1, table);
}

void flat_span(int16_t xa, int16_t xb, int16_t za, int16_t zb, int32_t y, uint32_t colour,
               uint32_t* target)
{
    render3d_detail::SpanRun run;
    if (y < 0 || y >= band_height || !render3d_detail::span_run(xa, xb, za, zb, y, target, run))
        return;
    // The vector forms take eight columns at a time; a shorter run one
    // masked chunk where eight columns from its start lie in the row.
    const bool long_run = run.end - run.start >= 7;
    const auto& forms =
        long_run ? render3d_detail::flat_pixels_forms : render3d_detail::flat_pixels_short_forms;
    (long_run || run.start <= 632 ? forms.chosen() : forms.plain)(run, colour);
}

void textured_span(int16_t xa, int16_t xb, int16_t za, int16_t zb, int32_t y, uint32_t* target,
                   const uint32_t* texture, uint8_t ua, uint8_t va, uint8_t ub, uint8_t vb)
{
    render3d_detail::SpanRun run;
    if (y < 0 || y >= band_height ||
        !render3d_detail::span_run(xa, xb, za, zb, y, target, ua, va, ub, vb, run))
        return;
    const bool long_run = run.end - run.start >= 7;
    const auto& forms = long_run ? render3d_detail::textured_pixels_forms
                                 : render3d_detail::textured_pixels_short_forms;
    (long_run || run.start <= 632 ? forms.chosen() : forms.plain)(run, texture);
}

namespace {

using render3d_detail::PhongRun;

// One instance per texture use and light form, so that the pixel loop keeps
// no tests that are fixed for the span. With a light along z only, the x and
// y terms of the dot product are 0 and their divisions are skipped.
template <bool textured, bool z_light_only> void phong_pixels(PhongRun run)
{
    const int32_t lx = light_vector[0], ly = light_vector[1], lz = light_vector[2];
    for (int32_t x = run.start; x <= run.end; ++x) {
        const int16_t z = static_cast<int16_t>(fixed_value(run.z));
        if (z < run.depth[x]) {
            const int32_t nx = static_cast<int16_t>(fixed_value(run.nx));
            const int32_t ny = static_cast<int16_t>(fixed_value(run.ny));
            const int32_t nz = static_cast<int16_t>(fixed_value(run.nz));
            const uint32_t squared = static_cast<uint32_t>(nx * nx) +
                                     static_cast<uint32_t>(ny * ny) +
                                     static_cast<uint32_t>(nz * nz);
            int32_t len = sqrt_rounded(squared);
            if (len == 0)
                len = 1;
            const int32_t mz = divide_by_length(nz * 256, len);
            int32_t d = lz * mz;
            if constexpr (!z_light_only)
                d += lx * divide_by_length(nx * 256, len) + ly * divide_by_length(ny * 256, len);

            uint32_t base = run.colour;
            if constexpr (textured)
                base = run.texture[(static_cast<uint32_t>(fixed_value(run.v)) & 255) * 256 +
                                   (static_cast<uint32_t>(fixed_value(run.u)) & 255)];
            uint32_t r = (base >> 16) & 255, g = (base >> 8) & 255, b = base & 255;

            if (d < 0)
                d = -d;
            const uint32_t diffuse = static_cast<uint32_t>(d / 256) & 255;
            int32_t s = mz * lz;
            s = s <= 0 ? 0 : s / 256;

            r = alpha_table[diffuse][r];
            g = alpha_table[diffuse][g];
            b = alpha_table[diffuse][b];
            if (s > 240) {
                const uint32_t k = 16 * static_cast<uint32_t>((s - 240) >> 1);
                const uint32_t white = alpha_table[k][255];
                r = inv_alpha_table[k][r] + white;
                g = inv_alpha_table[k][g] + white;
                b = inv_alpha_table[k][b] + white;
            }
            run.row[x] = r << 16 | g << 8 | b;
            run.depth[x] = z;
        }
        run.z += static_cast<uint32_t>(run.z_slope);
        if constexpr (textured) {
            run.u += static_cast<uint32_t>(run.u_slope);
            run.v += static_cast<uint32_t>(run.v_slope);
        }
        run.nx += static_cast<uint32_t>(run.nx_slope);
        run.ny += static_cast<uint32_t>(run.ny_slope);
        run.nz += static_cast<uint32_t>(run.nz_slope);
    }
}

}  // namespace

void render3d_detail::phong_pixels_plain(const PhongRun& run)
{
    const bool z_light_only = light_vector[0] == 0 && light_vector[1] == 0;
    if (run.textured)
        z_light_only ? phong_pixels<true, true>(run) : phong_pixels<true, false>(run);
    else
        z_light_only ? phong_pixels<false, true>(run) : phong_pixels<false, false>(run);
}

void phong_span(const PhongSpan& span)
{
    const int32_t y = span.y;
    if (y < 0 || y >= band_height)
        return;
    PhongEnd a = span.a, b = span.b;
    if (a.x > b.x)
        std::swap(a, b);
    const int32_t width = b.x - a.x;
    const int32_t start = a.x < 0 ? 0 : a.x;
    const int32_t end = b.x > band_width - 1 ? band_width - 1 : b.x;
    if (start > end)
        return;
    // Slopes over the unclipped width; the accumulators step over the
    // columns left of 0.
    const double rw = width == 0 ? 0.0 : fixed_divide::reciprocal(width);
    const int32_t skip = start - a.x;
    PhongRun run;
    run.start = start;
    run.end = end;
    run.z_slope = fixed_slope(a.z, b.z, rw);
    run.u_slope = fixed_slope(a.u, b.u, rw);
    run.v_slope = fixed_slope(a.v, b.v, rw);
    run.nx_slope = fixed_slope(a.nx, b.nx, rw);
    run.ny_slope = fixed_slope(a.ny, b.ny, rw);
    run.nz_slope = fixed_slope(a.nz, b.nz, rw);
    run.z = fixed_start(a.z, run.z_slope, skip);
    run.u = fixed_start(a.u, run.u_slope, skip);
    run.v = fixed_start(a.v, run.v_slope, skip);
    run.nx = fixed_start(a.nx, run.nx_slope, skip);
    run.ny = fixed_start(a.ny, run.ny_slope, skip);
    run.nz = fixed_start(a.nz, run.nz_slope, skip);
    run.colour = span.colour;
    run.texture = span.texture;
    run.textured = span.textured != 0;
    run.depth = depth_buffer + band_width * y;
    run.row = span.target + band_width * y;

    run.light_z = light_vector[2];
    const auto& forms = render3d_detail::phong_pixels_forms;
    const bool z_light_only = light_vector[0] == 0 && light_vector[1] == 0;
    (z_light_only && (end - start >= 7 || start <= 632) ? forms.chosen() : forms.plain)(run);
}

namespace {

// The three edges of a sorted triangle: P0-P1 and P1-P2 trace the short
// side (so P1's row holds the second edge's value), P0-P2 the long side.
struct Edges {
    EdgeRows e01, e12, e02;
    bool has01, has12, has02;
};

inline Edges edges_of(const ScreenVertex* p)
{
    Edges e;
    e.has01 = edge_rows(p[0].y, p[1].y, e.e01);
    e.has12 = edge_rows(p[1].y, p[2].y, e.e12);
    e.has02 = edge_rows(p[0].y, p[2].y, e.e02);
    return e;
}

// Attribute indices into edge_tables, and the ScreenVertex field of each.
enum Attribute { at_x, at_z, at_nx, at_ny, at_nz, at_u, at_v };
constexpr int16_t ScreenVertex::*attribute_field[7] = {
    &ScreenVertex::x,  &ScreenVertex::z, &ScreenVertex::nx, &ScreenVertex::ny,
    &ScreenVertex::nz, &ScreenVertex::u, &ScreenVertex::v};

// Traces the listed attributes along one edge in a single pass over its rows.
template <int... attribute>
void trace_attributes(const EdgeRows& e, const ScreenVertex& from, const ScreenVertex& to, int side)
{
    constexpr int count = sizeof...(attribute);
    constexpr int index[count] = {attribute...};
    int32_t slope[count];
    uint32_t accumulator[count];
    for (int i = 0; i < count; ++i) {
        const int32_t a0 = from.*attribute_field[index[i]], a1 = to.*attribute_field[index[i]];
        slope[i] = fixed_slope(a0, a1, e.reciprocal_steps);
        accumulator[i] = fixed_start(a0, slope[i], e.first - e.y0);
    }
    int16_t(&tables)[7][band_height] = edge_tables[side];
    for (int32_t y = e.first; y <= e.last; ++y)
        for (int i = 0; i < count; ++i) {
            tables[index[i]][y] = static_cast<int16_t>(fixed_value(accumulator[i]));
            accumulator[i] += static_cast<uint32_t>(slope[i]);
        }
}

// Short side P0-P1 then P1-P2 (so P1's row holds the second edge's value),
// long side P0-P2.
template <int... attribute> void trace_sides(const ScreenVertex* p)
{
    const Edges e = edges_of(p);
    if (e.has01)
        trace_attributes<attribute...>(e.e01, p[0], p[1], 0);
    if (e.has12)
        trace_attributes<attribute...>(e.e12, p[1], p[2], 0);
    if (e.has02)
        trace_attributes<attribute...>(e.e02, p[0], p[2], 1);
}

// For a triangle lying on one row: the records with the smallest and the
// largest x (the first such in row order).
inline int32_t first_row(const ScreenVertex* p) { return p[0].y < 0 ? 0 : p[0].y; }
inline int32_t last_row(const ScreenVertex* p)
{
    return p[2].y > band_height - 1 ? band_height - 1 : p[2].y;
}

}  // namespace

void draw_flat_triangle(ScreenVertex* triangle, uint32_t colour, uint32_t* target)
{
    ScreenVertex* p = triangle;
    sort_by_row(p);
    if (p[0].y == p[2].y) {
        const ScreenVertex *a, *b;
        outermost(p, &a, &b);
        flat_span(a->x, b->x, a->z, b->z, p[0].y, colour, target);
        return;
    }
    render3d_detail::flat_triangle_forms.chosen()({p, colour, nullptr, target});
}

void render3d_detail::flat_triangle_traced(const TriangleRows& t)
{
    const ScreenVertex* p = t.corners;
    trace_sides<at_x, at_z>(p);
    const FlatRows rows{short_edge_x, long_edge_x, short_edge_z, long_edge_z,
                        first_row(p), last_row(p), t.colour,     t.target};
    flat_rows_forms.chosen()(rows);
}

void render3d_detail::flat_rows_plain(const FlatRows& rows)
{
    for (int32_t y = rows.first; y <= rows.last; ++y)
        flat_span(rows.xa[y], rows.xb[y], rows.za[y], rows.zb[y], y, rows.colour, rows.target);
}

void draw_textured_triangle(ScreenVertex* triangle, uint32_t* target, const uint32_t* texture)
{
    ScreenVertex* p = triangle;
    sort_by_row(p);
    if (p[0].y == p[2].y) {
        const ScreenVertex *a, *b;
        outermost(p, &a, &b);
        textured_span(a->x, b->x, a->z, b->z, p[0].y, target, texture, static_cast<uint8_t>(a->u),
                      static_cast<uint8_t>(a->v), static_cast<uint8_t>(b->u),
                      static_cast<uint8_t>(b->v));
        return;
    }
    render3d_detail::textured_triangle_forms.chosen()({p, 0, texture, target});
}

void render3d_detail::textured_triangle_traced(const TriangleRows& t)
{
    const ScreenVertex* p = t.corners;
    trace_sides<at_x, at_z, at_u, at_v>(p);
    const TexturedRows rows{short_edge_x, long_edge_x,  short_edge_z, long_edge_z,
                            short_edge_u, short_edge_v, long_edge_u,  long_edge_v,
                            first_row(p), last_row(p),  t.texture,    t.target};
    textured_rows_forms.chosen()(rows);
}

const kernel_forms<render3d_detail::triangle_rows_fn> render3d_detail::flat_triangle_forms{
    flat_triangle_traced, nullptr, nullptr, flat_triangle_avx512};
const kernel_forms<render3d_detail::triangle_rows_fn> render3d_detail::textured_triangle_forms{
    textured_triangle_traced, nullptr, nullptr, textured_triangle_avx512};

void render3d_detail::textured_rows_plain(const TexturedRows& rows)
{
    for (int32_t y = rows.first; y <= rows.last; ++y)
        textured_span(rows.xa[y], rows.xb[y], rows.za[y], rows.zb[y], y, rows.target, rows.texture,
                      static_cast<uint8_t>(rows.ua[y]), static_cast<uint8_t>(rows.va[y]),
                      static_cast<uint8_t>(rows.ub[y]), static_cast<uint8_t>(rows.vb[y]));
}

void draw_phong_triangle(ScreenVertex* triangle, uint32_t* target, uint32_t colour,
                         const uint32_t* texture, uint32_t textured)
{
    ScreenVertex* p = triangle;
    sort_by_row(p);
    if (p[0].y == p[2].y) {
        const ScreenVertex *a, *b;
        outermost(p, &a, &b);
        const bool tex = textured != 0;
        auto end_of = [tex](const ScreenVertex* q) {
            return PhongEnd{q->x,
                            q->z,
                            tex ? static_cast<uint8_t>(q->u) : uint8_t{0},
                            tex ? static_cast<uint8_t>(q->v) : uint8_t{0},
                            q->nx,
                            q->ny,
                            q->nz};
        };
        phong_span({end_of(a), end_of(b), p[0].y, colour, target, texture, textured});
        return;
    }
    render3d_detail::phong_triangle_forms.chosen()({p, colour, texture, textured, target});
}

void render3d_detail::phong_triangle_traced(const PhongTriangle& t)
{
    const ScreenVertex* p = t.corners;
    const int32_t last = last_row(p);
    // Row y's span between the short and the long side.
    auto row_span = [&](int32_t y, uint8_t ua, uint8_t va, uint8_t ub, uint8_t vb) {
        return PhongSpan{{short_edge_x[y], short_edge_z[y], ua, va, short_edge_nx[y],
                          short_edge_ny[y], short_edge_nz[y]},
                         {long_edge_x[y], long_edge_z[y], ub, vb, long_edge_nx[y], long_edge_ny[y],
                          long_edge_nz[y]},
                         y,
                         t.colour,
                         t.target,
                         t.texture,
                         t.textured};
    };
    if (t.textured != 0) {
        trace_sides<at_x, at_z, at_nx, at_ny, at_nz, at_u, at_v>(p);
        for (int32_t y = first_row(p); y <= last; ++y)
            phong_span(row_span(
                y, static_cast<uint8_t>(short_edge_u[y]), static_cast<uint8_t>(short_edge_v[y]),
                static_cast<uint8_t>(long_edge_u[y]), static_cast<uint8_t>(long_edge_v[y])));
    } else {
        // Untextured: u and v are not traced and reach the span as 0.
        trace_sides<at_x, at_z, at_nx, at_ny, at_nz>(p);
        for (int32_t y = first_row(p); y <= last; ++y)
            phong_span(row_span(y, 0, 0, 0, 0));
    }
}

const kernel_forms<render3d_detail::phong_triangle_fn> render3d_detail::phong_triangle_forms{
    phong_triangle_traced, nullptr, nullptr, phong_triangle_avx512};
