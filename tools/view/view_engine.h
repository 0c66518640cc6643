// The show for the viewer: the same sequencer and parts on the stepped
// clock, driven one frame at a time from outside. Frame T is the frame the
// capture writes for tick T.
//
// Going back restores the nearest state kept on the way (every
// keep_every ticks: the sequencer, the parts and their tables, the
// screens, the clock and cue globals, the random generator) and runs on
// from there unseen. The music is a function of the tick alone: each tick's
// audio and sync commands are recorded when the player first renders them
// and played back from that record afterwards, so the player itself only
// ever moves on. Every frame on the way is drawn (not presented): the
// parts keep trails in their windows, so skipping a draw would change the
// frames after it.
//
// What is kept is bounded whatever the module (one that never ends the show
// would otherwise keep growing): past max_states the older states are
// thinned, past max_music_ticks the oldest part of the music record is let
// go with the states that would need it, and going back before the record
// plays the show again from its start.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SyncNote {
    long tick =
        -1;  // the frame at which the show acts on it (the first drawn after it came); -1: none yet
    unsigned value = 0;
    unsigned position = 0;
    unsigned row = 0;
};

struct KeptState;

class ViewEngine {
public:
    ViewEngine();
    ~ViewEngine();

    // Called after every frame drawn (runs to a tick included), and with
    // every slice of music: the 1/30 s heard while frame tick() is shown.
    std::function<void()> on_frame;
    std::function<void(const int16_t* frames, size_t count)> on_music;
    // Ticks between kept states (set before begin).
    long keep_every = 450;
    // The most states kept (about 5.3 MB each: some 170 MB): past it every
    // second state goes, the oldest and the newest staying, so the states
    // lie closer together the nearer they are to the newest.
    size_t max_states = 32;
    // The most ticks of music recorded (5.9 KB each: 10 minutes, some
    // 106 MB): past it the older half goes.
    long max_music_ticks = 18000;
    // Called with one line whenever a bound lets something go.
    std::function<void(const std::string& note)> on_note;

    // After start_show on the stepped clock: the opening, then frame 0.
    void begin();
    // The next frame; false when the show is over (its last frame stays).
    bool step();
    // Frame `tick` (or the last frame if the show ends before it).
    void seek(long tick);
    // The first frame of `phase` (0..6).
    void seek_phase(int phase);
    // The show's data loaded again from the current directory and the show
    // started over on it, at frame 0 (seek on to where it was). False with
    // `reason` set when a file does not load: the show goes on as it was.
    bool reload(std::string& reason);

    long tick() const { return tick_; }
    int phase() const { return phase_; }
    bool ended() const { return ended_; }
    // The show ended before its last phase: only Escape does that.
    bool escaped() const { return ended_ && phase_ < 6 && !failed_; }
    // Going back found the music unplayable (without kept states only).
    bool failed() const { return failed_; }
    // First tick of each phase once the show has been there, else -1.
    long phase_start(int phase) const { return phase_start_[phase]; }
    const SyncNote& last_sync() const { return last_sync_; }
    // The song position and row playing when the current frame begins.
    bool song_row(int* position, int* row) const;
    // States kept so far (0 when the parts are not the show's own, as in
    // tests that replace them: then going back starts the show again).
    size_t kept_states() const { return kept_.size(); }
    // The bytes the kept states and the music record hold (about).
    size_t kept_bytes() const;
    // The first tick whose music is still recorded.
    long recorded_from() const { return record_first_; }

    // Called by the sound kit's callbacks while the player renders.
    void record_sync(unsigned value, unsigned position, unsigned row);
    void record_music(const int16_t* frames, size_t count);

private:
    void frame_drawn();
    int32_t take_ticks();
    bool restart();
    void keep_state();
    void thin_states();
    void let_go_of_music();
    void restore(KeptState& state);

    long tick_ = -1;
    int phase_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    bool can_keep_ = false;
    long phase_start_[7] = {-1, -1, -1, -1, -1, -1, -1};
    SyncNote last_sync_;
    std::map<long, std::unique_ptr<KeptState>> kept_;

    // The music as the player rendered it, tick by tick, from tick
    // record_first_ up to recorded_ticks_ (the player's own position); the
    // tables below are indexed by tick - record_first_.
    bool recording_ = false;
    long record_first_ = 0;
    long recorded_ticks_ = 0;
    std::vector<int16_t> music_;
    std::vector<size_t> music_at_{0};           // start of each tick's slice in music_
    std::vector<std::vector<SyncNote>> syncs_;  // the commands of each tick, in order
    std::vector<int> rows_;                     // position * 256 + row as each tick began
};
