// The music's cues, named once: each sync value the module carries (the
// parameter of effect W), the global it sets, that global's start value and
// the value each sync command of it stores. The sync callback, the reset,
// the viewer, the data generator and the sound kits take them from here;
// how a global is counted down or switched off stays with its reader.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> sync_next_part;  // the sequencer: ends the phase
extern std::atomic<int32_t> sync_cue_2;      // flares: the logo fades, the band darkens
extern std::atomic<int32_t> sync_cue_3;      // planes: the text lines pulse
extern std::atomic<int32_t> sync_cue_4;      // web: the large glows
extern std::atomic<int32_t> sync_cue_5;      // sequencer: the web collapses to a line
extern std::atomic<int32_t> sync_cue_6;      // scene: the band brightens to white
extern std::atomic<int32_t> sync_cue_9;      // dot cube: the camera distance
extern std::atomic<int32_t> sync_cue_10;     // greetings: the fade to black

// The sync values the show reacts to; any other value changes nothing.
enum CueValue : uint8_t {
    cue_next_part = 1,
    cue_logo_out = 2,
    cue_text_pulse = 3,
    cue_big_glows = 4,
    cue_collapse = 5,
    cue_white_out = 6,
    cue_camera_back = 9,
    cue_fade_out = 10,
};

struct Cue {
    CueValue value;
    std::atomic<int32_t>* global;
    int32_t start;       // at program start and after reset_clock_globals
    int32_t on_sync;     // stored by every sync command of this value
    uint8_t phases;      // bit p: a part shown in phase p (0..6) reacts to it
    const char* effect;  // what the show does with it, and for how long
};

inline constexpr int cue_count = 8;
inline constexpr Cue cues[cue_count] = {
    {cue_next_part, &sync_next_part, 0, 1, 0x7f, "ends the phase at the end of this frame"},
    {cue_logo_out, &sync_cue_2, 0, 1, 0x01,
     "the logo fades out (128 ticks) and the band stops darkening: the flares smear into "
     "growing streaks"},
    {cue_text_pulse, &sync_cue_3, 0, 4, 0x06,
     "the text lines are drawn taller and brighter for about 4 ticks"},
    {cue_big_glows, &sync_cue_4, 0, 8, 0x08,
     "the web's node glows are drawn large for 6 frames, from the second frame on"},
    {cue_collapse, &sync_cue_5, 240, 239, 0x08,
     "the web collapses towards its middle row, 5 rows a tick (48 ticks to black)"},
    {cue_white_out, &sync_cue_6, 0, 1, 0x20,
     "the scene brightens to white, 1 step a tick (255 ticks to full white)"},
    {cue_camera_back, &sync_cue_9, 820, 520, 0x0c,
     "the dot cube's camera jumps back to distance 520 and flies in again (60 ticks)"},
    {cue_fade_out, &sync_cue_10, 0, 1, 0x40,
     "the greetings fade to black, 2 steps a tick (127 ticks to black)"},
};

// The entry of a sync value, or nullptr for a value the show ignores.
constexpr const Cue* cue_of(unsigned value)
{
    for (const Cue& c : cues)
        if (c.value == value)
            return &c;
    return nullptr;
}

// The start value of the global a sync value sets (a constant expression,
// so the globals start from it before any code runs).
constexpr int32_t cue_start(CueValue value) { return cue_of(value)->start; }
