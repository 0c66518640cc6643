// The show for the viewer: the same sequencer and parts on the stepped
// clock, driven one frame at a time from outside. Frame T is the frame the
// capture writes for tick T. Going back starts the show again from its
// opening and replays it unseen up to the tick: the parts keep trails in
// their windows, so every frame on the way is drawn (not presented).
#pragma once
#include <cstdint>
#include <functional>

struct SyncNote {
    long tick = -1;          // the frame during which it arrived; -1: none yet
    unsigned value = 0;
    unsigned position = 0;
    unsigned row = 0;
};

class ViewEngine {
public:
    // Called after every frame drawn (replays included), and with every
    // slice of music rendered: the 1/30 s heard while frame tick() is shown.
    std::function<void()> on_frame;
    std::function<void(const int16_t* frames, size_t count)> on_music;

    // After start_show on the stepped clock: the opening, then frame 0.
    void begin();
    // Everything back to how start-up left it, then begin(). False (and
    // the show ended) when the music cannot be played again.
    bool restart();
    // The next frame; false when the show is over (its last frame stays).
    bool step();
    // Frame `tick` (or the last frame if the show ends before it).
    void seek(long tick);
    // The first frame of `phase` (0..6).
    void seek_phase(int phase);

    long tick() const { return tick_; }
    int phase() const { return phase_; }
    bool ended() const { return ended_; }
    // The show ended before its last phase: only Escape does that.
    bool escaped() const { return ended_ && phase_ < 6 && !failed_; }
    // A restart found the music unplayable.
    bool failed() const { return failed_; }
    // First tick of each phase once the show has been there, else -1.
    long phase_start(int phase) const { return phase_start_[phase]; }
    const SyncNote& last_sync() const { return last_sync_; }

private:
    void frame_drawn();

    long tick_ = -1;
    int phase_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    long phase_start_[7] = {-1, -1, -1, -1, -1, -1, -1};
    SyncNote last_sync_;
};
