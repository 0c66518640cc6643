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

#include "draw2d/tables.h"

int16_t short_edge_x[240], long_edge_x[240];
int16_t short_edge_z[240], long_edge_z[240];
int16_t short_edge_u[240], long_edge_u[240];
int16_t short_edge_v[240], long_edge_v[240];
int16_t short_edge_nx[240], long_edge_nx[240];
int16_t short_edge_ny[240], long_edge_ny[240];
int16_t short_edge_nz[240], long_edge_nz[240];

const int32_t light_direction[3] = {0, 0, 30};
int32_t light_vector[3];

namespace {

// Truncating integer division a / b for |a| < 2^31, 0 < |b| < 2^17, done in
// double precision (faster than a 32-bit idiv and pipelined): the quotient is
// either exact or at least 1/|b| away from an integer, while its rounding
// error is below 2^-22, so truncating the double gives the integer quotient.
inline int32_t divide_truncating(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<double>(a) / static_cast<double>(b));
}

inline int32_t fixed_slope(int32_t a0, int32_t a1, int32_t steps)
{
    if (steps == 0)
        return 0;
    const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(a1 - a0) << 16);
    return divide_truncating(scaled, steps);
}

// Accumulator after k steps from a0 with the given slope.
inline uint32_t fixed_start(int32_t a0, int32_t slope, int32_t k)
{
    return (static_cast<uint32_t>(a0) << 16) + static_cast<uint32_t>(k) * static_cast<uint32_t>(slope);
}

inline int32_t fixed_value(uint32_t accumulator)
{
    return static_cast<int32_t>(accumulator) >> 16;
}

// Rounded square root of a sum of three squares of 16-bit values (fits 32 bits).
inline int32_t sqrt_rounded(uint32_t n)
{
    if (n < 131072)
        return sqrt_table[n];
    return static_cast<int32_t>(std::lrint(std::sqrt(static_cast<double>(n))));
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
    const double squared = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy +
                           static_cast<double>(dz) * dz;
    const int32_t len = static_cast<int32_t>(std::lrint(std::sqrt(squared)));
    if (len == 0) {
        light_vector[0] = light_vector[1] = light_vector[2] = 0;
        return;
    }
    light_vector[0] = dx * 255 / len;
    light_vector[1] = dy * 255 / len;
    light_vector[2] = dz * 255 / len;
}

void trace_edge(int16_t a0, int16_t y0, int16_t a1, int16_t y1, int16_t* table)
{
    if (y1 <= y0)
        return;
    const int32_t steps = y1 - y0;
    const int32_t slope = fixed_slope(a0, a1, steps);
    const int32_t first = y0 < 0 ? 0 : y0;
    const int32_t last = y1 > 239 ? 239 : y1;
    if (first > last)
        return;
    uint32_t accumulator = fixed_start(a0, slope, first - y0);
    for (int32_t y = first; y <= last; ++y) {
        table[y] = static_cast<int16_t>(fixed_value(accumulator));
        accumulator += static_cast<uint32_t>(slope);
    }
}

void flat_span(int16_t xa, int16_t xb, int16_t za, int16_t zb, int32_t y, uint32_t colour,
               uint32_t* target)
{
    if (y < 0 || y > 239)
        return;
    if (xa > xb) {
        std::swap(xa, xb);
        std::swap(za, zb);
    }
    const int32_t width = xb - xa;
    const int32_t z_slope = fixed_slope(za, zb, width);
    const int32_t start = xa < 0 ? 0 : xa;
    const int32_t end = xb > 639 ? 639 : xb;
    if (start > end)
        return;
    const uint32_t z0 = fixed_start(za, z_slope, start - xa);
    int16_t* depth = depth_buffer + 640 * y;
    uint32_t* row = target + 640 * y;
    // Every pixel of the range is stored (old value where the test fails) so
    // that the loop vectorises.
    for (int32_t x = start; x <= end; ++x) {
        const uint32_t k = static_cast<uint32_t>(x - start);
        const int16_t z = static_cast<int16_t>(fixed_value(z0 + k * static_cast<uint32_t>(z_slope)));
        const bool nearer = z < depth[x];
        depth[x] = nearer ? z : depth[x];
        row[x] = nearer ? colour : row[x];
    }
}

void textured_span(int16_t xa, int16_t xb, int16_t za, int16_t zb, int32_t y, uint32_t* target,
                   const uint32_t* texture, uint8_t ua, uint8_t va, uint8_t ub, uint8_t vb)
{
    if (y < 0 || y > 239)
        return;
    if (xa > xb) {
        std::swap(xa, xb);
        std::swap(za, zb);
        std::swap(ua, ub);
        std::swap(va, vb);
    }
    const int32_t width = xb - xa;
    const int32_t z_slope = fixed_slope(za, zb, width);
    const int32_t u_slope = fixed_slope(ua, ub, width);
    const int32_t v_slope = fixed_slope(va, vb, width);
    const int32_t start = xa < 0 ? 0 : xa;
    const int32_t end = xb > 639 ? 639 : xb;
    if (start > end)
        return;
    const int32_t skip = start - xa;
    uint32_t z_acc = fixed_start(za, z_slope, skip);
    uint32_t u_acc = fixed_start(ua, u_slope, skip);
    uint32_t v_acc = fixed_start(va, v_slope, skip);
    int16_t* depth = depth_buffer + 640 * y;
    uint32_t* row = target + 640 * y;
    for (int32_t x = start; x <= end; ++x) {
        const int16_t z = static_cast<int16_t>(fixed_value(z_acc));
        if (z < depth[x]) {
            depth[x] = z;
            const uint32_t u = static_cast<uint32_t>(fixed_value(u_acc)) & 255;
            const uint32_t v = static_cast<uint32_t>(fixed_value(v_acc)) & 255;
            row[x] = texture[v * 256 + u];
        }
        z_acc += static_cast<uint32_t>(z_slope);
        u_acc += static_cast<uint32_t>(u_slope);
        v_acc += static_cast<uint32_t>(v_slope);
    }
}

void phong_span(int16_t xa, int16_t xb, int16_t za, int16_t zb, int32_t y, uint32_t colour,
                uint32_t* target, const uint32_t* texture, uint32_t textured, uint8_t ua,
                uint8_t va, uint8_t ub, uint8_t vb, int16_t nxa, int16_t nya, int16_t nza,
                int16_t nxb, int16_t nyb, int16_t nzb)
{
    if (y < 0 || y > 239)
        return;
    if (xa > xb) {
        std::swap(xa, xb);
        std::swap(za, zb);
        std::swap(ua, ub);
        std::swap(va, vb);
        std::swap(nxa, nxb);
        std::swap(nya, nyb);
        std::swap(nza, nzb);
    }
    const int32_t width = xb - xa;
    const int32_t z_slope = fixed_slope(za, zb, width);
    const int32_t u_slope = fixed_slope(ua, ub, width);
    const int32_t v_slope = fixed_slope(va, vb, width);
    const int32_t nx_slope = fixed_slope(nxa, nxb, width);
    const int32_t ny_slope = fixed_slope(nya, nyb, width);
    const int32_t nz_slope = fixed_slope(nza, nzb, width);
    const int32_t start = xa < 0 ? 0 : xa;
    const int32_t end = xb > 639 ? 639 : xb;
    if (start > end)
        return;
    const int32_t skip = start - xa;
    uint32_t z_acc = fixed_start(za, z_slope, skip);
    uint32_t u_acc = fixed_start(ua, u_slope, skip);
    uint32_t v_acc = fixed_start(va, v_slope, skip);
    uint32_t nx_acc = fixed_start(nxa, nx_slope, skip);
    uint32_t ny_acc = fixed_start(nya, ny_slope, skip);
    uint32_t nz_acc = fixed_start(nza, nz_slope, skip);

    const int32_t lx = light_vector[0], ly = light_vector[1], lz = light_vector[2];
    int16_t* depth = depth_buffer + 640 * y;
    uint32_t* row = target + 640 * y;
    for (int32_t x = start; x <= end; ++x) {
        const int16_t z = static_cast<int16_t>(fixed_value(z_acc));
        if (z < depth[x]) {
            const int32_t nx = static_cast<int16_t>(fixed_value(nx_acc));
            const int32_t ny = static_cast<int16_t>(fixed_value(ny_acc));
            const int32_t nz = static_cast<int16_t>(fixed_value(nz_acc));
            const uint32_t squared = static_cast<uint32_t>(nx * nx) + static_cast<uint32_t>(ny * ny) +
                                     static_cast<uint32_t>(nz * nz);
            int32_t len = sqrt_rounded(squared);
            if (len == 0)
                len = 1;
            // A light component of 0 contributes 0 whatever the normal, so its
            // division is skipped (the built-in light only needs mz).
            const int32_t mx = lx != 0 ? divide_truncating(nx * 256, len) : 0;
            const int32_t my = ly != 0 ? divide_truncating(ny * 256, len) : 0;
            const int32_t mz = divide_truncating(nz * 256, len);

            const uint32_t base =
                textured != 0
                    ? texture[(static_cast<uint32_t>(fixed_value(v_acc)) & 255) * 256 +
                              (static_cast<uint32_t>(fixed_value(u_acc)) & 255)]
                    : colour;
            uint32_t r = (base >> 16) & 255, g = (base >> 8) & 255, b = base & 255;

            int32_t d = lx * mx + ly * my + lz * mz;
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
            row[x] = r << 16 | g << 8 | b;
            depth[x] = z;
        }
        z_acc += static_cast<uint32_t>(z_slope);
        u_acc += static_cast<uint32_t>(u_slope);
        v_acc += static_cast<uint32_t>(v_slope);
        nx_acc += static_cast<uint32_t>(nx_slope);
        ny_acc += static_cast<uint32_t>(ny_slope);
        nz_acc += static_cast<uint32_t>(nz_slope);
    }
}

namespace {

// Sorts the three records by y by repeated exchange; equal rows stay put.
void sort_by_row(ScreenVertex* p)
{
    for (;;) {
        if (p[0].y > p[1].y)
            std::swap(p[0], p[1]);
        else if (p[0].y > p[2].y)
            std::swap(p[0], p[2]);
        else if (p[1].y > p[2].y)
            std::swap(p[1], p[2]);
        else
            break;
    }
}

// Short side P0-P1 then P1-P2 (so P1's row holds the second edge's value),
// long side P0-P2.
void trace_sides(const ScreenVertex* p, int16_t ScreenVertex::*field, int16_t* short_side,
                 int16_t* long_side)
{
    trace_edge(p[0].*field, p[0].y, p[1].*field, p[1].y, short_side);
    trace_edge(p[1].*field, p[1].y, p[2].*field, p[2].y, short_side);
    trace_edge(p[0].*field, p[0].y, p[2].*field, p[2].y, long_side);
}

// For a triangle lying on one row: the records with the smallest and the
// largest x (the first such in row order).
void outermost(const ScreenVertex* p, const ScreenVertex** left, const ScreenVertex** right)
{
    *left = *right = &p[0];
    for (int i = 1; i < 3; ++i) {
        if (p[i].x < (*left)->x)
            *left = &p[i];
        if (p[i].x > (*right)->x)
            *right = &p[i];
    }
}

inline int32_t first_row(const ScreenVertex* p) { return p[0].y < 0 ? 0 : p[0].y; }
inline int32_t last_row(const ScreenVertex* p) { return p[2].y > 239 ? 239 : p[2].y; }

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
    trace_sides(p, &ScreenVertex::x, short_edge_x, long_edge_x);
    trace_sides(p, &ScreenVertex::z, short_edge_z, long_edge_z);
    const int32_t last = last_row(p);
    for (int32_t y = first_row(p); y <= last; ++y)
        flat_span(short_edge_x[y], long_edge_x[y], short_edge_z[y], long_edge_z[y], y, colour, target);
}

void draw_textured_triangle(ScreenVertex* triangle, uint32_t* target, const uint32_t* texture)
{
    ScreenVertex* p = triangle;
    sort_by_row(p);
    if (p[0].y == p[2].y) {
        const ScreenVertex *a, *b;
        outermost(p, &a, &b);
        textured_span(a->x, b->x, a->z, b->z, p[0].y, target, texture, static_cast<uint8_t>(a->u),
                      static_cast<uint8_t>(a->v), static_cast<uint8_t>(b->u), static_cast<uint8_t>(b->v));
        return;
    }
    trace_sides(p, &ScreenVertex::x, short_edge_x, long_edge_x);
    trace_sides(p, &ScreenVertex::z, short_edge_z, long_edge_z);
    trace_sides(p, &ScreenVertex::u, short_edge_u, long_edge_u);
    trace_sides(p, &ScreenVertex::v, short_edge_v, long_edge_v);
    const int32_t last = last_row(p);
    for (int32_t y = first_row(p); y <= last; ++y)
        textured_span(short_edge_x[y], long_edge_x[y], short_edge_z[y], long_edge_z[y], y, target,
                      texture, static_cast<uint8_t>(short_edge_u[y]), static_cast<uint8_t>(short_edge_v[y]),
                      static_cast<uint8_t>(long_edge_u[y]), static_cast<uint8_t>(long_edge_v[y]));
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
        phong_span(a->x, b->x, a->z, b->z, p[0].y, colour, target, texture, textured,
                   tex ? static_cast<uint8_t>(a->u) : 0, tex ? static_cast<uint8_t>(a->v) : 0,
                   tex ? static_cast<uint8_t>(b->u) : 0, tex ? static_cast<uint8_t>(b->v) : 0, a->nx,
                   a->ny, a->nz, b->nx, b->ny, b->nz);
        return;
    }
    trace_sides(p, &ScreenVertex::x, short_edge_x, long_edge_x);
    trace_sides(p, &ScreenVertex::z, short_edge_z, long_edge_z);
    trace_sides(p, &ScreenVertex::nx, short_edge_nx, long_edge_nx);
    trace_sides(p, &ScreenVertex::ny, short_edge_ny, long_edge_ny);
    trace_sides(p, &ScreenVertex::nz, short_edge_nz, long_edge_nz);
    const int32_t last = last_row(p);
    if (textured != 0) {
        trace_sides(p, &ScreenVertex::u, short_edge_u, long_edge_u);
        trace_sides(p, &ScreenVertex::v, short_edge_v, long_edge_v);
        for (int32_t y = first_row(p); y <= last; ++y)
            phong_span(short_edge_x[y], long_edge_x[y], short_edge_z[y], long_edge_z[y], y, colour,
                       target, texture, textured, static_cast<uint8_t>(short_edge_u[y]),
                       static_cast<uint8_t>(short_edge_v[y]), static_cast<uint8_t>(long_edge_u[y]),
                       static_cast<uint8_t>(long_edge_v[y]), short_edge_nx[y], short_edge_ny[y],
                       short_edge_nz[y], long_edge_nx[y], long_edge_ny[y], long_edge_nz[y]);
    } else {
        // Untextured: u and v are not traced and reach the span as 0.
        for (int32_t y = first_row(p); y <= last; ++y)
            phong_span(short_edge_x[y], long_edge_x[y], short_edge_z[y], long_edge_z[y], y, colour,
                       target, texture, textured, 0, 0, 0, 0, short_edge_nx[y], short_edge_ny[y],
                       short_edge_nz[y], long_edge_nx[y], long_edge_ny[y], long_edge_nz[y]);
    }
}
