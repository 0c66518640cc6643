// The sound kit's operations. libxmp renders the module; the sync commands
// come from our own scan of the file (libxmp drops effect W) and are fired
// as rows are entered. Real time: SDL2 audio (or a null output thread at
// the same pace) renders, a dispatcher thread fires each row's syncs when
// the row is heard, and a timer thread calls the timer callbacks on steady
// deadlines. Stepped: no threads; wait_timer renders one tick of audio and
// fires its syncs and the tick itself.
#include "kits/sound/sound.h"

#include <SDL.h>
#include <xmp.h>

#include <immintrin.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kits/sound/kit_internal.h"
#include "kits/sound/module.h"
#include "kits/sound/player.h"
#include "kits/sound/quiet_alsa.h"
#include "kits/sound/row_syncs.h"
#include "kits/sound/xm_sync_scan.h"

namespace sound {

namespace {

using Clock = std::chrono::steady_clock;
using SyncCallback = void (*)(unsigned, unsigned, unsigned);
using TimerCallback = void (*)();

constexpr int play_handle = 1;
constexpr size_t null_block_frames = 1024;
constexpr int device_buffer_frames = 1024;

struct PendingSync {
    Clock::time_point due;
    unsigned value, position, row;
};

// Everything the kit holds. One instance; its destructor joins any thread
// still running if the program never called close().
struct Kit {
    ClockMode selected_mode = ClockMode::real_time;
    ClockMode mode = ClockMode::real_time;
    bool started = false;
    bool initialised = false;
    internal::Settings settings;

    std::atomic<int> error{error_none};
    std::string detail;      // what exactly was wrong with the last module refused
    std::string error_line;  // error_text's last answer with the detail

    // The player and what it plays; `engine` guards them and the sink.
    std::mutex engine;
    Player player;
    Module* playing = nullptr;
    AudioSink sink;
    std::vector<RowEntry> rows;
    std::vector<int16_t> block;
    std::vector<RowSync> row_syncs;

    std::atomic<SyncCallback> sync_callback{nullptr};
    std::atomic<TimerCallback> timer_callbacks[3] = {nullptr, nullptr, nullptr};
    uint32_t timer_rate = 0;  // millihertz; 0: no timer

    // Output.
    bool sdl_audio = false;
    SDL_AudioDeviceID device = 0;
    int rate = mixing_rate;
    int device_frames = device_buffer_frames;  // the device's buffer, as opened
    std::thread null_thread;
    std::mutex null_mutex;
    std::condition_variable null_cv;
    bool null_stop = false;

    // Sync dispatcher (real time).
    std::thread sync_thread;
    std::mutex sync_mutex;
    std::condition_variable sync_cv;
    std::deque<PendingSync> sync_queue;
    bool sync_stop = false;
    bool sync_firing = false;  // the dispatcher is in the sync callback
    std::condition_variable sync_idle;

    // Timer (real time).
    std::thread timer_thread;
    std::mutex timer_mutex;
    std::condition_variable timer_cv;
    bool timer_stop = false;
    std::mutex tick_mutex;
    std::condition_variable tick_cv;
    uint64_t tick_generation = 0;
    uint64_t waited_generation = 0;  // tick_generation when wait_timer last returned
    bool timer_running = false;

    // Stepped clock.
    uint64_t stepped_ticks = 0;

    // Stepped clock with the music rendered one slice ahead on a thread of
    // its own: the slice for the next tick is rendered while the frame is
    // drawn and handed out by the next wait_timer. The music volume is then
    // applied at hand-out, so a change made meanwhile still reaches it.
    enum class Ahead { idle, requested, rendering, ready };
    bool selected_ahead = false;
    bool ahead = false;
    std::thread ahead_thread;
    std::mutex ahead_mutex;
    std::condition_variable ahead_cv;
    std::atomic<Ahead> ahead_state{Ahead::idle};  // written with ahead_mutex held
    bool ahead_stop = false;
    std::atomic<bool> ahead_stop_flag{false};  // ahead_stop, for polling
    size_t ahead_frames = 0;
    std::vector<int16_t> ahead_block;
    std::vector<RowEntry> ahead_rows;
    int volume = 64;

    ~Kit();
};

Kit kit;

bool fail(Error code)
{
    kit.error.store(code);
    return false;
}

bool check_started() { return kit.started || fail(error_not_started); }

bool check_handle(int handle)
{
    if (!check_started())
        return false;
    return (handle == play_handle && kit.playing) || fail(error_bad_handle);
}

int interpolation_for(int mixing)
{
    switch (mixing) {
    case internal::mixing_interpolating: return XMP_INTERP_SPLINE;
    case internal::mixing_linear: return XMP_INTERP_LINEAR;
    default: return XMP_INTERP_NEAREST;
    }
}

// Ticks at `rate` millihertz: the offset of tick n from the timer's start.
Clock::duration tick_offset(uint64_t n, uint32_t rate)
{
    const uint64_t ns = (n / rate) * 1000000000000ull + (n % rate) * 1000000000000ull / rate;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

// Renders one block with the engine lock held; returns the rows entered.
// The sink sees the block before anything else does.
void render_locked(int16_t* out, size_t frames)
{
    kit.rows.clear();
    kit.player.render(out, frames, kit.rows);
    if (kit.sink)
        kit.sink(out, frames);
}

// Turns the rows of the block just rendered (starting at output frame
// `block_start`, heard from `heard_at` on) into pending syncs.
void queue_syncs_locked(uint64_t block_start, Clock::time_point heard_at, int rate)
{
    if (!kit.playing || kit.rows.empty())
        return;
    kit.row_syncs.clear();
    collect_row_syncs(kit.playing->scan, kit.rows, kit.row_syncs);
    std::lock_guard<std::mutex> lock(kit.sync_mutex);
    for (const RowSync& s : kit.row_syncs) {
        const auto offset =
            std::chrono::nanoseconds((s.frame - block_start) * 1000000000ull / rate);
        kit.sync_queue.push_back({heard_at + std::chrono::duration_cast<Clock::duration>(offset),
                                  s.value, s.position, s.row});
    }
    kit.sync_cv.notify_one();
}

void sdl_audio_callback(void*, Uint8* stream, int length)
{
    const auto now = Clock::now();
    const size_t frames = static_cast<size_t>(length) / 4;
    std::lock_guard<std::mutex> lock(kit.engine);
    const uint64_t start = kit.player.frames_rendered();
    render_locked(reinterpret_cast<int16_t*>(stream), frames);
    // This block is heard once the one already queued in the device has played.
    const auto latency =
        std::chrono::nanoseconds(uint64_t(kit.device_frames) * 1000000000ull / kit.rate);
    queue_syncs_locked(start, now + std::chrono::duration_cast<Clock::duration>(latency), kit.rate);
}

// No audio device: render at real-time pace and throw the sound away.
void null_output_loop()
{
    const auto start = Clock::now();
    uint64_t blocks = 0;
    std::vector<int16_t> buffer(null_block_frames * 2);
    std::unique_lock<std::mutex> lock(kit.null_mutex);
    while (!kit.null_stop) {
        const auto due =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
                        blocks * null_block_frames * 1000000000ull / kit.rate));
        if (kit.null_cv.wait_until(lock, due, [] { return kit.null_stop; }))
            break;
        lock.unlock();
        {
            std::lock_guard<std::mutex> engine(kit.engine);
            const uint64_t first = kit.player.frames_rendered();
            render_locked(buffer.data(), null_block_frames);
            queue_syncs_locked(first, due, kit.rate);
        }
        ++blocks;
        lock.lock();
    }
}

void sync_loop()
{
    std::unique_lock<std::mutex> lock(kit.sync_mutex);
    while (!kit.sync_stop) {
        if (kit.sync_queue.empty()) {
            kit.sync_cv.wait(lock, [] { return kit.sync_stop || !kit.sync_queue.empty(); });
            continue;
        }
        const PendingSync next = kit.sync_queue.front();
        if (Clock::now() < next.due) {
            kit.sync_cv.wait_until(lock, next.due, [] { return kit.sync_stop; });
            continue;
        }
        kit.sync_queue.pop_front();
        if (SyncCallback cb = kit.sync_callback.load()) {
            kit.sync_firing = true;
            lock.unlock();
            cb(next.value, next.position, next.row);
            lock.lock();
            kit.sync_firing = false;
            kit.sync_idle.notify_all();
        }
    }
}

// Drops the syncs queued until their rows are heard and waits for one being
// delivered, so that no sync of a row rendered before reaches the callback
// afterwards. Callbacks must not call into the kit.
void drop_pending_syncs()
{
    std::unique_lock<std::mutex> lock(kit.sync_mutex);
    kit.sync_queue.clear();
    kit.sync_idle.wait(lock, [] { return !kit.sync_firing; });
}

void call_timer_callbacks()
{
    for (auto& slot : kit.timer_callbacks)
        if (TimerCallback cb = slot.load())
            cb();
}

// Steady deadlines from the start; a late wake-up calls every tick it
// missed, so ticks are neither dropped nor doubled.
void timer_loop(uint32_t rate)
{
    const auto start = Clock::now();
    uint64_t ticks = 0;
    std::unique_lock<std::mutex> lock(kit.timer_mutex);
    while (!kit.timer_stop) {
        if (kit.timer_cv.wait_until(lock, start + tick_offset(ticks + 1, rate),
                                    [] { return kit.timer_stop; }))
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
            std::lock_guard<std::mutex> tick(kit.tick_mutex);
            kit.tick_generation += called;
        }
        kit.tick_cv.notify_all();
        lock.lock();
    }
}

void stop_timer()
{
    {
        std::lock_guard<std::mutex> lock(kit.timer_mutex);
        kit.timer_stop = true;
    }
    kit.timer_cv.notify_all();
    if (kit.timer_thread.joinable())
        kit.timer_thread.join();
    {
        std::lock_guard<std::mutex> lock(kit.tick_mutex);
        kit.timer_running = false;
    }
    kit.tick_cv.notify_all();
    kit.timer_stop = false;
}

void stop_output()
{
    if (kit.device) {
        SDL_CloseAudioDevice(kit.device);  // waits for the audio callback to finish
        kit.device = 0;
    }
    if (kit.sdl_audio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        kit.sdl_audio = false;
    }
    {
        std::lock_guard<std::mutex> lock(kit.null_mutex);
        kit.null_stop = true;
    }
    kit.null_cv.notify_all();
    if (kit.null_thread.joinable())
        kit.null_thread.join();
    kit.null_stop = false;
    {
        std::lock_guard<std::mutex> lock(kit.sync_mutex);
        kit.sync_stop = true;
        kit.sync_queue.clear();
    }
    kit.sync_cv.notify_all();
    if (kit.sync_thread.joinable())
        kit.sync_thread.join();
    kit.sync_stop = false;
}

// Whether this process may run on more than one core (its affinity mask,
// as taskset sets it).
bool has_spare_core()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof cores, &cores) != 0 || CPU_COUNT(&cores) > 1;
}

// Polls `done` for up to about two milliseconds before the caller sleeps on
// the condition variable: a thread woken from sleep tends to be started on
// the waker's core and to hold up the frame loop there, so both sides keep
// running on their own cores while the frames come at their usual pace. On
// a single core the poll would only keep the other side from running, so
// the caller goes straight to sleep.
template <class Done> void spin_for(Done done)
{
    static const bool spare_core = has_spare_core();
    if (!spare_core)
        return;
    const auto until = Clock::now() + std::chrono::milliseconds(2);
    for (int i = 0; !done(); ++i) {
        _mm_pause();
        if ((i & 255) == 255 && Clock::now() > until)
            return;
    }
}

// Renders each requested slice, the engine lock held, until told to stop.
void ahead_loop()
{
    std::unique_lock<std::mutex> lock(kit.ahead_mutex);
    for (;;) {
        lock.unlock();
        spin_for([] {
            return kit.ahead_stop_flag.load() || kit.ahead_state.load() == Kit::Ahead::requested;
        });
        lock.lock();
        kit.ahead_cv.wait(
            lock, [] { return kit.ahead_stop || kit.ahead_state == Kit::Ahead::requested; });
        if (kit.ahead_stop)
            break;
        kit.ahead_state = Kit::Ahead::rendering;
        const size_t frames = kit.ahead_frames;
        lock.unlock();
        {
            std::lock_guard<std::mutex> engine(kit.engine);
            kit.ahead_rows.clear();
            kit.ahead_block.resize(frames * 2);
            kit.player.render(kit.ahead_block.data(), frames, kit.ahead_rows);
        }
        lock.lock();
        kit.ahead_state = Kit::Ahead::ready;
        kit.ahead_cv.notify_all();
    }
}

// Waits for a slice being rendered ahead; with `drop`, a finished one is
// thrown away (the module stopped: what follows is silence either way).
void settle_ahead(bool drop)
{
    if (!kit.ahead_thread.joinable())
        return;
    std::unique_lock<std::mutex> lock(kit.ahead_mutex);
    kit.ahead_cv.wait(lock, [] {
        return kit.ahead_state == Kit::Ahead::idle || kit.ahead_state == Kit::Ahead::ready;
    });
    if (drop)
        kit.ahead_state = Kit::Ahead::idle;
}

void stop_ahead()
{
    if (!kit.ahead_thread.joinable())
        return;
    settle_ahead(true);
    {
        std::lock_guard<std::mutex> lock(kit.ahead_mutex);
        kit.ahead_stop = true;
        kit.ahead_stop_flag.store(true);
    }
    kit.ahead_cv.notify_all();
    kit.ahead_thread.join();
    kit.ahead_stop = false;
    kit.ahead_stop_flag.store(false);
    kit.ahead_state = Kit::Ahead::idle;
}

void shut_down()
{
    stop_ahead();
    stop_output();
    stop_timer();
    std::lock_guard<std::mutex> lock(kit.engine);
    kit.player.stop();
    kit.playing = nullptr;
}

Kit::~Kit() { shut_down(); }

bool open_sdl_device()
{
    internal::silence_alsa_messages();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    kit.sdl_audio = true;
    SDL_AudioSpec want{};
    want.freq = kit.rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = device_buffer_frames;
    want.callback = sdl_audio_callback;
    SDL_AudioSpec have{};
    const char* name = kit.settings.device.empty() ? nullptr : kit.settings.device.c_str();
    kit.device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (kit.device == 0 && name)
        kit.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (kit.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        kit.sdl_audio = false;
        return false;
    }
    kit.device_frames = have.samples ? have.samples : device_buffer_frames;
    SDL_PauseAudioDevice(kit.device, 0);
    return true;
}

}  // namespace

namespace internal {
Settings& settings() { return kit.settings; }
bool started() { return kit.started; }
bool using_audio_device() { return kit.device != 0; }
size_t pending_syncs()
{
    std::lock_guard<std::mutex> lock(kit.sync_mutex);
    return kit.sync_queue.size();
}
}  // namespace internal

void select_clock(ClockMode mode) { kit.selected_mode = mode; }

void select_render_ahead(bool on) { kit.selected_ahead = on; }

bool startup()
{
    shut_down();
    kit.mode = kit.selected_mode;
    kit.ahead = kit.selected_ahead && kit.mode == ClockMode::stepped;
    kit.volume = 64;
    kit.settings = internal::Settings{};
    kit.timer_rate = 0;
    kit.stepped_ticks = 0;
    kit.sync_callback.store(nullptr);
    for (auto& slot : kit.timer_callbacks)
        slot.store(nullptr);
    kit.detail.clear();
    kit.error.store(error_none);
    kit.initialised = false;
    kit.started = true;
    return true;
}

bool set_option(int option, int value)
{
    if (!check_started())
        return false;
    if (option != option_mixing_mode || value < 0 || value > 2)
        return fail(error_bad_argument);
    kit.settings.mixing = value;
    std::lock_guard<std::mutex> lock(kit.engine);
    if (kit.playing)
        xmp_set_player(kit.playing->context, XMP_PLAYER_INTERP, interpolation_for(value));
    return true;
}

bool init()
{
    if (!check_started())
        return false;
    if (kit.initialised)
        return true;
    kit.rate = kit.mode == ClockMode::stepped ? mixing_rate : kit.settings.rate;
    if (kit.mode == ClockMode::real_time) {
        try {
            kit.sync_thread = std::thread(sync_loop);
            if (kit.settings.no_sound || !open_sdl_device())
                kit.null_thread = std::thread(null_output_loop);
        } catch (const std::system_error&) {
            stop_output();
            return fail(error_device);
        }
    }
    kit.initialised = true;
    return true;
}

Module* load_module(const char* path)
{
    if (!check_started())
        return nullptr;
    kit.detail.clear();
    int code = error_none;
    Module* module = read_module(path, code, kit.detail);
    if (!module)
        fail(static_cast<Error>(code));
    return module;
}

int play_module(Module* module, int loop)
{
    if (!check_started())
        return 0;
    if (!kit.initialised)
        return fail(error_not_started), 0;
    if (!module)
        return fail(error_bad_handle), 0;
    settle_ahead(true);
    std::lock_guard<std::mutex> lock(kit.engine);
    kit.playing = nullptr;
    if (!kit.player.start(module->context, kit.rate, interpolation_for(kit.settings.mixing),
                          loop != 0))
        return fail(error_out_of_memory), 0;
    kit.player.set_volume(64);
    kit.volume = 64;
    kit.playing = module;
    return play_handle;
}

bool set_timer_callbacks(uint32_t rate_millihertz, bool, void (*first)(), void (*second)(),
                         void (*third)())
{
    if (!check_started())
        return false;
    if (rate_millihertz == 0 || rate_millihertz > 1000000)
        return fail(error_timer);
    if (kit.mode == ClockMode::real_time)
        stop_timer();
    kit.timer_callbacks[0].store(first);
    kit.timer_callbacks[1].store(second);
    kit.timer_callbacks[2].store(third);
    kit.timer_rate = rate_millihertz;
    if (kit.mode == ClockMode::stepped)
        return true;
    try {
        {
            std::lock_guard<std::mutex> lock(kit.tick_mutex);
            kit.timer_running = true;
            kit.waited_generation = kit.tick_generation;
        }
        kit.timer_thread = std::thread(timer_loop, rate_millihertz);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(kit.tick_mutex);
        kit.timer_running = false;
        return fail(error_timer);
    }
    return true;
}

bool set_music_sync_callback(int handle, void (*callback)(unsigned, unsigned, unsigned))
{
    if (!check_handle(handle))
        return false;
    kit.sync_callback.store(callback);
    return true;
}

bool set_music_volume(int handle, int volume)
{
    if (!check_handle(handle))
        return false;
    if (volume < 0 || volume > 64)
        return fail(error_bad_argument);
    std::lock_guard<std::mutex> lock(kit.engine);
    kit.volume = volume;
    if (!kit.ahead)
        kit.player.set_volume(volume);
    return true;
}

bool set_position(int handle, int position)
{
    if (!check_handle(handle))
        return false;
    std::lock_guard<std::mutex> lock(kit.engine);
    if (position < 0 || static_cast<size_t>(position) >= kit.playing->scan.orders.size() ||
        !kit.player.set_position(position))
        return fail(error_bad_argument);
    // Rows of the old position already rendered are not heard: neither are their syncs.
    drop_pending_syncs();
    return true;
}

bool stop_module(int handle)
{
    if (!check_handle(handle))
        return false;
    settle_ahead(true);
    {
        std::lock_guard<std::mutex> lock(kit.engine);
        kit.player.stop();
        kit.playing = nullptr;
    }
    drop_pending_syncs();
    return true;
}

bool free_module(Module* module)
{
    if (!module)
        return fail(error_bad_handle);
    if (kit.playing == module)
        stop_module(play_handle);
    release_module(module);
    return true;
}

bool close()
{
    shut_down();
    kit.sync_callback.store(nullptr);
    for (auto& slot : kit.timer_callbacks)
        slot.store(nullptr);
    kit.timer_rate = 0;
    kit.initialised = false;
    kit.started = false;
    return true;
}

int last_error() { return kit.error.load(); }

const char* last_error_detail() { return kit.detail.c_str(); }

int output_rate() { return kit.mode == ClockMode::stepped ? mixing_rate : kit.settings.rate; }

namespace {

// Render-ahead stepped tick: the slice rendered ahead (or, the first time
// or after the module changed, rendered now), the volume applied as the
// player would have, the sink fed, the syncs collected; then the next
// slice is asked for.
void take_slice(size_t frames, std::vector<RowSync>& fired)
{
    if (!kit.ahead_thread.joinable())
        kit.ahead_thread = std::thread(ahead_loop);
    bool have = false;
    spin_for([] {
        const Kit::Ahead state = kit.ahead_state.load();
        return state == Kit::Ahead::idle || state == Kit::Ahead::ready;
    });
    {
        std::unique_lock<std::mutex> lock(kit.ahead_mutex);
        kit.ahead_cv.wait(lock, [] {
            return kit.ahead_state == Kit::Ahead::idle || kit.ahead_state == Kit::Ahead::ready;
        });
        if (kit.ahead_state == Kit::Ahead::ready && kit.ahead_block.size() == frames * 2) {
            kit.block.swap(kit.ahead_block);
            kit.rows.swap(kit.ahead_rows);
            have = true;
        }
        kit.ahead_state = Kit::Ahead::idle;
    }
    std::lock_guard<std::mutex> engine(kit.engine);
    if (!have) {
        kit.rows.clear();
        kit.block.resize(frames * 2);
        kit.player.render(kit.block.data(), frames, kit.rows);
    }
    if (kit.volume != 64)
        for (int16_t& sample : kit.block)
            sample = static_cast<int16_t>(sample * kit.volume / 64);
    if (kit.sink)
        kit.sink(kit.block.data(), frames);
    if (kit.playing)
        collect_row_syncs(kit.playing->scan, kit.rows, fired);

    const uint32_t rate = kit.timer_rate ? kit.timer_rate : 30000;
    const uint64_t next_from = kit.stepped_ticks * mixing_rate * 1000ull / rate;
    const uint64_t next_to = (kit.stepped_ticks + 1) * mixing_rate * 1000ull / rate;
    std::lock_guard<std::mutex> lock(kit.ahead_mutex);
    kit.ahead_frames = next_to - next_from;
    kit.ahead_state = Kit::Ahead::requested;
    kit.ahead_cv.notify_all();
}

}  // namespace

const char* error_text(int code)
{
    return internal::error_text_with_detail(code, kit.error.load(), kit.detail, kit.error_line);
}

void wait_timer()
{
    if (!kit.started)
        return;
    if (kit.mode == ClockMode::real_time) {
        std::unique_lock<std::mutex> lock(kit.tick_mutex);
        if (!kit.timer_running)
            return;
        // A tick since the last return counts: the caller may have found
        // tick_counter still 0 just before that tick was stored.
        kit.tick_cv.wait(lock, [] {
            return kit.tick_generation != kit.waited_generation || !kit.timer_running;
        });
        kit.waited_generation = kit.tick_generation;
        return;
    }

    // Stepped: the slice ends where the next tick falls, counted in frames
    // from the start so that rates which do not divide evenly carry over.
    const uint32_t rate = kit.timer_rate ? kit.timer_rate : 30000;
    const uint64_t from = kit.stepped_ticks * mixing_rate * 1000ull / rate;
    const uint64_t to = (kit.stepped_ticks + 1) * mixing_rate * 1000ull / rate;
    ++kit.stepped_ticks;
    std::vector<RowSync> fired;
    if (kit.ahead) {
        take_slice(to - from, fired);
    } else {
        std::lock_guard<std::mutex> lock(kit.engine);
        kit.block.resize((to - from) * 2);
        render_locked(kit.block.data(), to - from);
        if (kit.playing)
            collect_row_syncs(kit.playing->scan, kit.rows, fired);
    }
    if (SyncCallback cb = kit.sync_callback.load())
        for (const RowSync& s : fired)
            cb(s.value, s.position, s.row);
    call_timer_callbacks();
}

void set_audio_sink(AudioSink sink)
{
    std::lock_guard<std::mutex> lock(kit.engine);
    kit.sink = std::move(sink);
}

bool current_row(int handle, int* position, int* row)
{
    if (!check_handle(handle))
        return false;
    std::lock_guard<std::mutex> lock(kit.engine);
    xmp_frame_info info;
    xmp_get_frame_info(kit.playing->context, &info);
    *position = info.pos;
    *row = info.row;
    return true;
}

}  // namespace sound
