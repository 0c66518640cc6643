/*
 * Checks a 3DS chunk tree held in memory and rebuilds from it two smaller trees, one for the world
 * and one for the keyframer, holding just the chunks it recognises. Bodies are read through
 * bounded spans, and kept parts are appended to the output with freshly computed lengths. World
 * chunks are written as they are walked, while keyframer nodes are first gathered in a list, since
 * a node's parent may come later in the input. A failed check throws Bad from any depth, and
 * filter_scene turns it into a result code and empties the output.
 */
#include "kits/scene/chunk_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kits/scene/scene_kit.h"

namespace {

// Chunk ids of the 3DS format that the kit keeps or reads.
enum : uint16_t {
    id_main = 0x4D4D,
    id_mdata = 0x3D3D,
    id_named_object = 0x4000,
    id_trimesh = 0x4100,
    id_point_array = 0x4110,
    id_face_array = 0x4120,
    id_tex_verts = 0x4140,
    id_mesh_matrix = 0x4160,
    id_light = 0x4600,
    id_spotlight = 0x4610,
    id_camera = 0x4700,
    id_kfdata = 0xB000,
    id_ambient_node = 0xB001,
    id_object_node = 0xB002,
    id_camera_node = 0xB003,
    id_target_node = 0xB004,
    id_light_node = 0xB005,
    id_light_target_node = 0xB006,
    id_spotlight_node = 0xB007,
    id_kfseg = 0xB008,
    id_kfhdr = 0xB00A,
    id_node_hdr = 0xB010,
    id_instance_name = 0xB011,
    id_pivot = 0xB013,
    id_pos_track = 0xB020,
    id_rot_track = 0xB021,
    id_scl_track = 0xB022,
    id_fov_track = 0xB023,
    id_roll_track = 0xB024,
    id_node_id = 0xB030,
};

// Marks a node without a parent, in the input and in the output. It doubles as the "no such id"
// entry of the lookup table in filter_scene, so a node index must stay below it.
constexpr uint16_t no_parent = 65535;

// Thrown inside this file only, caught by filter_scene; `why` is set for a
// file refused for its size rather than for damage.
struct Bad {
    // Points at a string literal, so it outlives the unwinding; the empty default means damage.
    const char* why = "";
};

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p)
{
    // Each byte is widened before its shift, because a promoted int would have its sign bit hit by
    // the top byte.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float getf(const uint8_t* p)
{
    uint32_t bits = get32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void need(bool ok)
{
    if (!ok)
        throw Bad{};
}

// A count past its bound refuses the file with the reason.
void within(size_t count, size_t limit, const char* why)
{
    // Callers pass the count with the new item already included, so 4096 objects pass and the
    // 4097th throws.
    if (count > limit)
        throw Bad{why};
}

constexpr const char* too_many_objects =
    "more than 4096 objects in the world, far above any real scene";
constexpr const char* too_many_nodes = "more than 4096 keyframer nodes, far above any real scene";
constexpr const char* too_deep =
    "a node hierarchy deeper than 256 levels, far above any real scene";
static_assert(max_scene_objects == 4096 && max_scene_nodes == 4096 && max_scene_depth == 256,
              "the refusal texts name the bounds");

// A run of bytes [p, end) read front to back.
struct Span {
    const uint8_t* p;
    const uint8_t* end;
    // Relies on p never passing end, which holds because take and string check the remaining
    // length before they advance.
    size_t left() const { return size_t(end - p); }
    // Returns the start of the next n bytes and steps over them, or throws with p unmoved. The
    // other fixed-size reads go through here, so this is their bounds check.
    const uint8_t* take(size_t n)
    {
        need(left() >= n);
        const uint8_t* at = p;
        p += n;
        return at;
    }
    uint16_t u16() { return get16(take(2)); }
    int32_t i32() { return int32_t(get32(take(4))); }
    // Steps over n floats and refuses NaN and infinity. The values are not returned: callers note
    // the start pointer beforehand and copy the raw bytes once the check has passed.
    void floats(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            need(std::isfinite(getf(take(4))));
    }
    // A NUL-terminated string of at most `limit` bytes with its NUL.
    std::string string(size_t limit)
    {
        size_t n = 0;
        while (n < left() && p[n] != 0)
            ++n;
        // The first test means a NUL was found inside the span, the second counts it against the
        // limit: with a limit of 64, 63 characters pass and 64 are refused.
        need(n < left() && n + 1 <= limit);
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n + 1;
        return s;
    }
};

// A chunk's id and the bytes after its 6-byte header. The body points into the caller's input and
// owns nothing.
struct Chunk {
    uint16_t id;
    Span body;
};

// Splits a span into its sub-chunks; each must be whole and inside it.
template <class Visit> void for_each_chunk(Span span, Visit visit)
{
    while (span.left() > 0) {
        // A header is a 16-bit id and a 32-bit length, so 1 to 5 leftover bytes count as damage.
        // An empty span simply has no sub-chunks.
        need(span.left() >= 6);
        uint16_t id = get16(span.p);
        uint32_t length = get32(span.p + 2);
        // The length counts the header too: 6 is an empty chunk, and anything less would stop the
        // walk from advancing or make the body end before it starts.
        need(length >= 6 && length <= span.left());
        Chunk c{id, Span{span.p + 6, span.p + length}};
        span.p += length;
        visit(c);
    }
}

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put_bytes(std::vector<uint8_t>& out, const uint8_t* p, size_t n)
{
    out.insert(out.end(), p, p + n);
}
// Starts a chunk with a zero length and returns its offset for close_chunk. An offset is used
// rather than a pointer because the vector may reallocate as the body grows.
size_t open_chunk(std::vector<uint8_t>& out, uint16_t id)
{
    size_t at = out.size();
    put16(out, id);
    out.insert(out.end(), 4, 0);
    return at;
}
// Fills in the length as everything written since open_chunk, header included, low byte first.
// Nested chunks must therefore be closed inner first, after their last byte: a 12-byte body gives
// 18.
void close_chunk(std::vector<uint8_t>& out, size_t at)
{
    uint32_t length = uint32_t(out.size() - at);
    for (int i = 0; i < 4; ++i)
        out[at + 2 + i] = uint8_t(length >> (8 * i));
}
void copy_chunk(std::vector<uint8_t>& out, uint16_t id, const uint8_t* body, size_t n)
{
    size_t at = open_chunk(out, id);
    put_bytes(out, body, n);
    close_chunk(out, at);
}

// An array chunk: a 16-bit count, then count records of `stride` bytes of
// which the first `floats` are floats.
void keep_array(std::vector<uint8_t>& out, const Chunk& c, size_t stride, size_t floats)
{
    Span s = c.body;
    const uint8_t* start = s.p;
    uint16_t count = s.u16();
    for (uint16_t i = 0; i < count; ++i) {
        // Braced initialisers run left to right, so s.p is read after take has moved it and the
        // record spans exactly one stride.
        Span record{s.take(stride), s.p};
        record.floats(floats);
    }
    // Copies just the count and its records; whatever follows them in the body, such as nested
    // sub-chunks, is dropped.
    copy_chunk(out, c.id, start, size_t(s.p - start));
}

void filter_trimesh(std::vector<uint8_t>& out, const Chunk& mesh)
{
    // The reader computes face normals from the points as it reads the mesh,
    // so every face index must lie below the (last) point count.
    uint32_t points = 0;
    uint32_t faces = 0;
    uint32_t highest_index = 0;
    size_t at = open_chunk(out, id_trimesh);
    for_each_chunk(mesh.body, [&](const Chunk& c) {
        switch (c.id) {
        case id_point_array:
            keep_array(out, c, 12, 3);
            points = get16(c.body.p);
            break;
        case id_face_array: {
            // Has to run before the raw reads below: it proves that the count and all face records
            // lie inside the body. A face is four 16-bit words, of which the first three are point
            // indices, so face 1's third index sits at 2 + 8 + 4 = 14.
            keep_array(out, c, 8, 0);
            faces = get16(c.body.p);
            highest_index = 0;
            for (uint32_t f = 0; f < faces; ++f)
                for (int k = 0; k < 3; ++k)
                    highest_index =
                        std::max<uint32_t>(highest_index, get16(c.body.p + 2 + 8 * f + 2 * k));
            break;
        }
        case id_tex_verts: keep_array(out, c, 8, 2); break;
        case id_mesh_matrix: {
            Span s = c.body;
            const uint8_t* start = s.p;
            s.floats(12);
            copy_chunk(out, c.id, start, 48);
            break;
        }
        default: break;
        }
    });
    // Checked after the walk because the point array may follow the faces. With 4 points, index 3
    // passes and 4 is refused; a mesh without faces needs no points.
    need(faces == 0 || highest_index < points);
    close_chunk(out, at);
}

// Keeps the three leading floats and, from the sub-chunks after them, the first five floats of
// each spotlight. Other sub-chunks are dropped, though their lengths must still be sound.
void filter_light(std::vector<uint8_t>& out, const Chunk& light)
{
    Span s = light.body;
    const uint8_t* start = s.p;
    s.floats(3);
    size_t at = open_chunk(out, id_light);
    put_bytes(out, start, 12);
    for_each_chunk(s, [&](const Chunk& c) {
        if (c.id == id_spotlight) {
            Span t = c.body;
            const uint8_t* body = t.p;
            t.floats(5);
            copy_chunk(out, c.id, body, 20);
        }
    });
    close_chunk(out, at);
}

// Keeps the eight leading floats; anything after them is dropped without being looked at.
void filter_camera(std::vector<uint8_t>& out, const Chunk& camera)
{
    Span s = camera.body;
    const uint8_t* start = s.p;
    s.floats(8);
    copy_chunk(out, id_camera, start, 32);
}

// Copies named objects with the meshes, lights and cameras inside them. Both counters belong to
// filter_scene, so the bounds cover the whole input even if it is split over several such chunks.
void filter_mdata(std::vector<uint8_t>& out, const Chunk& mdata, size_t& named, size_t& objects)
{
    for_each_chunk(mdata.body, [&](const Chunk& c) {
        if (c.id != id_named_object)
            return;
        // Counted apart from the contents, so that names holding nothing the filter keeps are
        // bounded as well.
        within(++named, max_scene_objects, too_many_objects);
        Span s = c.body;
        std::string name = s.string(64);
        size_t at = open_chunk(out, id_named_object);
        put_bytes(out, reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
        for_each_chunk(s, [&](const Chunk& k) {
            if (k.id == id_trimesh || k.id == id_light || k.id == id_camera)
                within(++objects, max_scene_objects, too_many_objects);
            switch (k.id) {
            case id_trimesh: filter_trimesh(out, k); break;
            case id_light: filter_light(out, k); break;
            case id_camera: filter_camera(out, k); break;
            default: break;
            }
        });
        close_chunk(out, at);
    });
}

enum class TrackKind { lin1, lin3, quat };

// Checks a key track and returns its bytes up to the last key, with the
// track flags cleared (looping tracks are played once).
std::vector<uint8_t> check_track(const Chunk& c, TrackKind kind)
{
    Span s = c.body;
    const uint8_t* start = s.p;
    // Skips the track flags and eight more bytes to reach the key count. This also guarantees that
    // the two flag bytes cleared at the end exist.
    s.take(2 + 8);
    int32_t keys = s.i32();
    need(keys >= 0);
    // A huge key count cannot spin for long: each key uses up at least 10 bytes, and take throws
    // when the body runs out.
    for (int32_t k = 0; k < keys; ++k) {
        s.i32();  // frame
        uint16_t flags = s.u16();
        // Each of the five low flag bits that is set adds one float before the key's value. With
        // flags 3, a lin3 key takes 4 + 2 + 2 * 4 + 12 = 26 bytes.
        for (int bit = 0; bit < 5; ++bit)
            if (flags & (1u << bit))
                s.floats(1);
        s.floats(kind == TrackKind::lin1 ? 1 : kind == TrackKind::lin3 ? 3 : 4);
    }
    std::vector<uint8_t> bytes(start, s.p);
    bytes[0] = bytes[1] = 0;
    return bytes;
}

// One keyframer node as read, held until the whole list is known and its parent can be renumbered.
// It owns copies of its strings and tracks.
struct NodeEntry {
    uint16_t chunk = 0;
    std::string name;
    uint16_t flags1 = 0, flags2 = 0;
    // Wider than the 16-bit id in the input, so -1 can mean that no id chunk was present.
    int32_t old_id = -1;
    uint16_t old_parent = no_parent;
    bool has_pivot = false;
    uint8_t pivot[12] = {};
    bool has_instance = false;
    std::string instance;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tracks;
};

// Collects a node's parts in whatever order they come. Rotation and scale tracks are kept for
// object nodes alone, field-of-view and roll tracks for camera nodes alone; on other nodes they
// are skipped unchecked.
NodeEntry read_node(const Chunk& node)
{
    NodeEntry e;
    e.chunk = node.id;
    const bool object = node.id == id_object_node;
    const bool camera = node.id == id_camera_node;
    for_each_chunk(node.body, [&](const Chunk& c) {
        Span s = c.body;
        switch (c.id) {
        case id_node_hdr:
            e.name = s.string(64);
            e.flags1 = s.u16();
            e.flags2 = s.u16();
            e.old_parent = s.u16();
            break;
        case id_node_id: e.old_id = s.u16(); break;
        case id_pivot: {
            const uint8_t* p = s.p;
            s.floats(3);
            std::memcpy(e.pivot, p, 12);
            e.has_pivot = true;
            break;
        }
        case id_instance_name:
            e.instance = s.string(64);
            e.has_instance = true;
            break;
        case id_pos_track: e.tracks.push_back({c.id, check_track(c, TrackKind::lin3)}); break;
        case id_rot_track:
            if (object)
                e.tracks.push_back({c.id, check_track(c, TrackKind::quat)});
            break;
        case id_scl_track:
            if (object)
                e.tracks.push_back({c.id, check_track(c, TrackKind::lin3)});
            break;
        case id_fov_track:
        case id_roll_track:
            if (camera)
                e.tracks.push_back({c.id, check_track(c, TrackKind::lin1)});
            break;
        default: break;
        }
    });
    return e;
}

// Writes the parts in a fixed order, header and id first, whatever order the input had. The id and
// parent are the new numbers from filter_scene, not those stored in the entry.
void write_node(std::vector<uint8_t>& out, const NodeEntry& e, uint16_t id, uint16_t parent)
{
    size_t at = open_chunk(out, e.chunk);
    size_t hdr = open_chunk(out, id_node_hdr);
    put_bytes(out, reinterpret_cast<const uint8_t*>(e.name.c_str()), e.name.size() + 1);
    put16(out, e.flags1);
    put16(out, e.flags2);
    put16(out, parent);
    close_chunk(out, hdr);
    size_t idc = open_chunk(out, id_node_id);
    put16(out, id);
    close_chunk(out, idc);
    if (e.has_pivot)
        copy_chunk(out, id_pivot, e.pivot, 12);
    if (e.has_instance)
        copy_chunk(out, id_instance_name, reinterpret_cast<const uint8_t*>(e.instance.c_str()),
                   e.instance.size() + 1);
    for (const auto& [track_id, bytes] : e.tracks)
        copy_chunk(out, track_id, bytes.data(), bytes.size());
    close_chunk(out, at);
}

// Appends nodes to the caller's list and sets the frame range. The range is not checked here but
// in filter_scene, once all chunks have been seen.
void filter_kfdata(const Chunk& kfdata, std::vector<NodeEntry>& nodes, FilteredScene& out,
                   bool& have_segment)
{
    for_each_chunk(kfdata.body, [&](const Chunk& c) {
        Span s = c.body;
        switch (c.id) {
        case id_kfhdr: {
            s.u16();
            s.string(13);
            int32_t frames = s.i32();
            // An explicit segment wins over the header's frame count whichever comes first;
            // without one the range runs from 0 to that count.
            if (!have_segment) {
                out.first_frame = 0;
                out.last_frame = frames;
            }
            break;
        }
        case id_kfseg:
            out.first_frame = s.i32();
            out.last_frame = s.i32();
            have_segment = true;
            break;
        case id_object_node:
        case id_camera_node:
        case id_target_node:
        case id_light_node:
        case id_light_target_node:
        case id_spotlight_node:
            within(nodes.size() + 1, max_scene_nodes, too_many_nodes);
            nodes.push_back(read_node(c));
            break;
        default: break;  // ambient nodes, current time, ...
        }
    });
}

}  // namespace

// Returns scene_ok with the rebuilt trees, or an error code with out reset so that no half-written
// tree is left in it. The input is only read.
int32_t filter_scene(const uint8_t* data, size_t size, FilteredScene& out)
{
    out = FilteredScene{};
    try {
        need(data != nullptr && size >= 6);
        uint16_t root = get16(data);
        uint32_t length = get32(data + 2);
        // The root may be shorter than the buffer; bytes after it are ignored.
        need(root == id_main && length >= 6 && length <= size);
        Span body{data + 6, data + length};

        std::vector<NodeEntry> nodes;
        bool have_segment = false;
        size_t named = 0, objects = 0;
        size_t world_at = open_chunk(out.world, id_main);
        size_t mdata_at = open_chunk(out.world, id_mdata);
        for_each_chunk(body, [&](const Chunk& c) {
            if (c.id == id_mdata) {
                filter_mdata(out.world, c, named, objects);
            } else if (c.id == id_kfdata) {
                out.has_keyframer = true;
                filter_kfdata(c, nodes, out, have_segment);
            }
        });
        close_chunk(out.world, mdata_at);
        close_chunk(out.world, world_at);

        // Without keyframer data the world alone is a valid result, and the keyframer output stays
        // empty.
        if (!out.has_keyframer)
            return scene_ok;
        // With the range in order, bounding the first frame from below and the last from above
        // bounds both on both sides.
        need(out.first_frame <= out.last_frame && out.first_frame >= -max_scene_frame_magnitude &&
             out.last_frame <= max_scene_frame_magnitude);
        static_assert(max_scene_nodes < no_parent);

        // New parent = index of the first node (in file order) carrying the
        // old parent id; then no chain may loop, nor run deeper than the bound.
        const size_t n = nodes.size();
        std::vector<uint16_t> first_with_id(no_parent, no_parent);
        // Runs backwards so that the lowest index is written last and wins: if nodes 2 and 5 both
        // carry id 7, entry 7 ends up as 2.
        for (size_t i = n; i-- > 0;)
            if (nodes[i].old_id >= 0 && nodes[i].old_id < no_parent)
                first_with_id[size_t(nodes[i].old_id)] = uint16_t(i);
        std::vector<uint16_t> parent(n, no_parent);
        // A parent id that no node carries maps to no_parent, so such a node becomes a root
        // instead of failing the file.
        for (size_t i = 0; i < n; ++i)
            if (nodes[i].old_parent != no_parent)
                parent[i] = first_with_id[nodes[i].old_parent];
        for (size_t i = 0; i < n; ++i) {
            size_t steps = 0;
            // A chain without a loop visits fewer than n ancestors, so exceeding n steps proves a
            // loop and ends the walk. This must come before the depth test, which is reached only
            // when the chain ends.
            for (uint16_t p = parent[i]; p != no_parent; p = parent[p])
                need(++steps <= n);
            within(steps, max_scene_depth, too_deep);
        }
        out.node_count = n;
        size_t main_at = open_chunk(out.keyframer, id_main);
        size_t kf_at = open_chunk(out.keyframer, id_kfdata);
        // Each node's new id is its list index, the same numbering that parent[] uses.
        for (size_t i = 0; i < n; ++i)
            write_node(out.keyframer, nodes[i], uint16_t(i), parent[i]);
        close_chunk(out.keyframer, kf_at);
        close_chunk(out.keyframer, main_at);
        return scene_ok;
    } catch (const Bad& bad) {
        // Drops chunks already written before the throw, including those opened but never closed.
        out = FilteredScene{};
        out.refusal = bad.why;
        return scene_error_corrupted;
    } catch (const std::bad_alloc&) {
        out = FilteredScene{};
        return scene_error_memory;
    }
}
