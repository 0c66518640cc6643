// The sound kit's operations, on every platform. libxmp renders the module;
// the sync commands come from our own scan of the file (libxmp drops effect
// W) and are fired as rows are entered. Real time: the output renders at
// its pace and delivers each row's syncs when the row is heard, and its
// timer calls the timer callbacks. Stepped: wait_timer renders one tick of
// audio and fires its syncs and the tick itself; optionally the music of
// the next few ticks is rendered ahead on a thread of its own.
#include <xmp.h>

#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "core/cues.h"
#include "kits/sound/front.h"
#include "kits/sound/module.h"
#include "kits/sound/spare_core.h"

namespace sound {

namespace {

using internal::Output;
using internal::SyncCallback;
using internal::TimerCallback;

constexpr int play_handle = 1;

// Everything the kit holds. One instance; its destructor stops the output
// and any thread still running if the program never called close().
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
    // `hand_out` guards, with it, what a render-ahead tick hands out: the
    // sink, the volume and the module playing. Their writers hold both
    // (engine first); a render-ahead tick holds hand_out alone, so it never
    // waits for the slice the thread is rendering meanwhile.
    std::mutex engine;
    std::mutex hand_out;
    Player player;
    Module* playing = nullptr;
    AudioSink sink;
    std::vector<RowEntry> rows;
    std::vector<int16_t> block;
    std::vector<RowSync> row_syncs;
    std::atomic<int> loops_heard{0};  // rows in blocks handed out where the song came round

    std::atomic<SyncCallback> sync_callback{nullptr};
    std::atomic<TimerCallback> timer_callbacks[3] = {nullptr, nullptr, nullptr};
    uint32_t timer_rate = 0;  // millihertz; 0: no timer
    std::atomic<unsigned> phase_cues{0};

    std::unique_ptr<Output> output;  // real time, from init to close

    // Stepped clock.
    uint64_t stepped_ticks = 0;

    // Stepped clock with the music rendered ahead on a thread of its own:
    // the thread keeps up to `ahead_slices` ticks of music ready in a ring,
    // the frame loop takes them and never waits while the ring has a slice.
    // The thread looks for room in the ring every `ahead_poll` on its own
    // timer rather than being woken by the frame loop: a wake-up costs the
    // waker up to a few hundred microseconds on a virtual machine. Only a
    // frame loop that finds the ring empty (the first tick, or after a jump)
    // wakes it. The music volume is applied at hand-out, so a change made
    // meanwhile still reaches the next slice handed out.
    struct Slice {
        std::vector<int16_t> block;
        std::vector<RowEntry> rows;
    };
    static constexpr size_t ahead_slices = 32;
    static constexpr std::chrono::microseconds ahead_poll{1000};
    bool selected_ahead = false;
    bool ahead = false;
    std::thread ahead_thread;
    // The ring and everything below it are guarded by ahead_mutex.
    std::mutex ahead_mutex;
    std::condition_variable work_cv;   // the thread waits here for work or the stop
    std::condition_variable ready_cv;  // the frame loop waits here for a slice
    int ready_waiters = 0;             // waits on ready_cv under way
    Slice ring[ahead_slices];
    size_t ring_first = 0;         // the oldest ready slice
    size_t ring_ready = 0;         // ready slices from ring_first on
    bool ahead_rendering = false;  // the thread renders the slice after them
    bool ahead_wanted = false;     // the thread is to fill the ring
    bool ahead_stop = false;
    uint64_t ahead_tick = 0;  // the tick of the next slice the thread renders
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

// The frames of stepped tick n: the slice ends where the next tick falls,
// counted in frames from the start so that rates which do not divide
// evenly carry over.
size_t stepped_slice(uint64_t n)
{
    const uint32_t rate = kit.timer_rate ? kit.timer_rate : 30000;
    const uint64_t from = n * mixing_rate * 1000ull / rate;
    const uint64_t to = (n + 1) * mixing_rate * 1000ull / rate;
    return static_cast<size_t>(to - from);
}

// Counts the song's coming round in the rows of the block being handed out.
void note_came_round_locked()
{
    for (const RowEntry& r : kit.rows)
        kit.loops_heard += r.came_round ? 1 : 0;
}

// Renders one block with the engine lock held; the rows entered are in
// kit.rows. The sink sees the block before anything else does.
void render_locked(int16_t* out, size_t frames)
{
    kit.rows.clear();
    kit.player.render(out, frames, kit.rows);
    note_came_round_locked();
    if (kit.sink)
        kit.sink(out, frames);
}

// Fills the ring while asked, one slice at a time with the engine lock
// held, until told to stop; looks every ahead_poll when not woken.
void ahead_loop()
{
    std::unique_lock<std::mutex> lock(kit.ahead_mutex);
    const auto work = [] { return kit.ahead_wanted && kit.ring_ready < Kit::ahead_slices; };
    for (;;) {
        kit.work_cv.wait_for(lock, Kit::ahead_poll, [&] { return kit.ahead_stop || work(); });
        if (kit.ahead_stop)
            break;
        if (!work())
            continue;
        Kit::Slice& slice = kit.ring[(kit.ring_first + kit.ring_ready) % Kit::ahead_slices];
        const size_t frames = stepped_slice(kit.ahead_tick);
        kit.ahead_rendering = true;
        lock.unlock();
        {
            std::lock_guard<std::mutex> engine(kit.engine);
            slice.rows.clear();
            slice.block.resize(frames * 2);
            kit.player.render(slice.block.data(), frames, slice.rows);
        }
        lock.lock();
        kit.ahead_rendering = false;
        ++kit.ring_ready;
        ++kit.ahead_tick;
        if (kit.ring_ready == Kit::ahead_slices)
            kit.ahead_wanted = false;
        if (kit.ready_waiters > 0)
            kit.ready_cv.notify_all();
    }
}

// Waits on ready_cv until `done` holds, counted so that the thread wakes
// the frame loop only when it waits.
template <typename Done> void wait_ready(std::unique_lock<std::mutex>& lock, Done done)
{
    ++kit.ready_waiters;
    kit.ready_cv.wait(lock, done);
    --kit.ready_waiters;
}

// Stops the thread rendering ahead and waits for the slice it renders; with
// `drop`, the ready ones are thrown away (the module stopped, changed or
// jumped: what follows is new). The next tick asks for more.
void settle_ahead(bool drop)
{
    if (!kit.ahead_thread.joinable())
        return;
    std::unique_lock<std::mutex> lock(kit.ahead_mutex);
    kit.ahead_wanted = false;
    wait_ready(lock, [] { return !kit.ahead_rendering; });
    if (drop) {
        kit.ring_first = 0;
        kit.ring_ready = 0;
    }
}

void stop_ahead()
{
    if (!kit.ahead_thread.joinable())
        return;
    settle_ahead(true);
    {
        std::lock_guard<std::mutex> lock(kit.ahead_mutex);
        kit.ahead_stop = true;
    }
    kit.work_cv.notify_all();
    kit.ahead_thread.join();
    kit.ahead_stop = false;
}

// Hands out the tick's block in kit.block with its rows in kit.rows: the
// volume applied as the player would have, the sink fed, the syncs
// collected. With hand_out held.
void hand_out_locked(size_t frames, std::vector<RowSync>& fired)
{
    if (kit.volume != 64)
        for (int16_t& sample : kit.block)
            sample = static_cast<int16_t>(sample * kit.volume / 64);
    note_came_round_locked();
    if (kit.sink)
        kit.sink(kit.block.data(), frames);
    if (kit.playing)
        collect_row_syncs(kit.playing->scan, kit.rows, fired);
}

// Render-ahead stepped tick: the oldest slice of the ring (or, when the
// ring is empty - the first time, or after the module changed - the slice
// rendered now) is handed out; then the thread is asked to fill the ring
// up again, and woken only when it is empty.
void take_slice(size_t frames, std::vector<RowSync>& fired)
{
    static const bool spare_core = has_spare_core();
    if (spare_core && !kit.ahead_thread.joinable())
        kit.ahead_thread = std::thread(ahead_loop);
    bool have = false;
    if (kit.ahead_thread.joinable()) {
        std::unique_lock<std::mutex> lock(kit.ahead_mutex);
        // While the thread is asked to fill the ring, the next slice is its
        // to render: rendering it here as well would race it for the player.
        wait_ready(
            lock, [] { return kit.ring_ready > 0 || (!kit.ahead_rendering && !kit.ahead_wanted); });
        if (kit.ring_ready > 0 && kit.ring[kit.ring_first].block.size() == frames * 2) {
            Kit::Slice& slice = kit.ring[kit.ring_first];
            kit.block.swap(slice.block);
            kit.rows.swap(slice.rows);
            have = true;
            kit.ring_first = (kit.ring_first + 1) % Kit::ahead_slices;
            --kit.ring_ready;
        } else if (kit.ring_ready > 0) {
            // Slices of another length (the timer's rate changed): none of
            // them, nor the one being rendered, follows this tick.
            kit.ahead_wanted = false;
            wait_ready(lock, [] { return !kit.ahead_rendering; });
            kit.ring_first = 0;
            kit.ring_ready = 0;
        }
    }
    if (have) {
        std::lock_guard<std::mutex> out(kit.hand_out);
        hand_out_locked(frames, fired);
    } else {
        std::lock_guard<std::mutex> engine(kit.engine);
        kit.rows.clear();
        kit.block.resize(frames * 2);
        kit.player.render(kit.block.data(), frames, kit.rows);
        std::lock_guard<std::mutex> out(kit.hand_out);
        hand_out_locked(frames, fired);
    }

    if (!kit.ahead_thread.joinable())
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(kit.ahead_mutex);
        if (!kit.ahead_wanted && kit.ring_ready < Kit::ahead_slices) {
            if (kit.ring_ready == 0 && !kit.ahead_rendering)
                kit.ahead_tick = kit.stepped_ticks;
            kit.ahead_wanted = true;
        }
        wake = kit.ring_ready == 0;
    }
    if (wake)
        kit.work_cv.notify_one();
}

void stop_output()
{
    internal::stop_timer();
    if (kit.output) {
        kit.output->close();
        kit.output.reset();
    }
}

void shut_down()
{
    stop_ahead();
    stop_output();
    std::lock_guard<std::mutex> lock(kit.engine);
    std::lock_guard<std::mutex> out(kit.hand_out);
    kit.player.stop();
    kit.playing = nullptr;
}

Kit::~Kit() { shut_down(); }

// Drops the syncs the output holds for rows rendered before.
void drop_pending_syncs()
{
    if (kit.output)
        kit.output->drop_pending_syncs();
}

}  // namespace

namespace internal {

Settings& settings() { return kit.settings; }
bool started() { return kit.started; }
bool using_audio_device() { return kit.output && kit.output->audible(); }
size_t pending_syncs() { return kit.output ? kit.output->pending_syncs() : 0; }

void render_block(int16_t* out, size_t frames, double heard_at, int rate, SyncQueue& queue,
                  std::mutex* queue_lock)
{
    std::lock_guard<std::mutex> engine(kit.engine);
    const uint64_t first = kit.player.frames_rendered();
    render_locked(out, frames);
    if (!kit.playing || kit.rows.empty())
        return;
    kit.row_syncs.clear();
    collect_row_syncs(kit.playing->scan, kit.rows, kit.row_syncs);
    std::unique_lock<std::mutex> lock;
    if (queue_lock)
        lock = std::unique_lock<std::mutex>(*queue_lock);
    for (const RowSync& s : kit.row_syncs)
        queue.push({heard_at + double(s.frame - first) / rate, s.value, s.position, s.row});
}

bool music_playing()
{
    std::lock_guard<std::mutex> engine(kit.engine);
    return kit.playing != nullptr;
}

void deliver_sync(unsigned value, unsigned position, unsigned row)
{
    if (value == cue_next_part)
        kit.phase_cues.fetch_add(1);
    if (SyncCallback cb = kit.sync_callback.load())
        cb(value, position, row);
}

void call_timer_callbacks()
{
    for (auto& slot : kit.timer_callbacks)
        if (TimerCallback cb = slot.load())
            cb();
}

unsigned phase_cues_delivered() { return kit.phase_cues.load(); }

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
    if (kit.mode == ClockMode::real_time) {
        if (!kit.settings.no_sound)
            kit.output = internal::open_device_output(kit.settings, kit.settings.rate);
        if (!kit.output) {
            kit.output = internal::make_silent_output(kit.settings.rate);
            if (!kit.output->open()) {
                kit.output.reset();
                return fail(error_device);
            }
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
    std::lock_guard<std::mutex> out(kit.hand_out);
    kit.playing = nullptr;
    const int rate = kit.output ? kit.output->rate() : mixing_rate;
    if (!kit.player.start(module->context, rate, interpolation_for(kit.settings.mixing), loop != 0))
        return fail(error_out_of_memory), 0;
    kit.player.set_volume(64);
    kit.volume = 64;
    kit.playing = module;
    kit.loops_heard = 0;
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
        internal::stop_timer();
    kit.timer_callbacks[0].store(first);
    kit.timer_callbacks[1].store(second);
    kit.timer_callbacks[2].store(third);
    kit.timer_rate = rate_millihertz;
    if (kit.mode == ClockMode::stepped)
        return true;
    return internal::start_timer(rate_millihertz, kit.output.get()) || fail(error_timer);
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
    std::lock_guard<std::mutex> out(kit.hand_out);
    kit.volume = volume;
    if (!kit.ahead)
        kit.player.set_volume(volume);
    return true;
}

bool set_position(int handle, int position)
{
    if (!check_handle(handle))
        return false;
    // The thread is stopped so that the player can jump. The slices it has
    // rendered ahead are of the old position: they are dropped once the
    // jump is made (a refused jump keeps them), so it is heard from the
    // next tick on, as without the thread.
    settle_ahead(false);
    {
        std::lock_guard<std::mutex> lock(kit.engine);
        if (position < 0 || static_cast<size_t>(position) >= kit.playing->scan.orders.size() ||
            !kit.player.set_position(position))
            return fail(error_bad_argument);
        settle_ahead(true);
        kit.loops_heard = 0;
        // Rows of the old position already rendered are not heard: neither
        // are their syncs. Dropped with the engine held, so that no block of
        // the old position is rendered and queued in between.
        drop_pending_syncs();
    }
    return true;
}

bool stop_module(int handle)
{
    if (!check_handle(handle))
        return false;
    settle_ahead(true);
    {
        std::lock_guard<std::mutex> lock(kit.engine);
        std::lock_guard<std::mutex> out(kit.hand_out);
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

const char* error_text(int code)
{
    return internal::error_text_with_detail(code, kit.error.load(), kit.detail, kit.error_line);
}

int output_rate()
{
    if (kit.mode == ClockMode::stepped)
        return mixing_rate;
    return kit.output ? kit.output->rate() : kit.settings.rate;
}

void wait_timer()
{
    if (!kit.started)
        return;
    internal::platform_wait_begins();
    if (kit.mode == ClockMode::real_time) {
        internal::wait_tick(kit.output.get());
        return;
    }

    const size_t frames = stepped_slice(kit.stepped_ticks);
    ++kit.stepped_ticks;
    internal::platform_stepped_tick(kit.stepped_ticks);
    std::vector<RowSync> fired;
    if (kit.ahead) {
        take_slice(frames, fired);
    } else {
        std::lock_guard<std::mutex> lock(kit.engine);
        kit.block.resize(frames * 2);
        render_locked(kit.block.data(), frames);
        if (kit.playing)
            collect_row_syncs(kit.playing->scan, kit.rows, fired);
    }
    for (const RowSync& s : fired)
        internal::deliver_sync(s.value, s.position, s.row);
    internal::call_timer_callbacks();
    internal::platform_wait_ends();
}

void set_audio_sink(AudioSink sink)
{
    std::lock_guard<std::mutex> lock(kit.engine);
    std::lock_guard<std::mutex> out(kit.hand_out);
    kit.sink = std::move(sink);
}

int song_loops(int handle)
{
    if (!check_handle(handle))
        return 0;
    return kit.loops_heard.load();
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
