// The sound kit's real-time pieces on Linux: SDL2 audio, or a silent output
// that renders on a thread of its own at the same pace; a dispatcher thread
// that delivers each row's syncs when the row is heard; and the timer
// thread that calls the timer callbacks on steady deadlines.
#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "kits/sound/front.h"
#include "kits/sound/quiet_alsa.h"

namespace sound::internal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t silent_block_frames = 1024;
constexpr int device_buffer_frames = 1024;

// Seconds on the steady clock, the clock the syncs are due on.
double seconds(Clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

Clock::time_point time_point(double s)
{
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)));
}

// An output whose syncs a dispatcher thread delivers when they fall due.
class DispatchedOutput : public Output {
public:
    bool open() override
    {
        try {
            dispatcher_ = std::thread([this] { dispatch(); });
        } catch (const std::system_error&) {
            return false;
        }
        if (start())
            return true;
        stop_dispatcher();
        return false;
    }

    void close() override
    {
        stop();
        stop_dispatcher();
    }

    void drop_pending_syncs() override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.clear();
        idle_.wait(lock, [this] { return !firing_; });
    }

    size_t pending_syncs() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size();
    }

protected:
    // Starts and stops the rendering.
    virtual bool start() = 0;
    virtual void stop() = 0;

    // Renders a block heard from `heard_at` on and queues its syncs.
    void render(int16_t* out, size_t frames, Clock::time_point heard_at)
    {
        render_block(out, frames, seconds(heard_at), rate(), queue_, &mutex_);
        cv_.notify_one();
    }

private:
    void dispatch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (queue_.empty()) {
                cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                continue;
            }
            const PendingSync next = queue_.front();
            const Clock::time_point due = time_point(next.due);
            if (Clock::now() < due) {
                cv_.wait_until(lock, due, [this] { return stop_; });
                continue;
            }
            queue_.pop();
            firing_ = true;
            lock.unlock();
            deliver_sync(next.value, next.position, next.row);
            lock.lock();
            firing_ = false;
            idle_.notify_all();
        }
    }

    void stop_dispatcher()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            queue_.clear();
        }
        cv_.notify_all();
        if (dispatcher_.joinable())
            dispatcher_.join();
        stop_ = false;
    }

    std::thread dispatcher_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_;
    SyncQueue queue_;
    bool stop_ = false;
    bool firing_ = false;  // the dispatcher is in the sync callback
};

class SdlOutput final : public DispatchedOutput {
public:
    SdlOutput(const Settings& settings, int rate) : device_name_(settings.device), rate_(rate) {}
    ~SdlOutput() override { SdlOutput::stop(); }
    bool audible() const override { return true; }
    int rate() const override { return rate_; }

private:
    bool start() override
    {
        silence_alsa_messages();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        sdl_audio_ = true;
        SDL_AudioSpec want{};
        want.freq = rate_;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = device_buffer_frames;
        want.callback = callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        const char* name = device_name_.empty() ? nullptr : device_name_.c_str();
        device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (device_ == 0 && name)
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            stop();
            return false;
        }
        device_frames_ = have.samples ? have.samples : device_buffer_frames;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void stop() override
    {
        if (device_) {
            SDL_CloseAudioDevice(device_);  // waits for the audio callback to finish
            device_ = 0;
        }
        if (sdl_audio_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sdl_audio_ = false;
        }
    }

    static void callback(void* self, Uint8* stream, int length)
    {
        auto* out = static_cast<SdlOutput*>(self);
        const auto now = Clock::now();
        // This block is heard once the one already queued in the device has played.
        const auto latency =
            std::chrono::nanoseconds(uint64_t(out->device_frames_) * 1000000000ull / out->rate_);
        out->render(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 4,
                    now + std::chrono::duration_cast<Clock::duration>(latency));
    }

    std::string device_name_;
    int rate_;
    bool sdl_audio_ = false;
    SDL_AudioDeviceID device_ = 0;
    int device_frames_ = device_buffer_frames;  // the device's buffer, as opened
};

// No audio device: render at real-time pace and throw the sound away.
class SilentOutput final : public DispatchedOutput {
public:
    explicit SilentOutput(int rate) : rate_(rate) {}
    ~SilentOutput() override { SilentOutput::stop(); }
    int rate() const override { return rate_; }

private:
    bool start() override
    {
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void stop() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
        stop_ = false;
    }

    void loop()
    {
        const auto start = Clock::now();
        uint64_t blocks = 0;
        std::vector<int16_t> buffer(silent_block_frames * 2);
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            const auto due =
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
                            blocks * silent_block_frames * 1000000000ull / rate_));
            if (cv_.wait_until(lock, due, [this] { return stop_; }))
                break;
            lock.unlock();
            render(buffer.data(), silent_block_frames, due);
            ++blocks;
            lock.lock();
        }
    }

    int rate_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
};

// The timer: steady deadlines from its start; a late wake-up calls every
// tick it missed, so ticks are neither dropped nor doubled.
struct Timer {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    std::mutex tick_mutex;
    std::condition_variable tick_cv;
    uint64_t generation = 0;
    uint64_t waited_generation = 0;  // generation when wait_tick last returned
    bool running = false;
};

// Never destroyed: the kit's own end (at exit, if close was never called)
// still stops it.
Timer& timer = *new Timer;

// Ticks at `rate` millihertz: the offset of tick n from the timer's start.
Clock::duration tick_offset(uint64_t n, uint32_t rate)
{
    const uint64_t ns = (n / rate) * 1000000000000ull + (n % rate) * 1000000000000ull / rate;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

void timer_loop(uint32_t rate)
{
    const auto start = Clock::now();
    uint64_t ticks = 0;
    std::unique_lock<std::mutex> lock(timer.mutex);
    while (!timer.stop) {
        if (timer.cv.wait_until(lock, start + tick_offset(ticks + 1, rate),
                                [] { return timer.stop; }))
            break;
        lock.unlock();
        const auto now = Clock::now();
        uint64_t called = 0;
        while (now >= start + tick_offset(ticks + 1, rate)) {
            call_timer_callbacks();
            ++ticks;
            ++called;
        }
        if (called) {
            std::lock_guard<std::mutex> tick(timer.tick_mutex);
            timer.generation += called;
        }
        timer.tick_cv.notify_all();
        lock.lock();
    }
}

}  // namespace

std::unique_ptr<Output> open_device_output(const Settings& settings, int rate)
{
    auto output = std::make_unique<SdlOutput>(settings, rate);
    if (!output->open())
        return nullptr;
    return output;
}

std::unique_ptr<Output> make_silent_output(int rate)
{
    return std::make_unique<SilentOutput>(rate);
}

bool start_timer(uint32_t rate_millihertz, Output*)
{
    try {
        {
            std::lock_guard<std::mutex> lock(timer.tick_mutex);
            timer.running = true;
            timer.waited_generation = timer.generation;
        }
        timer.thread = std::thread(timer_loop, rate_millihertz);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(timer.tick_mutex);
        timer.running = false;
        return false;
    }
    return true;
}

void stop_timer()
{
    {
        std::lock_guard<std::mutex> lock(timer.mutex);
        timer.stop = true;
    }
    timer.cv.notify_all();
    if (timer.thread.joinable())
        timer.thread.join();
    {
        std::lock_guard<std::mutex> lock(timer.tick_mutex);
        timer.running = false;
    }
    timer.tick_cv.notify_all();
    timer.stop = false;
}

void wait_tick(Output*)
{
    std::unique_lock<std::mutex> lock(timer.tick_mutex);
    if (!timer.running)
        return;
    // A tick since the last return counts: the caller may have found
    // tick_counter still 0 just before that tick was stored.
    timer.tick_cv.wait(
        lock, [] { return timer.generation != timer.waited_generation || !timer.running; });
    timer.waited_generation = timer.generation;
}

void platform_wait_begins() {}
void platform_stepped_tick(uint64_t) {}
void platform_wait_ends() {}

}  // namespace sound::internal
