// The JavaScript in this file's EM_ASM blocks keeps its own layout:
// clang-format off
// The sound kit in a web page. libxmp renders the module (the same player
// and sync scan as on Linux) into a Web Audio ScriptProcessor that the page
// connects to its AudioContext, created on the first click or key. Real
// time: the 30 Hz ticks are counted from the AudioContext's clock, and each
// row's syncs are released when that row is heard (the block's playback
// time plus the row's offset in it, less the output latency). Without a
// running AudioContext the module plays into a null output paced by the
// page's clock. Stepped: as on Linux, every wait_timer renders 1/30 s,
// fires that slice's syncs and one tick.
//
// There is one thread: the audio callback, the ticks and the syncs all run
// on the page's main thread, between the show's frames. wait_timer gives
// the page its turn (the show's busy wait sleeps there, through Asyncify),
// so the picture is painted and the audio is fed while the show waits.
#include "kits/sound/sound.h"

#include <emscripten.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "kits/sound/kit_internal.h"
#include "kits/sound/module.h"
#include "kits/sound/player.h"
#include "kits/sound/row_syncs.h"
#include "core/cues.h"

namespace sound {

namespace {

using SyncCallback = void (*)(unsigned, unsigned, unsigned);
using TimerCallback = void (*)();

constexpr int play_handle = 1;
constexpr int audio_block_frames = 4096;   // ScriptProcessor buffer
constexpr double null_block_seconds = 0.02;

struct PendingSync {
    double due;   // seconds on the clock the ticks are counted on
    unsigned value, position, row;
};

enum class Output { none, audio_context, null_output };

struct Kit {
    ClockMode selected_mode = ClockMode::real_time;
    ClockMode mode = ClockMode::real_time;
    bool started = false;
    bool initialised = false;
    internal::Settings settings;
    int error = error_none;
    std::string detail;
    std::string error_line;    // error_text's last answer with the detail

    Player player;
    Module* playing = nullptr;
    AudioSink sink;
    std::vector<RowEntry> rows;
    std::vector<RowSync> row_syncs;
    std::vector<int16_t> block;
    std::vector<float> planar;   // left then right, for the audio callback

    SyncCallback sync_callback = nullptr;
    TimerCallback timer_callbacks[3] = {nullptr, nullptr, nullptr};
    uint32_t timer_rate = 0;

    Output output = Output::none;
    int rate = mixing_rate;
    std::deque<PendingSync> pending;

    // Real-time clock: ticks counted from `timer_start` on the output clock.
    bool timer_running = false;
    double timer_start = 0;
    uint64_t ticks_called = 0;
    uint64_t tick_generation = 0;
    uint64_t waited_generation = 0;
    double null_start = 0;         // null output: page clock at init
    uint64_t null_frames = 0;      // null output: frames rendered so far

    uint64_t stepped_ticks = 0;
    unsigned phase_cues = 0;       // phase cues released so far
    double work_started = -1;      // page clock when wait_timer last returned
};

Kit kit;

bool fail(Error code)
{
    kit.error = code;
    return false;
}

bool check_started() { return kit.started || fail(error_not_started); }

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

// The clock the ticks and syncs are counted on.
double clock_seconds()
{
    return kit.output == Output::audio_context ? heard_seconds() : page_seconds();
}

void call_timer_callbacks()
{
    for (TimerCallback cb : kit.timer_callbacks)
        if (cb) cb();
}

void release_sync(unsigned value, unsigned position, unsigned row)
{
    if (value == cue_next_part) ++kit.phase_cues;
    if (kit.sync_callback) kit.sync_callback(value, position, row);
}

// Renders one block; queues its rows' syncs, due `starts_at` (the block's
// first frame on the clock) plus each row's offset.
void render_block(int16_t* out, size_t frames, double starts_at)
{
    kit.rows.clear();
    const uint64_t first = kit.player.frames_rendered();
    kit.player.render(out, frames, kit.rows);
    if (kit.sink) kit.sink(out, frames);
    if (!kit.playing) return;
    kit.row_syncs.clear();
    collect_row_syncs(kit.playing->scan, kit.rows, kit.row_syncs);
    for (const RowSync& s : kit.row_syncs)
        kit.pending.push_back({starts_at + double(s.frame - first) / kit.rate, s.value, s.position, s.row});
}

// Null output: renders what the page clock says has played by now.
void pump_null_output()
{
    const double now = page_seconds();
    const uint64_t due = static_cast<uint64_t>((now - kit.null_start) * kit.rate);
    const size_t block_frames = static_cast<size_t>(null_block_seconds * kit.rate);
    while (kit.null_frames + block_frames <= due) {
        kit.block.resize(block_frames * 2);
        render_block(kit.block.data(), block_frames, kit.null_start + double(kit.null_frames) / kit.rate);
        kit.null_frames += block_frames;
    }
}

// Calls every tick and releases every sync that is due on the clock.
void update_clock()
{
    if (kit.output == Output::null_output) pump_null_output();
    const double now = clock_seconds();
    while (!kit.pending.empty() && kit.pending.front().due <= now) {
        const PendingSync s = kit.pending.front();
        kit.pending.pop_front();
        release_sync(s.value, s.position, s.row);
    }
    if (!kit.timer_running) return;
    const double elapsed = now - kit.timer_start;
    const uint64_t due = elapsed > 0 ? static_cast<uint64_t>(elapsed * kit.timer_rate / 1000.0) : 0;
    while (kit.ticks_called < due) {
        call_timer_callbacks();
        ++kit.ticks_called;
        ++kit.tick_generation;
    }
}

// Seconds until the next tick or sync falls due.
double seconds_to_next_event()
{
    const double now = clock_seconds();
    double next = kit.timer_start + double(kit.ticks_called + 1) * 1000.0 / kit.timer_rate;
    if (!kit.pending.empty()) next = std::min(next, kit.pending.front().due);
    return next - now;
}

void report_frame_time()
{
    const double now = page_seconds();
    if (kit.work_started >= 0)
        EM_ASM({ if (Module.vestrelFrameTime) Module.vestrelFrameTime($0, $1); }, kit.phase_cues,
               (now - kit.work_started) * 1000.0);
}

void shut_down()
{
    if (kit.output == Output::audio_context)
        EM_ASM({ if (Module.vestrelStopAudio) Module.vestrelStopAudio(); });
    kit.output = Output::none;
    kit.player.stop();
    kit.playing = nullptr;
    kit.pending.clear();
    kit.timer_running = false;
}

}  // namespace

namespace internal {
Settings& settings() { return kit.settings; }
bool started() { return kit.started; }
bool using_audio_device() { return kit.output == Output::audio_context; }
}  // namespace internal

void select_clock(ClockMode mode) { kit.selected_mode = mode; }

bool startup()
{
    shut_down();
    kit.mode = kit.selected_mode;
    kit.settings = internal::Settings{};
    kit.timer_rate = 0;
    kit.stepped_ticks = 0;
    kit.ticks_called = 0;
    kit.sync_callback = nullptr;
    for (auto& slot : kit.timer_callbacks) slot = nullptr;
    kit.detail.clear();
    kit.error = error_none;
    kit.initialised = false;
    kit.started = true;
    return true;
}

bool set_option(int option, int value)
{
    if (!check_started()) return false;
    if (option != option_mixing_mode || value < 0 || value > 2) return fail(error_bad_argument);
    kit.settings.mixing = value;
    if (kit.playing) xmp_set_player(kit.playing->context, XMP_PLAYER_INTERP, interpolation_for(value));
    return true;
}

// The page has no set-up screen: the settings stand as they are.
int config_screen() { return kit.started ? 1 : 0; }

bool init()
{
    if (!check_started()) return false;
    if (kit.initialised) return true;
    kit.rate = mixing_rate;
    if (kit.mode == ClockMode::real_time) {
        // The page's AudioContext, if it has one that runs.
        const int context_rate = EM_ASM_INT({
            const c = Module.vestrelAudio;
            return c && c.state === 'running' ? c.sampleRate : 0;
        });
        if (context_rate > 0) {
            kit.rate = context_rate;
            kit.output = Output::audio_context;
            EM_ASM({ Module.vestrelStartAudio($0); }, audio_block_frames);
        } else {
            kit.output = Output::null_output;
            kit.null_start = page_seconds();
            kit.null_frames = 0;
        }
    }
    kit.initialised = true;
    return true;
}

Module* load_module(const char* path)
{
    if (!check_started()) return nullptr;
    kit.detail.clear();
    int code = error_none;
    Module* module = read_module(path, code, kit.detail);
    if (!module) fail(static_cast<Error>(code));
    return module;
}

int play_module(Module* module, int loop)
{
    if (!check_started()) return 0;
    if (!kit.initialised) return fail(error_not_started), 0;
    if (!module) return fail(error_bad_handle), 0;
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
    kit.timer_callbacks[0] = first;
    kit.timer_callbacks[1] = second;
    kit.timer_callbacks[2] = third;
    kit.timer_rate = rate_millihertz;
    if (kit.mode == ClockMode::real_time) {
        kit.timer_start = clock_seconds();
        kit.ticks_called = 0;
        kit.waited_generation = kit.tick_generation;
        kit.timer_running = true;
    }
    return true;
}

bool set_music_sync_callback(int handle, void (*callback)(unsigned, unsigned, unsigned))
{
    if (!check_handle(handle)) return false;
    kit.sync_callback = callback;
    return true;
}

bool set_music_volume(int handle, int volume)
{
    if (!check_handle(handle)) return false;
    if (volume < 0 || volume > 64) return fail(error_bad_argument);
    kit.player.set_volume(volume);
    return true;
}

bool set_position(int handle, int position)
{
    if (!check_handle(handle)) return false;
    if (position < 0 || static_cast<size_t>(position) >= kit.playing->scan.orders.size() ||
        !kit.player.set_position(position))
        return fail(error_bad_argument);
    return true;
}

bool stop_module(int handle)
{
    if (!check_handle(handle)) return false;
    kit.player.stop();
    kit.playing = nullptr;
    kit.pending.clear();
    return true;
}

bool free_module(Module* module)
{
    if (!module) return fail(error_bad_handle);
    if (kit.playing == module) stop_module(play_handle);
    release_module(module);
    return true;
}

bool close()
{
    shut_down();
    kit.sync_callback = nullptr;
    for (auto& slot : kit.timer_callbacks) slot = nullptr;
    kit.timer_rate = 0;
    kit.initialised = false;
    kit.started = false;
    return true;
}

int last_error() { return kit.error; }

const char* last_error_detail() { return kit.detail.c_str(); }

const char* error_text(int code)
{
    return internal::error_text_with_detail(code, kit.error, kit.detail, kit.error_line);
}

int output_rate() { return kit.mode == ClockMode::stepped ? mixing_rate : kit.rate; }

void wait_timer()
{
    if (!kit.started) return;
    report_frame_time();
    if (kit.mode == ClockMode::real_time) {
        if (!kit.timer_running) return;
        // Always give the page one turn (it paints the frame just
        // presented and feeds the audio), then sleep until a tick is due.
        emscripten_sleep(0);
        for (;;) {
            update_clock();
            if (kit.tick_generation != kit.waited_generation) break;
            const double wait = seconds_to_next_event();
            emscripten_sleep(static_cast<unsigned>(std::clamp(wait * 1000.0, 0.0, 50.0)));
        }
        kit.waited_generation = kit.tick_generation;
        kit.work_started = page_seconds();
        return;
    }

    // Stepped: exactly as on Linux; the page gets a turn every few ticks.
    const uint32_t rate = kit.timer_rate ? kit.timer_rate : 30000;
    const uint64_t from = kit.stepped_ticks * mixing_rate * 1000ull / rate;
    const uint64_t to = (kit.stepped_ticks + 1) * mixing_rate * 1000ull / rate;
    ++kit.stepped_ticks;
    if (kit.stepped_ticks % 8 == 0) emscripten_sleep(0);
    kit.block.resize((to - from) * 2);
    kit.rows.clear();
    kit.player.render(kit.block.data(), to - from, kit.rows);
    if (kit.sink) kit.sink(kit.block.data(), to - from);
    std::vector<RowSync> fired;
    if (kit.playing) collect_row_syncs(kit.playing->scan, kit.rows, fired);
    for (const RowSync& s : fired) release_sync(s.value, s.position, s.row);
    call_timer_callbacks();
    kit.work_started = page_seconds();
}

void set_audio_sink(AudioSink sink) { kit.sink = std::move(sink); }

}  // namespace sound

// The page's ScriptProcessor asks for the next block: `frames` stereo frames
// that start playing at `playback_time` on the AudioContext's clock. Returns
// the samples as floats, all left ones then all right ones.
extern "C" EMSCRIPTEN_KEEPALIVE float* vestrel_audio_block(int frames, double playback_time)
{
    using namespace sound;
    kit.block.resize(static_cast<size_t>(frames) * 2);
    kit.planar.resize(static_cast<size_t>(frames) * 2);
    if (kit.output == Output::audio_context && kit.playing) {
        render_block(kit.block.data(), static_cast<size_t>(frames), playback_time);
    } else {
        std::fill(kit.block.begin(), kit.block.end(), 0);
    }
    for (int i = 0; i < frames; ++i) {
        kit.planar[i] = kit.block[2 * i] / 32768.0f;
        kit.planar[frames + i] = kit.block[2 * i + 1] / 32768.0f;
    }
    return kit.planar.data();
}
