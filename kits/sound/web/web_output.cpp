// The JavaScript in this file's EM_ASM blocks keeps its own layout:
// clang-format off
// The sound kit's real-time pieces in a web page. The front renders the
// module (the same player and sync scan as on Linux) in blocks that are
// posted to the page's AudioWorklet (web/audio_worklet.js), which plays
// them in order and reports how many frames it has played. The output's
// clock is that count less the output latency: the 30 Hz ticks are counted
// on it, and each row's syncs are released when it reaches the row (the
// block's place in the stream plus the row's offset in it). The front keeps
// a short lead of blocks posted ahead of what is heard. Without a running
// AudioContext with the worklet the module plays into a silent output paced
// by the page's clock.
//
// The rendering, the ticks and the syncs all run on the page's main thread,
// between the show's frames. wait_timer gives the page its turn (the show's
// busy wait sleeps there, through Asyncify), so the picture is painted and
// blocks are posted while the show waits.
#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "kits/sound/front.h"

namespace sound::internal {

namespace {

constexpr double block_seconds = 0.02;
// Posted ahead of what the worklet has played: enough for a slow frame
// (the blocks are only posted while the show waits for a tick).
constexpr double audio_lead_seconds = 0.15;

double page_seconds() { return emscripten_get_now() / 1000.0; }

// An output whose syncs wait in a queue until the clock reaches them;
// pump renders what is due and releases the syncs that are.
class PagedOutput : public Output {
public:
    explicit PagedOutput(int rate) : rate_(rate) {}
    void close() override { queue_.clear(); }
    void drop_pending_syncs() override { queue_.clear(); }
    size_t pending_syncs() override { return queue_.size(); }
    int rate() const override { return rate_; }
    // The clock the ticks and syncs are counted on.
    virtual double now() const = 0;
    virtual void render_due() = 0;

    void pump()
    {
        render_due();
        const double at = now();
        while (!queue_.empty() && queue_.front().due <= at) {
            const PendingSync s = queue_.front();
            queue_.pop();
            deliver_sync(s.value, s.position, s.row);
        }
    }
    // When the next sync falls due (or `later`, if that is sooner).
    double next_due(double later) const
    {
        return queue_.empty() ? later : std::min(later, queue_.front().due);
    }

protected:
    // Renders whole blocks until `target` frames have been rendered since
    // open, the first frame due at `start` on the clock, and hands each to
    // `played` (silence once the module has stopped).
    template <class Played> void render_until(double target, double start, Played played)
    {
        const size_t frames = static_cast<size_t>(block_seconds * rate_);
        while (double(rendered_ + frames) <= target) {
            block_.resize(frames * 2);
            const double due = start + double(rendered_) / rate_;
            if (music_playing())
                render_block(block_.data(), frames, due, rate_, queue_, nullptr);
            else
                std::fill(block_.begin(), block_.end(), 0);
            played(block_.data(), frames);
            rendered_ += frames;
        }
    }

    int rate_;
    uint64_t rendered_ = 0;  // frames rendered since open
    SyncQueue queue_;

private:
    std::vector<int16_t> block_;
};

// The page's AudioWorklet, on the AudioContext that the page has running:
// its clock is the frames it has played.
class WebAudioOutput final : public PagedOutput {
public:
    using PagedOutput::PagedOutput;
    bool open() override
    {
        EM_ASM({ Module.vestrelStartAudio(); });
        rendered_ = 0;
        return true;
    }
    void close() override
    {
        EM_ASM({ Module.vestrelStopAudio(); });
        PagedOutput::close();
    }
    bool audible() const override { return true; }
    double now() const override
    {
        return played_frames() / rate_ - EM_ASM_DOUBLE({ return Module.vestrelAudioLatency(); });
    }
    void render_due() override
    {
        const auto post = [](int16_t* block, size_t frames) {
            EM_ASM({ Module.vestrelQueueAudio($0, $1); }, block, frames);
        };
        render_until(played_frames() + audio_lead_seconds * rate_, 0, post);
    }

private:
    static double played_frames() { return EM_ASM_DOUBLE({ return Module.vestrelAudioFrames(); }); }
};

// No running AudioContext: renders what the page clock says has played by
// now, and throws it away.
class SilentOutput final : public PagedOutput {
public:
    using PagedOutput::PagedOutput;
    bool open() override
    {
        start_ = page_seconds();
        rendered_ = 0;
        return true;
    }
    double now() const override { return page_seconds(); }
    void render_due() override
    {
        render_until((page_seconds() - start_) * rate_, start_, [](int16_t*, size_t) {});
    }

private:
    double start_ = 0;  // page clock at open
};

// The timer: ticks counted from its start on the clock of the output.
struct Timer {
    bool running = false;
    double start = 0;
    uint32_t rate = 0;
    uint64_t called = 0;
    uint64_t generation = 0;
    uint64_t waited_generation = 0;
};

Timer timer;
double work_started = -1;  // page clock when wait_timer last returned

double clock_of(Output* output)
{
    return output ? static_cast<PagedOutput*>(output)->now() : page_seconds();
}

// Calls every tick and releases every sync that is due on the clock.
void update_clock(Output* output)
{
    if (output)
        static_cast<PagedOutput*>(output)->pump();
    if (!timer.running)
        return;
    const double elapsed = clock_of(output) - timer.start;
    const uint64_t due = elapsed > 0 ? static_cast<uint64_t>(elapsed * timer.rate / 1000.0) : 0;
    while (timer.called < due) {
        call_timer_callbacks();
        ++timer.called;
        ++timer.generation;
    }
}

// Seconds until the next tick or sync falls due.
double seconds_to_next_event(Output* output)
{
    double next = timer.start + double(timer.called + 1) * 1000.0 / timer.rate;
    if (output)
        next = static_cast<PagedOutput*>(output)->next_due(next);
    return next - clock_of(output);
}

}  // namespace

std::unique_ptr<Output> open_device_output(const Settings&, int)
{
    // The page's AudioContext with its worklet, if it has one that runs.
    const int context_rate = EM_ASM_INT({
        const c = Module.vestrelAudio;
        return c && c.state === 'running' && Module.vestrelAudioPath === 'audio-worklet'
            ? c.sampleRate : 0;
    });
    if (context_rate <= 0)
        return nullptr;
    auto output = std::make_unique<WebAudioOutput>(context_rate);
    output->open();
    return output;
}

std::unique_ptr<Output> make_silent_output(int rate) { return std::make_unique<SilentOutput>(rate); }

bool start_timer(uint32_t rate_millihertz, Output* output)
{
    timer.rate = rate_millihertz;
    timer.start = clock_of(output);
    timer.called = 0;
    timer.waited_generation = timer.generation;
    timer.running = true;
    return true;
}

void stop_timer() { timer.running = false; }

void wait_tick(Output* output)
{
    if (!timer.running)
        return;
    // Always give the page one turn (it paints the frame just presented and
    // passes the worklet's reports on), then sleep until a tick is due.
    emscripten_sleep(0);
    for (;;) {
        update_clock(output);
        if (timer.generation != timer.waited_generation)
            break;
        const double wait = seconds_to_next_event(output);
        emscripten_sleep(static_cast<unsigned>(std::clamp(wait * 1000.0, 0.0, 50.0)));
    }
    timer.waited_generation = timer.generation;
    work_started = page_seconds();
}

void platform_wait_begins()
{
    const double now = page_seconds();
    if (work_started >= 0)
        EM_ASM({ if (Module.vestrelFrameTime) Module.vestrelFrameTime($0, $1); },
               phase_cues_delivered(), (now - work_started) * 1000.0);
}

// Stepped: the page gets a turn every few ticks.
void platform_stepped_tick(uint64_t ticks)
{
    if (ticks % 8 == 0)
        emscripten_sleep(0);
}

void platform_wait_ends() { work_started = page_seconds(); }

}  // namespace sound::internal

namespace sound {

// The page has no set-up screen: the settings stand as they are.
int config_screen() { return internal::started() ? 1 : 0; }

}  // namespace sound
