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
#include "kits/sound/player.h"
#include "kits/sound/quiet_alsa.h"
#include "kits/sound/xm_sync_scan.h"

namespace sound {

struct Module {
    xmp_context context = nullptr;
    SyncScan scan;
};

namespace {

using Clock = std::chrono::steady_clock;
using SyncCallback = void (*)(unsigned, unsigned, unsigned);
using TimerCallback = void (*)();

constexpr int play_handle = 1;
constexpr size_t null_block_frames = 1024;
constexpr int device_buffer_frames = 1024;
constexpr size_t max_module_bytes = 256u << 20;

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
    std::string detail;        // what exactly was wrong with the last module refused
    std::string error_line;    // error_text's last answer with the detail

    // The player and what it plays; `engine` guards them and the sink.
    std::mutex engine;
    Player player;
    Module* playing = nullptr;
    AudioSink sink;
    std::vector<RowEntry> rows;
    std::vector<int16_t> block;

    std::atomic<SyncCallback> sync_callback{nullptr};
    std::atomic<TimerCallback> timer_callbacks[3] = {nullptr, nullptr, nullptr};
    uint32_t timer_rate = 0;   // millihertz; 0: no timer

    // Output.
    bool sdl_audio = false;
    SDL_AudioDeviceID device = 0;
    int rate = mixing_rate;
    int device_frames = device_buffer_frames;   // the device's buffer, as opened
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
    bool sync_firing = false;   // the dispatcher is in the sync callback
    std::condition_variable sync_idle;

    // Timer (real time).
    std::thread timer_thread;
    std::mutex timer_mutex;
    std::condition_variable timer_cv;
    bool timer_stop = false;
    std::mutex tick_mutex;
    std::condition_variable tick_cv;
    uint64_t tick_generation = 0;
    uint64_t waited_generation = 0;   // tick_generation when wait_timer last returned
    bool timer_running = false;

    // Stepped clock.
    uint64_t stepped_ticks = 0;

    ~Kit();
};

Kit kit;

bool fail(Error code)
{
    kit.error.store(code);
    return false;
}

bool check_started()
{
    return kit.started || fail(error_not_started);
}

bool check_handle(int handle)
{
    if (!check_started()) return false;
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
    if (kit.sink) kit.sink(out, frames);
}

// Turns the rows of the block just rendered (starting at output frame
// `block_start`, heard from `heard_at` on) into pending syncs.
void queue_syncs_locked(uint64_t block_start, Clock::time_point heard_at, int rate)
{
    if (!kit.playing || kit.rows.empty()) return;
    const SyncScan& scan = kit.playing->scan;
    std::lock_guard<std::mutex> lock(kit.sync_mutex);
    for (const RowEntry& r : kit.rows) {
        if (r.position < 0 || static_cast<size_t>(r.position) >= scan.orders.size()) continue;
        const auto [first, last] = commands_at(scan, scan.orders[r.position], r.row);
        const auto offset = std::chrono::nanoseconds((r.frame - block_start) * 1000000000ull / rate);
        for (const SyncCommand* c = first; c != last; ++c)
            kit.sync_queue.push_back({heard_at + std::chrono::duration_cast<Clock::duration>(offset),
                                      c->value, static_cast<unsigned>(r.position),
                                      static_cast<unsigned>(r.row)});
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
    const auto latency = std::chrono::nanoseconds(uint64_t(kit.device_frames) * 1000000000ull / kit.rate);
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
        const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
                                     blocks * null_block_frames * 1000000000ull / kit.rate));
        if (kit.null_cv.wait_until(lock, due, [] { return kit.null_stop; })) break;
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
        if (TimerCallback cb = slot.load()) cb();
}

// Steady deadlines from the start; a late wake-up calls every tick it
// missed, so ticks are neither dropped nor doubled.
void timer_loop(uint32_t rate)
{
    const auto start = Clock::now();
    uint64_t ticks = 0;
    std::unique_lock<std::mutex> lock(kit.timer_mutex);
    while (!kit.timer_stop) {
        if (kit.timer_cv.wait_until(lock, start + tick_offset(ticks + 1, rate), [] { return kit.timer_stop; }))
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
    if (kit.timer_thread.joinable()) kit.timer_thread.join();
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
        SDL_CloseAudioDevice(kit.device);   // waits for the audio callback to finish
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
    if (kit.null_thread.joinable()) kit.null_thread.join();
    kit.null_stop = false;
    {
        std::lock_guard<std::mutex> lock(kit.sync_mutex);
        kit.sync_stop = true;
        kit.sync_queue.clear();
    }
    kit.sync_cv.notify_all();
    if (kit.sync_thread.joinable()) kit.sync_thread.join();
    kit.sync_stop = false;
}

void shut_down()
{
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
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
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
    if (kit.device == 0 && name) kit.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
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

bool startup()
{
    shut_down();
    kit.mode = kit.selected_mode;
    kit.settings = internal::Settings{};
    kit.timer_rate = 0;
    kit.stepped_ticks = 0;
    kit.sync_callback.store(nullptr);
    for (auto& slot : kit.timer_callbacks) slot.store(nullptr);
    kit.detail.clear();
    kit.error.store(error_none);
    kit.initialised = false;
    kit.started = true;
    return true;
}

bool set_option(int option, int value)
{
    if (!check_started()) return false;
    if (option != option_mixing_mode || value < 0 || value > 2) return fail(error_bad_argument);
    kit.settings.mixing = value;
    std::lock_guard<std::mutex> lock(kit.engine);
    if (kit.playing) xmp_set_player(kit.playing->context, XMP_PLAYER_INTERP, interpolation_for(value));
    return true;
}

bool init()
{
    if (!check_started()) return false;
    if (kit.initialised) return true;
    kit.rate = kit.mode == ClockMode::stepped ? mixing_rate : kit.settings.rate;
    if (kit.mode == ClockMode::real_time) {
        try {
            kit.sync_thread = std::thread(sync_loop);
            if (kit.settings.no_sound || !open_sdl_device()) kit.null_thread = std::thread(null_output_loop);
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
    if (!check_started()) return nullptr;
    kit.detail.clear();
    if (!path) return fail(error_module_not_found), nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return fail(error_module_not_found), nullptr;
    std::vector<uint8_t> bytes;
    bool read_ok = true;
    bool too_large = false;
    try {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            if (bytes.size() + n > max_module_bytes) {
                too_large = true;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        if (std::ferror(f)) read_ok = false;
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return fail(error_out_of_memory), nullptr;
    }
    std::fclose(f);
    if (!read_ok) {   // a directory, or a read error
        kit.detail = "it cannot be read";
        return fail(error_module_not_found), nullptr;
    }
    if (too_large) {
        kit.detail = "file larger than 256 MiB";
        return fail(error_bad_module), nullptr;
    }
    if (!looks_like_xm(bytes.data(), bytes.size())) return fail(error_not_xm), nullptr;

    Module* module = new (std::nothrow) Module;
    if (!module) return fail(error_out_of_memory), nullptr;
    std::string why;
    if (!scan_sync_commands(bytes.data(), bytes.size(), module->scan, why)) {
        delete module;
        kit.detail = why;
        return fail(error_bad_module), nullptr;
    }
    // The player would play each W as an arpeggio of its parameter.
    blank_sync_commands(module->scan, bytes.data());
    module->context = xmp_create_context();
    if (!module->context) {
        delete module;
        return fail(error_out_of_memory), nullptr;
    }
    const int loaded = xmp_load_module_from_memory(module->context, bytes.data(), static_cast<long>(bytes.size()));
    if (loaded != 0) {
        xmp_free_context(module->context);
        delete module;
        kit.detail = "the player refused it";
        return fail(loaded == -XMP_ERROR_FORMAT ? error_not_xm
                    : loaded == -XMP_ERROR_SYSTEM ? error_out_of_memory : error_bad_module),
               nullptr;
    }
    return module;
}

int play_module(Module* module, int loop)
{
    if (!check_started()) return 0;
    if (!kit.initialised) return fail(error_not_started), 0;
    if (!module) return fail(error_bad_handle), 0;
    std::lock_guard<std::mutex> lock(kit.engine);
    kit.playing = nullptr;
    if (!kit.player.start(module->context, kit.rate, interpolation_for(kit.settings.mixing), loop != 0))
        return fail(error_out_of_memory), 0;
    kit.player.set_volume(64);
    kit.playing = module;
    return play_handle;
}

bool set_timer_callbacks(uint32_t rate_millihertz, bool, void (*first)(), void (*second)(), void (*third)())
{
    if (!check_started()) return false;
    if (rate_millihertz == 0 || rate_millihertz > 1000000) return fail(error_timer);
    if (kit.mode == ClockMode::real_time) stop_timer();
    kit.timer_callbacks[0].store(first);
    kit.timer_callbacks[1].store(second);
    kit.timer_callbacks[2].store(third);
    kit.timer_rate = rate_millihertz;
    if (kit.mode == ClockMode::stepped) return true;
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
    if (!check_handle(handle)) return false;
    kit.sync_callback.store(callback);
    return true;
}

bool set_music_volume(int handle, int volume)
{
    if (!check_handle(handle)) return false;
    if (volume < 0 || volume > 64) return fail(error_bad_argument);
    std::lock_guard<std::mutex> lock(kit.engine);
    kit.player.set_volume(volume);
    return true;
}

bool set_position(int handle, int position)
{
    if (!check_handle(handle)) return false;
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
    if (!check_handle(handle)) return false;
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
    if (!module) return fail(error_bad_handle);
    if (kit.playing == module) stop_module(play_handle);
    xmp_release_module(module->context);
    xmp_free_context(module->context);
    delete module;
    return true;
}

bool close()
{
    shut_down();
    kit.sync_callback.store(nullptr);
    for (auto& slot : kit.timer_callbacks) slot.store(nullptr);
    kit.timer_rate = 0;
    kit.initialised = false;
    kit.started = false;
    return true;
}

int last_error() { return kit.error.load(); }

const char* last_error_detail() { return kit.detail.c_str(); }

namespace {
const char* plain_error_text(int code)
{
    switch (code) {
    case error_none: return "no error";
    case error_not_started: return "sound kit not started";
    case error_module_not_found: return "module file not found";
    case error_not_xm: return "not an XM module";
    case error_bad_module: return "unreadable XM module";
    case error_out_of_memory: return "out of memory";
    case error_bad_handle: return "bad play handle";
    case error_timer: return "unable to start the timer";
    case error_device: return "no audio device";
    case error_bad_argument: return "bad argument";
    default: return "unknown sound error";
    }
}
}  // namespace

// The text of the kit's last error carries what exactly was wrong, on the
// same line: "unreadable XM module: pattern 3 data past the end of the file".
const char* error_text(int code)
{
    const char* text = plain_error_text(code);
    if (code == error_none || code != kit.error.load() || kit.detail.empty()) return text;
    kit.error_line = std::string(text) + ": " + kit.detail;
    return kit.error_line.c_str();
}

int output_rate() { return kit.mode == ClockMode::stepped ? mixing_rate : kit.settings.rate; }

void wait_timer()
{
    if (!kit.started) return;
    if (kit.mode == ClockMode::real_time) {
        std::unique_lock<std::mutex> lock(kit.tick_mutex);
        if (!kit.timer_running) return;
        // A tick since the last return counts: the caller may have found
        // tick_counter still 0 just before that tick was stored.
        kit.tick_cv.wait(lock, [] { return kit.tick_generation != kit.waited_generation || !kit.timer_running; });
        kit.waited_generation = kit.tick_generation;
        return;
    }

    // Stepped: the slice ends where the next tick falls, counted in frames
    // from the start so that rates which do not divide evenly carry over.
    const uint32_t rate = kit.timer_rate ? kit.timer_rate : 30000;
    const uint64_t from = kit.stepped_ticks * mixing_rate * 1000ull / rate;
    const uint64_t to = (kit.stepped_ticks + 1) * mixing_rate * 1000ull / rate;
    ++kit.stepped_ticks;
    std::vector<PendingSync> fired;
    {
        std::lock_guard<std::mutex> lock(kit.engine);
        kit.block.resize((to - from) * 2);
        render_locked(kit.block.data(), to - from);
        if (kit.playing) {
            const SyncScan& scan = kit.playing->scan;
            for (const RowEntry& r : kit.rows) {
                if (r.position < 0 || static_cast<size_t>(r.position) >= scan.orders.size()) continue;
                const auto [first, last] = commands_at(scan, scan.orders[r.position], r.row);
                for (const SyncCommand* c = first; c != last; ++c)
                    fired.push_back({Clock::time_point{}, c->value, static_cast<unsigned>(r.position),
                                     static_cast<unsigned>(r.row)});
            }
        }
    }
    if (SyncCallback cb = kit.sync_callback.load())
        for (const PendingSync& s : fired) cb(s.value, s.position, s.row);
    call_timer_callbacks();
}

void set_audio_sink(AudioSink sink)
{
    std::lock_guard<std::mutex> lock(kit.engine);
    kit.sink = std::move(sink);
}

}  // namespace sound
