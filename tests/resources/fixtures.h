// Helpers for the resource tests: temporary folders, raw archive bytes,
// JPEGs made with libjpeg, and a plain reference decoder.
#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tools/data/art_jpeg.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// A fresh folder under /tmp, removed with its contents at the end.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/vestrel_res_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made)
            path_ = made;
    }
    ~TempDir()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Changes the current directory for the lifetime of the object.
class ChangeDir {
public:
    explicit ChangeDir(const std::string& to)
    {
        char buf[4096];
        if (::getcwd(buf, sizeof buf))
            old_ = buf;
        ok_ = ::chdir(to.c_str()) == 0;
    }
    ~ChangeDir()
    {
        if (!old_.empty() && ::chdir(old_.c_str()) != 0)
            std::perror("chdir");
    }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

inline void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_file(const std::string& path, const std::string& text)
{
    write_file(path, Bytes(text.begin(), text.end()));
}

inline Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The names in a folder (without "." and "..").
inline std::set<std::string> list_dir(const std::string& path)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.insert(n);
        }
        ::closedir(d);
    }
    return names;
}

inline void put32(Bytes& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Raw archive bytes built by hand, for layouts the writer would refuse.
struct RawEntry {
    uint32_t offset;
    uint32_t size;
    std::string name;  // up to 16 bytes copied into the field
};

inline Bytes raw_archive(const char magic[4], uint32_t count, uint32_t directory_offset,
                         const std::vector<RawEntry>& entries, const Bytes& data = {})
{
    Bytes b(12 + data.size(), 0);
    std::memcpy(b.data(), magic, 4);
    put32(b, 4, count);
    put32(b, 8, directory_offset);
    std::copy(data.begin(), data.end(), b.begin() + 12);
    const size_t dir = directory_offset;
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t e = dir + i * 24;
        if (b.size() < e + 24)
            b.resize(e + 24, 0);
        put32(b, e, entries[i].offset);
        put32(b, e + 4, entries[i].size);
        std::memset(b.data() + e + 8, 0, 16);
        std::memcpy(b.data() + e + 8, entries[i].name.data(),
                    std::min<size_t>(16, entries[i].name.size()));
    }
    return b;
}

// Deterministic, smooth picture content with a per-picture tint.
inline Bytes gradient(int width, int height, int components, int seed)
{
    Bytes px(size_t(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v[3] = {x * 200 / width + seed % 50, y * 200 / height + 20,
                              (x + y) * 150 / (width + height) + (seed * 7) % 100};
            for (int c = 0; c < components; ++c)
                px[(size_t(y) * width + x) * components + c] = uint8_t(v[c]);
        }
    return px;
}

// Encodes `pixels` (RGB triples or grey bytes) as a baseline JPEG in memory,
// or a progressive one.
// libjpeg's own settings (colour at 4:2:0), not the generator's fixed form.
inline Bytes encode_jpeg(const Bytes& pixels, int width, int height, int components,
                         int quality = 90, bool progressive = false)
{
    art::JpegSettings settings;
    settings.components = components;
    settings.quality = quality;
    settings.fixed_form = false;
    settings.progressive = progressive;
    return art::encode_jpeg(pixels, width, height, settings);
}

inline Bytes colour_jpeg(int width, int height, int seed = 0)
{
    return encode_jpeg(gradient(width, height, 3, seed), width, height, 3);
}

inline Bytes progressive_jpeg(int width, int height, int seed = 0)
{
    return encode_jpeg(gradient(width, height, 3, seed), width, height, 3, 90, true);
}

// The same JPEG with its frame header (the first SOF0 or SOF2 marker) claiming
// width x height: a small real file that announces any size.
inline Bytes with_dimensions(Bytes jpeg, uint16_t width, uint16_t height)
{
    // Marker segments from just after SOI: FF, the marker, a 16-bit length.
    for (size_t i = 2; i + 9 <= jpeg.size() && jpeg[i] == 0xFF;
         i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3])) {
        if (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    }
    return {};  // no frame header: not a JPEG of the fixtures
}

// Plain whole-image decode to RGB triples, independent of the loader.
inline Bytes reference_decode(const Bytes& jpeg)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t row = size_t(info.output_width) * info.output_components;
    Bytes out(row * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW p = out.data() + row * info.output_scanline;
        jpeg_read_scanlines(&info, &p, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

}  // namespace fixtures
