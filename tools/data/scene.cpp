// The show's 3D scene "1.3ds": a night hall seen from a flying camera. The
// scene part shades untextured faces by their angle to the view alone, so
// the hall is built of facets in many orientations: a floor of bevelled
// tiles, side walls of tilted diamond panels, a faceted vault overhead,
// twisted pillars and arches of angled segments (all flat shaded). Textured
// pieces stand along the flight: the four show pieces on plinths (a column
// "cyl01", a sphere "sph01", a spinning torus "tor01", a turning crate
// "box01") and smaller ones beside the path; amber lamps on stands
// ("lamp01"...) line it; three omni lights drift through the hall on slow
// curves. The camera "Camera01" starts inside the hall at its near end,
// flies down it past the pieces, circles the torus with a slight roll and
// ends rising towards the lights.
//
// Geometry is made in the show's axes (y up, z along the hall) and written
// in the file's axes (y and z exchanged). The part rounds mapping
// coordinates to whole numbers, so they alternate between 0 and 1 from
// vertex to vertex and every quad of a textured piece shows the whole
// texture, mirrored from one quad to the next; the pieces therefore have
// few, large quads. Frames 0..640; three lights x 640 recorded frames stay
// within the scene part's 2000 trail slots. Written with lib3ds into
// memory: the same bytes on every run.
#include "tools/data/scene.h"

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/light.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr double pi = 3.14159265358979323846;
// The keys below are written on a 0..600 timeline and stored stretched to
// the scene's range: at half a frame per tick, 640 frames outlast the
// scene's phase (1267 ticks) so the flight never restarts on screen.
constexpr int32_t authored_frames = 600;
constexpr int32_t last_frame = 640;
int32_t stored_frame(int32_t authored) { return authored * last_frame / authored_frames; }

using Vec = std::array<float, 3>;  // show axes: x right, y up, z along the hall

struct Geometry {
    std::vector<Vec> points;
    std::vector<std::array<float, 2>> uv;
    std::vector<std::array<uint16_t, 3>> faces;

    uint16_t add(Vec p, float u = 0, float v = 0)
    {
        points.push_back(p);
        uv.push_back({u, v});
        return uint16_t(points.size() - 1);
    }
    void quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
    {
        faces.push_back({a, b, c});
        faces.push_back({a, c, d});
    }
    // Reverses the winding of faces [from, to): the part shades a face by its
    // stored normal's angle to the view, so a flipped face takes the shade
    // from the other end of the range.
    void flip(size_t from, size_t to)
    {
        for (size_t i = from; i < to && i < faces.size(); ++i)
            std::swap(faces[i][1], faces[i][2]);
    }
    void append(const Geometry& g)
    {
        uint16_t base = uint16_t(points.size());
        points.insert(points.end(), g.points.begin(), g.points.end());
        uv.insert(uv.end(), g.uv.begin(), g.uv.end());
        for (auto f : g.faces)
            faces.push_back({uint16_t(f[0] + base), uint16_t(f[1] + base), uint16_t(f[2] + base)});
    }
};

// A grid of (columns + 1) x (rows + 1) vertices from a parametric surface;
// mapping coordinates alternate 0/1 along both directions.
template <class Surface> Geometry grid(int columns, int rows, Surface at)
{
    Geometry g;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c)
            g.add(at(double(c) / columns, double(r) / rows), float(c & 1), float(r & 1));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            uint16_t a = uint16_t(r * (columns + 1) + c);
            g.quad(a, uint16_t(a + 1), uint16_t(a + columns + 2), uint16_t(a + columns + 1));
        }
    return g;
}

Geometry box(Vec centre, Vec size)
{
    Geometry g;
    const float hx = size[0] / 2, hy = size[1] / 2, hz = size[2] / 2;
    // Six faces, each with its own four corners and the whole texture.
    const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {2, 1, 0}, {2, 1, 0}, {0, 2, 1}, {0, 2, 1}};
    for (int f = 0; f < 6; ++f) {
        const float sign = (f & 1) ? -1.0f : 1.0f;
        const int a = axes[f][0], b = axes[f][1], n = axes[f][2];
        const float h[3] = {hx, hy, hz};
        uint16_t corner[4];
        const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
        for (int k = 0; k < 4; ++k) {
            Vec p = centre;
            p[a] += su[k] * h[a];
            p[b] += sv[k] * h[b];
            p[n] += sign * h[n];
            corner[k] = g.add(p, k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f);
        }
        g.quad(corner[0], corner[1], corner[2], corner[3]);
    }
    return g;
}

Geometry cylinder(Vec base, float radius, float height, int sides, int rings)
{
    return grid(sides, rings, [&](double s, double t) {
        double a = 2 * pi * s;
        return Vec{float(base[0] + radius * std::cos(a)), float(base[1] + height * t),
                   float(base[2] + radius * std::sin(a))};
    });
}

Geometry sphere(Vec centre, float radius, int slices, int stacks)
{
    return grid(slices, stacks, [&](double s, double t) {
        double a = 2 * pi * s, b = pi * (t - 0.5);
        return Vec{float(centre[0] + radius * std::cos(b) * std::cos(a)),
                   float(centre[1] + radius * std::sin(b)),
                   float(centre[2] + radius * std::cos(b) * std::sin(a))};
    });
}

Geometry torus(Vec centre, float major, float minor, int segments, int sides)
{
    // Stands upright, facing along the hall.
    return grid(segments, sides, [&](double s, double t) {
        double a = 2 * pi * s, b = 2 * pi * t;
        double r = major + minor * std::cos(b);
        return Vec{float(centre[0] + r * std::cos(a)), float(centre[1] + r * std::sin(a)),
                   float(centre[2] + minor * std::sin(b))};
    });
}

// Floor of square tiles, each a low bevelled block: a flat top and four
// sloping sides, so the floor shows five shades wherever it is seen.
Geometry floor_tiles(float x0, float x1, float z0, float z1, float tile)
{
    Geometry g;
    const int nx = int(std::lround((x1 - x0) / tile)), nz = int(std::lround((z1 - z0) / tile));
    const float inset = tile * 0.16f, rise = tile * 0.07f;
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            const float ax = x0 + tile * float(i), az = z0 + tile * float(j);
            const float bx = ax + tile, bz = az + tile;
            const uint16_t o0 = g.add({ax, 0, az}), o1 = g.add({bx, 0, az}),
                           o2 = g.add({bx, 0, bz}), o3 = g.add({ax, 0, bz});
            const uint16_t t0 = g.add({ax + inset, rise, az + inset}),
                           t1 = g.add({bx - inset, rise, az + inset}),
                           t2 = g.add({bx - inset, rise, bz - inset}),
                           t3 = g.add({ax + inset, rise, bz - inset});
            g.quad(t0, t3, t2, t1);
            g.quad(o0, t0, t1, o1);
            g.quad(o1, t1, t2, o2);
            g.quad(o2, t2, t3, o3);
            g.quad(o3, t3, t0, o0);
        }
    return g;
}

// The part shades a flat face dark when its stored normal faces the viewer;
// the hall's shell (floor, walls, ends, vault) is turned that way all over,
// so it is a night hall, its facets told apart only by their tilt.
Geometry facing_in(Geometry g)
{
    g.flip(0, g.faces.size());
    return g;
}

// A side wall at x = `x` (facing the hall's middle) of diamond panels: the
// grid's vertices stand out from the wall by turns, so every triangle leans
// its own way.
Geometry diamond_wall(float x, float z0, float z1, float height, int columns, int rows, float depth)
{
    const float inward = x > 0 ? -1.0f : 1.0f;
    Geometry g;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            const float out = ((r + c) & 1) ? depth : 0.0f;
            g.add({x + inward * out, height * float(r) / float(rows),
                   z0 + (z1 - z0) * float(c) / float(columns)});
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const uint16_t a = uint16_t(r * (columns + 1) + c);
            g.quad(a, uint16_t(a + 1), uint16_t(a + columns + 2), uint16_t(a + columns + 1));
        }
    return g;
}

// An end wall across the hall at z = `z`: the same diamond panels.
Geometry diamond_end(float half_width, float z, float height, int columns, int rows, float depth)
{
    const float inward = z > 0 ? -1.0f : 1.0f;
    Geometry g;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            const float out = ((r + c) & 1) ? depth : 0.0f;
            g.add({-half_width + 2 * half_width * float(c) / float(columns),
                   height * float(r) / float(rows), z + inward * out});
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const uint16_t a = uint16_t(r * (columns + 1) + c);
            g.quad(a, uint16_t(a + 1), uint16_t(a + columns + 2), uint16_t(a + columns + 1));
        }
    return g;
}

// A vault over the hall: an arc across it from wall to wall, in facets,
// with every other ridge dropped so the coffers tilt both ways.
Geometry vault(float half_width, float spring, float crown, float z0, float z1, int across,
               int along)
{
    Geometry g;
    for (int r = 0; r <= along; ++r)
        for (int c = 0; c <= across; ++c) {
            const double a = pi * double(c) / across;
            const float drop = ((r + c) & 1) ? 40.0f : 0.0f;
            g.add({float(-half_width * std::cos(a)),
                   float(spring + (crown - spring) * std::sin(a)) - drop,
                   z0 + (z1 - z0) * float(r) / float(along)});
        }
    for (int r = 0; r < along; ++r)
        for (int c = 0; c < across; ++c) {
            const uint16_t a = uint16_t(r * (across + 1) + c);
            g.quad(a, uint16_t(a + across + 1), uint16_t(a + across + 2), uint16_t(a + 1));
        }
    return g;
}

// A square beam from a to b, `thickness` across, its sides turned with it.
Geometry beam(Vec a, Vec b, float thickness, float depth)
{
    Geometry g;
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    // The beam lies in an x-y plane: its cross-section is thickness (in that
    // plane, across the beam) by depth (along z).
    const float nx = -dy / len * thickness * 0.5f, ny = dx / len * thickness * 0.5f,
                hz = depth * 0.5f;
    const Vec c[8] = {{a[0] - nx, a[1] - ny, a[2] - hz}, {b[0] - nx, b[1] - ny, b[2] - hz},
                      {b[0] + nx, b[1] + ny, b[2] - hz}, {a[0] + nx, a[1] + ny, a[2] - hz},
                      {a[0] - nx, a[1] - ny, a[2] + hz}, {b[0] - nx, b[1] - ny, b[2] + hz},
                      {b[0] + nx, b[1] + ny, b[2] + hz}, {a[0] + nx, a[1] + ny, a[2] + hz}};
    uint16_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = g.add(c[i]);
    g.quad(v[0], v[1], v[2], v[3]);
    g.quad(v[7], v[6], v[5], v[4]);
    g.quad(v[0], v[4], v[5], v[1]);
    g.quad(v[1], v[5], v[6], v[2]);
    g.quad(v[2], v[6], v[7], v[3]);
    g.quad(v[3], v[7], v[4], v[0]);
    return g;
}

// A pointed arch from pillar top to pillar top across the hall, of angled
// segments.
Geometry arch_of_segments(float half_span, float spring, float rise, float z, int segments)
{
    Geometry g;
    auto at = [&](int k) {
        const double t = double(k) / segments;            // 0..1 across
        const double u = 1.0 - std::fabs(2.0 * t - 1.0);  // 0 at the pillars, 1 at the crown
        return Vec{float(-half_span + 2.0 * half_span * t),
                   float(spring + rise * std::sin(0.5 * pi * u)), z};
    };
    for (int k = 0; k < segments; ++k) {
        const size_t first = g.faces.size();
        g.append(beam(at(k), at(k + 1), 36, 50));
        if (k & 1)
            g.flip(first, g.faces.size());
    }
    return g;
}

// A pillar of `sides` faces whose rings turn a little from base to top.
Geometry twisted_pillar(Vec base, float radius, float height, int sides, int rings, double twist)
{
    Geometry g = grid(sides, rings, [&](double s, double t) {
        const double a = 2 * pi * s + twist * t;
        const double r = radius * (1.0 - 0.12 * t);
        return Vec{float(base[0] + r * std::cos(a)), float(base[1] + height * t),
                   float(base[2] + r * std::sin(a))};
    });
    g.flip(0, g.faces.size());  // faces toward the viewer: the dark shade
    return g;
}

void to_file(float* out, const Vec& p)
{
    out[0] = p[0];
    out[1] = p[2];
    out[2] = p[1];
}

struct Key {
    int32_t frame;
    Vec value;
};

struct Builder {
    Lib3dsFile* file;
    uint16_t next_id = 0;

    void mesh(const std::string& name, const Geometry& g, bool mapped)
    {
        Lib3dsMesh* m = lib3ds_mesh_new(name.c_str());
        lib3ds_matrix_identity(m->matrix);
        lib3ds_mesh_new_point_list(m, Lib3dsDword(g.points.size()));
        for (size_t i = 0; i < g.points.size(); ++i)
            to_file(m->pointL[i].pos, g.points[i]);
        if (mapped) {
            lib3ds_mesh_new_texel_list(m, Lib3dsDword(g.points.size()));
            for (size_t i = 0; i < g.points.size(); ++i) {
                m->texelL[i][0] = g.uv[i][0];
                m->texelL[i][1] = g.uv[i][1];
            }
        }
        lib3ds_mesh_new_face_list(m, Lib3dsDword(g.faces.size()));
        for (size_t i = 0; i < g.faces.size(); ++i) {
            for (int k = 0; k < 3; ++k)
                m->faceL[i].points[k] = g.faces[i][k];
            m->faceL[i].flags =
                LIB3DS_FACE_FLAG_VIS_AB | LIB3DS_FACE_FLAG_VIS_BC | LIB3DS_FACE_FLAG_VIS_AC;
        }
        lib3ds_file_insert_mesh(file, m);
    }

    static void lin3(Lib3dsLin3Track& track, const std::vector<Key>& keys)
    {
        for (const Key& k : keys) {
            Lib3dsLin3Key* key = lib3ds_lin3_key_new();
            key->tcb.frame = stored_frame(k.frame);
            to_file(key->value, k.value);
            lib3ds_lin3_track_insert(&track, key);
        }
    }

    static void lin1(Lib3dsLin1Track& track, const std::vector<std::pair<int32_t, float>>& keys)
    {
        for (const auto& [frame, value] : keys) {
            Lib3dsLin1Key* key = lib3ds_lin1_key_new();
            key->tcb.frame = stored_frame(frame);
            key->value = value;
            lib3ds_lin1_track_insert(&track, key);
        }
    }

    Lib3dsNode* node(Lib3dsNode* n, const std::string& name)
    {
        std::snprintf(n->name, sizeof n->name, "%s", name.c_str());
        n->node_id = next_id++;
        n->parent_id = LIB3DS_NO_PARENT;
        lib3ds_file_insert_node(file, n);
        return n;
    }

    // An object node that places the mesh where it was built, turning about
    // `pivot` around the show's `axis` by `turns` whole turns over the range
    // and moving by the offsets of `path`.
    void object(const std::string& name, Vec pivot, Vec axis = {0, 1, 0}, double turns = 0,
                std::vector<Key> path = {})
    {
        Lib3dsNode* n = node(lib3ds_node_new_object(), name);
        Lib3dsObjectData& d = n->data.object;
        to_file(d.pivot, pivot);
        if (path.empty())
            path.push_back({0, {0, 0, 0}});
        for (Key& k : path)
            for (int i = 0; i < 3; ++i)
                k.value[i] += pivot[i];
        lin3(d.pos_track, path);
        // Rotation keys hold the turn since the previous key: a quarter turn
        // every (range / 4 / turns) frames.
        const int steps = turns > 0 ? int(std::lround(turns * 4)) : 0;
        for (int s = 0; s <= steps; ++s) {
            Lib3dsQuatKey* key = lib3ds_quat_key_new();
            key->tcb.frame = steps ? s * last_frame / steps : 0;
            to_file(key->axis, axis);
            key->angle = s == 0 ? 0.0f : float(pi / 2);
            lib3ds_quat_track_insert(&d.rot_track, key);
        }
        Lib3dsLin3Key* scale = lib3ds_lin3_key_new();
        scale->value[0] = scale->value[1] = scale->value[2] = 1;
        lib3ds_lin3_track_insert(&d.scl_track, scale);
    }
};

// lib3ds io appending to a growing buffer (seeks back to patch chunk sizes).
struct Sink {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};
Lib3dsBool sink_error(void*) { return LIB3DS_FALSE; }
long sink_seek(void* self, long offset, Lib3dsIoSeek origin)
{
    auto* s = static_cast<Sink*>(self);
    long base = origin == LIB3DS_SEEK_SET   ? 0
                : origin == LIB3DS_SEEK_CUR ? long(s->pos)
                                            : long(s->bytes.size());
    if (base + offset < 0)
        return -1;
    s->pos = size_t(base + offset);
    return 0;
}
long sink_tell(void* self) { return long(static_cast<Sink*>(self)->pos); }
size_t sink_read(void*, void*, size_t) { return 0; }
size_t sink_write(void* self, const void* buffer, size_t size)
{
    auto* s = static_cast<Sink*>(self);
    if (s->pos + size > s->bytes.size())
        s->bytes.resize(s->pos + size);
    std::memcpy(s->bytes.data() + s->pos, buffer, size);
    s->pos += size;
    return size;
}

void build(Builder& b)
{
    Lib3dsFile* f = b.file;
    f->frames = last_frame;
    f->segment_from = 0;
    f->segment_to = last_frame;

    // The hall, all flat shaded: floor, walls, vault, pillars and arches.
    constexpr float hall_x = 640, hall_z0 = -300, hall_z1 = 3100;
    b.mesh("floor", facing_in(floor_tiles(-hall_x, hall_x, hall_z0, hall_z1, 160)), false);
    b.object("floor", {0, 0, 1400});
    b.mesh("wall01", facing_in(diamond_wall(-hall_x, hall_z0, hall_z1, 620, 34, 4, 60)), false);
    b.object("wall01", {-hall_x, 310, 1400});
    b.mesh("wall02", facing_in(diamond_wall(hall_x, hall_z0, hall_z1, 620, 34, 4, 60)), false);
    b.object("wall02", {hall_x, 310, 1400});
    b.mesh("vault", facing_in(vault(hall_x, 620, 900, hall_z0, hall_z1, 10, 34)), false);
    b.object("vault", {0, 760, 1400});
    b.mesh("end01", facing_in(diamond_end(hall_x, hall_z0, 900, 12, 6, 50)), false);
    b.object("end01", {0, 450, hall_z0});
    b.mesh("end02", facing_in(diamond_end(hall_x, hall_z1, 900, 12, 6, 50)), false);
    b.object("end02", {0, 450, hall_z1});
    for (int i = 0; i < 7; ++i) {
        const float z = 300.0f + 450.0f * float(i);
        for (int side = 0; side < 2; ++side) {
            char name[16];
            std::snprintf(name, sizeof name, "pillar%02d", i * 2 + side + 1);
            const float x = side ? 420.0f : -420.0f;
            b.mesh(name, twisted_pillar({x, 0, z}, 44, 560, 6, 3, side ? 1.2 : -1.2), false);
            b.object(name, {x, 280, z});
        }
        char name[16];
        std::snprintf(name, sizeof name, "arch%02d", i + 1);
        b.mesh(name, arch_of_segments(420, 540, 180, z, 10), false);
        b.object(name, {0, 600, z});
    }
    const Vec plinths[4] = {{-150, 40, 800}, {150, 40, 1350}, {0, 40, 2000}, {-150, 40, 2550}};
    for (int i = 0; i < 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, i == 3 ? "box02" : "plinth%02d", i + 1);
        b.mesh(name, box(plinths[i], {120, 80, 120}), false);
        b.object(name, plinths[i]);
    }

    // The textured show pieces, in few large quads.
    b.mesh("cyl01", cylinder({-150, 80, 800}, 45, 260, 16, 3), true);
    b.object("cyl01", {-150, 210, 800}, {0, 1, 0}, 1);
    b.mesh("sph01", sphere({150, 190, 1350}, 100, 18, 12), true);
    b.object(
        "sph01", {150, 190, 1350}, {0, 1, 0}, 2,
        {{0, {0, 0, 0}}, {150, {0, 40, 0}}, {300, {0, 0, 0}}, {450, {0, 40, 0}}, {600, {0, 0, 0}}});
    b.mesh("tor01", torus({0, 230, 2000}, 120, 35, 28, 12), true);
    b.object("tor01", {0, 230, 2000}, {0, 1, 0}, 3);
    b.mesh("box01", box({-150, 150, 2550}, {130, 130, 130}), true);
    b.object("box01", {-150, 150, 2550}, {0.3f, 1, 0.2f}, 3);
    // Smaller pieces beside the path: short columns at the entrance and orbs
    // on the pillars' heads.
    const Vec posts[2] = {{-230, 0, 150}, {230, 0, 150}};
    for (int i = 0; i < 2; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "cyl%02d", i + 2);
        b.mesh(name, cylinder(posts[i], 30, 180, 8, 2), true);
        b.object(name, {posts[i][0], 90, posts[i][2]}, {0, 1, 0}, i ? -1 : 1);
    }
    for (int i = 0; i < 6; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "sph%02d", i + 2);
        const Vec c{(i & 1) ? 300.0f : -300.0f, 470, 525.0f + 450.0f * float(i)};
        b.mesh(name, sphere(c, 34, 8, 6), true);
        b.object(name, c, {0, 1, 0}, 1 + (i % 3));
    }

    // Lamps on stands along both sides of the path, drawn solid amber.
    for (int i = 0; i < 10; ++i) {
        const float x = (i & 1) ? 290.0f : -290.0f;
        const float z = 100.0f + 300.0f * float(i);
        Geometry lamp = box({x, 110, z}, {12, 220, 12});
        lamp.append(sphere({x, 240, z}, 22, 6, 4));
        char name[16];
        std::snprintf(name, sizeof name, "lamp%02d", i + 1);
        b.mesh(name, lamp, false);
        b.object(name, {x, 130, z});
    }

    // The camera's flight: from inside the hall's near end down past the
    // pieces, around the torus with a slight roll, then up towards the lights.
    Lib3dsCamera* camera = lib3ds_camera_new("Camera01");
    to_file(camera->position, {0, 230, -180});
    to_file(camera->target, {0, 210, 700});
    camera->fov = 64;
    camera->roll = 0;
    lib3ds_file_insert_camera(f, camera);
    Lib3dsNode* c = b.node(lib3ds_node_new_camera(), "Camera01");
    Builder::lin3(c->data.camera.pos_track, {{0, {0, 230, -180}},
                                             {90, {-40, 200, 350}},
                                             {170, {40, 230, 900}},
                                             {240, {-20, 250, 1450}},
                                             {300, {230, 240, 1800}},
                                             {350, {250, 250, 2200}},
                                             {400, {-110, 240, 2320}},
                                             {450, {-280, 260, 1950}},
                                             {500, {-160, 320, 1600}},
                                             {550, {0, 420, 1350}},
                                             {600, {0, 520, 1100}}});
    Builder::lin1(c->data.camera.fov_track, {{0, 64}, {200, 56}, {400, 64}, {600, 70}});
    Builder::lin1(c->data.camera.roll_track,
                  {{0, 0}, {260, 0}, {320, 6}, {380, -8}, {450, 5}, {520, 0}, {600, 0}});
    Lib3dsNode* t = b.node(lib3ds_node_new_target(), "Camera01");
    Builder::lin3(t->data.target.pos_track, {{0, {0, 210, 700}},
                                             {90, {-120, 200, 900}},
                                             {170, {120, 200, 1450}},
                                             {240, {0, 220, 2000}},
                                             {300, {0, 230, 2000}},
                                             {350, {0, 230, 2000}},
                                             {400, {0, 230, 2000}},
                                             {450, {0, 240, 1800}},
                                             {500, {0, 330, 1300}},
                                             {550, {0, 400, 900}},
                                             {600, {0, 420, 500}}});

    // Three omni lights drifting on their own slow curves inside the hall.
    const char* lights[3] = {"Omni01", "Omni02", "Omni03"};
    for (int i = 0; i < 3; ++i) {
        Lib3dsLight* l = lib3ds_light_new(lights[i]);
        l->color[0] = 1.0f;
        l->color[1] = 0.8f;
        l->color[2] = 0.55f;
        l->multiplier = 1;
        std::vector<Key> path;
        for (int k = 0; k <= 12; ++k) {
            const double a = 2 * pi * (k / 12.0) + i * 2.1;
            const float x = float(300 * std::sin(a * (1 + 0.5 * i)));
            const float y = float(380 + 140 * std::sin(a * 2 + i));
            const float z = float(1300 + (1100 - 250 * i) * std::cos(a));
            path.push_back({k * 50, {x, y, z}});
        }
        to_file(l->position, path[0].value);
        lib3ds_file_insert_light(f, l);
        Lib3dsNode* n = b.node(lib3ds_node_new_light(), lights[i]);
        Builder::lin3(n->data.light.pos_track, path);
    }
}

}  // namespace

std::vector<uint8_t> make_scene()
{
    Lib3dsFile* file = lib3ds_file_new();
    if (!file)
        return {};
    Builder b{file};
    build(b);
    std::vector<uint8_t> bytes = write_3ds(file);
    lib3ds_file_free(file);
    return bytes;
}

std::vector<uint8_t> write_3ds(Lib3dsFile* file)
{
    Sink sink;
    Lib3dsIo* io = lib3ds_io_new(&sink, sink_error, sink_seek, sink_tell, sink_read, sink_write);
    const bool ok = io && lib3ds_file_write(file, io);
    if (io)
        lib3ds_io_free(io);
    if (!ok)
        return {};
    return sink.bytes;
}
