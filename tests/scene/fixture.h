// Scenes written with lib3ds in memory for the scene tests, plus a few chunk
// edits that make the files other tools (or damage) produce.
#pragma once
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/light.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/data/scene.h"

namespace fixture {

// Writes the file and frees it.
inline std::vector<uint8_t> write(Lib3dsFile* file)
{
    std::vector<uint8_t> bytes = write_3ds(file);
    lib3ds_file_free(file);
    return bytes;
}

// File coordinates (z up) from the show's (y up).
inline void file_xyz(float* out, float x, float y, float z)
{
    out[0] = x;
    out[1] = z;
    out[2] = y;
}

inline Lib3dsFile* new_file(int32_t first = 0, int32_t last = 100)
{
    Lib3dsFile* f = lib3ds_file_new();
    f->frames = last;
    f->segment_from = first;
    f->segment_to = last;
    return f;
}

// A mesh of the given points (show axes) and faces; mapped adds u = i, v = 2i.
inline Lib3dsMesh* add_mesh(Lib3dsFile* f, const char* name, const std::vector<float>& xyz,
                            const std::vector<uint16_t>& faces, bool mapped = true)
{
    Lib3dsMesh* m = lib3ds_mesh_new(name);
    lib3ds_matrix_identity(m->matrix);
    const size_t n = xyz.size() / 3;
    lib3ds_mesh_new_point_list(m, Lib3dsDword(n));
    for (size_t i = 0; i < n; ++i)
        file_xyz(m->pointL[i].pos, xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
    if (mapped) {
        lib3ds_mesh_new_texel_list(m, Lib3dsDword(n));
        for (size_t i = 0; i < n; ++i) {
            m->texelL[i][0] = float(i);
            m->texelL[i][1] = float(2 * i);
        }
    }
    lib3ds_mesh_new_face_list(m, Lib3dsDword(faces.size() / 3));
    for (size_t i = 0; i < faces.size() / 3; ++i)
        for (int k = 0; k < 3; ++k)
            m->faceL[i].points[k] = faces[3 * i + k];
    lib3ds_file_insert_mesh(f, m);
    return m;
}

inline Lib3dsNode* add_node(Lib3dsFile* f, Lib3dsNode* n, const char* name, uint16_t id,
                            uint16_t parent = LIB3DS_NO_PARENT)
{
    std::snprintf(n->name, sizeof n->name, "%s", name);
    n->node_id = id;
    n->parent_id = parent;
    lib3ds_file_insert_node(f, n);
    return n;
}

inline void key3(Lib3dsLin3Track& t, int32_t frame, float x, float y, float z)
{
    Lib3dsLin3Key* k = lib3ds_lin3_key_new();
    k->tcb.frame = frame;
    file_xyz(k->value, x, y, z);
    lib3ds_lin3_track_insert(&t, k);
}

inline void key1(Lib3dsLin1Track& t, int32_t frame, float v)
{
    Lib3dsLin1Key* k = lib3ds_lin1_key_new();
    k->tcb.frame = frame;
    k->value = v;
    lib3ds_lin1_track_insert(&t, k);
}

// Rotation key about the show's axis (x, y, z) by `angle` radians since the
// previous key.
inline void key_rot(Lib3dsQuatTrack& t, int32_t frame, float x, float y, float z, float angle)
{
    Lib3dsQuatKey* k = lib3ds_quat_key_new();
    k->tcb.frame = frame;
    file_xyz(k->axis, x, y, z);
    k->angle = angle;
    lib3ds_quat_track_insert(&t, k);
}

// A camera with a target node (show axes), both animated between two keys.
inline void add_camera(Lib3dsFile* f, const char* name, const float* pos, const float* target,
                       float fov, float roll, uint16_t id, bool nodes = true)
{
    Lib3dsCamera* c = lib3ds_camera_new(name);
    file_xyz(c->position, pos[0], pos[1], pos[2]);
    file_xyz(c->target, target[0], target[1], target[2]);
    c->fov = fov;
    c->roll = roll;
    lib3ds_file_insert_camera(f, c);
    if (!nodes)
        return;
    Lib3dsNode* n = add_node(f, lib3ds_node_new_camera(), name, id);
    key3(n->data.camera.pos_track, 0, pos[0], pos[1], pos[2]);
    key1(n->data.camera.fov_track, 0, fov);
    key1(n->data.camera.roll_track, 0, roll);
    Lib3dsNode* t = add_node(f, lib3ds_node_new_target(), name, uint16_t(id + 1));
    key3(t->data.target.pos_track, 0, target[0], target[1], target[2]);
}

inline Lib3dsNode* add_light(Lib3dsFile* f, const char* name, float x, float y, float z,
                             int id /* < 0: no node */)
{
    Lib3dsLight* l = lib3ds_light_new(name);
    file_xyz(l->position, x, y, z);
    lib3ds_file_insert_light(f, l);
    if (id < 0)
        return nullptr;
    Lib3dsNode* n = add_node(f, lib3ds_node_new_light(), name, uint16_t(id));
    key3(n->data.light.pos_track, 0, x, y, z);
    return n;
}

// Chunk edits on a written file: [offset, offset + length) of each chunk.
struct ChunkAt {
    uint16_t id;
    size_t offset;
    uint32_t length;
};

inline uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}
inline void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The sub-chunks of the chunk at `offset` whose body starts `skip` bytes in.
inline std::vector<ChunkAt> children(const std::vector<uint8_t>& b, size_t offset, size_t skip = 0)
{
    std::vector<ChunkAt> out;
    const size_t end = offset + get32(&b[offset + 2]);
    for (size_t p = offset + 6 + skip; p + 6 <= end;) {
        ChunkAt c{uint16_t(b[p] | b[p + 1] << 8), p, get32(&b[p + 2])};
        if (c.length < 6)
            break;
        out.push_back(c);
        p += c.length;
    }
    return out;
}

// The first chunk with this id, as a copy: the list is often a temporary.
inline std::optional<ChunkAt> find(const std::vector<ChunkAt>& list, uint16_t id)
{
    for (const ChunkAt& c : list)
        if (c.id == id)
            return c;
    return std::nullopt;
}

// Removes one chunk (a direct child of the root) and fixes the root length.
inline std::vector<uint8_t> without(std::vector<uint8_t> b, const ChunkAt& c)
{
    b.erase(b.begin() + long(c.offset), b.begin() + long(c.offset + c.length));
    put32(&b[2], get32(&b[2]) - c.length);
    return b;
}

// A scene written chunk by chunk, for files too large to build through
// lib3ds (which inserts objects and nodes one by one, by search): `meshes`
// empty meshes "m0", "m1", ... and `nodes` object nodes with ids 0, 1, ...,
// node i naming mesh i (when there is one) and taking parent(i) as its parent.
inline std::vector<uint8_t> raw_scene(size_t meshes, size_t nodes,
                                      uint16_t (*parent)(size_t node) = nullptr,
                                      uint16_t node_chunk = 0xB002)
{
    std::vector<uint8_t> b;
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto open = [&](uint16_t id) {
        const size_t at = b.size();
        u16(id);
        b.insert(b.end(), 4, 0);
        return at;
    };
    auto close = [&](size_t at) { put32(&b[at + 2], uint32_t(b.size() - at)); };
    auto name = [&](const char* prefix, size_t i) {
        char s[32];
        const int n = std::snprintf(s, sizeof s, "%s%zu", prefix, i);
        b.insert(b.end(), s, s + n + 1);
    };
    const size_t main = open(0x4D4D);
    const size_t mdata = open(0x3D3D);
    for (size_t i = 0; i < meshes; ++i) {
        const size_t object = open(0x4000);
        name("m", i);
        const size_t mesh = open(0x4100);
        const size_t matrix = open(0x4160);
        const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        const auto* bytes = reinterpret_cast<const uint8_t*>(identity);
        b.insert(b.end(), bytes, bytes + sizeof identity);
        close(matrix);
        close(mesh);
        close(object);
    }
    close(mdata);
    const size_t kf = open(0xB000);
    for (size_t i = 0; i < nodes; ++i) {
        const size_t node = open(node_chunk);
        const size_t id = open(0xB030);
        u16(uint16_t(i));
        close(id);
        const size_t hdr = open(0xB010);
        name("m", i);
        u16(0);
        u16(0);
        u16(parent ? parent(i) : LIB3DS_NO_PARENT);
        close(hdr);
        close(node);
    }
    close(kf);
    close(main);
    return b;
}

}  // namespace fixture
