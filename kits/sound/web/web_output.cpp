// The JavaScript in this file's EM_ASM blocks keeps its own layout:
// clang-format off
// The sound kit's real-time pieces in a web page. The front renders the
// module (the same player and sync scan as on Linux) into a Web Audio
// ScriptProcessor that the page connects to its AudioContext, created on
// the first click or key. The 30 Hz ticks are counted from the
// AudioContext's clock, and each row's syncs are released when that row is
// heard (the block's playback time plus the row's offset in it, less the
// output latency). Without a running AudioContext the module plays into a
// silent output paced by the page's clock.
//
// There is one thread: the audio callback, the ticks and the syncs all run
// on the page's main thread, between the show's frames. wait_timer gives
// the page its turn (the show's busy wait sleeps there, through Asyncify),
// so the picture is painted and the audio is fed while the show waits.
#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "kits/sound/front.h"

namespace sound::internal {

namespace {

constexpr int audio_block_frames = 4096;  // ScriptProcessor buffer
constexpr double silent_block_seconds = 0.02;

double page_seconds() { return emscripten_get_now() / 1000.0; }

// The AudioContext's clock less its output latency: the time of what is
// being heard now.
double heard_seconds()
{
    return EM_ASM_DOUBLE({
        const c = Module.vestrelAudio;
        return c.currentTime - (c.outputLatency || c.baseLatency || 0);
    });
}

// An output whose syncs wait in a queue until the clock reaches them;
// pump renders what is due and releases the syncs that are.
class PagedOutput : public Output {
public:
    void close() override { queue_.clear(); }
    void drop_pending_syncs() override { queue_.clear(); }
    size_t pending_syncs() override { return queue_.size(); }
    // The clock the ticks and syncs are counted on.
    virtual double now() const = 0;
    virtual void render_due() {}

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
    SyncQueue queue_;
};

class WebAudioOutput;
WebAudioOutput* audio_output = nullptr;  // the one the page's audio callback fills

class WebAudioOutput final : public PagedOutput {
public:
    explicit WebAudioOutput(int rate) : rate_(rate) {}
    ~WebAudioOutput() override
    {
        if (audio_output == this)
            audio_output = nullptr;
    }
    bool open() override
    {
        EM_ASM({ Module.vestrelStartAudio($0); }, audio_block_frames);
        return true;
    }
    void close() override
    {
        EM_ASM({ if (Module.vestrelStopAudio) Module.vestrelStopAudio(); });
        if (audio_output == this)
            audio_output = nullptr;
        PagedOutput::close();
    }
    bool audible() const override { return true; }
    int rate() const override { return rate_; }
    double now() const override { return heard_seconds(); }

    // The page's ScriptProcessor asks for `frames` frames that start playing
    // at `playback_time` on the AudioContext's clock.
    void fill(int16_t* out, size_t frames, double playback_time)
    {
        render_block(out, frames, playback_time, rate_, queue_, nullptr);
    }

private:
    int rate_;
};

// No running AudioContext: renders what the page clock says has played by
// now, and throws it away.
class SilentOutput final : public PagedOutput {
public:
    explicit SilentOutput(int rate) : rate_(rate) {}
    bool open() override
    {
        start_ = page_seconds();
        frames_ = 0;
        return true;
    }
    int rate() const override { return rate_; }
    double now() const override { return page_seconds(); }

    void render_due() override
    {
        const uint64_t due = static_cast<uint64_t>((page_seconds() - start_) * rate_);
        const size_t block_frames = static_cast<size_t>(silent_block_seconds * rate_);
        while (frames_ + block_frames <= due) {
            block_.resize(block_frames * 2);
            render_block(block_.data(), block_frames, start_ + double(frames_) / rate_, rate_,
                         queue_, nullptr);
            frames_ += block_frames;
        }
    }

private:
    int rate_;
    double start_ = 0;     // page clock at open
    uint64_t frames_ = 0;  // frames rendered so far
    std::vector<int16_t> block_;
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
double work_started = -1;                // page clock when wait_timer last returned
std::vector<int16_t> audio_block;
std::vector<float> planar;  // left then right, for the audio callback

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
    // The page's AudioContext, if it has one that runs.
    const int context_rate = EM_ASM_INT({
        const c = Module.vestrelAudio;
        return c && c.state === 'running' ? c.sampleRate : 0;
    });
    if (context_rate <= 0)
        return nullptr;
    auto output = std::make_unique<WebAudioOutput>(context_rate);
    audio_output = output.get();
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
    // feeds the audio), then sleep until a tick is due.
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

// The page's ScriptProcessor asks for the next block: `frames` stereo frames
// that start playing at `playback_time` on the AudioContext's clock. Returns
// the samples as floats, all left ones then all right ones.
extern "C" EMSCRIPTEN_KEEPALIVE float* vestrel_audio_block(int frames, double playback_time)
{
    using namespace sound::internal;
    audio_block.resize(static_cast<size_t>(frames) * 2);
    planar.resize(static_cast<size_t>(frames) * 2);
    if (audio_output && music_playing())
        audio_output->fill(audio_block.data(), static_cast<size_t>(frames), playback_time);
    else
        std::fill(audio_block.begin(), audio_block.end(), 0);
    for (int i = 0; i < frames; ++i) {
        planar[i] = audio_block[2 * i] / 32768.0f;
        planar[frames + i] = audio_block[2 * i + 1] / 32768.0f;
    }
    return planar.data();
}

namespace sound {

// The page has no set-up screen: the settings stand as they are.
int config_screen() { return internal::started() ? 1 : 0; }

}  // namespace sound
