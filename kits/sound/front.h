// The sound kit's front, shared by every platform: the kit's operations,
// the player and what it plays, the callbacks, the stepped clock and the
// queue of syncs waiting to be heard. In real time the music goes out
// through an Output: SDL audio or a silent output paced by the clock on
// Linux, Web Audio or a silent output paced by the page's clock on the web.
// The front renders every block; an output decides when, where it goes and
// when its syncs and ticks fall due.
#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kits/sound/kit_internal.h"
#include "kits/sound/player.h"
#include "kits/sound/row_syncs.h"
#include "kits/sound/sound.h"

namespace sound::internal {

using SyncCallback = void (*)(unsigned, unsigned, unsigned);
using TimerCallback = void (*)();

// A sync command of a row rendered but not heard yet: due `due` seconds on
// the output's clock.
struct PendingSync {
    double due;
    unsigned value, position, row;
};

// The syncs waiting for their rows to be heard, in the order rendered. Not
// locked: an output that fills it on another thread guards it itself.
class SyncQueue {
public:
    void push(const PendingSync& s) { queue_.push_back(s); }
    bool empty() const { return queue_.empty(); }
    size_t size() const { return queue_.size(); }
    const PendingSync& front() const { return queue_.front(); }
    void pop() { queue_.pop_front(); }
    void clear() { queue_.clear(); }

private:
    std::deque<PendingSync> queue_;
};

// Where the music goes in real time, and the clock its syncs and ticks are
// counted on.
class Output {
public:
    virtual ~Output() = default;
    // Starts rendering (through render_block) at the pace of the output.
    // False when it cannot start.
    virtual bool open() = 0;
    // Stops rendering and every thread of the output; no sync or tick is
    // called after it returns.
    virtual void close() = 0;
    // True for an audio device (not a silent output).
    virtual bool audible() const { return false; }
    // Frames per second it plays.
    virtual int rate() const = 0;
    // Drops every queued sync and waits for one being delivered, so that no
    // sync of a row rendered before reaches the callback afterwards.
    virtual void drop_pending_syncs() = 0;
    virtual size_t pending_syncs() = 0;
};

// The platform's outputs: the audio device chosen in `settings` (null when
// there is none or it does not open), and the silent one.
std::unique_ptr<Output> open_device_output(const Settings& settings, int rate);
std::unique_ptr<Output> make_silent_output(int rate);

// The platform's real-time timer: calls the timer callbacks
// `rate_millihertz` / 1000 times a second from now on, on the clock of
// `output` where it has one, until stopped. False when it cannot run.
bool start_timer(uint32_t rate_millihertz, Output* output);
void stop_timer();
// Returns once a tick has come since it last returned (at once if one has);
// at once when no timer runs.
void wait_tick(Output* output);

// The platform's own turn around each wait_timer (the web page paints and
// feeds the audio there; nothing on Linux).
void platform_wait_begins();
void platform_stepped_tick(uint64_t ticks);
void platform_wait_ends();

// Renders the next `frames` frames into `out` (the engine lock taken), feeds
// the sink and queues the syncs of the rows entered, due `heard_at` seconds
// on the output's clock plus each row's offset at `rate`. Called by the
// outputs; `queue_lock` guards `queue` (null: none needed).
void render_block(int16_t* out, size_t frames, double heard_at, int rate, SyncQueue& queue,
                  std::mutex* queue_lock);

// True while a module plays.
bool music_playing();
// Calls the sync callback (if any) for one sync and counts the phase cues.
void deliver_sync(unsigned value, unsigned position, unsigned row);
// Calls every timer callback installed.
void call_timer_callbacks();
// Sync value 1 (the next phase) delivered so far, for the web page's frame
// times.
unsigned phase_cues_delivered();

}  // namespace sound::internal
