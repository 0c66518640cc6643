// Settings shared by the kit's operations and its set-up screen.
#pragma once
#include <cstddef>
#include <string>

namespace sound::internal {

enum Mixing { mixing_nearest = 0, mixing_interpolating = 1, mixing_linear = 2 };

struct Settings {
    bool no_sound = false;        // play into the null output
    std::string device;           // empty: the system's default output
    int rate = 44100;             // real-time output rate
    int mixing = mixing_nearest;
};

Settings& settings();
bool started();
// True while an SDL audio device (not the null output) plays.
bool using_audio_device();
// Real time: the syncs queued until their rows are heard.
size_t pending_syncs();

}  // namespace sound::internal
