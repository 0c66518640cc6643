// The generated pictures, checked as the show will see them: decoded by
// libjpeg from the encoded members.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include "resources/pictures.h"
#include "tools/data/art_canvas.h"
#include "tools/data/art_text.h"
#include "tools/data/pictures.h"

namespace {

// The static is filled by the first call and then shared, so the tests pay for one build of the
// set. Callers get a reference that stays valid for the rest of the run.
const std::vector<GeneratedPicture>& pictures()
{
    static const std::vector<GeneratedPicture> made = make_pictures();
    return made;
}

// Finds a picture by a linear scan over the shared set. An unknown name records a failure without
// stopping the test and yields a default-constructed picture; that one is static so the returned
// reference outlives the call.
const GeneratedPicture& picture(const std::string& member)
{
    for (const GeneratedPicture& p : pictures())
        if (p.member == member)
            return p;
    ADD_FAILURE() << "no member " << member;
    static const GeneratedPicture none;
    return none;
}

// A decoded member, read with libjpeg's default parameters as the loader does.
struct Decoded {
    // Stays false until `decode` has run to its end, so a test must check it before trusting the
    // size or the pixels.
    bool ok = false;
    int width = 0, height = 0, components = 0;
    // True when the horizontal and vertical sampling factors are 1 for every component. With three
    // components that means 4:4:4, so colour is stored at the same resolution as brightness.
    bool all_factors_one = false;
    std::vector<uint8_t> rgb;
    // Takes the largest of the three channels at a pixel. The index assumes three bytes per pixel
    // and a position inside the picture: with width 16, pixel (2, 1) starts at byte (16 + 2) * 3 =
    // 54.
    int brightest(int x, int y) const
    {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return std::max(p[0], std::max(p[1], p[2]));
    }
};

// `base` must stay the first member: libjpeg hands back a pointer to it, and the error handler
// casts that pointer to the whole struct to reach `jump`.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Decodes a whole JPEG from memory. Any fatal libjpeg error ends in a default `Decoded` with `ok`
// false, so callers test one flag and need no error handling of their own.
Decoded decode(const std::vector<uint8_t>& jpeg)
{
    Decoded d;
    jpeg_decompress_struct info{};
    JpegError err{};
    // The error manager has to be in place before the decompressor is created, because creation
    // can already report an error through it.
    info.err = jpeg_std_error(&err.base);
    // libjpeg's stock `error_exit` ends the process, and a replacement must not return to the
    // library. Jumping out lets one bad picture fail its test while the run goes on.
    err.base.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
    };
    // The first pass gets 0 and carries on; an error comes back here with 1. The jump target must
    // be set before the first call that can fail. A fresh result is returned because `d` may be
    // half filled by then.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return Decoded{};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // With TRUE, a stream that holds tables but no image counts as an error instead of a
    // successful read.
    jpeg_read_header(&info, TRUE);
    // The component table is valid once the header is read. A single-component picture could pass
    // this check too, which is why the tests look at `components` separately.
    d.all_factors_one = true;
    for (int c = 0; c < info.num_components; ++c)
        d.all_factors_one = d.all_factors_one && info.comp_info[c].h_samp_factor == 1 &&
                            info.comp_info[c].v_samp_factor == 1;
    // The output size and component count are settled by this call, so the buffer can't be sized
    // any earlier.
    jpeg_start_decompress(&info);
    d.width = int(info.output_width);
    d.height = int(info.output_height);
    d.components = info.output_components;
    d.rgb.assign(size_t(d.width) * d.height * size_t(d.components), 0);
    // `jpeg_read_scanlines` advances `output_scanline`, which both ends the loop and picks the
    // next row's place. For a picture 16 wide with 3 components, row 2 starts at byte 2 * 16 * 3 =
    // 96.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = d.rgb.data() + size_t(info.output_scanline) * d.width * d.components;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Set last, after the finishing call, so an error raised there still counts as a failed
    // decode.
    d.ok = true;
    return d;
}

// Rows are matched to the pictures by index as well as by name, so a change in the order of the
// picture table has to be repeated here.
struct DrawnSize {
    const char* member;
    int width, height;
};

// Drawn sizes: the table's size, except the three sprites the parts draw
// from the first rows of a larger buffer.
const DrawnSize drawn_sizes[] = {
    {"flare2.jpg", 128, 128},  {"bigflare.jpg", 256, 256}, {"flare1.jpg", 256, 256},
    {"smallfl.jpg", 16, 16},   {"smflare2.jpg", 48, 48},   {"smflare3.jpg", 64, 64},
    {"logo2.jpg", 384, 240},   {"spctex.jpg", 256, 256},   {"e4tex.jpg", 256, 256},
    {"fl1.jpg", 256, 256},     {"fl2.jpg", 256, 256},      {"fl3.jpg", 256, 256},
    {"fl4.jpg", 256, 256},     {"here2k.jpg", 200, 160},   {"pipes.jpg", 150, 240},
    {"blob2.jpg", 8, 4},       {"back4.jpg", 320, 240},    {"text1_.jpg", 240, 40},
    {"text2_.jpg", 200, 30},   {"text3.jpg", 140, 40},     {"text4.jpg", 50, 40},
    {"text5.jpg", 120, 30},    {"2k.jpg", 200, 80},        {"2know.jpg", 180, 100},
    {"text8.jpg", 10, 480},    {"text9.jpg", 100, 30},     {"text10.jpg", 160, 30},
    {"text11.jpg", 50, 30},    {"text12.jpg", 120, 30},    {"text13.jpg", 100, 30},
    {"text14.jpg", 150, 30},   {"text15.jpg", 90, 30},     {"text16.jpg", 200, 30},
    {"text17.jpg", 400, 60},   {"text18.jpg", 200, 40},    {"text19.jpg", 170, 40},
    {"text20.jpg", 170, 40},   {"text21.jpg", 190, 40},    {"zlvmsg.jpg", 80, 30},
    {"circ.jpg", 64, 64},      {"banner.jpg", 1280, 120},  {"banner2.jpg", 30, 1280},
    {"greetz_.jpg", 320, 530}, {"2back2.jpg", 640, 240},   {"3back3.jpg", 320, 240},
    {"3back4m.jpg", 320, 120}, {"4back1.jpg", 640, 240},   {"7back2.jpg", 300, 240},
    {"8back2.jpg", 640, 240},  {"zlv2_.jpg", 240, 240},
};

TEST(Pictures, FiftyMembersInTableOrder)
{
    const auto& pics = pictures();
    // The count is asserted first because the loop indexes the pictures by table row; a short list
    // would otherwise be read past its end.
    ASSERT_EQ(pics.size(), size_t(picture_count));
    for (int i = 0; i < picture_count; ++i)
        EXPECT_EQ(pics[size_t(i)].member, picture_table[i].member) << "row " << i;
}

TEST(Pictures, EachDecodesToItsDrawnSizeAsColour444)
{
    const auto& pics = pictures();
    // One index walks the pictures, the expected sizes and the picture table together, so unequal
    // lengths stop the test before the loop.
    ASSERT_EQ(pics.size(), std::size(drawn_sizes));
    for (size_t i = 0; i < pics.size(); ++i) {
        SCOPED_TRACE(pics[i].member);
        EXPECT_EQ(pics[i].member, drawn_sizes[i].member);
        const Decoded d = decode(pics[i].jpeg);
        // A failed decode returns from the whole test, not just from this turn of the loop, so the
        // pictures after it go unchecked in that run.
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, drawn_sizes[i].width);
        EXPECT_EQ(d.height, drawn_sizes[i].height);
        EXPECT_EQ(d.components, 3);
        EXPECT_TRUE(d.all_factors_one);
        // The drawn size never exceeds what the buffer holds.
        EXPECT_LE(uint32_t(d.width * d.height), picture_table[i].pixels);
        // The raw pixels kept beside the JPEG must match the decoded size at three bytes each: 16
        // x 16 gives 768.
        EXPECT_EQ(pics[i].rgb.size(), size_t(d.width) * d.height * 3);
    }
}

TEST(Pictures, GlowSpritesAreBlackAtAndBeyondTheirInscribedCircle)
{
    for (const char* member : {"flare2.jpg", "bigflare.jpg", "flare1.jpg", "smallfl.jpg",
                               "smflare2.jpg", "smflare3.jpg", "zlv2_.jpg"}) {
        SCOPED_TRACE(member);
        const Decoded d = decode(picture(member).jpeg);
        ASSERT_TRUE(d.ok);
        // One centre value serves both axes, so the list above can hold square pictures only.
        const float c = float(d.width) * 0.5f;
        int outside_lit = 0;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                // Distances are measured from pixel centres. In a 16-wide sprite `c` is 8, so the
                // corner pixel has dx = dy = -7.5 and 112.5 >= 64: it must be black. Pixel (0, 7)
                // gives 56.5 and lies inside; the border test below covers that one.
                const float dx = float(x) + 0.5f - c, dy = float(y) + 0.5f - c;
                if (dx * dx + dy * dy >= c * c && d.brightest(x, y) != 0)
                    ++outside_lit;
            }
        EXPECT_EQ(outside_lit, 0);
        // Neutral light with a bright core.
        const int mid = d.width / 2;
        EXPECT_GE(d.brightest(mid, mid), 200);
        // Red and blue may differ by up to 6 levels, since JPEG is lossy and an exact grey need
        // not survive the trip.
        const uint8_t* core = &d.rgb[(size_t(mid) * d.width + mid) * 3];
        EXPECT_LE(std::abs(int(core[0]) - int(core[2])), 6);
    }
}

// Complements the circle test: the inscribed circle comes right up to the edge, so edge pixels
// near the middle of a side need a check of their own. The 8 x 4 blob can be listed here because
// no circle is involved.
TEST(Pictures, GlowSpritesHaveBlackBorderRowsAndColumns)
{
    for (const char* member : {"flare2.jpg", "bigflare.jpg", "flare1.jpg", "smallfl.jpg",
                               "smflare2.jpg", "smflare3.jpg", "blob2.jpg", "zlv2_.jpg"}) {
        SCOPED_TRACE(member);
        const Decoded d = decode(picture(member).jpeg);
        ASSERT_TRUE(d.ok);
        int lit = 0, border_lit = 0;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                const bool border = x == 0 || y == 0 || x == d.width - 1 || y == d.height - 1;
                for (int k = 0; k < 3; ++k) {
                    const uint8_t v = d.rgb[(size_t(y) * d.width + x) * 3 + size_t(k)];
                    // Counts channel values, not pixels, so a lit white border pixel adds 3.
                    border_lit += border && v != 0;
                    lit += v != 0;
                }
            }
        EXPECT_EQ(border_lit, 0);
        // Without this an entirely black picture would pass.
        EXPECT_GT(lit, 0);
    }
}

// Text pictures and how they are blended: `scaled` pictures go through the
// scaled blend, which keeps channels strictly above the threshold; `plated`
// strips carry their letters on a dark plate that passes the key.
struct TextCase {
    const char* member;
    // Compared with the brightest channel of a pixel. At 192, a pixel of exactly 192 is dropped by
    // the scaled blend and kept by the other. Keep it below 200, the level the test counts as a
    // letter, or the plate average there goes wrong.
    int threshold;
    bool scaled;
    bool plated = false;
};

const TextCase text_cases[] = {
    {"text1_.jpg", 192, true},  {"text2_.jpg", 192, true},        {"text3.jpg", 192, true},
    {"text4.jpg", 192, true},   {"text5.jpg", 192, false},        {"2k.jpg", 192, true},
    {"2know.jpg", 96, false},   {"text8.jpg", 96, false, true},   {"text9.jpg", 192, true},
    {"text10.jpg", 192, true},  {"text11.jpg", 192, true},        {"text12.jpg", 192, true},
    {"text13.jpg", 192, true},  {"text14.jpg", 192, true},        {"text15.jpg", 192, true},
    {"text16.jpg", 192, true},  {"text17.jpg", 192, true},        {"text18.jpg", 192, false},
    {"text19.jpg", 192, true},  {"text20.jpg", 192, false},       {"text21.jpg", 192, true},
    {"banner.jpg", 192, false}, {"banner2.jpg", 96, false, true}, {"greetz_.jpg", 192, false},
    {"logo2.jpg", 128, false},
};

TEST(Pictures, TextIsBrightEnoughForItsKeyOnBlack)
{
    for (const TextCase& t : text_cases) {
        SCOPED_TRACE(t.member);
        const Decoded d = decode(picture(t.member).jpeg);
        ASSERT_TRUE(d.ok);
        // `drawn` counts pixels that pass the key, `black` the ground with a little room for JPEG
        // error, and `letters` the bright strokes. The last two count passing pixels on the
        // picture's border.
        int drawn = 0, black = 0, letters = 0, side_drawn = 0, end_drawn = 0;
        long plate_brightest = 0;
        const int total = d.width * d.height;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                const int m = d.brightest(x, y);
                const bool kept = t.scaled ? m > t.threshold : m >= t.threshold;
                drawn += kept;
                black += m <= 4;
                letters += m >= 200;
                // Sums the pixels that pass the key but are too dim to be letters. Every threshold
                // in the table is below 200, so letters are a subset of `drawn` and `drawn -
                // letters` is the number of pixels summed here.
                if (kept && m < 200)
                    plate_brightest += m;
                // Corner pixels belong to the side columns, so the end rows are counted between
                // them. The split matters for plated strips, which must keep their sides clear but
                // are not held to clear end rows.
                if (x == 0 || x == d.width - 1)
                    side_drawn += kept;
                else if (y == 0 || y == d.height - 1)
                    end_drawn += kept;
            }
        EXPECT_EQ(side_drawn, 0);
        if (t.plated) {
            // The plate passes the key between the side columns and stays
            // dark, so the letters stand well above it.
            const int inside = (d.width - 2) * (d.height - 2);
            // For the 10 x 480 strip the inside is 8 * 478 = 3824 pixels, so more than 3632 must
            // pass the key.
            EXPECT_GT(drawn, inside * 95 / 100);
            EXPECT_GT(letters, total / 50);
            EXPECT_LT(letters, total * 3 / 5);
            // The sum becomes a mean here; the lower bound of 1 avoids dividing by zero when
            // nothing but letters passes.
            EXPECT_LT(plate_brightest / std::max(1, drawn - letters), 140);
            continue;
        }
        // Enough letter body passes the key; the ground is black and never
        // passes, so no box outline shows.
        EXPECT_GT(drawn, total / 50);
        // The limits scale with the picture. At 50 x 40 there are 2000 pixels, so between 41 and
        // 1199 must be drawn and at least 667 must be black.
        EXPECT_LT(drawn, total * 3 / 5);
        EXPECT_GT(black, total / 3);
        EXPECT_EQ(end_drawn, 0);
    }
}

TEST(Pictures, Here2kIsAPaleFieldWithDarkLettering)
{
    const Decoded d = decode(picture("here2k.jpg").jpeg);
    ASSERT_TRUE(d.ok);
    int dark = 0;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            dark += d.brightest(x, y) < 64;
    const int total = d.width * d.height;
    // Of 200 x 160 = 32000 pixels, more than 3200 and fewer than 16000 must be dark: enough for
    // lettering, yet less than half the field.
    EXPECT_GT(dark, total / 10);
    EXPECT_LT(dark, total / 2);
    // The field itself (corners and edges) is far above the imprint's limit.
    for (int x = 0; x < d.width; ++x) {
        EXPECT_GE(d.brightest(x, 0), 128);
        EXPECT_GE(d.brightest(x, d.height - 1), 128);
    }
}

// Mean absolute difference between two columns (or rows) of a texture.
double column_step(const Decoded& d, int a, int b)
{
    // Sums over three channels in each row, and the division below turns that into a mean per
    // channel value. The result is in colour levels, from 0 for identical columns to 255, whatever
    // the height.
    double s = 0;
    for (int y = 0; y < d.height; ++y)
        for (int k = 0; k < 3; ++k)
            s += std::abs(int(d.rgb[(size_t(y) * d.width + a) * 3 + k]) -
                          int(d.rgb[(size_t(y) * d.width + b) * 3 + k]));
    return s / (d.height * 3);
}

// The same measure for two rows, averaged over the width, so both directions can be judged on one
// scale.
double row_step(const Decoded& d, int a, int b)
{
    double s = 0;
    for (int x = 0; x < d.width; ++x)
        for (int k = 0; k < 3; ++k)
            s += std::abs(int(d.rgb[(size_t(a) * d.width + x) * 3 + k]) -
                          int(d.rgb[(size_t(b) * d.width + x) * 3 + k]));
    return s / (d.width * 3);
}

TEST(Pictures, PlaneTexturesTileAndAreSoftBandsOnBlack)
{
    for (const char* member :
         {"fl1.jpg", "fl2.jpg", "fl3.jpg", "fl4.jpg", "spctex.jpg", "e4tex.jpg"}) {
        SCOPED_TRACE(member);
        const Decoded d = decode(picture(member).jpeg);
        ASSERT_TRUE(d.ok);
        // Across the wrap the texture changes no more than between ordinary
        // neighbours: the largest inner step bounds the seam.
        double inner_x = 0, inner_y = 0;
        // Gathers the largest step over the 255 neighbouring pairs inside the texture, 0-1 up to
        // 254-255. The pair 255-0 is left out because it is the seam being judged.
        for (int i = 0; i + 1 < 256; ++i) {
            inner_x = std::max(inner_x, column_step(d, i, i + 1));
            inner_y = std::max(inner_y, row_step(d, i, i + 1));
        }
        EXPECT_LE(column_step(d, 255, 0), inner_x);
        EXPECT_LE(row_step(d, 255, 0), inner_y);
        // A prefix test: `rfind` with position 0 can match only at the start. The two other
        // textures are held to the seam check alone.
        if (std::string(member).rfind("fl", 0) == 0) {
            // Lit bands on black, and nothing finer than the planes can
            // sample far away: no texel differs much from its neighbours
            // (a one-texel line would jump by its whole brightness).
            int black = 0, lit = 0, steepest = 0;
            for (int y = 0; y < d.height; ++y)
                for (int x = 0; x < d.width; ++x) {
                    const int v = d.brightest(x, y);
                    black += v <= 8;
                    lit += v >= 80;
                    // The modulo makes column 0 the right neighbour of column 255, and row 0 the
                    // one below row 255, so the limit on steepness holds across the seam too.
                    steepest = std::max({steepest, std::abs(v - d.brightest((x + 1) % 256, y)),
                                         std::abs(v - d.brightest(x, (y + 1) % 256))});
                }
            EXPECT_GT(black, 256 * 256 / 4);
            EXPECT_GT(lit, 256 * 256 / 50);
            EXPECT_LE(steepest, 32);
        }
    }
}

TEST(Pictures, SphereTextureIsItsTopLeftQuarterMirrored)
{
    // Compares the raw pixels, not the decoded JPEG, because lossy coding need not keep an exact
    // mirror image.
    const GeneratedPicture& p = picture("e4tex.jpg");
    ASSERT_EQ(p.rgb.size(), size_t(256 * 256 * 3));
    int mismatches = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Folds a position into the top left quarter: 127 stays 127, 128 becomes 127 and 255
            // becomes 0. The two middle columns are therefore equal, as are the outer ones.
            const int fx = x < 128 ? x : 255 - x, fy = y < 128 ? y : 255 - y;
            for (int k = 0; k < 3; ++k)
                mismatches +=
                    p.rgb[(size_t(y) * 256 + x) * 3 + k] != p.rgb[(size_t(fy) * 256 + fx) * 3 + k];
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(Pictures, GroundsAreComposedAndDark)
{
    for (const char* member : {"back4.jpg", "2back2.jpg", "8back2.jpg"}) {
        SCOPED_TRACE(member);
        const Decoded d = decode(picture(member).jpeg);
        ASSERT_TRUE(d.ok);
        double sum = 0;
        // One flag per brightness level; adding them up afterwards gives the number of distinct
        // levels, however often each occurs.
        std::vector<int> seen(256, 0);
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                const int m = d.brightest(x, y);
                sum += m;
                seen[size_t(m)] = 1;
            }
        const double mean = sum / (d.width * d.height);
        EXPECT_LT(mean, 64.0);  // dark overall
        EXPECT_GT(mean, 4.0);   // but not black
        int levels = 0;
        for (int v : seen)
            levels += v;
        EXPECT_GT(levels, 40);  // gradients and noise, not a flat fill
    }
}

TEST(Pictures, TwoRunsGiveIdenticalBytes)
{
    // Builds a second set in the same process and compares it with the shared one, so state left
    // over from the first build would show up as a difference.
    const std::vector<GeneratedPicture> again = make_pictures();
    const auto& first = pictures();
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i].member, first[i].member);
        EXPECT_TRUE(again[i].jpeg == first[i].jpeg) << first[i].member;
    }
}

TEST(Pictures, ProgressNamesEveryMemberInOrder)
{
    // A lambda without captures can still reach a static local. The list survives between runs of
    // the test, hence the clear before use.
    static std::vector<std::string> seen;
    seen.clear();
    make_pictures([](const char* member) { seen.emplace_back(member); });
    ASSERT_EQ(seen.size(), size_t(picture_count));
    for (int i = 0; i < picture_count; ++i)
        EXPECT_EQ(seen[size_t(i)], picture_table[i].member);
}

TEST(Pictures, MissingFontIsReportedWithItsPath)
{
    // A font that can't be loaded remains a usable object: it reports its error, and rendering
    // with it gives an empty mask.
    const art::Font font("/nonexistent/NoSuchFont.ttf");
    EXPECT_FALSE(font.ok());
    EXPECT_NE(font.error().find("/nonexistent/NoSuchFont.ttf"), std::string::npos);
    EXPECT_EQ(font.render("ZELVAR", 20).mask.w, 0);
}

TEST(Canvas, AntiAliasedDiscCoversItsArea)
{
    // Coverage of a disc summed over the pixels is its area, and its edge
    // pixels take partial values.
    art::Canvas c(64, 64);
    // The off-grid centre makes the edge cut through pixels unevenly. The disc spans about 11 to
    // 51 on both axes, so the canvas clips none of it. The expected area is about 1256.6, with 1
    // percent or 12.6 allowed.
    art::disc(c, 31.3f, 30.7f, 20.0f, art::Ink{art::pal::white, 1.0f, false, {}, 0});
    double sum = 0;
    int partial = 0;
    for (const art::Rgb& p : c.px) {
        sum += p.r;
        partial += p.r > 0 && p.r < 1;
    }
    EXPECT_NEAR(sum, 3.14159265 * 400.0, 3.14159265 * 400.0 * 0.01);
    EXPECT_GT(partial, 100);
}

TEST(Canvas, WrappedNoiseAndLinesTile)
{
    const art::Noise noise(7);
    for (int i = 0; i < 16; ++i) {
        const float v = float(i) / 16.0f;
        EXPECT_FLOAT_EQ(noise.fbm(0.0f, v, 4, 3), noise.fbm(1.0f, v, 4, 3));
    }
    // A line crossing the right edge reappears on the left.
    art::Canvas c(32, 32);
    // The line runs from x = 28 to 40 on a canvas 32 wide, so its last part lands on 0 to 8.
    // Column 4 stands for x = 36, column 30 is on the direct part, and column 16 is on neither.
    art::line_wrapped(c, 28, 16, 40, 16, 2.0f, art::Ink{art::pal::white, 1.0f, false, {}, 0});
    EXPECT_GT(c.at(4, 15).r, 0.5f);
    EXPECT_GT(c.at(30, 15).r, 0.5f);
    EXPECT_EQ(c.at(16, 15).r, 0.0f);
}

// Returns false if the file can't be opened or libpng rejects it; `w` and `h` are written only on
// success.
bool read_png_size(const std::string& path, png_uint_32& w, png_uint_32& h)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no handlers given above, libpng reports errors by jumping here, so this has to come
    // before the first read. It releases the reader and the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    // Reads the pixel data as well as the header, so a sheet cut off part way fails even though
    // its size could be read.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

TEST(ContactSheet, WritesAReadablePngAndFailsCleanly)
{
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vestrel_sheet_test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "sheet.png").string();
    ASSERT_TRUE(write_contact_sheet(pictures(), path));
    png_uint_32 w = 0, h = 0;
    ASSERT_TRUE(read_png_size(path, w, h));
    EXPECT_GE(w, 1280u);  // the widest picture fits at full size
    EXPECT_GE(h, 530u);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));

    // A path that cannot take the sheet (here a folder) fails and leaves
    // neither a partial file nor a changed folder.
    const std::filesystem::path folder = dir / "taken";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(write_contact_sheet(pictures(), folder.string()));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(folder.string() + ".part"));
    std::filesystem::remove_all(dir);

    EXPECT_FALSE(write_contact_sheet(pictures(), "/nonexistent-dir/sheet.png"));
    EXPECT_FALSE(write_contact_sheet({}, (dir / "empty.png").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
}

}  // namespace
