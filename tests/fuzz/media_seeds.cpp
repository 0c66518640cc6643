// Writes a fuzzer's seed corpus into the folder given, from the generated
// data. Built twice: for fuzz_archive (the show's archive, and small ones of
// the fifty picture names) and for fuzz_jpeg (the archive's JPEG members, and
// progressive, greyscale and subsampled re-encodings of some).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/archive_writer.h"
#include "tools/data/art_jpeg.h"
#include "tools/data/pictures.h"
#include "tools/data/scene.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool put(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// libjpeg's own settings, unlike the generator's fixed 4:4:4 baseline:
// progressive or not, greyscale or colour at 4:2:0.
Bytes encode(const Bytes& rgb, int width, int height, bool progressive, bool grey, int quality)
{
    art::JpegSettings settings;
    settings.quality = quality;
    settings.fixed_form = false;
    settings.grey = grey;
    settings.progressive = progressive;
    return art::encode_jpeg(rgb, width, height, settings);
}

#ifdef VESTREL_ARCHIVE_SEEDS
Bytes gradient(int width, int height, int seed)
{
    Bytes rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
            p[0] = uint8_t(x * 255 / width + seed);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t((x ^ y) * 7 + seed * 13);
        }
    return rgb;
}

bool archive_seeds(const std::string& folder, const std::vector<GeneratedPicture>& pictures)
{
    std::vector<ArchiveMember> show;  // the generated archive itself
    for (const GeneratedPicture& p : pictures)
        show.push_back({p.member, p.jpeg});
    show.push_back({"1.3ds", make_scene()});
    // Every picture name with a tiny picture: the whole load, fast.
    std::vector<ArchiveMember> tiny;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const bool progressive = i % 5 == 4;
        tiny.push_back({pictures[i].member,
                        encode(gradient(8, 8, int(i)), 8, 8, progressive, i % 7 == 3, 75)});
    }
    // A few members, one a progressive re-encoding of a real picture.
    const GeneratedPicture& logo = pictures[6];
    std::vector<ArchiveMember> few = {
        {pictures[0].member, pictures[0].jpeg},
        {logo.member, encode(logo.rgb, logo.width, logo.height, true, false, 80)},
        {"empty.jpg", {}},
    };
    std::vector<uint8_t> bytes;
    std::string error;
    for (const auto& [name, members] :
         {std::pair{"show.y2k", &show}, std::pair{"tiny.y2k", &tiny}, std::pair{"few.y2k", &few}}) {
        if (!archive_build(*members, bytes, error) || !put(folder + "/" + name, bytes)) {
            std::fprintf(stderr, "fuzz seeds: %s: %s\n", name, error.c_str());
            return false;
        }
    }
    // The same with the other magic the reader accepts.
    bytes[0] = 'P', bytes[1] = 'W', bytes[2] = 'A', bytes[3] = 'D';
    return put(folder + "/few_pwad.y2k", bytes);
}
#else

bool jpeg_seeds(const std::string& folder, const std::vector<GeneratedPicture>& pictures)
{
    for (const GeneratedPicture& p : pictures)
        if (!put(folder + "/" + p.member, p.jpeg))
            return false;
    // Re-encodings of three pictures of different sizes.
    for (const int i : {3, 6, 40}) {
        const GeneratedPicture& p = pictures[size_t(i)];
        const std::string base = folder + "/" + p.member;
        if (!put(base + ".progressive", encode(p.rgb, p.width, p.height, true, false, 85)) ||
            !put(base + ".grey_progressive", encode(p.rgb, p.width, p.height, true, true, 85)) ||
            !put(base + ".420", encode(p.rgb, p.width, p.height, false, false, 60)))
            return false;
    }
    return true;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0777);
    const std::vector<GeneratedPicture> pictures = make_pictures();
    if (pictures.size() < 50) {
        std::fprintf(stderr, "fuzz seeds: the picture generator made %zu pictures\n",
                     pictures.size());
        return 2;
    }
#ifdef VESTREL_ARCHIVE_SEEDS
    const bool ok = archive_seeds(folder, pictures);
#else
    const bool ok = jpeg_seeds(folder, pictures);
#endif
    if (!ok) {
        std::fprintf(stderr, "fuzz seeds: cannot write into %s\n", folder.c_str());
        return 2;
    }
    return 0;
}
