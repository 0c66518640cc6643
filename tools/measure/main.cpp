// vestrel-measure: figures of a whole-show capture, for judging the show's
// data. Reads the capture's 640x480 YUV4MPEG2 stream (4:4:4) on standard
// input and, once the stream ends, the WAV and the module beside it:
//
//   vestrel-capture --y4m - --wav music.wav | vestrel-measure --wav music.wav
//
// Pictures (band rows 120..359, luma):
//   dead frames   runs of frames that are all dark (under 1% of the pixels at
//                 luma 24 or more), all white (under 1% below 232) or
//                 unchanged (under 0.1% of the pixels moved by more than 3);
//                 the runs of 10 or more between tick 40 and the last second
//   flicker       per frame, the share of pixels that jump by more than 40
//                 one way and straight back on the next frame; the median
//                 over each phase
//   motion        per phase, the lowest and the median share of pixels that
//                 changed by more than 3 from the frame before, and the mean
//                 luma
// Music (the WAV):
//   the share of energy above 10 kHz, the left/right correlation, the
//   loudness range (short-term loudness, 10th to 95th percentile after the
//   gates) and the peak; per phase the RMS level.
// Module (the XM): the patterns whose tuned notes are mostly those of an
// earlier pattern (near-copies) and how close the last four come to any earlier run
// of four.
//
// The phases come from the module's W01 commands. Frame n of the stream is
// tick n of the show.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kits/sound/xm_sync_scan.h"

namespace {

// exit_input also covers a --csv file that cannot be opened for writing. A module that fails
// inside report_module only prints a message and leaves the exit code at 0.
enum Exit { exit_ok = 0, exit_usage = 1, exit_input = 2 };

// The band is 640 * 240 = 153600 pixels, so the integer thresholds in measure_frames come out as
// 1536 pixels for 1% and 153 for 0.1%.
constexpr int width = 640, height = 480, band_top = 120, band_rows = 240;
constexpr int band_pixels = width * band_rows;

// One entry per frame, and its index in the vector is the tick. The three flags are independent,
// so a frame can be dark and still at once, and one of them is enough to make it dead for
// report_frames.
struct FrameStats {
    bool dark = false, white = false, still = false;
    double changed = 0;  // share of pixels that moved by more than 3
    double flicker = 0;  // share that jumped by more than 40 and back (next frame)
    double luma = 0;     // mean luma of the band
};

void usage(FILE* out)
{
    std::fprintf(out, "usage: vestrel-capture --y4m - --wav W | vestrel-measure [--wav W] "
                      "[--module M] [--csv FILE]\n"
                      "Measures a whole-show capture: dead frames, flicker and motion per phase\n"
                      "from the stream on standard input; the music's top end, width and loudness\n"
                      "range from the WAV; near-copy patterns from the module (default\n"
                      "tune2000.xm). --csv writes the per-frame figures.\n"
                      "Exit codes: 0 done, 1 bad arguments, 2 an input cannot be read.\n");
}

// A file that cannot be opened gives an empty vector, not an error. Callers tell by the size: main
// tests for empty, read_wav and read_patterns for a minimum length.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- pictures --------------------------------------------------------------

bool read_line(FILE* in, std::string& line)
{
    // The newline is dropped from the result. A last line that ends at the end of input without a
    // newline returns false, which measure_frames takes as the end of the stream.
    line.clear();
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n')
            return true;
        line.push_back(static_cast<char>(c));
    }
    return false;
}

// Reads every frame; returns false when the stream is not the capture's.
bool measure_frames(FILE* in, std::vector<FrameStats>& stats, std::string& error)
{
    std::string line;
    if (!read_line(in, line) || line.rfind("YUV4MPEG2 ", 0) != 0) {
        error = "standard input is not a YUV4MPEG2 stream";
        return false;
    }
    // The spaces on both sides make the width and height match as whole tokens, so W6400 is not
    // taken for W640.
    if (line.find(" W640 ") == std::string::npos || line.find(" H480 ") == std::string::npos ||
        line.find("C444") == std::string::npos) {
        error = "the stream is not 640x480 4:4:4";
        return false;
    }
    // In 4:4:4 the three planes have the same size, so a frame is 640 * 480 * 3 = 921600 bytes.
    // Luma comes first; the chroma is read only to reach the next header.
    std::vector<uint8_t> frame(size_t(width) * height * 3);
    std::vector<uint8_t> y[3];  // band luma of frames n-2, n-1, n
    for (auto& p : y)
        p.assign(band_pixels, 0);
    for (size_t n = 0;; ++n) {
        if (!read_line(in, line))
            break;
        if (line.rfind("FRAME", 0) != 0) {
            error = "frame " + std::to_string(n) + " has no FRAME header";
            return false;
        }
        if (std::fread(frame.data(), 1, frame.size(), in) != frame.size()) {
            error = "frame " + std::to_string(n) + " is cut short";
            return false;
        }
        // The two swaps rotate the buffers without copying pixels: n-1 becomes n-2, n becomes n-1,
        // and the oldest buffer ends up in y[2] to be overwritten. In the other order the newest
        // frame would land in y[0].
        std::swap(y[0], y[1]);
        std::swap(y[1], y[2]);
        std::memcpy(y[2].data(), frame.data() + size_t(band_top) * width, band_pixels);
        FrameStats s;
        int bright = 0, not_white = 0, moved = 0;
        long sum = 0;
        for (int i = 0; i < band_pixels; ++i) {
            const int v = y[2][i];
            sum += v;
            bright += v >= 24;
            not_white += v < 232;
            moved += std::abs(v - y[1][i]) > 3;
        }
        s.luma = double(sum) / band_pixels;
        s.dark = bright < band_pixels / 100;
        s.white = not_white < band_pixels / 100;
        // Frame 0 has no predecessor, as y[1] still holds the initial zeros. It therefore counts
        // as fully changed and never as still, even when the picture is black.
        s.changed = n ? double(moved) / band_pixels : 1.0;
        s.still = n && moved < band_pixels / 1000;
        stats.push_back(s);
        // A flicker is known only once the following frame is in, so frame n fills in the figure
        // of frame n-1. The first and the last frame keep 0.
        if (n >= 2) {
            int flick = 0;
            for (int i = 0; i < band_pixels; ++i) {
                const int a = int(y[1][i]) - y[0][i], b = int(y[2][i]) - y[1][i];
                // Both steps must exceed 40 in opposite directions. Luma 50, 120, 60 gives +70 and
                // -60 and counts; 50, 120, 100 gives +70 and -20 and does not, since the change
                // mostly stays.
                flick += (a > 40 && b < -40) || (a < -40 && b > 40);
            }
            stats[n - 1].flicker = double(flick) / band_pixels;
        }
    }
    return true;
}

// Takes its own copy, so sorting leaves the caller's order alone. With an even count it returns
// the upper of the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report_frames(const std::vector<FrameStats>& stats, const std::vector<long>& phase_end)
{
    const long frames = static_cast<long>(stats.size());
    // The show runs at 30 ticks per second, as report_music also assumes, so 30 frames are the
    // last second. With 70 frames or fewer the range is empty and no dead run is reported.
    const long first = 40, last = frames - 30;  // from the flares' entry to the last second
    std::printf("frames: %ld (tick 0..%ld); dead runs counted from tick %ld to %ld\n", frames,
                frames - 1, first, last - 1);
    long longest = 0, in_runs = 0;
    for (long t = first; t < last;) {
        const FrameStats& s = stats[t];
        if (!(s.dark || s.white || s.still)) {
            ++t;
            continue;
        }
        // Each kind is counted on its own, so the three counts can add up to more than the run's
        // length. The run goes on when the reason changes, for example from dark to still.
        long end = t, dark = 0, white = 0, still = 0;
        while (end < last && (stats[end].dark || stats[end].white || stats[end].still)) {
            dark += stats[end].dark;
            white += stats[end].white;
            still += stats[end].still;
            ++end;
        }
        // The end is exclusive: dead frames 100 to 112 leave end at 113, a run of 13, printed as
        // 100-112. Runs under 10 are not printed or summed, but they still compete for the
        // longest.
        const long run = end - t;
        if (run >= 10) {
            std::printf("  dead run %ld-%ld (%ld frames: %ld dark, %ld white, %ld still)\n", t,
                        end - 1, run, dark, white, still);
            in_runs += run;
        }
        longest = std::max(longest, run);
        t = end;
    }
    std::printf("longest dead run: %ld frames; %ld frames in runs of 10 or more\n", longest,
                in_runs);

    std::printf("phase  ticks        median flicker  max flicker (tick)  motion median  lowest "
                "(tick)  mean luma\n");
    long begin = 0;
    // There is one phase more than there are entries in phase_end: the extra pass with p equal to
    // the size covers what follows the last sync tick.
    for (size_t p = 0; p <= phase_end.size() && begin < frames; ++p) {
        // The sync tick itself belongs to the phase it closes, hence the + 1 for an exclusive end.
        // The clamp to frames lets a capture that stops early still report the phases it reached.
        const long end = p < phase_end.size() ? std::min(phase_end[p] + 1, frames) : frames;
        if (end - begin < 2)
            break;
        std::vector<double> flicker, changed;
        long max_at = begin, low_at = begin;
        double luma = 0;
        for (long t = begin; t < end; ++t) {
            luma += stats[t].luma / double(end - begin);
            flicker.push_back(stats[t].flicker);
            changed.push_back(stats[t].changed);
            // The strict comparisons here and below keep the earliest tick when several share the
            // extreme value.
            if (stats[t].flicker > stats[max_at].flicker)
                max_at = t;
            if (stats[t].changed < stats[low_at].changed)
                low_at = t;
        }
        std::printf("%5zu  %5ld-%5ld  %13.2f%%  %10.2f%% (%5ld)  %12.2f%%  %5.2f%% (%5ld)  %9.1f\n",
                    p + 1, begin, end - 1, 100 * median(flicker), 100 * stats[max_at].flicker,
                    max_at, 100 * median(changed), 100 * stats[low_at].changed, low_at, luma);
        begin = end;
    }
}

// ---- music ----------------------------------------------------------------

struct Wav {
    // Samples are scaled to [-1, 1), and both channels have the same length because read_wav
    // appends them in pairs.
    int rate = 0;
    std::vector<float> left, right;
};

// Building the value byte by byte works at any offset and on any host byte order. The top byte is
// widened to unsigned first, since shifting it as an int could reach the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool read_wav(const std::string& path, Wav& wav, std::string& error)
{
    const std::vector<uint8_t> f = read_file(path);
    if (f.size() < 44 || std::memcmp(f.data(), "RIFF", 4) || std::memcmp(f.data() + 8, "WAVE", 4)) {
        error = path + " is not a WAV file";
        return false;
    }
    // The chunks start after the 12 bytes of RIFF, size and WAVE. The format chunk has to come
    // before the data chunk: channels and bits start at 0, so data met first is refused as not
    // 16-bit stereo.
    size_t at = 12;
    int channels = 0, bits = 0;
    while (at + 8 <= f.size()) {
        const uint32_t size = le32(f.data() + at + 4);
        if (!std::memcmp(f.data() + at, "fmt ", 4) && at + 24 <= f.size()) {
            channels = le16(f.data() + at + 10);
            wav.rate = static_cast<int>(le32(f.data() + at + 12));
            bits = le16(f.data() + at + 22);
        } else if (!std::memcmp(f.data() + at, "data", 4)) {
            if (channels != 2 || bits != 16) {
                error = path + " is not 16-bit stereo";
                return false;
            }
            // A WAV still being written may not have its size yet: take what is there.
            size_t bytes = f.size() - (at + 8);
            // A stated size smaller than the rest of the file keeps later chunks from being read
            // as sound. A size of 0, or one larger than the file, falls back to everything up to
            // the end.
            if (size && size < bytes)
                bytes = size;
            const uint8_t* d = f.data() + at + 8;
            for (size_t i = 0; i + 4 <= bytes; i += 4) {
                wav.left.push_back(static_cast<int16_t>(le16(d + i)) / 32768.0f);
                wav.right.push_back(static_cast<int16_t>(le16(d + i + 2)) / 32768.0f);
            }
            return true;
        }
        // Chunks are padded to an even length and the pad byte is not part of the size: a 5-byte
        // chunk advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    error = path + " has no data";
    return false;
}

// In-place forward radix-2 transform without scaling. The length must be a power of two;
// energy_above passes 4096 and uses only ratios, so the missing scale cancels out.
void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Puts the input in bit-reversed order. j counts in reverse, carrying from the top bit
    // downwards: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair
    // from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Each pass joins pairs of finished transforms of len / 2 into transforms of len, with w
    // stepping round the unit circle by one len-th of a turn.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * M_PI / double(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t j = 0; j < len / 2; ++j) {
                const std::complex<double> u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Share of the energy above `cut` Hz, both channels, Hann windows of 4096.
double energy_above(const Wav& w, double cut)
{
    constexpr size_t n = 4096;
    std::vector<double> window(n);
    for (size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
    // First bin at or above the cut. At 44100 Hz a bin is about 10.77 Hz wide, so 10000 Hz gives
    // 928.8, rounded up to 929.
    const size_t from = size_t(std::ceil(cut * n / w.rate));
    double high = 0, all = 0;
    std::vector<std::complex<double>> a(n);
    for (const std::vector<float>* ch : {&w.left, &w.right})
        for (size_t at = 0; at + n <= ch->size(); at += n / 2) {
            for (size_t i = 0; i < n; ++i)
                a[i] = (*ch)[at + i] * window[i];
            fft(a);
            // Bin 0 is left out so that a constant offset does not count as energy. The bins above
            // n / 2 only mirror the lower ones for real input.
            for (size_t k = 1; k < n / 2; ++k) {
                const double p = std::norm(a[k]);
                all += p;
                if (k >= from)
                    high += p;
            }
        }
    // Silence, or a recording shorter than one window, gives 0 instead of a division by zero.
    return all > 0 ? high / all : 0;
}

// Second-order filter with the coefficients already divided by a0. z1 and z2 carry the state from
// sample to sample, so each channel needs its own instance, fed in order. In run, z1 must be
// updated before z2 because it uses the old z2.
struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    double run(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The K-weighting of loudness measurement (a high shelf and a high pass).
void k_weighting(int rate, Biquad& shelf, Biquad& high_pass)
{
    double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
    // The coefficients are derived from the actual sample rate; the tangent compensates for the
    // frequency warping of the digital filter so that the corner stays at f0. The same variables
    // are then reused for the high pass.
    double k = std::tan(M_PI * f0 / rate);
    const double vh = std::pow(10.0, gain / 20.0), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
             (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(M_PI * f0 / rate);
    a0 = 1.0 + k / q + k * k;
    high_pass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

// Loudness range: short-term (3 s) loudness every 0.1 s, gated at -70 LUFS
// and 20 LU below the gated mean, 10th to 95th percentile.
double loudness_range(const Wav& w, double& integrated)
{
    Biquad s[2], h[2];
    k_weighting(w.rate, s[0], h[0]);
    k_weighting(w.rate, s[1], h[1]);
    // At 44100 Hz a hop is 4410 samples, and 30 hops make the 3 s window. Summing hops avoids
    // going through the samples again for each window.
    const size_t n = w.left.size(), hop = size_t(w.rate) / 10, span = 30;
    std::vector<double> hop_power;  // mean square of each 0.1 s hop, both channels summed
    double acc = 0;
    size_t in_hop = 0;
    for (size_t i = 0; i < n; ++i) {
        const double l = h[0].run(s[0].run(w.left[i])), r = h[1].run(s[1].run(w.right[i]));
        acc += l * l + r * r;
        // A hop left incomplete at the end of the music is dropped.
        if (++in_hop == hop) {
            hop_power.push_back(acc / double(hop));
            acc = 0;
            in_hop = 0;
        }
    }
    std::vector<double> blocks;  // short-term loudness
    // The window slides by one hop, so 10 s of music, 100 hops, gives 71 overlapping blocks. Under
    // 3 s gives none.
    for (size_t i = 0; i + span <= hop_power.size(); ++i) {
        double p = 0;
        for (size_t j = 0; j < span; ++j)
            p += hop_power[i + j];
        blocks.push_back(p / double(span));
    }
    // The floor keeps the logarithm finite for digital silence, which comes out near -200.7 and so
    // fails the -70 gate.
    const auto lufs = [](double p) { return -0.691 + 10.0 * std::log10(std::max(p, 1e-20)); };
    std::vector<double> gated;
    double sum = 0;
    for (double p : blocks)
        if (lufs(p) > -70.0) {
            gated.push_back(p);
            sum += p;
        }
    // With no block above the first gate, integrated is not touched and keeps the caller's value,
    // 0 in report_music.
    if (gated.empty())
        return 0;
    // The mean is taken over power and only then turned into decibels; averaging the decibel
    // values would give quiet blocks too much weight.
    integrated = lufs(sum / double(gated.size()));
    // This list cannot be empty: the loudest gated block is at least as loud as the mean, so it
    // passes a gate 20 below it.
    std::vector<double> kept;
    for (double p : gated)
        if (lufs(p) > integrated - 20.0)
            kept.push_back(lufs(p));
    std::sort(kept.begin(), kept.end());
    // Picks the nearest rank without interpolating: with 101 values, 0.95 reads index 95 and 0.10
    // reads index 10.
    const auto at = [&](double q) { return kept[size_t(std::lrint(q * double(kept.size() - 1)))]; };
    return at(0.95) - at(0.10);
}

void report_music(const Wav& w, const std::vector<long>& phase_end)
{
    double ll = 0, rr = 0, lr = 0, peak = 0;
    for (size_t i = 0; i < w.left.size(); ++i) {
        ll += double(w.left[i]) * w.left[i];
        rr += double(w.right[i]) * w.right[i];
        lr += double(w.left[i]) * w.right[i];
        peak = std::max({peak, double(std::fabs(w.left[i])), double(std::fabs(w.right[i]))});
    }
    const double seconds = double(w.left.size()) / w.rate;
    double integrated = 0;
    // Must run before the print below, because it also fills in integrated.
    const double range = loudness_range(w, integrated);
    std::printf("music: %.1f s; peak %.2f dBFS; energy above 10 kHz %.1f dB of the whole; "
                "left/right correlation %.3f; loudness %.1f LUFS, range %.1f LU\n",
                seconds, 20 * std::log10(std::max(peak, 1e-9)),
                10 * std::log10(std::max(energy_above(w, 10000.0), 1e-12)),
                lr / std::sqrt(std::max(ll * rr, 1e-30)), integrated, range);
    std::printf("phase  RMS dBFS  correlation\n");
    // Converts ticks to samples at 30 ticks per second: 1470 samples at 44100 Hz. A phase ending
    // at tick 99 thus ends at sample 100 * 1470 = 147000.
    const size_t per_tick = size_t(w.rate) / 30;
    size_t begin = 0;
    for (size_t p = 0; p <= phase_end.size(); ++p) {
        const size_t end =
            std::min(w.left.size(),
                     p < phase_end.size() ? size_t(phase_end[p] + 1) * per_tick : w.left.size());
        // Stops at a phase of less than two ticks, such as when the WAV ends before the later
        // phases.
        if (end - begin < per_tick * 2)
            break;
        double a = 0, b = 0, c = 0;
        for (size_t i = begin; i < end; ++i) {
            a += double(w.left[i]) * w.left[i];
            b += double(w.right[i]) * w.right[i];
            c += double(w.left[i]) * w.right[i];
        }
        // The level is the mean power of both channels. The floors keep a silent phase printable:
        // -120 dBFS and a correlation of 0.
        std::printf("%5zu  %8.1f  %11.3f\n", p + 1,
                    10 * std::log10(std::max((a + b) / 2 / double(end - begin), 1e-12)),
                    c / std::sqrt(std::max(a * b, 1e-30)));
        begin = end;
    }
}

// ---- module ---------------------------------------------------------------

struct Note {
    // 0 means none in both fields. Notes run from 1 to 96, and 97 is the key-off, which is why the
    // tests below ask for note < 97.
    uint8_t note = 0, instrument = 0;
};

// The notes of every stored pattern (rows x channels), from the packed data.
bool read_patterns(const std::vector<uint8_t>& f, std::vector<std::vector<Note>>& patterns,
                   int& channels, std::vector<int>& rows, std::string& error)
{
    if (f.size() < 80 || std::memcmp(f.data(), "Extended Module: ", 17)) {
        error = "the module is not an XM file";
        return false;
    }
    // The header size stored at offset 60 counts from that offset, so the sum is where the first
    // pattern begins.
    const size_t header = 60 + le32(f.data() + 60);
    channels = le16(f.data() + 68);
    const int count = le16(f.data() + 70);
    size_t at = header;
    for (int p = 0; p < count; ++p) {
        if (at + 9 > f.size()) {
            error = "pattern " + std::to_string(p) + " past the end";
            return false;
        }
        const int r = le16(f.data() + at + 5);
        const size_t packed = le16(f.data() + at + 7);
        // Steps over the pattern header by its own stated length, which includes the length field,
        // instead of assuming 9 bytes. The row count and packed size have to be read before this.
        at += le32(f.data() + at);
        if (at + packed > f.size()) {
            error = "pattern " + std::to_string(p) + " data past the end";
            return false;
        }
        // Cells start out empty, so a pattern stored with no packed data still gets its full rows
        // x channels grid.
        std::vector<Note> cells(size_t(r) * channels);
        size_t i = at, cell = 0;
        while (i < at + packed && cell < cells.size()) {
            uint8_t b = f[i++], fields[5] = {};
            // With the top bit set, the low five bits tell which fields follow: 0x83 is followed
            // by note and instrument, and 0x80 alone is an empty cell. Otherwise the byte is
            // itself the note and four more follow. Volume and effect are read only to stay in
            // step.
            if (b & 0x80) {
                for (int k = 0; k < 5; ++k)
                    if (b >> k & 1 && i < f.size())
                        fields[k] = f[i++];
            } else {
                fields[0] = b;
                for (int k = 1; k < 5 && i < f.size(); ++k)
                    fields[k] = f[i++];
            }
            cells[cell++] = {fields[0], fields[1]};
        }
        patterns.push_back(std::move(cells));
        rows.push_back(r);
        // Moves on by the stated packed size and not by what was decoded, so the next pattern is
        // found even if the cells filled up early.
        at += packed;
    }
    return true;
}

// Instruments that play at least six different notes in the module: the
// tuned parts, whose repeats make a piece sound copied (drums repeat by
// nature).
std::vector<bool> tuned_instruments(const std::vector<std::vector<Note>>& patterns)
{
    // Indexed by instrument, then note. Marking instead of counting means that a note repeated
    // many times still counts once towards the six.
    std::vector<std::vector<bool>> seen(256, std::vector<bool>(256, false));
    for (const auto& p : patterns)
        for (const Note& n : p)
            if (n.note && n.note < 97 && n.instrument)
                seen[n.instrument][n.note] = true;
    std::vector<bool> tuned(256, false);
    for (int i = 0; i < 256; ++i)
        tuned[i] = std::count(seen[i].begin(), seen[i].end(), true) >= 6;
    return tuned;
}

// Share of the tuned notes of `a` that `b` plays on the same row and channel.
double note_overlap(const std::vector<Note>& a, const std::vector<Note>& b,
                    const std::vector<bool>& tuned)
{
    // Patterns of different length cannot be matched row by row and count as having nothing in
    // common.
    if (a.size() != b.size())
        return 0;
    int notes = 0, same = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const bool ta = a[i].note && a[i].note < 97 && tuned[a[i].instrument];
        const bool tb = b[i].note && b[i].note < 97 && tuned[b[i].instrument];
        // A cell counts when either side has a tuned note there, so extra notes in one pattern
        // lower the share as well. If a has 10 notes and b has the same 10 plus 10 elsewhere, the
        // result is 10 / 20 = 0.5.
        if (!ta && !tb)
            continue;
        ++notes;
        same += a[i].note == b[i].note && a[i].instrument == b[i].instrument;
    }
    // Two patterns of equal size without tuned notes count as identical.
    return notes ? double(same) / notes : 1.0;
}

void report_module(const std::vector<uint8_t>& module)
{
    std::vector<std::vector<Note>> patterns;
    std::vector<int> rows;
    int channels = 0;
    std::string error;
    if (!read_patterns(module, patterns, channels, rows, error)) {
        std::printf("module: %s\n", error.c_str());
        return;
    }
    sound::SyncScan scan;
    if (!sound::scan_sync_commands(module.data(), module.size(), scan, error)) {
        std::printf("module: %s\n", error.c_str());
        return;
    }
    const std::vector<uint8_t>& order = scan.orders;
    const std::vector<bool> tuned = tuned_instruments(patterns);
    std::printf("module: %zu positions, %zu patterns, %d channels\n", order.size(), patterns.size(),
                channels);
    int copies = 0;
    // Compares every position from 2 on with all earlier ones except position 0, which is left out
    // on both sides. Positions that share a pattern with tuned notes score 1 and so count as
    // copies too.
    for (size_t p = 2; p < order.size(); ++p) {
        double best = 0;
        size_t best_at = 0;
        for (size_t q = 1; q < p; ++q) {
            const double o = note_overlap(patterns[order[p]], patterns[order[q]], tuned);
            if (o > best) {
                best = o;
                best_at = q;
            }
        }
        if (best >= 0.9) {
            ++copies;
            std::printf("  position %zu repeats %.0f%% of the tuned notes of position %zu\n", p,
                        100 * best, best_at);
        }
    }
    std::printf("near-copies (90%% of the tuned notes or more) after position 1: %d of %zu\n",
                copies, order.size() - 2);
    if (order.size() >= 6) {
        // The earlier run must end before the last four begin. With 12 positions last is 8, so q
        // runs from 1 to 4 and the final candidate is 4-7. The score is the average overlap of the
        // four pairs, taken in order.
        const size_t last = order.size() - 4;
        double best = 0;
        size_t best_at = 0;
        for (size_t q = 1; q + 4 <= last; ++q) {
            double o = 0;
            for (size_t k = 0; k < 4; ++k)
                o += note_overlap(patterns[order[last + k]], patterns[order[q + k]], tuned) / 4;
            if (o > best) {
                best = o;
                best_at = q;
            }
        }
        std::printf("the last four positions share %.0f%% of their notes with positions "
                    "%zu-%zu\n",
                    100 * best, best_at, best_at + 3);
    }
}

}  // namespace

// The module is read first because its sync ticks divide both the picture and the music report
// into phases. Standard input is then read to its end before the WAV is opened, since the capture
// at the other end of the pipe may still be writing that file.
int main(int argc, char** argv)
{
    std::string wav_path, module_path = "tune2000.xm", csv;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return exit_ok;
        }
        // An option given last, without its value, fails this test and ends in the usage message
        // like an unknown argument.
        if ((a == "--wav" || a == "--module" || a == "--csv") && i + 1 < argc) {
            (a == "--wav" ? wav_path : a == "--module" ? module_path : csv) = argv[++i];
        } else {
            usage(stderr);
            return exit_usage;
        }
    }
    const std::vector<uint8_t> module = read_file(module_path);
    std::vector<long> phase_end;
    sound::SyncScan scan;
    std::string error;
    if (module.empty() || !sound::scan_sync_commands(module.data(), module.size(), scan, error)) {
        std::fprintf(stderr, "vestrel-measure: cannot read the module %s%s%s\n",
                     module_path.c_str(), error.empty() ? "" : ": ", error.c_str());
        return exit_input;
    }
    phase_end = sound::sync_ticks(scan, 1);

    std::vector<FrameStats> stats;
    if (!measure_frames(stdin, stats, error)) {
        std::fprintf(stderr, "vestrel-measure: %s\n", error.c_str());
        return exit_input;
    }
    if (!csv.empty()) {
        FILE* out = std::fopen(csv.c_str(), "w");
        if (!out) {
            std::fprintf(stderr, "vestrel-measure: cannot write %s\n", csv.c_str());
            return exit_input;
        }
        std::fprintf(out, "tick,dark,white,still,changed,flicker,luma\n");
        for (size_t t = 0; t < stats.size(); ++t)
            std::fprintf(out, "%zu,%d,%d,%d,%.5f,%.5f,%.2f\n", t, stats[t].dark, stats[t].white,
                         stats[t].still, stats[t].changed, stats[t].flicker, stats[t].luma);
        std::fclose(out);
    }
    // A stream with a valid header but no frames is not an error; only the picture report is
    // skipped.
    if (!stats.empty())
        report_frames(stats, phase_end);
    if (!wav_path.empty()) {
        Wav w;
        if (!read_wav(wav_path, w, error)) {
            std::fprintf(stderr, "vestrel-measure: %s\n", error.c_str());
            return exit_input;
        }
        report_music(w, phase_end);
    }
    report_module(module);
    return exit_ok;
}
