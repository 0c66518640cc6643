// Synthesised instrument samples for the show's music.
#include "tools/data/synth_samples.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace synth {

namespace {

constexpr double pi = 3.14159265358979323846;

// RBJ cookbook biquad, direct form I.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad make(bool high_pass, double cutoff, double q, double rate)
    {
        const double w = 2 * pi * cutoff / rate;
        const double alpha = std::sin(w) / (2 * q);
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        Biquad f;
        if (high_pass) {
            f.b0 = (1 + c) / 2 / a0;
            f.b1 = -(1 + c) / a0;
        } else {
            f.b0 = (1 - c) / 2 / a0;
            f.b1 = (1 - c) / a0;
        }
        f.b2 = f.b0;
        f.a1 = -2 * c / a0;
        f.a2 = (1 - alpha) / a0;
        return f;
    }
    double run(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// One-pole high-pass (gentle, 6 dB per octave).
struct OnePoleHighPass {
    double a = 0, lp = 0;
    OnePoleHighPass(double cutoff, double rate) : a(1 - std::exp(-2 * pi * cutoff / rate)) {}
    double run(double x)
    {
        lp += a * (x - lp);
        return x - lp;
    }
};

// Scales the signal so that its peak is `peak` of full scale, then rounds
// to 16 bits.
std::vector<int16_t> to_pcm(const std::vector<double>& signal, double peak)
{
    double max_abs = 0;
    for (double v : signal)
        max_abs = std::max(max_abs, std::fabs(v));
    const double scale = max_abs > 0 ? peak * 32767.0 / max_abs : 0.0;
    std::vector<int16_t> out(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) {
        const long v = std::lrint(signal[i] * scale);
        out[i] = static_cast<int16_t>(std::clamp(v, -32767L, 32767L));
    }
    return out;
}

xm::Sample drum_sample(const char* name, const std::vector<double>& signal)
{
    xm::Sample s;
    s.name = name;
    s.data = to_pcm(signal, 0.97);
    const Tuning t = tuning_for_rate(drum_rate);
    s.relative_note = t.relative_note;
    s.finetune = t.finetune;
    return s;
}

// A periodic signal of `length` samples holding `cycles` whole cycles,
// made of the given harmonics (amplitude and phase per harmonic number
// 1..n), evaluated exactly on the integer phase grid so that the loop is
// seamless.
void add_periodic(std::vector<double>& out, const std::vector<double>& sin_grid, long cycles,
                  const std::vector<double>& amp, const std::vector<double>& phase)
{
    const long length = static_cast<long>(out.size());
    for (size_t k = 1; k < amp.size(); ++k) {
        if (amp[k] == 0)
            continue;
        const double ca = amp[k] * std::cos(phase[k]);
        const double sa = amp[k] * std::sin(phase[k]);
        const long step = static_cast<long>(k) * cycles % length;
        long idx = 0;
        for (long n = 0; n < length; ++n) {
            const double s = sin_grid[idx];
            const double c = sin_grid[(idx + length / 4) % length];
            out[n] += ca * s + sa * c;
            idx += step;
            if (idx >= length)
                idx -= length;
        }
    }
}

std::vector<double> make_sin_grid(long length)
{
    std::vector<double> g(length);
    for (long i = 0; i < length; ++i)
        g[i] = std::sin(2 * pi * static_cast<double>(i) / static_cast<double>(length));
    return g;
}

// Harmonic amplitudes and phases of a band-limited saw through an analogue
// one-pole low-pass with its corner at `cutoff` harmonics.
void saw_harmonics(int count, double cutoff, double gain, std::vector<double>& amp,
                   std::vector<double>& phase)
{
    amp.assign(count + 1, 0.0);
    phase.assign(count + 1, 0.0);
    for (int k = 1; k <= count; ++k) {
        const double r = k / cutoff;
        amp[k] = gain * (2 / pi) / k / std::sqrt(1 + r * r);
        phase[k] = -std::atan(r);
    }
}

xm::Sample looped_tonal(const char* name, std::vector<double>&& signal, double rate_at_c4,
                        double peak)
{
    xm::Sample s;
    s.name = name;
    s.data = to_pcm(signal, peak);
    s.loop = xm::Loop::forward;
    s.loop_start = 0;
    s.loop_length = static_cast<uint32_t>(s.data.size());
    const Tuning t = tuning_for_rate(rate_at_c4);
    s.relative_note = t.relative_note;
    s.finetune = t.finetune;
    return s;
}

}  // namespace

Tuning tuning_for_rate(double rate)
{
    // Semitones above 8363 Hz in 1/128 steps, split into note and finetune.
    const long steps = std::lrint(12.0 * 128.0 * std::log2(rate / 8363.0));
    long note = steps >= 0 ? steps / 128 : -((-steps + 127) / 128);
    long fine = steps - note * 128;
    if (fine > 127) {
        fine -= 128;
        ++note;
    }
    Tuning t;
    t.relative_note = static_cast<int8_t>(std::clamp(note, -96L, 95L));
    t.finetune = static_cast<int8_t>(fine);
    return t;
}

double Noise::next()
{
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
}

xm::Sample make_kick()
{
    const double rate = drum_rate;
    const int n = static_cast<int>(0.32 * rate);
    std::vector<double> v(n);
    Noise noise(0x4b1c);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        // 150 Hz falling to 45 Hz; 95% of the way down after 60 ms.
        const double f = 45 + 105 * std::exp(-t / 0.02);
        phase += 2 * pi * f / rate;
        double amp = std::exp(-t / 0.11);
        if (t > 0.25)
            amp *= std::max(0.0, 1 - (t - 0.25) / 0.07);
        double x = std::sin(phase) * amp;
        if (t < 0.002)
            x += 0.6 * noise.next() * (1 - t / 0.002);
        v[i] = std::tanh(1.6 * x);
    }
    return drum_sample("kick", v);
}

xm::Sample make_snare()
{
    const double rate = drum_rate;
    const int n = static_cast<int>(0.26 * rate);
    std::vector<double> v(n);
    Noise noise(0x5a4e);
    Biquad hp = Biquad::make(true, 1000, 0.7, rate);
    Biquad lp = Biquad::make(false, 5000, 0.7, rate);
    // After the saturation: keeps the harmonics it makes out of the top octave.
    Biquad top = Biquad::make(false, 8000, 0.7, rate);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        const double hiss = lp.run(hp.run(noise.next())) * std::exp(-t / 0.06);
        const double f = 180 * (1 + 0.25 * std::exp(-t / 0.01));
        phase += 2 * pi * f / rate;
        const double body = std::sin(phase) * std::exp(-t / 0.035);
        double amp = 1;
        if (t > 0.2)
            amp = std::max(0.0, 1 - (t - 0.2) / 0.06);
        // Soft saturation gives the short hit more body for its peak.
        v[i] = top.run(std::tanh(2.2 * (1.3 * hiss + 0.55 * body))) * amp;
    }
    return drum_sample("snare", v);
}

namespace {

std::vector<double> hat(uint32_t seed, double length, double decay)
{
    // Noise in a band from 5 to about 8 kHz: a dark, soft hat with little
    // air above 10 kHz, so the off-beats do not tire the ear.
    const double rate = drum_rate;
    const int n = static_cast<int>(length * rate);
    std::vector<double> v(n);
    Noise noise(seed);
    Biquad hp1 = Biquad::make(true, 5000, 0.7, rate);
    Biquad hp2 = Biquad::make(true, 5000, 0.7, rate);
    Biquad lp1 = Biquad::make(false, 7500, 0.7, rate);
    Biquad lp2 = Biquad::make(false, 7500, 0.7, rate);
    Biquad lp3 = Biquad::make(false, 9000, 0.6, rate);
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        double amp = std::exp(-t / decay);
        if (t < 0.0008)
            amp *= t / 0.0008;
        if (t > length * 0.8)
            amp *= std::max(0.0, 1 - (t - length * 0.8) / (length * 0.2));
        v[i] = lp3.run(lp2.run(lp1.run(hp2.run(hp1.run(noise.next()))))) * amp;
    }
    return v;
}

}  // namespace

xm::Sample make_closed_hat() { return drum_sample("closed hat", hat(0xc10e, 0.05, 0.011)); }

xm::Sample make_open_hat() { return drum_sample("open hat", hat(0x0be7, 0.30, 0.075)); }

xm::Sample make_crash()
{
    const double rate = drum_rate;
    const int n = static_cast<int>(2.2 * rate);
    std::vector<double> v(n);
    Noise noise(0xc7a5);
    // A gentle high-pass and a darker top (two low-passes at 7 kHz).
    OnePoleHighPass hp(1500, rate);
    Biquad lp = Biquad::make(false, 7000, 0.7, rate);
    Biquad lp2 = Biquad::make(false, 7000, 0.7, rate);
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        // A bright first splash over a tail that has fallen about 30 dB at 1.5 s.
        double amp = 0.7 * std::exp(-t / 0.45) + 0.3 * std::exp(-t / 0.08);
        if (t < 0.003)
            amp *= t / 0.003;
        if (t > 1.8)
            amp *= std::max(0.0, 1 - (t - 1.8) / 0.4);
        v[i] = lp2.run(lp.run(hp.run(noise.next()))) * amp;
    }
    return drum_sample("crash", v);
}

xm::Sample make_sweep()
{
    const double rate = drum_rate;
    const int n = static_cast<int>(4.0 * rate);
    std::vector<double> v(n);
    Noise noise(0x5eeb);
    // Chamberlin state-variable filter, band-pass output, resonant.
    double low = 0, band = 0;
    const double damp = 0.18;
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        const double cutoff = 180 * std::pow(6000.0 / 180.0, t / 4.0);
        const double f = 2 * std::sin(pi * cutoff / (2 * rate));
        const double x = noise.next();
        low += f * band;
        const double high = x - low - damp * band;
        band += f * high;
        double amp = 0.25 + 0.75 * (t / 4.0) * (t / 4.0);
        if (t < 0.05)
            amp *= t / 0.05;
        if (t > 3.96)
            amp *= std::max(0.0, (4.0 - t) / 0.04);
        v[i] = (band + 0.3 * low) * amp;
    }
    return drum_sample("sweep", v);
}

xm::Sample make_bass(double cutoff_harmonic, const char* name)
{
    // One cycle of 256 samples; C-4 plays it at 256 x 261.63 Hz.
    const long length = 256;
    std::vector<double> amp, phase;
    saw_harmonics(100, cutoff_harmonic, 1.0, amp, phase);
    std::vector<double> v(length, 0.0);
    add_periodic(v, make_sin_grid(length), 1, amp, phase);
    return looped_tonal(name, std::move(v), c4_hz * length, 0.97);
}

xm::Sample make_pad()
{
    // 131072 samples holding 720, 723 and 717 cycles: the centre saw and two
    // saws about 7 cents above and below it, all looping seamlessly.
    const long length = 131072;
    const std::vector<double> grid = make_sin_grid(length);
    std::vector<double> v(length, 0.0);
    const long cycles[3] = {720, 723, 717};
    for (int voice = 0; voice < 3; ++voice) {
        std::vector<double> amp, phase;
        saw_harmonics(40, 5.0, 1.0, amp, phase);
        // Different start phases per voice keep the sum from peaking at 0.
        for (size_t k = 1; k < phase.size(); ++k)
            phase[k] += voice * 2.1 * static_cast<double>(k);
        add_periodic(v, grid, cycles[voice], amp, phase);
    }
    return looped_tonal("pad", std::move(v), c4_hz * length / 720.0, 0.97);
}

xm::Sample make_pluck()
{
    // A 25% pulse with a period of 128 samples, 0.35 s long; its upper
    // harmonics die away faster than the fundamental.
    const long period = 128;
    const double rate = c4_hz * period;
    const int n = static_cast<int>(0.35 * rate);
    const std::vector<double> grid = make_sin_grid(period);
    std::vector<double> v(n, 0.0);
    const int harmonics = 20;
    for (int k = 1; k <= harmonics; ++k) {
        const double a = 2 / (k * pi) * std::sin(k * pi * 0.25);
        if (std::fabs(a) < 1e-12)
            continue;
        const double decay = 0.11 / (1 + 0.18 * k);
        long idx = 0;
        for (int i = 0; i < n; ++i) {
            const double t = i / rate;
            v[i] += a * grid[(idx + period / 4) % period] * std::exp(-t / decay);
            idx = (idx + k) % period;
        }
    }
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        if (t < 0.001)
            v[i] *= t / 0.001;
        if (t > 0.3)
            v[i] *= std::max(0.0, 1 - (t - 0.3) / 0.05);
    }
    xm::Sample s;
    s.name = "pluck";
    s.data = to_pcm(v, 0.97);
    const Tuning t = tuning_for_rate(rate);
    s.relative_note = t.relative_note;
    s.finetune = t.finetune;
    return s;
}

xm::Sample make_lead()
{
    // One cycle of 256 samples: a saw and a square an octave above it
    // (odd multiples of the second harmonic), through a gentle low-pass.
    const long length = 256;
    const int harmonics = 24;
    std::vector<double> amp(harmonics + 1, 0.0), phase(harmonics + 1, 0.0);
    const double cutoff = 9.0;
    for (int k = 1; k <= harmonics; ++k) {
        double a = 0.6 * (2 / pi) / k;  // saw
        if (k % 4 == 2)
            a += 0.4 * (4 / pi) / (k / 2);  // square at 2f
        const double r = k / cutoff;
        amp[k] = a / std::sqrt(1 + r * r);
        phase[k] = -std::atan(r);
    }
    std::vector<double> v(length, 0.0);
    add_periodic(v, make_sin_grid(length), 1, amp, phase);
    return looped_tonal("lead", std::move(v), c4_hz * length, 0.97);
}

}  // namespace synth
