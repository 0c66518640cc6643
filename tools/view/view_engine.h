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

    // Called by the sound kit's callbacks while the player renders.
    void record_sync(unsigned value, unsigned position, unsigned row);
    void record_music(const int16_t* frames, size_t count);

private:
    void frame_drawn();
    int32_t take_ticks();
    bool restart();
    void keep_state();
    void restore(KeptState& state);

    long tick_ = -1;
    int phase_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    bool can_keep_ = false;
    long phase_start_[7] = {-1, -1, -1, -1, -1, -1, -1};
    SyncNote last_sync_;
    std::map<long, std::unique_ptr<KeptState>> kept_;

    // The music as the player rendered it, tick by tick.
    bool recording_ = false;
    long recorded_ticks_ = 0;
    std::vector<int16_t> music_;
    std::vector<size_t> music_at_{0};           // start of each tick's slice in music_
    std::vector<std::vector<SyncNote>> syncs_;  // the commands of each tick, in order
    std::vector<int> rows_;                     // position * 256 + row as each tick began
};
