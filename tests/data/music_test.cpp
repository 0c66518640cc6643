// The generated music: libxmp plays it with the show's tempo and layout, the
// sync scanner finds exactly the cue sheet's commands, the render neither
// clips nor falls silent, the mix is wide with a soft top end, no position
// copies another, tonal samples sound the note they are played at, and the
// generator gives the same bytes every time.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "kits/sound/xm_sync_scan.h"
#include "tools/data/music.h"
#include "tools/data/synth_samples.h"
#include "tools/xm_writer.h"

namespace {

constexpr int rate = 44100;
constexpr double row_seconds = 0.12;  // speed 6 at 125 BPM

const std::vector<uint8_t>& music_bytes()
{
    static const std::vector<uint8_t> bytes = xm::write(make_music());
    return bytes;
}

struct XmpContext {
    xmp_context ctx = xmp_create_context();
    bool loaded = false;
    explicit XmpContext(const std::vector<uint8_t>& bytes)
    {
        loaded = xmp_load_module_from_memory(ctx, const_cast<uint8_t*>(bytes.data()),
                                             static_cast<long>(bytes.size())) == 0;
    }
    ~XmpContext()
    {
        if (loaded)
            xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
};

// Interleaved stereo frames with the song position and row of each frame.
struct Render {
    std::vector<int16_t> samples;
    std::vector<std::pair<int, int>> where;  // per rendered block: position, row
    std::vector<size_t> block_start;         // first sample of each block
};

// Plays the module once, from position 0 to its loop point.
Render render_song(const std::vector<uint8_t>& bytes)
{
    Render out;
    XmpContext x(bytes);
    if (!x.loaded || xmp_start_player(x.ctx, rate, 0) != 0)
        return out;
    xmp_set_player(x.ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    xmp_frame_info info;
    while (xmp_play_frame(x.ctx) == 0) {
        xmp_get_frame_info(x.ctx, &info);
        if (info.loop_count > 0)
            break;
        const int16_t* b = static_cast<const int16_t*>(info.buffer);
        out.block_start.push_back(out.samples.size());
        out.where.emplace_back(info.pos, info.row);
        out.samples.insert(out.samples.end(), b, b + info.buffer_size / 2);
    }
    xmp_end_player(x.ctx);
    return out;
}

const Render& song_render()
{
    static const Render r = render_song(music_bytes());
    return r;
}

double rms_dbfs(const int16_t* s, size_t n)
{
    double acc = 0;
    for (size_t i = 0; i < n; ++i)
        acc += static_cast<double>(s[i]) * s[i];
    return 10 * std::log10(acc / std::max<size_t>(n, 1) / (32768.0 * 32768.0) + 1e-20);
}

TEST(Music, LibxmpLoadsItWithTheShowsTempoAndLayout)
{
    XmpContext x(music_bytes());
    ASSERT_TRUE(x.loaded);
    xmp_module_info info;
    xmp_get_module_info(x.ctx, &info);
    const xmp_module& m = *info.mod;
    EXPECT_GE(m.chn, 8);
    EXPECT_EQ(m.spd, 6);
    EXPECT_EQ(m.bpm, 125);
    EXPECT_EQ(m.len, 32);  // intro plus the seven phases' 31 positions
    EXPECT_EQ(m.rst, 1);   // the loop skips the silent intro
    EXPECT_GE(m.ins, 9);
    for (int p = 0; p < m.len; ++p)
        EXPECT_EQ(m.xxp[m.xxo[p]]->rows, 64) << "position " << p;
    // Every sample is 16-bit; the sustained ones loop.
    int looped = 0;
    for (int i = 0; i < m.smp; ++i) {
        EXPECT_TRUE(m.xxs[i].flg & XMP_SAMPLE_16BIT) << m.xxs[i].name;
        if (m.xxs[i].flg & XMP_SAMPLE_LOOP) {
            ++looped;
            EXPECT_LE(m.xxs[i].lpe, m.xxs[i].len);
            EXPECT_LT(m.xxs[i].lps, m.xxs[i].lpe);
        }
    }
    EXPECT_GE(looped, 3);  // bass, pad, lead at least
}

// The cue sheet: song position, row, sync value.
std::vector<std::tuple<int, int, int>> cue_sheet()
{
    std::vector<std::tuple<int, int, int>> cues;
    auto every_bar = [&](int from, int to, int value) {
        for (int pos = from; pos <= to; ++pos)
            for (int row = 0; row < 64; row += 16)
                cues.emplace_back(pos, row, value);
    };
    cues.emplace_back(3, 32, 2);  // flares
    cues.emplace_back(4, 0, 1);
    for (int pos = 4; pos <= 8; ++pos)  // planes: every snare from 4:28 to before the fill
        for (int row = 4; row < 64; row += 8)
            if ((pos > 4 || row >= 28) && (pos < 8 || row < 48))
                cues.emplace_back(pos, row, 3);
    cues.emplace_back(9, 0, 1);
    cues.emplace_back(10, 0, 9);  // dot cube
    cues.emplace_back(11, 0, 9);
    cues.emplace_back(12, 0, 9);
    cues.emplace_back(13, 0, 1);
    every_bar(14, 16, 4);  // web
    cues.emplace_back(16, 52, 5);
    cues.emplace_back(17, 0, 1);
    cues.emplace_back(21, 0, 1);  // sphere
    cues.emplace_back(26, 0, 6);  // scene
    cues.emplace_back(26, 32, 1);
    cues.emplace_back(31, 24, 10);  // greetings
    cues.emplace_back(31, 60, 1);
    std::sort(cues.begin(), cues.end());
    return cues;
}

TEST(Music, SyncCommandsAreExactlyTheCueSheet)
{
    const std::vector<uint8_t>& bytes = music_bytes();
    sound::SyncScan scan;
    std::string error;
    ASSERT_TRUE(sound::scan_sync_commands(bytes.data(), bytes.size(), scan, error)) << error;
    ASSERT_EQ(scan.orders.size(), 32u);

    std::vector<std::tuple<int, int, int>> found;
    int sync_channel = -1;
    for (int pos = 0; pos < static_cast<int>(scan.orders.size()); ++pos)
        for (int row = 0; row < scan.pattern_rows[scan.orders[pos]]; ++row) {
            auto [first, last] = sound::commands_at(scan, scan.orders[pos], row);
            for (const sound::SyncCommand* c = first; c != last; ++c) {
                found.emplace_back(pos, row, c->value);
                if (sync_channel < 0)
                    sync_channel = c->channel;
                EXPECT_EQ(c->channel, sync_channel) << "sync commands share one channel";
            }
        }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, cue_sheet());
    // The intro holds none, every command falls on a beat, seven W01 end the
    // seven phases, and the show ends on the song's last command.
    int phase_ends = 0;
    for (const auto& f : found) {
        EXPECT_NE(std::get<0>(f), 0);
        EXPECT_EQ(std::get<1>(f) % 4, 0) << "W" << std::get<2>(f) << " at " << std::get<0>(f) << ":"
                                         << std::get<1>(f) << " is off the beat";
        phase_ends += std::get<2>(f) == 1;
    }
    EXPECT_EQ(phase_ends, 7);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), std::make_tuple(31, 60, 1));
}

TEST(Music, SyncChannelCarriesNothingButSyncCommands)
{
    const xm::Module m = make_music();
    // Find the channel of the first W command, then check every cell of it.
    int channel = -1;
    for (const xm::Pattern& p : m.patterns)
        for (size_t i = 0; i < p.cells.size() && channel < 0; ++i)
            if (p.cells[i].effect == sound::sync_effect)
                channel = static_cast<int>(i % m.channels);
    ASSERT_GE(channel, 0);
    for (const xm::Pattern& p : m.patterns)
        for (size_t i = 0; i < p.cells.size(); ++i) {
            const xm::Cell& c = p.cells[i];
            if (static_cast<int>(i % m.channels) == channel) {
                EXPECT_EQ(c.note, 0);
                EXPECT_EQ(c.instrument, 0);
                EXPECT_TRUE(c.effect == 0 || c.effect == sound::sync_effect);
            } else {
                EXPECT_NE(c.effect, sound::sync_effect);
            }
        }
}

TEST(Music, RenderNeverClipsAndIsNeverSilentAfterTheIntro)
{
    const Render& r = song_render();
    ASSERT_FALSE(r.samples.empty());
    const double seconds = r.samples.size() / 2.0 / rate;
    EXPECT_NEAR(seconds, 32 * 64 * row_seconds, 0.5);

    // No clipping: no run of full-scale samples, and headroom overall.
    int peak = 0, run = 0, longest_run = 0;
    for (int16_t s : r.samples) {
        const int a = std::abs(static_cast<int>(s));
        peak = std::max(peak, a);
        run = a >= 32767 ? run + 1 : 0;
        longest_run = std::max(longest_run, run);
    }
    EXPECT_EQ(longest_run, 0);
    EXPECT_LT(peak, 32767 * 0.95);  // below about -0.5 dBFS
    EXPECT_GT(peak, 32767 * 0.5);   // and not mixed far too quietly

    // Quarter-second windows from position 1 to the closing fade all carry
    // sound; every full position sits in a sensible loudness range.
    size_t first = 0, fade = r.samples.size();
    for (size_t b = 0; b < r.where.size(); ++b) {
        if (!first && r.where[b].first == 1)
            first = r.block_start[b];
        if (r.where[b].first == 31 && r.where[b].second == 24) {
            fade = r.block_start[b];
            break;
        }
    }
    ASSERT_GT(first, 0u);
    const size_t window = rate / 4 * 2;
    for (size_t at = first; at + window <= fade; at += window)
        EXPECT_GT(rms_dbfs(&r.samples[at], window), -40.0)
            << "silent at " << at / 2.0 / rate << " s";
    const size_t position = static_cast<size_t>(64 * row_seconds * rate) * 2;
    // Stereo: the two sides differ audibly over a full section.
    double side = 0, mid = 0;
    for (size_t i = 5 * position; i < 6 * position; i += 2) {
        side += std::pow(r.samples[i] - r.samples[i + 1], 2.0);
        mid += std::pow(r.samples[i] + r.samples[i + 1], 2.0);
    }
    EXPECT_GT(side / mid, 0.01);
    for (int pos = 1; pos <= 30; ++pos) {
        const double db = rms_dbfs(&r.samples[pos * position], position);
        EXPECT_GT(db, -26.0) << "position " << pos;
        EXPECT_LT(db, -10.0) << "position " << pos;
    }
}

TEST(Music, SectionsRiseAndFallByAtLeastSixDecibels)
{
    // The phases' sections (first and last song position), quiet intro and
    // breakdown against the peak through the hall.
    const Render& r = song_render();
    ASSERT_FALSE(r.samples.empty());
    const size_t position = static_cast<size_t>(64 * row_seconds * rate) * 2;
    const struct {
        int first, last;
    } sections[] = {{1, 3}, {4, 8}, {9, 12}, {13, 16}, {17, 20}, {21, 25}, {27, 30}};
    std::vector<double> db;
    for (const auto& s : sections) {
        ASSERT_LE((s.last + 1) * position, r.samples.size());
        db.push_back(rms_dbfs(&r.samples[s.first * position], (s.last - s.first + 1) * position));
    }
    const double quietest = *std::min_element(db.begin(), db.end());
    const double loudest = *std::max_element(db.begin(), db.end());
    EXPECT_GE(loudest - quietest, 6.0);
    EXPECT_EQ(quietest, db[0]) << "the flares' intro is the quietest section";
    EXPECT_EQ(loudest, db[5]) << "the hall is the peak";
    EXPECT_LT(db[2], db[1] - 2.0) << "the dot cube is a breakdown";
}

TEST(Music, MixIsWideAndItsTopEndSoft)
{
    const Render& r = song_render();
    ASSERT_FALSE(r.samples.empty());
    // Left/right correlation over the whole song: the parts panned apart.
    double ll = 0, rr = 0, lr = 0;
    for (size_t i = 0; i + 1 < r.samples.size(); i += 2) {
        const double a = r.samples[i], b = r.samples[i + 1];
        ll += a * a;
        rr += b * b;
        lr += a * b;
    }
    EXPECT_LE(lr / std::sqrt(ll * rr), 0.75);
    // Energy above 10 kHz, through four cascaded high-passes there (their
    // skirt lets a little more through than a sharp cut would).
    const double w = 2 * 3.14159265358979323846 * 10000.0 / rate;
    const double alpha = std::sin(w) / (2 * 0.7071), c = std::cos(w), a0 = 1 + alpha;
    struct Stage {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    double high = 0, all = 0;
    for (int ch = 0; ch < 2; ++ch) {
        Stage st[4];
        for (size_t i = ch; i < r.samples.size(); i += 2) {
            double x = r.samples[i];
            all += x * x;
            for (Stage& f : st) {
                const double y = ((1 + c) / 2 * x - (1 + c) * f.x1 + (1 + c) / 2 * f.x2 +
                                  2 * c * f.y1 - (1 - alpha) * f.y2) /
                                 a0;
                f.x2 = f.x1;
                f.x1 = x;
                f.y2 = f.y1;
                f.y1 = y;
                x = y;
            }
            high += x * x;
        }
    }
    EXPECT_LE(10 * std::log10(high / all), -28.0);
}

TEST(Music, NoPositionRepeatsAnEarlierOneAndTheFinaleIsNew)
{
    // Tuned notes only (bass, pad, pluck, lead: instruments 7 and up): the
    // drums repeat by nature. A position that plays 90% of the tuned notes
    // of an earlier one, on the same rows and channels, is a near-copy.
    const xm::Module m = make_music();
    auto overlap = [&](int p, int q) {
        int notes = 0, same = 0;
        const xm::Pattern &a = m.patterns[m.orders[p]], &b = m.patterns[m.orders[q]];
        for (size_t i = 0; i < a.cells.size(); ++i) {
            const bool ta = a.cells[i].note && a.cells[i].note < 97 && a.cells[i].instrument >= 7;
            const bool tb = b.cells[i].note && b.cells[i].note < 97 && b.cells[i].instrument >= 7;
            if (!ta && !tb)
                continue;
            ++notes;
            same += ta && tb && a.cells[i].note == b.cells[i].note &&
                    a.cells[i].instrument == b.cells[i].instrument;
        }
        return notes ? double(same) / notes : 1.0;
    };
    for (int p = 2; p < static_cast<int>(m.orders.size()); ++p)
        for (int q = 1; q < p; ++q)
            EXPECT_LT(overlap(p, q), 0.9) << "position " << p << " repeats position " << q;
    // The last four positions together share little with any earlier four.
    const int last = static_cast<int>(m.orders.size()) - 4;
    for (int q = 1; q + 4 <= last; ++q) {
        double o = 0;
        for (int k = 0; k < 4; ++k)
            o += overlap(last + k, q + k) / 4;
        EXPECT_LT(o, 0.6) << "the finale replays positions " << q << "-" << q + 3;
    }
}

// Frequency with the most energy between lo and hi (0.25 Hz steps), from a
// Goertzel scan over a mono signal.
double dominant_frequency(const std::vector<double>& x, double lo, double hi)
{
    double best_f = lo, best_p = -1;
    for (double f = lo; f <= hi; f += 0.25) {
        const double w = 2 * 3.14159265358979323846 * f / rate;
        const double c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (double v : x) {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double p = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (p > best_p) {
            best_p = p;
            best_f = f;
        }
    }
    return best_f;
}

// Plays `note` on one sample in a small module and returns the pitch heard.
double heard_pitch(const xm::Sample& sample, uint8_t note, double lo, double hi)
{
    xm::Module m;
    m.channels = 2;
    xm::Instrument in;
    in.name = sample.name;
    in.samples.push_back(sample);
    m.instruments.push_back(in);
    xm::Pattern p;
    p.rows = 16;
    p.cells.assign(16 * 2, xm::Cell{});
    p.at(0, 0, 2) = xm::Cell{note, 1, 0x50, 0, 0};
    m.patterns.push_back(p);
    m.orders = {0};
    XmpContext x(xm::write(m));
    if (!x.loaded || xmp_start_player(x.ctx, rate, 0) != 0)
        return 0;
    xmp_set_player(x.ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    std::vector<double> mono;
    xmp_frame_info info;
    // Skip the attack, then listen to about 0.25 s.
    while (mono.size() < rate / 4 && xmp_play_frame(x.ctx) == 0) {
        xmp_get_frame_info(x.ctx, &info);
        if (info.row < 1)
            continue;
        const int16_t* b = static_cast<const int16_t*>(info.buffer);
        for (int i = 0; i + 1 < info.buffer_size / 2; i += 2)
            mono.push_back(b[i] + b[i + 1]);
    }
    xmp_end_player(x.ctx);
    return dominant_frequency(mono, lo, hi);
}

TEST(Music, TonalSamplesSoundTheNotePlayed)
{
    constexpr uint8_t a4 = 1 + 4 * 12 + 9;  // 440 Hz
    constexpr uint8_t a2 = 1 + 2 * 12 + 9;  // 110 Hz
    const struct {
        const char* what;
        xm::Sample sample;
        uint8_t note;
        double hz;
    } cases[] = {
        {"bass", synth::make_bass(6.0, "bass"), a2, 110.0},
        {"filtered bass", synth::make_bass(1.5, "filtered bass"), a2, 110.0},
        {"pad", synth::make_pad(), a4, 440.0},
        {"pluck", synth::make_pluck(), a4, 440.0},
        {"lead", synth::make_lead(), a4, 440.0},
    };
    for (const auto& c : cases) {
        // A semitone either side is 6% away; allow well under a quarter tone.
        EXPECT_NEAR(heard_pitch(c.sample, c.note, c.hz * 0.9, c.hz * 1.1), c.hz, c.hz * 0.005)
            << c.what;
    }
}

TEST(Music, TuningMakesCFourPlayAtTheGivenRate)
{
    const struct {
        double rate;
        int relative_note, finetune;
    } cases[] = {
        {8363.0, 0, 0},
        {16726.0, 12, 0},
        {4181.5, -12, 0},
        {8363.0 * std::pow(2.0, 0.5 / 12), 0, 64},    // half a semitone up
        {8363.0 * std::pow(2.0, -0.5 / 12), -1, 64},  // half a semitone down
        {44100.0, 28, 100},
    };
    for (const auto& c : cases) {
        const synth::Tuning t = synth::tuning_for_rate(c.rate);
        EXPECT_EQ(t.relative_note, c.relative_note) << c.rate;
        EXPECT_EQ(t.finetune, c.finetune) << c.rate;
    }
}

TEST(Music, TwoRunsGiveIdenticalBytes)
{
    const std::vector<uint8_t> again = xm::write(make_music());
    EXPECT_EQ(again, music_bytes());
}

}  // namespace
