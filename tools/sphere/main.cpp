// vestrel-sphere OUTFILE: writes the built-in sphere's model tables as a C++
// source file (committed as render3d/sphere_model_data.cpp).
//
// The model is a frequency-5 geodesic sphere of radius 50: each face of an
// icosahedron is split into 25 triangles and every point is pushed out onto
// the sphere and moved to a nearby whole-number point no farther than 50 from
// the origin (see stored_point).
//
// Numbering: vertices 0..11 are the icosahedron's corners (0 the +z pole,
// 1..5 the upper ring at longitudes 0, 72, ... degrees, 6..10 the lower ring
// at 36, 108, ..., 11 the -z pole); then four points per icosahedron edge in
// the order the edges are first met (12..131); then six inner points per
// icosahedron face (132..251). The triangles of one icosahedron face (A, B, C)
// follow its rows from A: in row i, for each j, the triangle pointing away
// from A, then the one pointing back. Every triangle winds outwards.
//
// Texture coordinates follow latitude and longitude; triangles at the poles
// get their own copy of the pole, and triangles across the seam at longitude
// 180 degrees get copies of their high-u corners shifted by -255.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/temporary_file.h"

namespace {

enum Exit { exit_ok = 0, exit_usage = 1, exit_write = 2, exit_model = 3 };

constexpr int frequency = 5;
constexpr double radius = 50.0;
constexpr double pi = 3.14159265358979323846;

struct Vec {
    double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Model {
    std::vector<Vec> exact;      // unit directions
    std::vector<int> stored[3];  // whole-number coordinates
    std::vector<std::array<int, 3>> faces;
    std::vector<std::array<int, 3>> texture_vertices;
    std::vector<std::array<int, 3>> texture_faces;
};

// The whole-number point stored for a point on the sphere: each coordinate
// rounded to nearest, unless that lands beyond the radius; then each is
// truncated toward zero instead, which always stays inside. This gives the
// icosahedron's corners their truncated values and keeps the other points on
// the nearest whole numbers; truncating them all would move two points near
// the seam far enough round to give them u = 250.
std::array<int, 3> stored_point(Vec p)
{
    const std::array<int, 3> nearest = {static_cast<int>(std::lrint(p.x)),
                                        static_cast<int>(std::lrint(p.y)),
                                        static_cast<int>(std::lrint(p.z))};
    const double squared = double(nearest[0]) * nearest[0] + double(nearest[1]) * nearest[1] +
                           double(nearest[2]) * nearest[2];
    if (squared <= radius * radius)
        return nearest;
    return {static_cast<int>(std::trunc(p.x)), static_cast<int>(std::trunc(p.y)),
            static_cast<int>(std::trunc(p.z))};
}

Vec stored_vec(const Model& m, int i)
{
    return {double(m.stored[0][i]), double(m.stored[1][i]), double(m.stored[2][i])};
}

int add_vertex(Model& m, Vec direction)
{
    const double len = std::sqrt(dot(direction, direction));
    const Vec unit = direction * (1.0 / len);
    m.exact.push_back(unit);
    const std::array<int, 3> stored = stored_point(unit * radius);
    for (int k = 0; k < 3; ++k)
        m.stored[k].push_back(stored[k]);
    return static_cast<int>(m.exact.size()) - 1;
}

// The icosahedron's 20 faces as corner triples, wound outwards.
std::vector<std::array<int, 3>> icosahedron_faces(const Model& m)
{
    std::vector<std::array<int, 3>> faces;
    auto upper = [](int k) { return 1 + (k % 5); };
    auto lower = [](int k) { return 6 + (k % 5); };
    for (int k = 0; k < 5; ++k)
        faces.push_back({0, upper(k), upper(k + 1)});
    for (int k = 0; k < 5; ++k) {
        faces.push_back({upper(k), lower(k), upper(k + 1)});
        faces.push_back({upper(k + 1), lower(k), lower(k + 1)});
    }
    for (int k = 0; k < 5; ++k)
        faces.push_back({11, lower(k + 1), lower(k)});
    for (auto& f : faces) {
        const Vec a = m.exact[f[0]], b = m.exact[f[1]], c = m.exact[f[2]];
        if (dot(cross(b - a, c - a), a + b + c) < 0)
            std::swap(f[1], f[2]);
    }
    return faces;
}

void build_geometry(Model& m)
{
    const double ring = std::atan(0.5);
    add_vertex(m, {0, 0, 1});
    for (int k = 0; k < 5; ++k) {
        const double lon = k * 72.0 * pi / 180.0;
        add_vertex(
            m, {std::cos(ring) * std::cos(lon), std::cos(ring) * std::sin(lon), std::sin(ring)});
    }
    for (int k = 0; k < 5; ++k) {
        const double lon = (36.0 + k * 72.0) * pi / 180.0;
        add_vertex(
            m, {std::cos(ring) * std::cos(lon), std::cos(ring) * std::sin(lon), -std::sin(ring)});
    }
    add_vertex(m, {0, 0, -1});
    const std::vector<std::array<int, 3>> corners = icosahedron_faces(m);

    // Edge points, numbered in the order the edges are first met (AB, AC, BC
    // of each face in turn), listed from the edge's lower-numbered end.
    std::map<std::pair<int, int>, std::array<int, frequency - 1>> edges;
    auto edge_point = [&](int from, int to, int step) {  // step 1..frequency-1 from `from`
        const std::pair<int, int> key(std::min(from, to), std::max(from, to));
        auto it = edges.find(key);
        if (it == edges.end()) {
            std::array<int, frequency - 1> points{};
            const Vec a = m.exact[key.first], b = m.exact[key.second];
            for (int s = 1; s < frequency; ++s)
                points[s - 1] = add_vertex(m, a * (double(frequency - s) / frequency) +
                                                  b * (double(s) / frequency));
            it = edges.emplace(key, points).first;
        }
        const int s = from == key.first ? step : frequency - step;
        return it->second[s - 1];
    };
    for (const auto& f : corners) {
        edge_point(f[0], f[1], 1);
        edge_point(f[0], f[2], 1);
        edge_point(f[1], f[2], 1);
    }

    for (const auto& f : corners) {
        const Vec a = m.exact[f[0]], b = m.exact[f[1]], c = m.exact[f[2]];
        // rows[i][j]: row i from A, j = 0 on edge AB .. j = i on edge AC.
        std::array<std::array<int, frequency + 1>, frequency + 1> rows{};
        rows[0][0] = f[0];
        for (int i = 1; i <= frequency; ++i)
            for (int j = 0; j <= i; ++j) {
                if (i == frequency && j == 0)
                    rows[i][j] = f[1];
                else if (i == frequency && j == i)
                    rows[i][j] = f[2];
                else if (j == 0)
                    rows[i][j] = edge_point(f[0], f[1], i);
                else if (j == i)
                    rows[i][j] = edge_point(f[0], f[2], i);
                else if (i == frequency)
                    rows[i][j] = edge_point(f[1], f[2], j);
                else
                    rows[i][j] = add_vertex(m, a * (double(frequency - i) / frequency) +
                                                   b * (double(i - j) / frequency) +
                                                   c * (double(j) / frequency));
            }
        for (int i = 0; i < frequency; ++i)
            for (int j = 0; j <= i; ++j) {
                m.faces.push_back({rows[i][j], rows[i + 1][j], rows[i + 1][j + 1]});
                if (j < i)
                    m.faces.push_back({rows[i][j], rows[i + 1][j + 1], rows[i][j + 1]});
            }
    }
}

// u = (round(255 * longitude / 360) + 127) mod 255, v = round(255 * (latitude + 90) / 180),
// from the stored coordinates; longitude from +x towards +y in (-180, 180].
std::array<int, 3> texture_of(const Model& m, int i)
{
    const Vec p = stored_vec(m, i);
    const double lon = std::atan2(p.y, p.x) * 180.0 / pi;
    const double lat = std::atan2(p.z, std::sqrt(p.x * p.x + p.y * p.y)) * 180.0 / pi;
    const int u = (static_cast<int>(std::lrint(255.0 * lon / 360.0)) + 127) % 255;
    const int v = static_cast<int>(std::lrint(255.0 * (lat + 90.0) / 180.0));
    return {u, v, 0};
}

void build_texture(Model& m)
{
    const int count = static_cast<int>(m.exact.size());
    for (int i = 0; i < count; ++i)
        m.texture_vertices.push_back(texture_of(m, i));

    auto is_pole = [](int vertex) { return vertex == 0 || vertex == 11; };
    auto add_copy = [&](std::array<int, 3> copy) {
        m.texture_vertices.push_back(copy);
        return static_cast<int>(m.texture_vertices.size()) - 1;
    };
    for (const auto& f : m.faces) {
        std::array<int, 3> t = {f[0], f[1], f[2]};
        const int pole = is_pole(f[0]) ? 0 : is_pole(f[1]) ? 1 : is_pole(f[2]) ? 2 : -1;
        if (pole >= 0) {
            // A pole triangle gets its own pole, at the middle of the other
            // two corners' u; the pole's own entry keeps the last such value.
            const int a = m.texture_vertices[f[(pole + 1) % 3]][0];
            const int b = m.texture_vertices[f[(pole + 2) % 3]][0];
            std::array<int, 3>& own = m.texture_vertices[f[pole]];
            own[0] = static_cast<int>(std::lrint((a + b) / 2.0));
            t[pole] = add_copy(own);
        } else {
            int low = 255, high = -1;
            for (int k = 0; k < 3; ++k) {
                low = std::min(low, m.texture_vertices[f[k]][0]);
                high = std::max(high, m.texture_vertices[f[k]][0]);
            }
            // Across the seam: the high-u corners continue past it below 0.
            if (high - low > 127)
                for (int k = 0; k < 3; ++k)
                    if (m.texture_vertices[f[k]][0] > 127) {
                        std::array<int, 3> copy = m.texture_vertices[f[k]];
                        copy[0] -= 255;
                        t[k] = add_copy(copy);
                    }
        }
        m.texture_faces.push_back(t);
    }
}

// The properties the show relies on; a model that breaks one is not written.
bool check(const Model& m)
{
    bool ok = true;
    auto fail = [&](const char* what, int i) {
        std::fprintf(stderr, "vestrel-sphere: %s (entry %d)\n", what, i);
        ok = false;
    };
    if (m.exact.size() != 252 || m.faces.size() != 500 || m.texture_vertices.size() != 301)
        fail("wrong counts", static_cast<int>(m.texture_vertices.size()));
    for (int i = 0; i < static_cast<int>(m.exact.size()); ++i) {
        const Vec p = stored_vec(m, i);
        const double d = std::sqrt(dot(p, p));
        if (d < 48.5 || d > 50.0)
            fail("vertex off the sphere", i);
    }
    for (int i = 0; i < static_cast<int>(m.texture_vertices.size()); ++i) {
        const auto& t = m.texture_vertices[i];
        if (t[0] < -51 || t[0] > 249 || t[1] < 0 || t[1] > 255)
            fail("texture coordinate out of range", i);
    }
    for (int i = 0; i < static_cast<int>(m.faces.size()); ++i) {
        const Vec a = stored_vec(m, m.faces[i][0]), b = stored_vec(m, m.faces[i][1]),
                  c = stored_vec(m, m.faces[i][2]);
        if (dot(cross(b - a, c - a), a + b + c) <= 0)
            fail("face winds inwards", i);
    }
    return ok;
}

bool write(const Model& m, FILE* out)
{
    if (!out)
        return false;
    std::fprintf(
        out, "// The built-in sphere's model tables, written by tools/sphere (vestrel-sphere).\n"
             "// Do not edit by hand; run the tool again instead.\n"
             "// clang-format off\n"
             "#include \"render3d/sphere_model.h\"\n\n");
    std::fprintf(out, "const double sphere_base_vertices[sphere_vertex_count][3] = {\n");
    for (size_t i = 0; i < m.exact.size(); ++i)
        std::fprintf(out, "    {%d, %d, %d},\n", m.stored[0][i], m.stored[1][i], m.stored[2][i]);
    std::fprintf(out, "};\n\nconst uint16_t sphere_faces[sphere_face_count][3] = {\n");
    for (const auto& f : m.faces)
        std::fprintf(out, "    {%d, %d, %d},\n", f[0], f[1], f[2]);
    std::fprintf(
        out,
        "};\n\nconst TextureVertex sphere_texture_vertices[sphere_texture_vertex_count] = {\n");
    for (const auto& t : m.texture_vertices)
        std::fprintf(out, "    {%d, %d, %d},\n", t[0], t[1], t[2]);
    std::fprintf(out, "};\n\nconst uint16_t sphere_texture_faces[sphere_face_count][3] = {\n");
    for (const auto& f : m.texture_faces)
        std::fprintf(out, "    {%d, %d, %d},\n", f[0], f[1], f[2]);
    std::fprintf(out, "};\n");
    return std::ferror(out) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: vestrel-sphere OUTFILE\n"
                     "Writes the built-in sphere's model tables as C++ source to OUTFILE.\n");
        return argc == 2 ? exit_ok : exit_usage;
    }
    Model m;
    build_geometry(m);
    build_texture(m);
    int u_low = 1000, u_high = -1000, v_low = 1000, v_high = -1000;
    for (const auto& t : m.texture_vertices) {
        u_low = std::min(u_low, t[0]);
        u_high = std::max(u_high, t[0]);
        v_low = std::min(v_low, t[1]);
        v_high = std::max(v_high, t[1]);
    }
    std::fprintf(
        stderr,
        "vestrel-sphere: %zu vertices, %zu faces, %zu texture vertices, u %d..%d, v %d..%d\n",
        m.exact.size(), m.faces.size(), m.texture_vertices.size(), u_low, u_high, v_low, v_high);
    if (!check(m))
        return exit_model;
    // Written under a new temporary name beside the target and renamed over
    // it, so a failed run leaves any earlier file as it was.
    TemporaryFile temporary(argv[1]);
    if (!write(m, temporary.stream()) || !temporary.commit()) {
        std::fprintf(stderr, "vestrel-sphere: cannot write %s: %s\n", argv[1],
                     std::strerror(errno));
        return exit_write;
    }
    return exit_ok;
}
