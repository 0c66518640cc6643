// Picture loading with real JPEGs made here with libjpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>

#include <fstream>

#include <random>

#include "fixtures.h"
#include "resources/archive.h"
#include "resources/pictures.h"
#include "tests/common/child_process.h"
#include "tools/archive_writer.h"

using namespace fixtures;

namespace {

constexpr uint8_t guard = 0xAB;

// Decodes `jpeg` through decode_jpeg into a buffer of `capacity` bytes
// followed by guard bytes, all preset to `guard`.
Bytes decode(const Bytes& jpeg, size_t capacity, size_t guard_bytes = 256)
{
    Bytes out(capacity + guard_bytes, guard);
    FILE* f = fmemopen(const_cast<uint8_t*>(jpeg.data()), jpeg.size(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f)
        return out;
    decode_jpeg(f, out.data(), capacity);
    std::fclose(f);
    return out;
}

bool all_guard(const Bytes& b, size_t from)
{
    for (size_t i = from; i < b.size(); ++i)
        if (b[i] != guard)
            return false;
    return true;
}

TEST(DecodeJpeg, ColourRowsBackToBack)
{
    const int w = 37, h = 23;  // not multiples of the 8x8 blocks
    const Bytes jpeg = colour_jpeg(w, h, 3);
    const Bytes ref = reference_decode(jpeg);
    ASSERT_EQ(ref.size(), size_t(w) * h * 3);
    const Bytes out = decode(jpeg, picture_scratch_size);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), out.begin()));
    EXPECT_TRUE(all_guard(out, ref.size()));
    // Close to what was encoded (a sanity check of the fixture and channel order).
    const Bytes src = gradient(w, h, 3, 3);
    int worst = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        worst = std::max(worst, std::abs(int(ref[i]) - int(src[i])));
    EXPECT_LT(worst, 40);
}

TEST(DecodeJpeg, GreyscaleDecodesToTriples)
{
    const int w = 20, h = 10;
    const Bytes grey = gradient(w, h, 1, 5);
    const Bytes jpeg = encode_jpeg(grey, w, h, 1, 95);
    const Bytes out = decode(jpeg, picture_scratch_size);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(out[3 * i], out[3 * i + 1]) << i;
        ASSERT_EQ(out[3 * i], out[3 * i + 2]) << i;
        ASSERT_NEAR(out[3 * i], grey[i], 12) << i;
    }
    EXPECT_TRUE(all_guard(out, size_t(w) * h * 3));
}

TEST(DecodeJpeg, BrokenFilesEndSilently)
{
    const int w = 64, h = 64;
    const Bytes jpeg = colour_jpeg(w, h, 1);
    const Bytes full = reference_decode(jpeg);
    struct Case {
        Bytes bytes;
        size_t kept_rows;  // leading rows that must match the full decode
        bool untouched;    // nothing may be written
        const char* what;
    };
    Bytes garbage(500);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 7);
    Bytes bad_marker = jpeg;
    bad_marker[jpeg.size() / 2] = 0xFF;
    bad_marker[jpeg.size() / 2 + 1] = 0xC8;  // a reserved marker inside the scan
    const Case cases[] = {
        {Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 3 / 4), 8, false, "cut in the scan"},
        {Bytes(jpeg.begin(), jpeg.begin() + 40), 0, true, "cut in the header"},
        {Bytes{}, 0, true, "empty"},
        {garbage, 0, true, "not a JPEG"},
        {bad_marker, 8, false, "stray marker"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const Bytes out = decode(c.bytes, picture_scratch_size);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        if (c.untouched) {
            EXPECT_TRUE(all_guard(out, 0)) << c.what;
        }
        const size_t kept = c.kept_rows * w * 3;
        EXPECT_TRUE(std::equal(full.begin(), full.begin() + kept, out.begin())) << c.what;
        EXPECT_TRUE(all_guard(out, full.size())) << c.what;
    }
}

TEST(DecodeJpeg, NeverWritesPastTheCapacity)
{
    const int w = 640, h = 640;  // 1,228,800 bytes of triples: the largest picture accepted
    const Bytes jpeg = colour_jpeg(w, h, 2);
    const Bytes ref = reference_decode(jpeg);
    ASSERT_EQ(ref.size(), size_t(picture_scratch_size));
    const Bytes out = decode(jpeg, picture_scratch_size, 4096);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + picture_scratch_size, ref.begin()));
    EXPECT_TRUE(all_guard(out, picture_scratch_size));
    // A capacity that ends inside a row keeps the part of the row that fits.
    const Bytes small = decode(jpeg, 1000, 64);
    EXPECT_TRUE(std::equal(small.begin(), small.begin() + 1000, ref.begin()));
    EXPECT_TRUE(all_guard(small, 1000));
}

// Small real JPEGs whose frame headers claim other sizes. Each is decoded
// in a child process with a bounded address space, so a decoder that
// allocates what the header asks for fails there rather than taking the
// machine, and the child's peak resident size is compared with an idle one's.
TEST(DecodeJpeg, HeadersClaimingMoreThanTheScratchBufferAreRefusedBeforeDecoding)
{
    const Bytes baseline = colour_jpeg(16, 16, 6);
    const Bytes progressive = progressive_jpeg(16, 16, 6);
    struct Case {
        bool progressive;
        uint16_t width, height;
        bool refused;
    };
    const Case cases[] = {
        {false, 65000, 65000, true},
        {true, 65000, 65000, true},
        {false, 65500, 16, true},
        {true, 65500, 16, true},
        {false, 16, 65500, true},
        {true, 16, 65500, true},
        {false, 0, 0, true},
        {true, 0, 0, true},
        {false, 640, 641, true},
        {true, 641, 640, true},  // one row or column too many
        {false, 800, 600, true},
        // Exactly the scratch buffer, or just within it: decoded (the scan
        // data is cut short, so past the real 16x16 the rows are libjpeg's fill).
        {false, 640, 640, false},
        {true, 640, 640, false},
        {true, 16, 25600, false},
        {false, 65500, 6, false},
    };
    for (const Case& c : cases) {
        const Bytes jpeg =
            with_dimensions(c.progressive ? progressive : baseline, c.width, c.height);
        ASSERT_FALSE(jpeg.empty());
        const std::string what = std::string(c.progressive ? "progressive " : "baseline ") +
                                 std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(picture_output_fits(c.width, c.height, 3), !c.refused) << what;
        Bytes out(picture_scratch_size + 256, guard);
        const long idle = child_process::idle_peak_kb();
        const child_process::Result r = child_process::run(
            [&] {
                FILE* f = fmemopen(const_cast<uint8_t*>(jpeg.data()), jpeg.size(), "rb");
                if (!f)
                    return 2;
                decode_jpeg(f, out.data(), picture_scratch_size);
                std::fclose(f);
                if (!all_guard(out, picture_scratch_size))
                    return 3;  // past the capacity
                const bool untouched = all_guard(out, 0);
                return untouched == c.refused ? 0 : 1;
            },
            30);
        EXPECT_FALSE(r.timed_out) << what;
        EXPECT_EQ(r.code, 0) << what << (r.code == 1 ? ": refused or decoded wrongly" : "");
        EXPECT_LT(r.peak_kb - idle, 32 * 1024) << what << ": peak resident growth in KB";
    }
}

// libjpeg's own limit: a progressive picture keeps every coefficient until
// its last scan (921,600 bytes of them at 4:2:0), a baseline one a few rows.
TEST(DecodeJpeg, LibjpegMemoryLimitBoundsProgressiveCoefficients)
{
    const Bytes progressive = progressive_jpeg(640, 480, 4);
    const Bytes baseline = colour_jpeg(640, 480, 4);
    auto decode_within = [](const Bytes& jpeg, long limit) {
        Bytes out(picture_scratch_size, guard);
        FILE* f = fmemopen(const_cast<uint8_t*>(jpeg.data()), jpeg.size(), "rb");
        EXPECT_NE(f, nullptr);
        if (f) {
            decode_jpeg(f, out.data(), picture_scratch_size, limit);
            std::fclose(f);
        }
        return out;
    };
    for (const Bytes* jpeg : {&progressive, &baseline}) {
        const Bytes ref = reference_decode(*jpeg);
        const Bytes out = decode_within(*jpeg, picture_decoder_memory);
        EXPECT_TRUE(std::equal(ref.begin(), ref.end(), out.begin()));
        EXPECT_TRUE(all_guard(out, ref.size()));
    }
    EXPECT_TRUE(all_guard(decode_within(progressive, 512 << 10), 0));
    const Bytes ref = reference_decode(baseline);
    const Bytes out = decode_within(baseline, 512 << 10);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), out.begin()));
}

// A progressive picture whose last scan is repeated: each repeat is a dozen
// bytes (a flat picture's refinement carries almost nothing) yet a pass over
// the whole 640x640 picture, so 100,000 of them took 39 s to decode.
TEST(DecodeJpeg, MoreScansThanTheLimitAreRefused)
{
    const Bytes flat(640 * 640 * 3, 128);
    const Bytes jpeg = encode_jpeg(flat, 640, 640, 3, 90, true);
    std::vector<size_t> scans;  // where each SOS marker starts
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            scans.push_back(i);
    ASSERT_FALSE(scans.empty());
    const Bytes last(jpeg.begin() + long(scans.back()), jpeg.end() - 2);  // up to EOI
    auto with_scans = [&](size_t total) {
        Bytes out(jpeg.begin(), jpeg.end() - 2);
        for (size_t n = scans.size(); n < total; ++n)
            out.insert(out.end(), last.begin(), last.end());
        out.push_back(0xFF);
        out.push_back(0xD9);
        return out;
    };
    const Bytes at_limit = with_scans(picture_scan_limit);
    const Bytes ref = reference_decode(at_limit);
    const Bytes out = decode(at_limit, picture_scratch_size);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), out.begin()));
    EXPECT_TRUE(all_guard(decode(with_scans(picture_scan_limit + 1), picture_scratch_size), 0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(all_guard(decode(with_scans(100000), picture_scratch_size), 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Pack, MatchesPlainConversion)
{
    std::mt19937 rng(7);
    for (uint32_t count : {0u, 1u, 15u, 16u, 17u, 33u, 1000u}) {
        Bytes src(3 * size_t(count));
        for (auto& b : src)
            b = uint8_t(rng());
        std::vector<uint32_t> words(count + 4, 0xDEADBEEF);
        Bytes bytes(count + 4, guard);
        pack_rgb(src.data(), words.data(), count);
        pack_brightest(src.data(), bytes.data(), count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t r = src[3 * i], g = src[3 * i + 1], b = src[3 * i + 2];
            ASSERT_EQ(words[i], (uint32_t(r) << 16) + (uint32_t(g) << 8) + b) << count << " " << i;
            ASSERT_EQ(bytes[i], std::max({r, g, b})) << count << " " << i;
        }
        for (uint32_t i = count; i < count + 4; ++i) {
            EXPECT_EQ(words[i], 0xDEADBEEFu);
            EXPECT_EQ(bytes[i], guard);
        }
    }
    // The brightest channel in each position, and the top byte of words stays 0.
    const uint8_t src[] = {200, 1, 2, 3, 201, 4, 5, 6, 202, 255, 255, 255};
    uint8_t br[4];
    uint32_t w[4];
    pack_brightest(src, br, 4);
    pack_rgb(src, w, 4);
    EXPECT_EQ(br[0], 200);
    EXPECT_EQ(br[1], 201);
    EXPECT_EQ(br[2], 202);
    EXPECT_EQ(br[3], 255);
    EXPECT_EQ(w[3], 0x00FFFFFFu);
    EXPECT_EQ(w[0], 0x00C80102u);
}

std::string make_archive(const TempDir& dir, const std::vector<ArchiveMember>& members)
{
    std::string error;
    EXPECT_TRUE(archive_write(dir / "vestrel.y2k", members, error)) << error;
    return dir / "vestrel.y2k";
}

TEST(LoadPicture, ResultsAndScratchReuse)
{
    TempDir dir;
    const Bytes small = colour_jpeg(8, 8, 4);
    const std::string path = make_archive(
        dir, {{"small.jpg", small}, {"empty.jpg", {}}, {"junk.jpg", Bytes(100, 0x42)}});
    struct Case {
        const char* member;
        const char* archive;
        int result;
    };
    const std::string missing_archive = dir / "none.y2k";
    const Case cases[] = {
        {"small.jpg", path.c_str(), 1},
        {"SMALL.JPG", path.c_str(), 1},
        {"junk.jpg", path.c_str(), 1},  // undecodable: ends silently, not missing
        {"empty.jpg", path.c_str(), 0},
        {"other.jpg", path.c_str(), 0},
        {"small.jpg", missing_archive.c_str(), 0},
    };
    for (const Case& c : cases) {
        Bytes dest(1024, guard);
        EXPECT_EQ(load_picture(c.member, dest.data(), dest.size(), c.archive), c.result)
            << c.member;
        if (c.result == 0 || std::string(c.member) == "junk.jpg") {
            EXPECT_TRUE(all_guard(dest, 0)) << c.member;
        }
    }
    // Into the scratch buffer: the bytes after the decoded picture keep what was there.
    std::memset(picture_scratch, 0x77, picture_scratch_size);
    ASSERT_EQ(load_picture("small.jpg", picture_scratch, picture_scratch_size, path.c_str()), 1);
    const Bytes ref = reference_decode(small);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), picture_scratch));
    for (size_t i = ref.size(); i < 4096; ++i)
        ASSERT_EQ(picture_scratch[i], 0x77) << i;
}

// Pictures refused for what their headers claim, and a member too large to
// read, are handled like a member that does not decode: 1, nothing written.
TEST(LoadPicture, RefusedPicturesAreLikeUndecodableOnes)
{
    TempDir dir;
    const Bytes small = colour_jpeg(16, 16, 8);
    Bytes oversized = small;  // a good picture, padded past the limit after its end
    oversized.resize(size_t(picture_member_limit) + 1, 0);
    const std::string path =
        make_archive(dir, {{"wide.jpg", with_dimensions(small, 65500, 16)},
                           {"huge.jpg", with_dimensions(progressive_jpeg(16, 16, 8), 65000, 65000)},
                           {"tall.jpg", with_dimensions(small, 16, 65500)},
                           {"empty.jpg", with_dimensions(small, 0, 0)},
                           {"oversized.jpg", oversized},
                           {"limit.jpg", Bytes(oversized.begin(), oversized.end() - 1)}});
    for (const char* member : {"wide.jpg", "huge.jpg", "tall.jpg", "empty.jpg", "oversized.jpg"}) {
        Bytes dest(picture_scratch_size, guard);
        EXPECT_EQ(load_picture(member, dest.data(), dest.size(), path.c_str()), 1) << member;
        EXPECT_TRUE(all_guard(dest, 0)) << member;
    }
    // A member of exactly the limit is read and decoded.
    Bytes dest(picture_scratch_size, guard);
    EXPECT_EQ(load_picture("limit.jpg", dest.data(), dest.size(), path.c_str()), 1);
    const Bytes ref = reference_decode(small);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), dest.begin()));
}

// All fifty members of the table, each a distinct picture at least as large as
// its pixel count (64 wide), built once for the tests below.
class LoadPictures : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        jpegs_ = new std::vector<Bytes>;
        for (int i = 0; i < picture_count; ++i) {
            const int h = int((picture_table[i].pixels + 63) / 64);
            jpegs_->push_back(colour_jpeg(64, h, i));
        }
    }
    static void TearDownTestSuite()
    {
        delete jpegs_;
        jpegs_ = nullptr;
    }
    static std::vector<ArchiveMember> members(int except = -1)
    {
        std::vector<ArchiveMember> m;
        for (int i = 0; i < picture_count; ++i)
            if (i != except)
                m.push_back({picture_table[i].member, (*jpegs_)[i]});
        return m;
    }
    static std::vector<Bytes>* jpegs_;
};
std::vector<Bytes>* LoadPictures::jpegs_ = nullptr;

TEST_F(LoadPictures, FillsEveryBufferInTableOrderWithoutTouchingTheFolder)
{
    TempDir dir;
    make_archive(dir, members());
    // A file of the user's named like a member, and one named like the scene.
    write_file(dir / "flare2.jpg", std::string("the user's own file"));
    write_file(dir / "1.3ds", std::string("another"));
    const auto before = list_dir(dir.path());
    for (const PictureEntry& e : picture_table)
        std::memset(e.buffer, 0x5A, e.rgb ? e.pixels * 4 : e.pixels);

    testing::internal::CaptureStdout();
    int result;
    {
        ChangeDir cd(dir.path());
        ASSERT_TRUE(cd.ok());
        result = load_pictures();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Textures\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(list_dir(dir.path()), before);
    const std::string own = "the user's own file";
    EXPECT_EQ(read_file(dir / "flare2.jpg"), Bytes(own.begin(), own.end()));

    for (int i = 0; i < picture_count; ++i) {
        const PictureEntry& e = picture_table[i];
        const Bytes ref = reference_decode((*jpegs_)[i]);
        ASSERT_GE(ref.size(), size_t(e.pixels) * 3);
        for (uint32_t p = 0; p < e.pixels; ++p) {
            const uint8_t r = ref[3 * p], g = ref[3 * p + 1], b = ref[3 * p + 2];
            if (e.rgb) {
                const uint32_t want = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
                ASSERT_EQ(static_cast<const uint32_t*>(e.buffer)[p], want) << e.member << " " << p;
            } else {
                ASSERT_EQ(static_cast<const uint8_t*>(e.buffer)[p], std::max({r, g, b}))
                    << e.member << " " << p;
            }
        }
    }
}

// A picture smaller than its table entry, and one that does not decode at
// all: the conversions still run over the table's pixel count and take what
// the scratch buffer held, and loading goes on with the next picture.
TEST_F(LoadPictures, ShortOrUndecodablePictureConvertsTheScratchLeftovers)
{
    TempDir dir;
    auto m = members();
    const Bytes small = colour_jpeg(16, 16, 9);
    Bytes junk(300);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = uint8_t(i * 11 + 5);
    m[0].data = small;  // flare2.jpg: 256 of its 36864 pixels
    m[1].data = junk;   // bigflare.jpg: not a JPEG
    make_archive(dir, m);
    auto old_byte = [](size_t i) { return uint8_t(i * 37 + i / 251); };
    for (size_t i = 0; i < picture_scratch_size; ++i)
        picture_scratch[i] = old_byte(i);
    Bytes expected_scratch(picture_scratch, picture_scratch + 3 * 65536);
    const Bytes small_rgb = reference_decode(small);
    ASSERT_EQ(small_rgb.size(), 16u * 16 * 3);
    std::copy(small_rgb.begin(), small_rgb.end(), expected_scratch.begin());

    testing::internal::CaptureStdout();
    int result;
    {
        ChangeDir cd(dir.path());
        ASSERT_TRUE(cd.ok());
        result = load_pictures();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Textures\n");
    EXPECT_EQ(result, 1);
    auto brightest = [&](uint32_t p) {
        return std::max(
            {expected_scratch[3 * p], expected_scratch[3 * p + 1], expected_scratch[3 * p + 2]});
    };
    for (uint32_t p = 0; p < picture_table[0].pixels; ++p)
        ASSERT_EQ(pic_flare2[p], brightest(p)) << "flare2 pixel " << p;
    for (uint32_t p = 0; p < picture_table[1].pixels; ++p)
        ASSERT_EQ(pic_bigflare[p], brightest(p)) << "bigflare pixel " << p;
    // The next picture is loaded as usual.
    const Bytes next = reference_decode((*jpegs_)[2]);
    for (uint32_t p = 0; p < picture_table[2].pixels; ++p)
        ASSERT_EQ(pic_flare1[p], std::max({next[3 * p], next[3 * p + 1], next[3 * p + 2]}))
            << "flare1 pixel " << p;
}

// A hostile archive: flare2.jpg a 300-byte progressive JPEG claiming
// 65000x65000. Loading goes on as for an undecodable member, within a few
// megabytes (measured in a child process with a bounded address space).
TEST_F(LoadPictures, AHugeHeaderIsLoadedLikeAnUndecodableMember)
{
    TempDir dir;
    auto m = members();
    m[0].data = with_dimensions(progressive_jpeg(16, 16, 9), 65000, 65000);
    ASSERT_LT(m[0].data.size(), 1000u);
    make_archive(dir, m);
    const long idle = child_process::idle_peak_kb();
    const child_process::Result r = child_process::run(
        [&] {
            for (size_t i = 0; i < picture_scratch_size; ++i)
                picture_scratch[i] = uint8_t(i * 37);
            testing::internal::CaptureStdout();
            ChangeDir cd(dir.path());
            const int result = load_pictures();
            if (testing::internal::GetCapturedStdout() != "Textures\n" || result != 1)
                return 1;
            for (uint32_t p = 0; p < picture_table[0].pixels; ++p) {
                const uint8_t want = std::max(
                    {uint8_t(3 * p * 37), uint8_t((3 * p + 1) * 37), uint8_t((3 * p + 2) * 37)});
                if (pic_flare2[p] != want)
                    return 2;  // not the scratch buffer's leftovers
            }
            const Bytes next = reference_decode((*jpegs_)[1]);
            return pic_bigflare[0] == std::max({next[0], next[1], next[2]}) ? 0 : 3;
        },
        60);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 0);
    EXPECT_LT(r.peak_kb - idle, 32 * 1024) << "peak resident growth in KB";
}

TEST_F(LoadPictures, MissingOrEmptyMemberStopsWithOneLine)
{
    struct Case {
        int index;   // table row to take out of the archive
        bool empty;  // keep it, but with no bytes
    };
    for (const Case c : {Case{24, false}, Case{0, true}, Case{49, false}}) {
        TempDir dir;
        auto m = members(c.empty ? -1 : c.index);
        if (c.empty)
            m[c.index].data.clear();
        make_archive(dir, m);
        std::vector<const PictureEntry*> later;
        for (int i = c.index + 1; i < picture_count; ++i)
            later.push_back(&picture_table[i]);
        for (const PictureEntry* e : later)
            std::memset(e->buffer, 0x3C, e->rgb ? e->pixels * 4 : e->pixels);

        testing::internal::CaptureStdout();
        int result;
        {
            ChangeDir cd(dir.path());
            result = load_pictures();
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("Textures\nmissing picture: ") + picture_table[c.index].member +
                      " (vestrel.y2k)\n");
        EXPECT_EQ(result, 0);
        for (const PictureEntry* e : later)
            EXPECT_EQ(static_cast<const uint8_t*>(e->buffer)[0], 0x3C)
                << "loaded after the failure: " << e->member;
        EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"vestrel.y2k"}));
    }
}

TEST_F(LoadPictures, AnArchiveThatCannotGivePicturesIsNamedWithItsProblem)
{
    TempDir dir;
    make_archive(dir, members(-1));
    const std::string good = dir / "vestrel.y2k";
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        std::string content;  // of the archive file; "" means no file at all
        const char* problem;
    };
    const Case cases[] = {
        {"", "missing archive"},
        {bytes.substr(0, 10), "unreadable or not an archive of the show"},
        {std::string(4096, 'x'), "unreadable or not an archive of the show"},
        {bytes.substr(0, bytes.size() / 2),
         "damaged archive (its directory lies past the end of the file)"},
        // 70,000 entries claimed, their 1.6 MB of directory all there.
        {[] {
             std::string b(12 + 70000 * 24, '\0');
             std::memcpy(b.data(), "ZLV!\x70\x11\x01\x00\x0c\x00\x00\x00", 12);
             return b;
         }(),
         "archive with more than 65536 entries, not read"},
    };
    for (const Case& c : cases) {
        TempDir other;
        const std::string path = other / "vestrel.y2k";
        if (!c.content.empty())
            std::ofstream(path, std::ios::binary) << c.content;
        testing::internal::CaptureStdout();
        EXPECT_EQ(load_pictures(path.c_str()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Textures\n" + std::string(c.problem) + ": " + path + "\n");
    }
    // A FIFO of that name: the same line at once, not a wait for a writer (in
    // a child with a time limit, so a regression cannot hang the run).
    TempDir other;
    const std::string fifo = other / "vestrel.y2k";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const child_process::Result r = child_process::run(
        [&] {
            testing::internal::CaptureStdout();
            const int result = load_pictures(fifo.c_str());
            const bool line = testing::internal::GetCapturedStdout() ==
                              "Textures\nunreadable or not an archive of the show: " + fifo + "\n";
            return result == 0 && line ? 0 : 1;
        },
        20);
    EXPECT_FALSE(r.timed_out) << "blocked on the FIFO";
    EXPECT_EQ(r.code, 0);
}

}  // namespace
