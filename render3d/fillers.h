// Depth-tested triangle fillers: flat, textured (affine, 256x256 texture) and
// per-pixel lit. A target is pixel row 0 of a buffer of 0x00RRGGBB words with
// a row stride of 640; only rows 0..239 and columns 0..639 are written, and
// every pixel is tested against depth_buffer (drawn only where strictly nearer).
#pragma once
#include <cstdint>
#include <utility>

#include "core/depth.h"

// One projected vertex; a triangle is three consecutive records.
struct ScreenVertex {
    int16_t x;   // column, may lie outside 0..639
    int16_t y;   // row, may lie outside 0..239
    int16_t z;   // depth, smaller is nearer
    int16_t u;   // texture column (low 8 bits reach a span)
    int16_t v;   // texture row
    int16_t nx;  // vertex normal, any length
    int16_t ny;
    int16_t nz;
};
static_assert(sizeof(ScreenVertex) == 16);

// Edge tables, one value per band row: short side (P0-P1-P2) and long side
// (P0-P2) for each interpolated attribute. Scratch shared by all fillers,
// held in one block: edge_tables[side][attribute][row].
extern int16_t edge_tables[2][7][band_height];
inline constexpr int16_t (&short_edge_x)[band_height] = edge_tables[0][0];
inline constexpr int16_t (&short_edge_z)[band_height] = edge_tables[0][1];
inline constexpr int16_t (&short_edge_nx)[band_height] = edge_tables[0][2];
inline constexpr int16_t (&short_edge_ny)[band_height] = edge_tables[0][3];
inline constexpr int16_t (&short_edge_nz)[band_height] = edge_tables[0][4];
inline constexpr int16_t (&short_edge_u)[band_height] = edge_tables[0][5];
inline constexpr int16_t (&short_edge_v)[band_height] = edge_tables[0][6];
inline constexpr int16_t (&long_edge_x)[band_height] = edge_tables[1][0];
inline constexpr int16_t (&long_edge_z)[band_height] = edge_tables[1][1];
inline constexpr int16_t (&long_edge_nx)[band_height] = edge_tables[1][2];
inline constexpr int16_t (&long_edge_ny)[band_height] = edge_tables[1][3];
inline constexpr int16_t (&long_edge_nz)[band_height] = edge_tables[1][4];
inline constexpr int16_t (&long_edge_u)[band_height] = edge_tables[1][5];
inline constexpr int16_t (&long_edge_v)[band_height] = edge_tables[1][6];

// The fixed light and its normalised form (length 255), zero until
// normalize_light runs.
extern const int32_t light_direction[3];
extern int32_t light_vector[3];

void normalize_light();

// Rounded square root: sqrt_table below 131072, floating point above.
int32_t table_sqrt(int32_t n);

// Records the attribute stepped in 16.16 from a0 at row y0 to a1 at row y1
// into table[y] for the rows y0..y1 that lie in 0..239.
void trace_edge(int16_t a0, int16_t y0, int16_t a1, int16_t y1, int16_t* table);

void flat_span(int16_t xa, int16_t xb, int16_t za, int16_t zb, int32_t y, uint32_t colour,
               uint32_t* target);
void textured_span(int16_t xa, int16_t xb, int16_t za, int16_t zb, int32_t y, uint32_t* target,
                   const uint32_t* texture, uint8_t ua, uint8_t va, uint8_t ub, uint8_t vb);
// One end of a lit span: column, depth, texel and normal there.
struct PhongEnd {
    int16_t x, z;
    uint8_t u, v;
    int16_t nx, ny, nz;
};
// Row y of a lit span between ends a and b (either way round): `colour`
// shaded, or with `textured` nonzero the texture's texels.
struct PhongSpan {
    PhongEnd a, b;
    int32_t y;
    uint32_t colour;
    uint32_t* target;
    const uint32_t* texture;
    uint32_t textured;
};
void phong_span(const PhongSpan& span);

// Sorts three vertices by y by repeated exchange, the fillers' own order;
// equal rows stay put. Any vertex record with a y serves.
template <class Vertex> void sort_by_row(Vertex* p)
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

// The vertices with the least and the greatest x (the first of equals), the
// ends of a triangle's one span when all three lie on one row.
template <class Vertex> void outermost(const Vertex* p, const Vertex** left, const Vertex** right)
{
    *left = *right = &p[0];
    for (int i = 1; i < 3; ++i) {
        if (p[i].x < (*left)->x)
            *left = &p[i];
        if (p[i].x > (*right)->x)
            *right = &p[i];
    }
}

// The triangle fillers reorder the three records they are given (sorted by y).
void draw_flat_triangle(ScreenVertex* triangle, uint32_t colour, uint32_t* target);
void draw_textured_triangle(ScreenVertex* triangle, uint32_t* target, const uint32_t* texture);
// textured == 0 shades `colour` (texture may be null); nonzero shades the texture.
void draw_phong_triangle(ScreenVertex* triangle, uint32_t* target, uint32_t colour,
                         const uint32_t* texture, uint32_t textured);
