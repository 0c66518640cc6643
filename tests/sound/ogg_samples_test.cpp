// Modules whose samples are Ogg Vorbis streams, made here with libvorbisenc:
// the kit decodes them into the module it hands the player, as the player's
// own file loader decodes them (same lengths and loops, values within a few
// steps), and refuses a damaged stream with the reason.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "kits/sound/module.h"
#include "kits/sound/sound.h"
#include "tests/sound/fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::Compressed;
using fixtures::module_with;

// A sample as a player holds it, values widened to 16 bits.
struct Played {
    int len = -1, lps = 0, lpe = 0, flags = 0;
    std::vector<int> values;
};

Played played(const xmp_module* mod, int index)
{
    Played p;
    const xmp_sample& s = mod->xxs[index];
    p.len = s.len;
    p.lps = s.lps;
    p.lpe = s.lpe;
    p.flags = s.flg;
    for (int i = 0; i < s.len; ++i)
        p.values.push_back(s.flg & XMP_SAMPLE_16BIT
                               ? reinterpret_cast<const int16_t*>(s.data)[i]
                               : reinterpret_cast<const int8_t*>(s.data)[i] * 256);
    return p;
}

// The player's file loader, which decodes such samples itself.
std::vector<Played> reference(const std::string& path, int samples)
{
    std::vector<Played> out;
    xmp_context c = xmp_create_context();
    if (xmp_load_module(c, const_cast<char*>(path.c_str())) == 0) {
        xmp_module_info info;
        xmp_get_module_info(c, &info);
        for (int i = 0; i < samples; ++i)
            out.push_back(played(info.mod, i));
        xmp_release_module(c);
    }
    xmp_free_context(c);
    return out;
}

std::vector<Played> kit(const std::string& path, int samples, std::string& detail)
{
    std::vector<Played> out;
    int error = 0;
    sound::Module* m = sound::read_module(path.c_str(), error, detail);
    if (!m)
        return out;
    xmp_module_info info;
    xmp_get_module_info(m->context, &info);
    for (int i = 0; i < samples; ++i)
        out.push_back(played(info.mod, i));
    EXPECT_EQ(m->scan.commands.size(), 1u);  // the W found in the rebuilt module's patterns
    sound::release_module(m);
    return out;
}

}  // namespace

TEST(OggSamples, DecodeAsThePlayersFileLoaderDoes)
{
    const Bytes mono = fixtures::ogg_tone(1, 3000);
    const struct {
        const char* what;
        std::vector<std::optional<Compressed>> samples;
    } cases[] = {
        {"16-bit, looped", {Compressed{mono, true, 500, 1200}}},
        {"8-bit, looped to the end", {Compressed{mono, false, 100, 2900}}},
        {"marked stereo, a mono stream", {Compressed{mono, true, 0, 0, 0x20}}},
        {"a plain sample between two compressed ones",
         {Compressed{mono, true, 0, 0}, std::nullopt,
          Compressed{fixtures::ogg_tone(1, 777), false, 10, 20}}},
    };
    for (const auto& c : cases) {
        const int n = int(c.samples.size());
        const std::string path = fixtures::temp_file("ogg.xm", module_with(c.samples));
        const std::vector<Played> want = reference(path, n);
        std::string detail;
        const std::vector<Played> got = kit(path, n, detail);
        ASSERT_EQ(want.size(), size_t(n)) << c.what << ": the file loader refuses it";
        ASSERT_EQ(got.size(), size_t(n)) << c.what << ": " << detail;
        for (int i = 0; i < n; ++i) {
            if (!c.samples[size_t(i)]) {
                // A plain sample stays as stored (the file loader changes it:
                // not a reference for this one).
                std::vector<int> sine;
                for (int k = 0; k < 64; ++k)
                    sine.push_back(int(std::lrint(12000.0 * std::sin(k * 2 * M_PI / 64))));
                EXPECT_EQ(got[i].values, sine) << c.what << " sample " << i;
                continue;
            }
            EXPECT_EQ(got[i].len, want[i].len) << c.what << " sample " << i;
            EXPECT_EQ(got[i].lps, want[i].lps) << c.what << " sample " << i;
            EXPECT_EQ(got[i].lpe, want[i].lpe) << c.what << " sample " << i;
            EXPECT_EQ(got[i].flags & ~XMP_SAMPLE_16BIT, want[i].flags & ~XMP_SAMPLE_16BIT)
                << c.what << " sample " << i;
            EXPECT_TRUE(got[i].flags & XMP_SAMPLE_16BIT) << c.what << " sample " << i;
            // 8-bit originals: the file loader keeps the top byte of the same value.
            const int step = want[i].flags & XMP_SAMPLE_16BIT ? 1 : 256;
            int worst = 0;
            for (size_t k = 0; k < got[i].values.size() && k < want[i].values.size(); ++k)
                worst = std::max(worst, std::abs(got[i].values[k] - want[i].values[k]) / step);
            EXPECT_LE(worst, 4) << c.what << " sample " << i;
        }
    }
}

TEST(OggSamples, AStereoStreamIsMixedDown)
{
    // The file loader refuses a stream of two channels; the kit plays it as
    // one, the mean of the two.
    const std::string path = fixtures::temp_file(
        "stereo.xm", module_with({Compressed{fixtures::ogg_tone(2, 2000), true, 0, 0}}));
    std::string detail;
    const std::vector<Played> got = kit(path, 1, detail);
    ASSERT_EQ(got.size(), 1u) << detail;
    EXPECT_EQ(got[0].len, 2000);
    const std::vector<Played> mono =
        kit(fixtures::temp_file("mono.xm",
                                module_with({Compressed{fixtures::ogg_tone(1, 2000), true, 0, 0}})),
            1, detail);
    ASSERT_EQ(mono.size(), 1u);
    // The first channel's tone at 0.6, the second's an octave up: the mix
    // peaks below the first alone.
    auto peak = [](const Played& p) {
        int m = 0;
        for (int v : p.values)
            m = std::max(m, std::abs(v));
        return m;
    };
    EXPECT_LT(peak(got[0]), peak(mono[0]));
    EXPECT_GT(peak(got[0]), peak(mono[0]) / 2);
}

TEST(OggSamples, ADamagedStreamIsRefusedWithTheReason)
{
    const Bytes good = fixtures::ogg_tone(1, 3000);
    auto spoilt = [&](std::function<void(Bytes&)> spoil) {
        Bytes s = good;
        spoil(s);
        return s;
    };
    const struct {
        const char* what;
        Bytes module;
        const char* reason;
    } cases[] = {
        {"not Vorbis inside the Ogg pages",
         module_with({Compressed{spoilt([](Bytes& s) { std::memset(&s[28], 'x', 30); })}}),
         "instrument 1 sample 1: damaged Ogg Vorbis stream"},
        {"the stream's headers cut off",
         module_with({Compressed{Bytes(good.begin(), good.begin() + 40)}}),
         "instrument 1 sample 1: damaged Ogg Vorbis stream"},
        {"the sample's data past the end of the file",
         [&] {
             Bytes b = module_with({Compressed{good}});
             b.erase(b.end() - 100, b.end());
             return b;
         }(),
         "instrument 1 sample 1: damaged Ogg Vorbis stream (cut short by the end of the file)"},
        {"the second of two",
         module_with({Compressed{good}, Compressed{Bytes{'O', 'g', 'g', 'S', 0, 0, 0, 0}}}),
         "instrument 2 sample 1: damaged Ogg Vorbis stream"},
    };
    ASSERT_TRUE(sound::startup());
    for (const auto& c : cases) {
        const std::string path = fixtures::temp_file("damaged.xm", c.module);
        EXPECT_EQ(nullptr, sound::load_module(path.c_str())) << c.what;
        EXPECT_EQ(sound::error_bad_module, sound::last_error()) << c.what;
        const std::string text = sound::error_text(sound::last_error());
        EXPECT_EQ(text.rfind(std::string("unreadable XM module: ") + c.reason, 0), 0u)
            << c.what << ": " << text;
    }
    sound::close();
}
