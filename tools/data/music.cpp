// The show's music "tune2000.xm": an A minor trance piece at 125 BPM,
// speed 6 (a row is a sixteenth, 16 rows a bar, a 64-row pattern four bars
// or 7.68 s), composed here note by note over samples synthesised in
// synth_samples.cpp. The sync commands (effect W) sit on a channel of their
// own and end the show's phases and fire its cues; every one falls on a
// beat, and each phase ends on the downbeat that opens the next one.
//
// The arc: a quiet intro under the flares, the build with the theme in the
// planes, a breakdown on its own progression for the dot cube, the contrast
// progression with its own melody in the web, the half-time sphere with a
// high counter-line, the peak through the 3D hall into the white-out, and
// the finale: the theme back over a new harmony (F - Dm - Am - E) with its
// own counter-line, then on its own chords under the sphere's high line,
// the drums dropping out before the last cadence.
//
// Cue sheet (song positions; position 0 is the intro that plays silently
// while the show builds its parts, so it holds no W command):
//
//   phase              positions  W commands
//   0 flares           1-3        W02 at 3:32, W01 at 4:00
//   1 planes           4-8        W03 on the snares (rows 4, 12, ...) from 4:28
//                                 to 8:44, W01 at 9:00
//   2 dot cube         9-12       W09 at 10:00, 11:00 and 12:00, W01 at 13:00
//   3 web              13-16      W04 at rows 0, 16, 32, 48 of 14-16,
//                                 W05 at 16:52, W01 at 17:00
//   4 sphere           17-20      W01 at 21:00
//   5 scene            21-26:31   W06 at 26:00, W01 at 26:32
//   6 greetings        26:32-31   W0A at 31:24, W01 at 31:60
//
// W02 comes two bars before the flares end, so the flares' trails lengthen
// without piling up to white. W03 sits on every snare of the planes, so
// their message flashes up on the backbeat. W05 comes 12 rows before the
// sphere, so the web is still a thin strip when the sphere opens over it
// (no black gap). W06 comes 32 rows (115 ticks) before the greetings: the
// hall brightens to about half and the cut to the greetings' own white
// flash is the flash. W0A comes 36 rows before the end: the fade reaches
// black in the show's last second. The song restarts at position 1.
#include "tools/data/music.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/cues.h"
#include "tools/data/synth_samples.h"

namespace {

constexpr int pattern_rows = 64;
constexpr int positions = 32;
constexpr int total_rows = positions * pattern_rows;

enum Channel {
    ch_kick,
    ch_snare,
    ch_hat,
    ch_open_hat,
    ch_crash,
    ch_sweep,
    ch_bass,
    ch_pad_a,                 // three voices
    ch_pad_b = ch_pad_a + 3,  // three voices; the pad alternates sets by bar
    ch_arp = ch_pad_b + 3,
    ch_arp_echo,
    ch_lead,
    ch_lead_echo,
    ch_counter,  // counter-melodies and the sections' own lines
    ch_counter_echo,
    ch_sync,
    channel_count
};

enum InstrumentId {
    in_kick = 1,
    in_snare,
    in_closed_hat,
    in_open_hat,
    in_crash,
    in_sweep,
    in_bass,
    in_dark_bass,
    in_pad,
    in_pluck,
    in_lead,
};

constexpr uint8_t key_off = 97;
constexpr uint8_t effect_panning = 0x08;
constexpr uint8_t effect_sync = 32;

constexpr uint8_t note(int octave, int semitone)
{
    return static_cast<uint8_t>(1 + octave * 12 + semitone);
}

// Notes by name (octave numbers as in the tracker: C-4 is middle C).
constexpr int C = 0, D = 2, E = 4, F = 5, G = 7, A = 9, B = 11;

struct Chord {
    uint8_t bass;    // root, low octave
    uint8_t pad[3];  // voicing
    uint8_t arp[3];  // lowest octave of the arpeggio's chord tones
    int third;       // 3 minor, 4 major
};

// Am - F - C - G (i - VI - III - VII), one chord a bar.
const Chord main_progression[4] = {
    {note(1, A), {note(3, A), note(4, C), note(4, E)}, {note(3, A), note(4, C), note(4, E)}, 3},
    {note(1, F), {note(3, A), note(4, C), note(4, F)}, {note(3, A), note(4, C), note(4, F)}, 4},
    {note(2, C), {note(3, G), note(4, C), note(4, E)}, {note(3, G), note(4, C), note(4, E)}, 4},
    {note(1, G), {note(3, G), note(3, B), note(4, D)}, {note(3, G), note(3, B), note(4, D)}, 4},
};

// Dm - Am - F - E, for the contrast section.
const Chord contrast_progression[4] = {
    {note(2, D), {note(3, A), note(4, D), note(4, F)}, {note(3, A), note(4, D), note(4, F)}, 3},
    {note(1, A), {note(3, A), note(4, C), note(4, E)}, {note(3, A), note(4, C), note(4, E)}, 3},
    {note(1, F), {note(3, A), note(4, C), note(4, F)}, {note(3, A), note(4, C), note(4, F)}, 4},
    {note(1, E),
     {note(3, G + 1), note(3, B), note(4, E)},
     {note(3, G + 1), note(3, B), note(4, E)},
     4},
};

// F - G - Em - Am (VI - VII - v - i), for the breakdown.
const Chord breakdown_progression[4] = {
    {note(1, F), {note(3, A), note(4, C), note(4, F)}, {note(3, A), note(4, C), note(4, F)}, 4},
    {note(1, G), {note(3, G), note(3, B), note(4, D)}, {note(3, G), note(3, B), note(4, D)}, 4},
    {note(1, E), {note(3, G), note(3, B), note(4, E)}, {note(3, G), note(3, B), note(4, E)}, 3},
    {note(1, A), {note(3, A), note(4, C), note(4, E)}, {note(3, A), note(4, C), note(4, E)}, 3},
};

using Progression = const Chord (&)[4];

struct MelodyNote {
    int bar, row;
    uint8_t pitch;
    int length;
};

// The lead's eight-bar theme over two passes of Am - F - C - G.
const MelodyNote theme[] = {
    {0, 0, note(4, A), 6},  {0, 6, note(5, C), 2},  {0, 8, note(5, E), 4}, {0, 12, note(5, D), 2},
    {0, 14, note(5, C), 2}, {1, 0, note(5, C), 4},  {1, 4, note(4, A), 4}, {1, 8, note(5, C), 2},
    {1, 10, note(5, D), 2}, {1, 12, note(5, E), 4}, {2, 0, note(5, E), 6}, {2, 6, note(5, D), 2},
    {2, 8, note(5, C), 4},  {2, 12, note(4, G), 4}, {3, 0, note(4, B), 6}, {3, 6, note(5, C), 2},
    {3, 8, note(5, D), 8},  {4, 0, note(5, E), 6},  {4, 6, note(5, A), 2}, {4, 8, note(5, G), 4},
    {4, 12, note(5, E), 4}, {5, 0, note(5, F), 6},  {5, 6, note(5, E), 2}, {5, 8, note(5, C), 4},
    {5, 12, note(4, A), 4}, {6, 0, note(4, G), 4},  {6, 4, note(5, C), 4}, {6, 8, note(5, E), 4},
    {6, 12, note(5, G), 4}, {7, 0, note(5, D), 6},  {7, 6, note(5, C), 2}, {7, 8, note(4, B), 8},
};

// The variation of its last two bars: up to the high A, then down to B.
const MelodyNote theme_ending[] = {
    {6, 0, note(5, E), 4}, {6, 4, note(5, G), 4}, {6, 8, note(5, A), 6}, {6, 14, note(5, G), 2},
    {7, 0, note(5, D), 4}, {7, 4, note(5, E), 4}, {7, 8, note(5, D), 4}, {7, 12, note(4, B), 4},
};

// Lines of four bars for the counter channel (bar numbers 0..3).
// Over Am - F - C - G, under the theme: slow chord tones moving against it.
const MelodyNote counter_main[] = {
    {0, 0, note(4, E), 8}, {0, 8, note(4, C), 4}, {0, 12, note(4, E), 4}, {1, 0, note(4, F), 8},
    {1, 8, note(4, A), 8}, {2, 0, note(4, G), 8}, {2, 8, note(4, E), 4},  {2, 12, note(4, C), 4},
    {3, 0, note(4, D), 8}, {3, 8, note(3, B), 4}, {3, 12, note(4, D), 4},
};
// The breakdown's soft line over F - G - Em - Am.
const MelodyNote counter_breakdown[] = {
    {0, 0, note(4, A), 8},  {0, 8, note(5, C), 8},  {1, 0, note(4, B), 8},  {1, 8, note(5, D), 8},
    {2, 0, note(5, E), 12}, {2, 12, note(5, D), 4}, {3, 0, note(5, C), 12}, {3, 12, note(4, B), 4},
};
// The web's own melody over Dm - Am - F - E (the E chord's G sharp).
const MelodyNote melody_contrast[] = {
    {0, 0, note(5, D), 6},     {0, 6, note(5, F), 2}, {0, 8, note(5, A), 4}, {0, 12, note(5, G), 2},
    {0, 14, note(5, F), 2},    {1, 0, note(5, E), 6}, {1, 6, note(5, C), 2}, {1, 8, note(4, A), 8},
    {2, 0, note(5, F), 4},     {2, 4, note(5, A), 4}, {2, 8, note(6, C), 4}, {2, 12, note(5, A), 4},
    {3, 0, note(5, G + 1), 6}, {3, 6, note(5, B), 2}, {3, 8, note(5, E), 8},
};
// Under the web's melody: the chords' thirds and fifths, G sharp over E.
const MelodyNote counter_contrast[] = {
    {0, 0, note(4, F), 8},      {0, 8, note(4, A), 8},  {1, 0, note(4, E), 8},
    {1, 8, note(4, C), 8},      {2, 0, note(4, F), 8},  {2, 8, note(4, A), 8},
    {3, 0, note(4, G + 1), 12}, {3, 12, note(4, B), 4},
};
// The sphere's high, slow line over Am - F - C - G.
const MelodyNote counter_high[] = {
    {0, 0, note(5, E), 12}, {0, 12, note(5, D), 4}, {1, 0, note(5, C), 8}, {1, 8, note(5, A), 8},
    {2, 0, note(5, G), 12}, {2, 12, note(5, E), 4}, {3, 0, note(5, D), 8}, {3, 8, note(4, B), 8},
};

// Sixteenth-note walks over the chord's tones in two octaves (index 0..5);
// the arpeggio takes them in turn by song position.
constexpr int arp_walks[3][16] = {
    {0, 1, 2, 3, 4, 5, 4, 3, 1, 2, 3, 4, 5, 3, 4, 2},
    {0, 2, 4, 1, 3, 5, 3, 1, 2, 4, 5, 4, 3, 2, 1, 2},
    {5, 4, 3, 2, 1, 0, 1, 3, 2, 3, 5, 4, 2, 4, 3, 1},
};
// Eighth-note bass: root, octave jumps and a passing fifth (semitones).
constexpr int bass_steps[8] = {0, 12, 0, 12, 7, 12, 0, 12};

// Master level in percent, applied to every note's volume (a volume of 64
// stays 64): it sets the mix's peak just under -1 dBFS in libxmp's render.
constexpr int master_level = 94;

constexpr uint8_t vol(int v)
{
    return static_cast<uint8_t>(0x10 + std::clamp(v * master_level / 100, 0, 64));
}

class Song {
public:
    explicit Song(xm::Module& m) : m_(m) {}

    static int at(int position, int row) { return position * pattern_rows + row; }

    xm::Cell& cell(int r, int channel)
    {
        xm::Pattern& p = m_.patterns[r / pattern_rows];
        return p.at(r % pattern_rows, channel, channel_count);
    }

    void play(int r, int channel, uint8_t pitch, int instrument, int volume, uint8_t effect = 0,
              uint8_t param = 0)
    {
        if (r < 0 || r >= total_rows)
            return;
        xm::Cell& c = cell(r, channel);
        c.note = pitch;
        c.instrument = static_cast<uint8_t>(instrument);
        c.volume = vol(volume);
        if (effect || param) {
            c.effect = effect;
            c.param = param;
        }
    }
    // Key off unless a note already starts there.
    void release(int r, int channel)
    {
        if (r < 0 || r >= total_rows)
            return;
        xm::Cell& c = cell(r, channel);
        if (c.note == 0) {
            c.note = key_off;
            c.instrument = 0;
            c.volume = 0;
        }
    }
    void set_volume(int r, int channel, int volume)
    {
        if (r < 0 || r >= total_rows)
            return;
        cell(r, channel).volume = vol(volume);
    }
    void sync(int r, CueValue value)
    {
        xm::Cell& c = cell(r, ch_sync);
        c.effect = effect_sync;
        c.param = static_cast<uint8_t>(value);
    }

private:
    xm::Module& m_;
};

// ---- layers -----------------------------------------------------------

// The pad's three voices: spread, or spread to the edges.
constexpr uint8_t pan_normal[3] = {0x20, 0x60, 0xd8};
constexpr uint8_t pan_wide[3] = {0x08, 0xa8, 0xf8};
// The other tuned parts sit off centre, each against another on the other
// side: arpeggio left with its echo right, lead a little left with its echo
// right, the counter-line right with its echo left.
constexpr uint8_t pan_arp = 0x30, pan_arp_echo = 0xe0;
constexpr uint8_t pan_lead = 0x50, pan_lead_echo = 0xe0;
constexpr uint8_t pan_counter = 0xc0, pan_counter_echo = 0x18;

// One chord a bar, for the bars in `bars` (bit mask). The two channel sets
// take turns so that each chord's release overlaps the next one's attack.
void pad(Song& s, int pos, Progression prog, int volume, bool wide = false, int bars = 0xf)
{
    for (int bar = 0; bar < 4; ++bar) {
        if (!(bars >> bar & 1))
            continue;
        const int r = Song::at(pos, bar * 16);
        const int set = (pos * 4 + bar) % 2 ? ch_pad_b : ch_pad_a;
        const int other = set == ch_pad_a ? ch_pad_b : ch_pad_a;
        // Odd positions voice the chord one inversion up (the lowest note an
        // octave higher), so the pad moves from one pattern to the next.
        for (int v = 0; v < 3; ++v) {
            const uint8_t pitch =
                static_cast<uint8_t>(prog[bar].pad[v] + (pos % 2 && v == 0 ? 12 : 0));
            s.play(r, set + v, pitch, in_pad, volume, effect_panning,
                   wide ? pan_wide[v] : pan_normal[v]);
            s.release(r, other + v);
        }
    }
}

// The pad ducks under every kick and swells back within the beat.
void pump(Song& s, int pos, int volume, int bars = 0xf)
{
    constexpr int percent[4] = {55, 75, 90, 100};
    for (int row = 0; row < pattern_rows; ++row) {
        if (!(bars >> (row / 16) & 1) || row % 16 == 0)
            continue;
        const int v = volume * percent[row % 4] / 100;
        for (int ch = ch_pad_a; ch < ch_pad_b + 3; ++ch)
            s.set_volume(Song::at(pos, row), ch, v);
    }
}

// Sixteenth-note (or, with `step` 2, eighth-note) arpeggio and its echo a
// dotted eighth later on the other side.
void arpeggio(Song& s, int pos, Progression prog, int volume, int step = 1, int bars = 0xf)
{
    for (int row = 0; row < pattern_rows; row += step) {
        const int bar = row / 16;
        if (!(bars >> bar & 1))
            continue;
        const int i = arp_walks[pos % 3][row % 16];
        const uint8_t pitch = static_cast<uint8_t>(prog[bar].arp[i % 3] + 12 * (i / 3));
        const int v = row % 4 == 0 ? volume : volume * 3 / 4;
        const int r = Song::at(pos, row);
        s.play(r, ch_arp, pitch, in_pluck, v, effect_panning, pan_arp);
        s.play(r + 3, ch_arp_echo, pitch, in_pluck, v / 2, effect_panning, pan_arp_echo);
    }
}

void bass_eighths(Song& s, int pos, Progression prog, int instrument, int volume, int bars = 0xf)
{
    for (int bar = 0; bar < 4; ++bar) {
        if (!(bars >> bar & 1))
            continue;
        for (int e = 0; e < 8; ++e) {
            const int r = Song::at(pos, bar * 16 + e * 2);
            s.play(r, ch_bass, static_cast<uint8_t>(prog[bar].bass + bass_steps[e]), instrument,
                   e % 2 ? volume * 7 / 8 : volume);
            s.release(r + 1, ch_bass);
        }
    }
}

// Rolling bass: the three sixteenths after each kick, with an octave jump.
void bass_rolling(Song& s, int pos, Progression prog, int volume, int bars = 0xf)
{
    constexpr int steps[3] = {0, 12, 0};
    for (int bar = 0; bar < 4; ++bar) {
        if (!(bars >> bar & 1))
            continue;
        for (int beat = 0; beat < 4; ++beat) {
            const int r = Song::at(pos, bar * 16 + beat * 4);
            for (int i = 0; i < 3; ++i)
                s.play(r + 1 + i, ch_bass, static_cast<uint8_t>(prog[bar].bass + steps[i]), in_bass,
                       i == 1 ? volume : volume * 7 / 8);
            s.release(r + 4, ch_bass);
        }
    }
}

// A slower bass line through each chord: root, third, fifth, octave.
void bass_melody(Song& s, int pos, Progression prog, int volume)
{
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& c = prog[bar];
        const struct {
            int row, step, length;
        } line[] = {
            {0, 0, 5}, {6, c.third, 3}, {10, 7, 2}, {12, 12, 2}, {14, 7, 2},
        };
        for (const auto& n : line) {
            const int r = Song::at(pos, bar * 16 + n.row);
            s.play(r, ch_bass, static_cast<uint8_t>(c.bass + n.step), in_bass, volume);
            s.release(r + n.length, ch_bass);
        }
    }
}

void lead_notes(Song& s, int pos, const MelodyNote* notes, int count, int first_bar, int volume,
                int channel = ch_lead, int transpose = 0, uint8_t pan = pan_lead,
                uint8_t echo_pan = pan_lead_echo)
{
    for (int i = 0; i < count; ++i) {
        const MelodyNote& n = notes[i];
        if (n.bar < first_bar || n.bar >= first_bar + 4)
            continue;
        const int r = Song::at(pos, (n.bar - first_bar) * 16 + n.row);
        const uint8_t pitch = static_cast<uint8_t>(n.pitch + transpose);
        s.play(r, channel, pitch, in_lead, volume, effect_panning, pan);
        s.release(r + n.length, channel);
        s.play(r + 3, channel + 1, pitch, in_lead, volume * 2 / 5, effect_panning, echo_pan);
        s.release(r + 3 + n.length, channel + 1);
    }
}

// A four-bar line on the counter channel, panned to the other side.
template <size_t N>
void counter(Song& s, int pos, const MelodyNote (&line)[N], int volume, int transpose = 0)
{
    lead_notes(s, pos, line, static_cast<int>(N), 0, volume, ch_counter, transpose, pan_counter,
               pan_counter_echo);
}

// Half `half` (0: bars 1-4, 1: bars 5-8) of the theme; `ending` swaps in the
// variation of its last two bars.
void lead(Song& s, int pos, int half, bool ending, int volume, int transpose = 0)
{
    const int first = half * 4;
    constexpr int count = static_cast<int>(sizeof theme / sizeof theme[0]);
    if (!ending || half == 0) {
        lead_notes(s, pos, theme, count, first, volume, ch_lead, transpose);
        return;
    }
    MelodyNote merged[count + sizeof theme_ending / sizeof theme_ending[0]];
    int m = 0;
    for (const MelodyNote& n : theme)
        if (n.bar < 6)
            merged[m++] = n;
    for (const MelodyNote& n : theme_ending)
        merged[m++] = n;
    lead_notes(s, pos, merged, m, first, volume, ch_lead, transpose);
}

enum DrumBits {
    kick = 1,
    snare = 2,
    hats = 4,
    open_hats = 8,
    groove = kick | snare | hats | open_hats,
};

constexpr int kick_volume = 64;
constexpr int snare_volume = 56;
constexpr int hat_volume = 24;
constexpr int open_hat_volume = 20;

// Four-on-the-floor bars: kick on every beat, snare on beats 2 and 4, closed
// hats on the off-sixteenths, an open hat on each off-beat.
// `level` scales every hit in percent (the quiet sections play softer).
void drums(Song& s, int pos, int parts, int bars = 0xf, int level = 100)
{
    for (int bar = 0; bar < 4; ++bar) {
        if (!(bars >> bar & 1))
            continue;
        for (int row = 0; row < 16; ++row) {
            const int r = Song::at(pos, bar * 16 + row);
            if ((parts & kick) && row % 4 == 0)
                s.play(r, ch_kick, note(4, C), in_kick, kick_volume * level / 100);
            if ((parts & snare) && (row == 4 || row == 12))
                s.play(r, ch_snare, note(4, C), in_snare, snare_volume * level / 100);
            if ((parts & hats) && row % 2 == 1)
                s.play(r, ch_hat, note(4, C), in_closed_hat,
                       (row % 4 == 3 ? hat_volume : hat_volume * 3 / 4) * level / 100);
            if ((parts & open_hats) && row % 4 == 2)
                s.play(r, ch_open_hat, note(4, C), in_open_hat, open_hat_volume * level / 100);
        }
    }
}

// Half-time bars: kick on 1 and the "and" of 3, snare on 3, eighth hats.
void drums_half_time(Song& s, int pos)
{
    for (int bar = 0; bar < 4; ++bar) {
        const int r0 = Song::at(pos, bar * 16);
        s.play(r0, ch_kick, note(4, C), in_kick, kick_volume);
        s.play(r0 + 10, ch_kick, note(4, C), in_kick, kick_volume * 3 / 4);
        s.play(r0 + 8, ch_snare, note(4, C), in_snare, snare_volume + 6);
        for (int row = 0; row < 16; row += 2)
            s.play(r0 + row, ch_hat, note(4, C), in_closed_hat,
                   row % 4 == 2 ? hat_volume : hat_volume * 2 / 3);
        s.play(r0 + 14, ch_open_hat, note(4, C), in_open_hat, open_hat_volume);
    }
}

// Snare roll in sixteenths over one bar (by default the last of a position),
// rising in volume, ending on three falling toms (the kick played higher).
void fill(Song& s, int pos, int first_row = 48)
{
    for (int row = 0; row < 16; ++row)
        s.play(Song::at(pos, first_row + row), ch_snare, note(4, C), in_snare, 20 + row * 44 / 15);
    constexpr uint8_t toms[3] = {note(5, C), note(4, G), note(4, D)};
    for (int i = 0; i < 3; ++i)
        s.play(Song::at(pos, first_row + 13 + i), ch_kick, toms[i], in_kick, 52);
}

// Accent snares on the rows of a sync command.
void accent(Song& s, int r) { s.play(r, ch_snare, note(4, C), in_snare, 60); }

void crash(Song& s, int r, int volume = 44) { s.play(r, ch_crash, note(4, C), in_crash, volume); }

// A riser from `from`, cut on `to`. The sweep rises for 4 s (about 33 rows),
// so it starts that far ahead of the row it leads into.
void riser(Song& s, int from, int to, int volume = 40)
{
    s.play(from, ch_sweep, note(4, C), in_sweep, volume);
    s.set_volume(to, ch_sweep, 0);
}

// ---- instruments --------------------------------------------------------

// `volume` is only the default for notes without a volume; every note of
// the patterns sets its own. `panning` holds until an 8xx moves it.
xm::Instrument instrument(const char* name, xm::Sample sample, uint8_t volume, uint8_t panning)
{
    xm::Instrument in;
    in.name = name;
    sample.volume = volume;
    sample.panning = panning;
    in.samples.push_back(std::move(sample));
    in.note_map.fill(0);
    return in;
}

xm::Envelope envelope(std::initializer_list<xm::EnvelopePoint> points, uint8_t sustain_point)
{
    xm::Envelope e;
    e.points = points;
    e.enabled = true;
    e.sustain = true;
    e.sustain_point = sustain_point;
    return e;
}

std::vector<xm::Instrument> make_instruments()
{
    std::vector<xm::Instrument> list;
    list.push_back(instrument("kick", synth::make_kick(), 64, 0x80));
    list.push_back(instrument("snare", synth::make_snare(), 56, 0x80));
    list.push_back(instrument("closed hat", synth::make_closed_hat(), 24, 0xb0));
    list.push_back(instrument("open hat", synth::make_open_hat(), 20, 0x48));
    list.push_back(instrument("crash", synth::make_crash(), 52, 0x80));
    list.push_back(instrument("sweep", synth::make_sweep(), 40, 0x80));

    // Envelope ticks are 20 ms at 125 BPM.
    xm::Instrument bass = instrument("bass", synth::make_bass(6.0, "bass"), 56, 0x80);
    bass.volume_envelope = envelope({{0, 64}, {3, 58}, {7, 0}}, 1);
    bass.fadeout = 2048;
    list.push_back(bass);
    xm::Instrument dark =
        instrument("filtered bass", synth::make_bass(1.5, "filtered bass"), 60, 0x80);
    dark.volume_envelope = envelope({{0, 64}, {3, 60}, {8, 0}}, 1);
    dark.fadeout = 2048;
    list.push_back(dark);

    // Pad: attack 0.5 s, release 1 s.
    xm::Instrument pad = instrument("pad", synth::make_pad(), 40, 0x80);
    pad.volume_envelope = envelope({{0, 0}, {25, 64}, {75, 0}}, 1);
    pad.fadeout = 256;
    list.push_back(pad);

    list.push_back(instrument("pluck", synth::make_pluck(), 36, pan_arp));

    xm::Instrument lead = instrument("lead", synth::make_lead(), 36, pan_lead);
    lead.volume_envelope = envelope({{0, 0}, {2, 64}, {20, 50}, {40, 0}}, 2);
    lead.fadeout = 1024;
    lead.vibrato_type = 0;    // sine
    lead.vibrato_sweep = 24;  // ticks to full depth
    lead.vibrato_depth = 6;
    lead.vibrato_rate = 12;
    list.push_back(lead);
    return list;
}

// ---- the arrangement ----------------------------------------------------

void intro(Song& s) { pad(s, 0, main_progression, 20); }

// Phase 0: pad and arpeggio alone, the filtered bass and hats join, the kick
// enters with W02 two bars before the planes.
void flares(Song& s)
{
    crash(s, Song::at(1, 0), 26);
    for (int pos = 1; pos <= 3; ++pos) {
        pad(s, pos, main_progression, 26, pos == 1);
        arpeggio(s, pos, main_progression, pos == 1 ? 18 : 22);
    }
    bass_eighths(s, 2, main_progression, in_dark_bass, 28);
    bass_eighths(s, 3, main_progression, in_dark_bass, 34);
    drums(s, 2, hats, 0xf, 70);
    drums(s, 3, hats, 0x3, 80);
    s.sync(Song::at(3, 32), cue_logo_out);
    crash(s, Song::at(3, 32), 36);
    drums(s, 3, kick | hats | open_hats, 0xc, 85);
    fill(s, 3);
    riser(s, Song::at(3, 0), Song::at(4, 0), 28);
    s.sync(Song::at(4, 0), cue_next_part);
}

// Phase 1: the full groove and the theme, twice (the second time with its
// ending), then its counter-line alone; W03 on the accented bar starts.
void planes(Song& s)
{
    crash(s, Song::at(4, 0), 48);
    for (int pos = 4; pos <= 8; ++pos) {
        pad(s, pos, main_progression, 34);
        pump(s, pos, 34);
        arpeggio(s, pos, main_progression, 26);
        bass_eighths(s, pos, main_progression, in_bass, 46);
        drums(s, pos, groove);
        if (pos <= 7)
            lead(s, pos, (pos - 4) % 2, pos == 7, 38);
        if (pos >= 6)
            counter(s, pos, counter_main, pos == 8 ? 34 : 24, pos == 8 ? 12 : 0);
        // W03 on every snare from the second bar's second one on (from then
        // on the enlarged title still fits the band, so it flashes up with
        // the others rather than blinking out); none in the fill.
        for (int row = 4; row < (pos == 8 ? 48 : 64); row += 8)
            if (pos > 4 || row >= 28) {
                s.sync(Song::at(pos, row), cue_text_pulse);
                accent(s, Song::at(pos, row));
            }
    }
    fill(s, 8);
    riser(s, Song::at(8, 31), Song::at(9, 0), 30);
    s.sync(Song::at(9, 0), cue_next_part);
}

// Phase 2, the breakdown: its own progression, wide pad, the arpeggio in
// eighths and a soft line; no kick in the bar of each W09, a light one in
// the others; the groove gathers again in the last position.
void dot_cube(Song& s)
{
    crash(s, Song::at(9, 0), 30);
    for (int pos = 9; pos <= 12; ++pos) {
        pad(s, pos, breakdown_progression, 30, true);
        arpeggio(s, pos, breakdown_progression, 20, pos == 9 ? 2 : 1);
    }
    bass_eighths(s, 9, breakdown_progression, in_dark_bass, 30, 0xc);
    for (int pos = 10; pos <= 12; ++pos) {
        s.sync(Song::at(pos, 0), cue_camera_back);
        crash(s, Song::at(pos, 0), 28);
        counter(s, pos, counter_breakdown, pos == 12 ? 28 : 24);
        bass_eighths(s, pos, breakdown_progression, pos == 12 ? in_bass : in_dark_bass, 30, 0xe);
        drums(s, pos, pos == 12 ? groove : kick | hats, 0xe, pos == 12 ? 75 : 50);
    }
    riser(s, Song::at(12, 31), Song::at(13, 0), 32);
    fill(s, 12);
    s.sync(Song::at(13, 0), cue_next_part);
}

// Phase 3: the contrast progression at full groove with its own melody; W04
// on accented snares, a riser into W05.
void web(Song& s)
{
    crash(s, Song::at(13, 0), 48);
    for (int pos = 13; pos <= 16; ++pos) {
        pad(s, pos, contrast_progression, 36);
        pump(s, pos, 36, pos == 16 ? 0x7 : 0xf);
        arpeggio(s, pos, contrast_progression, 30);
        bass_rolling(s, pos, contrast_progression, 50, pos == 16 ? 0x7 : 0xf);
        drums(s, pos, groove, pos == 16 ? 0x7 : 0xf);
        if (pos == 14 || pos == 15)
            lead_notes(s, pos, melody_contrast, static_cast<int>(std::size(melody_contrast)), 0,
                       38);
        if (pos >= 15)
            counter(s, pos, counter_contrast, 24);
        if (pos >= 14)
            for (int row = 0; row < 64; row += 16) {
                s.sync(Song::at(pos, row), cue_big_glows);
                accent(s, Song::at(pos, row));
            }
    }
    // A riser into the collapse, a crash on it and a roll to the boundary.
    riser(s, Song::at(16, 19), Song::at(16, 52), 44);
    s.sync(Song::at(16, 52), cue_collapse);
    crash(s, Song::at(16, 52), 52);
    s.play(Song::at(16, 52), ch_kick, note(4, C), in_kick, kick_volume);
    s.play(Song::at(16, 52), ch_bass, contrast_progression[3].bass, in_bass, 50);
    s.release(Song::at(16, 60), ch_bass);
    fill(s, 16);
    s.sync(Song::at(17, 0), cue_next_part);
}

// Phase 4: half-time drums, a wide pad, the bass melody and a high line.
void sphere(Song& s)
{
    crash(s, Song::at(17, 0), 40);
    for (int pos = 17; pos <= 20; ++pos) {
        pad(s, pos, main_progression, 36, true);
        arpeggio(s, pos, main_progression, 24, 2);
        bass_melody(s, pos, main_progression, 48);
        drums_half_time(s, pos);
        if (pos >= 18)
            counter(s, pos, counter_high, 28);
    }
    fill(s, 20);
    s.sync(Song::at(21, 0), cue_next_part);
}

// Phase 5, the peak: the groove builds up in two positions, the theme and
// its counter-line return over it, sixteenth kicks and a rising sweep lead
// into W06, and the white-out is the loudest stretch of the piece.
void scene(Song& s)
{
    crash(s, Song::at(21, 0), 44);
    for (int pos = 21; pos <= 26; ++pos) {
        const int bars = pos == 26 ? 0x3 : 0xf;
        pad(s, pos, main_progression, pos == 21 ? 32 : 42, false, bars);
        bass_eighths(s, pos, main_progression, pos == 21 ? in_dark_bass : in_bass,
                     pos >= 23 ? 56 : 50, bars);
    }
    drums(s, 21, kick | hats);
    arpeggio(s, 21, main_progression, 26, 2);
    drums(s, 22, kick | hats | snare);
    arpeggio(s, 22, main_progression, 30);
    for (int row = 32; row < 64; row += row < 48 ? 4 : 2)
        s.play(Song::at(22, row), ch_snare, note(4, C), in_snare, 26 + (row - 32));
    riser(s, Song::at(22, 31), Song::at(23, 0), 40);
    crash(s, Song::at(23, 0), 56);
    for (int pos = 23; pos <= 25; ++pos) {
        drums(s, pos, groove, pos == 25 ? 0x7 : 0xf);
        pump(s, pos, 42);
        arpeggio(s, pos, main_progression, 36);
        lead(s, pos, (pos - 23) % 2, pos == 24, pos == 25 ? 44 : 48, pos == 25 ? 12 : 0);
        if (pos == 25)
            counter(s, pos, counter_high, 34);
        else
            counter(s, pos, counter_main, 34, 12 * (pos - 23));
    }
    // The last bar before the cue: sixteenth kicks and snares, rising.
    for (int row = 48; row < 64; ++row) {
        const int r = Song::at(25, row);
        s.play(r, ch_kick, note(4, C), in_kick, row % 4 == 0 ? kick_volume : 44 + (row - 48));
        s.play(r, ch_snare, note(4, C), in_snare, 30 + (row - 48) * 2);
    }
    riser(s, Song::at(25, 31), Song::at(26, 0), 46);
    s.sync(Song::at(26, 0), cue_white_out);
    // The white-out: two bars of everything at once, the theme's top line,
    // then a roll into the greetings.
    crash(s, Song::at(26, 0), 60);
    drums(s, 26, groove, 0x1);
    for (int row = 0; row < 16; row += 2)
        s.play(Song::at(26, row), ch_snare, note(4, C), in_snare, row % 4 ? 22 : 30);
    pump(s, 26, 44, 0x3);
    arpeggio(s, 26, main_progression, 38, 1, 0x3);
    lead(s, 26, 1, false, 50);
    counter(s, 26, counter_main, 34, 12);
    fill(s, 26, 16);
    s.sync(Song::at(26, 32), cue_next_part);
}

// The finale's harmony: F - Dm - Am - E (VI - iv - i - V), under the theme.
const Chord finale_progression[4] = {
    {note(1, F), {note(3, A), note(4, C), note(4, F)}, {note(3, A), note(4, C), note(4, F)}, 4},
    {note(2, D), {note(3, A), note(4, D), note(4, F)}, {note(3, A), note(4, D), note(4, F)}, 3},
    {note(1, A), {note(3, A), note(4, C), note(4, E)}, {note(3, A), note(4, C), note(4, E)}, 3},
    {note(1, E),
     {note(3, G + 1), note(3, B), note(4, D)},
     {note(3, G + 1), note(3, B), note(4, E)},
     4},
};
// Its counter-line: falling thirds under the theme, to the E chord's G sharp.
const MelodyNote counter_finale[] = {
    {0, 0, note(4, C), 8}, {0, 8, note(4, A), 8}, {1, 0, note(4, D), 8}, {1, 8, note(4, F), 8},
    {2, 0, note(4, E), 8}, {2, 8, note(4, C), 8}, {3, 0, note(3, B), 8}, {3, 8, note(3, G + 1), 8},
};

// Phase 6, the finale: the theme comes back over a new harmony with a new
// counter-line and rolling bass, once more on its own chords under the
// sphere's high line, then the drums drop out, and the fade after W0A ends
// on the tonic after the dominant.
void greetings(Song& s)
{
    crash(s, Song::at(26, 32), 52);
    pad(s, 26, main_progression, 34, true, 0xc);
    arpeggio(s, 26, main_progression, 24, 2, 0xc);
    bass_eighths(s, 26, main_progression, in_dark_bass, 40, 0xc);
    drums(s, 26, hats | open_hats, 0xc, 80);
    for (int pos = 27; pos <= 29; ++pos) {
        Progression prog = pos == 29 ? main_progression : finale_progression;
        pad(s, pos, prog, 34, pos == 29);
        pump(s, pos, 34);
        arpeggio(s, pos, prog, 26);
        if (pos == 29)
            bass_eighths(s, pos, prog, in_bass, 46);
        else
            bass_rolling(s, pos, prog, 48);
        drums(s, pos, groove);
        lead(s, pos, pos == 29 ? 0 : pos - 27, pos == 28, 38);
        if (pos == 29)
            counter(s, pos, counter_high, 28);
        else
            counter(s, pos, counter_finale, pos == 27 ? 22 : 28);
    }
    crash(s, Song::at(27, 0), 48);
    fill(s, 29);
    // The drums drop out: the theme's ending over the new chords.
    crash(s, Song::at(30, 0), 40);
    pad(s, 30, finale_progression, 36, true);
    arpeggio(s, 30, finale_progression, 24, 2);
    bass_eighths(s, 30, finale_progression, in_dark_bass, 42);
    lead(s, 30, 1, true, 38);
    counter(s, 30, counter_finale, 22, 12);

    // One bar of E, then the tonic under the closing fade.
    const Chord& e = finale_progression[3];
    const int e_row = Song::at(31, 0);
    const int set = (31 * 4) % 2 ? ch_pad_b : ch_pad_a;
    const int other = set == ch_pad_a ? ch_pad_b : ch_pad_a;
    for (int v = 0; v < 3; ++v) {
        s.play(e_row, set + v, e.pad[v], in_pad, 36, effect_panning, pan_wide[v]);
        s.release(e_row, other + v);
    }
    arpeggio(s, 31, finale_progression, 26, 1, 0x1);
    bass_eighths(s, 31, finale_progression, in_dark_bass, 42, 0x1);
    s.play(e_row, ch_lead, note(4, B), in_lead, 36, effect_panning, pan_lead);
    s.play(e_row + 8, ch_lead, note(5, D), in_lead, 36, effect_panning, pan_lead);
    s.play(e_row + 12, ch_lead, note(4, G + 1), in_lead, 34, effect_panning, pan_lead);

    const int tonic = Song::at(31, 16);
    const Chord& am = main_progression[0];
    for (int v = 0; v < 3; ++v) {
        s.play(tonic, other + v, am.pad[v], in_pad, 42, effect_panning, pan_wide[v]);
        s.release(tonic, set + v);
    }
    s.play(tonic, ch_bass, am.bass, in_dark_bass, 46);
    s.play(tonic, ch_lead, note(4, A), in_lead, 36, effect_panning, pan_lead);
    s.release(tonic, ch_lead_echo);
    s.release(tonic, ch_arp_echo);
    s.sync(Song::at(31, 24), cue_fade_out);
    // The fade: every voice of the chord down to silence by row 58.
    for (int row = 17; row < 58; ++row) {
        const int r = Song::at(31, row);
        const double k = 1.0 - (row - 16) / 42.0;
        for (int v = 0; v < 3; ++v)
            s.set_volume(r, other + v, static_cast<int>(std::lrint(42 * k)));
        s.set_volume(r, ch_bass, static_cast<int>(std::lrint(46 * k)));
        s.set_volume(r, ch_lead, static_cast<int>(std::lrint(36 * k)));
    }
    for (int ch = ch_bass; ch <= ch_counter_echo; ++ch)
        s.release(Song::at(31, 58), ch);
    s.sync(Song::at(31, 60), cue_next_part);
}

}  // namespace

xm::Module make_music()
{
    xm::Module m;
    m.name = "tune2000";
    m.channels = channel_count;
    m.speed = 6;
    m.bpm = 125;
    m.restart = 1;
    m.linear_frequencies = true;
    m.patterns.resize(positions);
    for (int p = 0; p < positions; ++p) {
        m.patterns[p].rows = pattern_rows;
        m.patterns[p].cells.assign(pattern_rows * channel_count, xm::Cell{});
        m.orders.push_back(static_cast<uint8_t>(p));
    }
    m.instruments = make_instruments();

    Song s(m);
    intro(s);
    flares(s);
    planes(s);
    dot_cube(s);
    web(s);
    sphere(s);
    scene(s);
    greetings(s);
    return m;
}
