// Sample synthesis for the show's music: drums, tonal single-cycle and
// multi-cycle loops, and the noise riser. Every sample is 16-bit, made from
// fixed seeds only, and tuned through relative note and finetune so that the
// pattern note C-4 plays it at the right pitch (tonal samples sound C-4;
// drums and effects play at their own synthesis rate).
#pragma once
#include <cstdint>

#include "tools/xm_writer.h"

namespace synth {

inline constexpr double drum_rate = 44100.0;  // synthesis rate of drums and effects
inline constexpr double c4_hz = 261.6255653005986;

struct Tuning {
    int8_t relative_note = 0;
    int8_t finetune = 0;
};

// Relative note and finetune that make C-4 play a sample at `rate` samples
// per second (XM linear frequencies: C-4 with both 0 plays at 8363 Hz).
Tuning tuning_for_rate(double rate);

// Deterministic noise source (xorshift32), values in [-1, 1).
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed ? seed : 0x9e3779b9u) {}
    double next();

private:
    uint32_t state_;
};

// Drums and effects, at drum_rate.
xm::Sample make_kick();
xm::Sample make_snare();
xm::Sample make_closed_hat();
xm::Sample make_open_hat();
xm::Sample make_crash();
xm::Sample make_sweep();  // 4 s noise riser through a rising resonant filter

// Tonal samples, tuned to C-4, looped where sustained.
// `cutoff_harmonic` is the one-pole low-pass corner in multiples of the
// fundamental.
xm::Sample make_bass(double cutoff_harmonic, const char* name);
xm::Sample make_pad();    // three saws at 0 and about +-7 cents, low-passed
xm::Sample make_pluck();  // 25% pulse, decaying, brightness falling
xm::Sample make_lead();   // saw plus a square an octave up, gently low-passed

}  // namespace synth
