// The show's 3D scene "1.3ds": a night hall seen from a flying camera. A
// floor, two rows of pillars with arches between them and plinths (all flat
// shaded); four textured show pieces (a column "cyl01", a sphere "sph01", a
// spinning torus "tor01" and a turning crate "box01"); amber lamps on stands
// ("lamp01"...); three omni lights drifting through the hall on slow curves.
// The camera "Camera01" starts far and high, descends between the pillars,
// circles the torus with a slight roll and ends rising above the hall,
// looking down on the lights drifting through it.
//
// Geometry is made in the show's axes (y up, z along the hall) and written
// in the file's axes (y and z exchanged). Mapping coordinates alternate
// between 0 and 1 from vertex to vertex, so every quad of a textured piece
// shows the whole texture. Frames 0..600; three lights x 600 recorded frames
// stay within the scene part's 2000 trail slots. Written with lib3ds into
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
constexpr int32_t last_frame = 600;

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
template <class Surface>
Geometry grid(int columns, int rows, Surface at)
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

Geometry floor_tiles()
{
    // 100-unit tiles keep the near-plane crossings of a low camera small.
    return grid(12, 32, [](double s, double t) {
        return Vec{float(-600 + 1200 * s), 0.0f, float(-200 + 3200 * t)};
    });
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
            m->faceL[i].flags = LIB3DS_FACE_FLAG_VIS_AB | LIB3DS_FACE_FLAG_VIS_BC |
                                LIB3DS_FACE_FLAG_VIS_AC;
        }
        lib3ds_file_insert_mesh(file, m);
    }

    static void lin3(Lib3dsLin3Track& track, const std::vector<Key>& keys)
    {
        for (const Key& k : keys) {
            Lib3dsLin3Key* key = lib3ds_lin3_key_new();
            key->tcb.frame = k.frame;
            to_file(key->value, k.value);
            lib3ds_lin3_track_insert(&track, key);
        }
    }

    static void lin1(Lib3dsLin1Track& track, const std::vector<std::pair<int32_t, float>>& keys)
    {
        for (const auto& [frame, value] : keys) {
            Lib3dsLin1Key* key = lib3ds_lin1_key_new();
            key->tcb.frame = frame;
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
    long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? long(s->pos) : long(s->bytes.size());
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

    // The hall: flat-shaded floor, pillars, arches and plinths.
    b.mesh("floor", floor_tiles(), false);
    b.object("floor", {0, 0, 1400});
    for (int i = 0; i < 7; ++i) {
        const float z = 300.0f + 400.0f * i;
        for (int side = 0; side < 2; ++side) {
            char name[16];
            std::snprintf(name, sizeof name, "pillar%02d", i * 2 + side + 1);
            const float x = side ? 400.0f : -400.0f;
            b.mesh(name, cylinder({x, 0, z}, 40, 520, 8, 4), false);
            b.object(name, {x, 260, z});
        }
        Geometry arch;
        for (int s = 0; s < 8; ++s)
            arch.append(box({-350.0f + 100.0f * s, 540, z}, {100, 40, 60}));
        char name[16];
        std::snprintf(name, sizeof name, "arch%02d", i + 1);
        b.mesh(name, arch, false);
        b.object(name, {0, 540, z});
    }
    const Vec plinths[4] = {{-150, 40, 900}, {150, 40, 1400}, {0, 40, 2000}, {-150, 40, 2500}};
    for (int i = 0; i < 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, i == 3 ? "box02" : "plinth%02d", i + 1);
        b.mesh(name, box(plinths[i], {120, 80, 120}), false);
        b.object(name, plinths[i]);
    }

    // The textured show pieces.
    b.mesh("cyl01", cylinder({-150, 80, 900}, 45, 260, 16, 6), true);
    b.object("cyl01", {-150, 210, 900}, {0, 1, 0}, 1);
    b.mesh("sph01", sphere({150, 190, 1400}, 100, 16, 12), true);
    b.object("sph01", {150, 190, 1400}, {0, 1, 0}, 2,
             {{0, {0, 0, 0}}, {150, {0, 40, 0}}, {300, {0, 0, 0}}, {450, {0, 40, 0}},
              {600, {0, 0, 0}}});
    b.mesh("tor01", torus({0, 230, 2000}, 120, 35, 24, 12), true);
    b.object("tor01", {0, 230, 2000}, {0, 1, 0}, 3);
    b.mesh("box01", box({-150, 150, 2500}, {130, 130, 130}), true);
    b.object("box01", {-150, 150, 2500}, {0.3f, 1, 0.2f}, 3);

    // Lamps on stands along the walls, drawn solid amber.
    for (int i = 0; i < 4; ++i) {
        const float x = (i & 1) ? 550.0f : -550.0f;
        const float z = 500.0f + 700.0f * i;
        Geometry lamp = box({x, 150, z}, {16, 300, 16});
        lamp.append(sphere({x, 320, z}, 30, 8, 6));
        char name[16];
        std::snprintf(name, sizeof name, "lamp%02d", i + 1);
        b.mesh(name, lamp, false);
        b.object(name, {x, 150, z});
    }

    // The camera's flight.
    Lib3dsCamera* camera = lib3ds_camera_new("Camera01");
    to_file(camera->position, {0, 1400, -1500});
    to_file(camera->target, {0, 200, 1000});
    camera->fov = 60;
    camera->roll = 0;
    lib3ds_file_insert_camera(f, camera);
    Lib3dsNode* c = b.node(lib3ds_node_new_camera(), "Camera01");
    Builder::lin3(c->data.camera.pos_track, {{0, {0, 1400, -1500}},
                                             {100, {0, 700, 200}},
                                             {200, {60, 270, 700}},
                                             {300, {260, 220, 1650}},
                                             {350, {300, 240, 2150}},
                                             {400, {-120, 250, 2350}},
                                             {450, {-300, 230, 1850}},
                                             {485, {-150, 290, 1500}},
                                             {520, {0, 360, 1300}},
                                             {600, {0, 720, 700}}});
    Builder::lin1(c->data.camera.fov_track, {{0, 60}, {200, 52}, {400, 64}, {600, 70}});
    Builder::lin1(c->data.camera.roll_track,
                  {{0, 0}, {300, 0}, {350, 6}, {400, -8}, {450, 5}, {520, 0}, {600, 0}});
    Lib3dsNode* t = b.node(lib3ds_node_new_target(), "Camera01");
    Builder::lin3(t->data.target.pos_track, {{0, {0, 200, 1000}},
                                             {100, {0, 150, 1200}},
                                             {200, {150, 160, 1500}},
                                             {300, {0, 220, 2000}},
                                             {350, {0, 230, 2000}},
                                             {400, {0, 230, 2000}},
                                             {450, {0, 230, 2000}},
                                             {485, {0, 300, 2150}},
                                             {520, {0, 380, 2200}},
                                             {600, {0, 430, 1800}}});

    // Three omni lights drifting on their own slow curves.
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
            const float z = float(1400 + (1100 - 250 * i) * std::cos(a));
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
    Sink sink;
    Lib3dsIo* io = lib3ds_io_new(&sink, sink_error, sink_seek, sink_tell, sink_read, sink_write);
    bool ok = io && lib3ds_file_write(file, io);
    if (io)
        lib3ds_io_free(io);
    lib3ds_file_free(file);
    if (!ok)
        return {};
    return sink.bytes;
}
