// vestrel-view: the show from the data in the current directory, in its
// window, on a clock the viewer drives: pause, step, seek, loop and PNG
// shots of the 640x480 frame. Frame T is the capture's frame for tick T.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cues.h"
#include "data_reload.h"
#include "kits/sound/sound.h"
#include "kits/sound/stream_output.h"
#include "kits/sound/sync_schedule.h"
#include "kits/video/video.h"
#include "show/data_files.h"
#include "show/startup.h"
#include "tools/png_writer.h"
#include "tools/whole_number.h"
#include "view_engine.h"

namespace {

// Kept apart from the show's own codes and from 1 for no display, as the usage text lists them, so
// a calling script can tell bad arguments from a failed show.
enum ViewExit { exit_usage = 10 };

constexpr int width = 640;
constexpr int height = 480;
constexpr size_t kept_frames = 60;       // the last two seconds, for stepping back at once
// 44100 samples a second over 30 ticks a second gives 1470. Used as the threshold for the queue in
// run(), not as a buffer size.
constexpr size_t slice_frames = 1470;    // music of one tick at 44100 Hz
constexpr int max_shots_per_tick = 999;  // vestrel_T.png, then -2 ... -999
// The timeline in the bottom border: its legend's top row, the loop's colour
// and the loop mark's least width in pixels.
constexpr int legend_top = 434;
constexpr uint32_t loop_colour = 0x00ffd000;
constexpr int loop_min_width = 6;

// Tick 0 is a real tick, so -1 marks a tick not given; phases count from 1 here, so 0 can serve.
// The viewer keeps a reference to this struct, which must therefore outlive it.
struct Options {
    long tick = -1;
    int phase = 0;  // 1..7; 0: not given
    long loop_from = -1;
    long loop_to = -1;
    std::string shots;
    bool paused = false;
    bool reload = true;
    const char* scale = nullptr;  // --scale, else VESTREL_SCALE or the kit's default
};

void usage(FILE* out)
{
    std::fprintf(
        out, "usage: vestrel-view [--tick T | --phase N] [--loop A:B] [--shots DIR] [--paused]\n"
             "                    [--scale sharp|integer|smooth] [--no-reload]\n"
             "Plays the show from vestrel.y2k and tune2000.xm in the current directory (or,\n"
             "when neither is there, the installed ones) in a window, on a clock the viewer\n"
             "drives; frame T is the capture's frame for tick T.\n"
             "  --tick T      start at tick T (30 ticks a second, the first frame is tick 0)\n"
             "  --phase N     start at the first frame of phase N (1..7)\n"
             "  --loop A:B    play ticks A to B over and over\n"
             "  --shots DIR   where F12 writes its PNG shots (default: XDG_PICTURES_DIR, else\n"
             "                ~/Pictures)\n"
             "  --paused      start paused\n"
             "  --scale S     how the picture fills the window: sharp (the default: as large\n"
             "                as 4:3 allows, crisp), integer (whole factors only) or smooth\n"
             "  --no-reload   do not reload when vestrel.y2k or tune2000.xm is saved (by\n"
             "                default the show is loaded again and run on to the tick shown)\n"
             "Keys: Space pause/play, Right/Left one frame on/back, Page Down/Page Up next or\n"
             "previous phase, 1-7 that phase, Home the start, L loop marks (start, end, off),\n"
             "O the cue timeline, F12 a PNG shot, F11 or Alt+Enter fullscreen, Escape quits.\n"
             "Exit codes: the show's own (0, 2 no scene, 4 no music, 5 missing picture),\n"
             "1 no display, 10 bad arguments.\n");
}

// Returns 0 when the arguments are good, else an exit code (-1: --help shown).
int parse(int argc, char** argv, Options& o)
{
    // `v` peeks at the following argument and is null at the end of the list. A branch that uses
    // it must also step `i` on, or the value would be read again as an option of its own.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Prints the complaint and hands back the exit code, so that a branch can report and leave
        // parse() in one statement.
        auto missing = [&](const std::string& what) {
            std::fprintf(stderr, "vestrel-view: %s needs %s\n", a.c_str(), what.c_str());
            return exit_usage;
        };
        const std::string ticks = whole_number_range(0, max_tick);
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return -1;
        } else if (a == "--paused") {
            o.paused = true;
        } else if (a == "--no-reload") {
            o.reload = false;
        } else if (a == "--tick") {
            if (!v || !parse_whole_number(v, 0, max_tick, o.tick))
                return missing("a tick " + ticks);
            ++i;
        } else if (a == "--phase") {
            long n = 0;
            if (!v || !parse_whole_number(v, 1, 7, n))
                return missing("a phase " + whole_number_range(1, 7));
            o.phase = static_cast<int>(n);
            ++i;
        } else if (a == "--loop") {
            // With no value or no colon, `colon` stays null and the test below stops before it
            // reaches `colon + 1`. For "120:240", `from` is "120" and the second number is read
            // from "240".
            const char* colon = v ? std::strchr(v, ':') : nullptr;
            const std::string from = colon ? std::string(v, colon) : "";
            if (!colon || !parse_whole_number(from.c_str(), 0, max_tick, o.loop_from) ||
                !parse_whole_number(colon + 1, 0, max_tick, o.loop_to))
                return missing("two ticks A:B, each " + ticks);
            // A equal to B is let through: the loop then holds on that one frame.
            if (o.loop_to < o.loop_from)
                return missing("two ticks A:B with A not after B");
            ++i;
        } else if (a == "--scale") {
            // Parsed here just to reject a bad word early; the text is kept and main() parses it
            // again when it sets the scale. The pointer leads into argv, which lasts as long as
            // the program.
            video::Scale scale{};
            if (!v || !video::parse_scale(v, scale))
                return missing("sharp, integer or smooth");
            o.scale = v;
            ++i;
        } else if (a == "--shots") {
            // An empty name is refused because an empty `shots` means "not given" to shoot(),
            // which would then fall back to the pictures folder.
            if (!v || !*v)
                return missing("a folder");
            o.shots = v;
            ++i;
        } else {
            std::fprintf(stderr, "vestrel-view: unknown argument %s (see --help)\n", a.c_str());
            return exit_usage;
        }
    }
    // The tests match the two "not given" values, so `--tick 0 --phase 1` is refused as well. A
    // loop may be combined with either one.
    if (o.tick >= 0 && o.phase) {
        std::fprintf(stderr, "vestrel-view: give --tick or --phase, not both\n");
        return exit_usage;
    }
    return 0;
}

// The user's pictures folder: XDG_PICTURES_DIR, else ~/Pictures; empty
// when neither can be named.
std::string pictures_folder()
{
    // A variable that is set but empty counts as unset, otherwise shots would end up in the root
    // folder.
    if (const char* dir = std::getenv("XDG_PICTURES_DIR"); dir && *dir)
        return dir;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/Pictures";
    return "";
}

// A frame as it was shown, with what the title says about it.
struct Kept {
    // The phase counts from 0, while the title and the keys count from 1. Position and row are
    // both -1 when the song's place is not known. The music is interleaved stereo, two values for
    // each sound frame.
    long tick = 0;
    int phase = 0;
    int position = -1;
    int row = -1;
    SyncNote sync;
    std::vector<uint32_t> pixels;
    std::vector<int16_t> music;  // empty until rendered (the newest frame)
};

// A 5x7 pixel font for the timeline's legend: the characters it uses.
struct Glyph {
    char c;
    const char* rows[7];
};
constexpr Glyph legend_glyphs[] = {
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'h', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'n', {".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'p', {".....", ".....", "####.", "#...#", "####.", "#....", "#...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
};

// Cue ticks read from the module, for the timeline.
struct Cues {
    // Indexed by the cue's value, 0 to 10; the colour and name tables in draw_timeline() have the
    // same eleven slots and must grow along with this one.
    std::vector<long> by_value[11];
    long length = 0;
};

// A module that cannot be scheduled gives empty cues and length 0. The timeline then falls back on
// the phase starts and ticks the engine has reached so far.
Cues read_cues(const char* path)
{
    Cues cues;
    sound::SyncSchedule schedule;
    int error = 0;
    std::string detail;
    if (!sound::schedule_syncs(path, schedule, error, detail))
        return cues;
    long phase_cues = 0;
    for (const sound::ScheduledSync& s : schedule.syncs) {
        if (s.value < 11 && cue_of(s.value))
            cues.by_value[s.value].push_back(s.tick);
        // The count moves only on a next-part cue, because the left test fails first for other
        // values. The seventh such cue ends the last of the seven phases: at tick 5000 it makes
        // the length 5001.
        if (s.value == cue_next_part && ++phase_cues == 7)
            cues.length = s.tick + 1;
    }
    return cues;
}

// Two positions matter here: the engine's tick, which is the newest frame drawn, and `shown_`,
// which may lie behind it among the kept frames. Stepping back within those frames moves `shown_`
// alone; the engine is moved when a frame is needed that is not kept.
class Viewer {
public:
    Viewer(const Options& options, Surface& view) : options_(options), view_(view)
    {
        // The surface stays locked for as long as the viewer runs, and this pointer is written to
        // throughout; main() unlocks it once run() has returned.
        view_pixels_ = static_cast<uint32_t*>(view_.lock(LockMode::read_write));
        cues_ = read_cues(show_module_path);
        loop_from_ = options.loop_from;
        loop_to_ = options.loop_to;
        playing_ = !options.paused;
        // The callbacks must be in place before run() calls begin(), which draws tick 0 and
        // reports it at once. Without this one, frame 0 would not be kept and there would be
        // nothing to present.
        engine_.on_frame = [this] { keep_frame(); };
        engine_.on_music = [this](const int16_t* frames, size_t count) {
            keep_music(frames, count);
        };
        engine_.on_note = [this](const std::string& note) {
            message_ = note;
            std::printf("vestrel-view: %s\n", note.c_str());
            std::fflush(stdout);
        };
        audio_ = sound::open_stream_output();
        if (options.reload) {
            watch_ = std::make_unique<DataWatch>();
            if (!watch_->active())
                std::fprintf(stderr, "vestrel-view: cannot watch the data folder: no reload on "
                                     "save\n");
        }
    }
    ~Viewer() { sound::close_stream_output(); }

    int run()
    {
        // Leaves tick 0 drawn and kept, so the jumps below start from a running show.
        engine_.begin();
        // An explicit start wins over the loop's: with `--tick 100 --loop 300:400` the show plays
        // from 100 up to 400 and only then goes back to 300.
        if (options_.tick >= 0)
            go_to(options_.tick);
        else if (options_.phase)
            go_to_phase(options_.phase - 1);
        else if (loop_from_ >= 0)
            go_to(loop_from_);
        auto next_beat = std::chrono::steady_clock::now();
        while (!quit_) {
            // Asked on each pass, paused or not, so a save also refreshes a paused picture. It
            // comes before present(), which then shows the reloaded frame in the same pass.
            if (watch_ && watch_->saved())
                reload();
            present();
            handle_keys();
            if (quit_ || engine_.escaped() || engine_.failed())
                break;
            // While paused the loop still turns about 33 times a second for keys and saves. Moving
            // `next_beat` along keeps the pause from counting as lost time, which would be made up
            // in a rush on resuming.
            if (!playing_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                next_beat = std::chrono::steady_clock::now();
                continue;
            }
            play_beat();
            // Keep time by the music queued (about one slice ahead), or by
            // the clock when there is no audio device.
            if (audio_) {
                // Waits until at most one slice is left to play. With 1000 frames still queued and
                // 1470 just added, 2470 wait, so the next beat comes after about 1000 of them have
                // been heard.
                while (sound::queued_stream_frames() > slice_frames)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                // A thirtieth of a second in microseconds. Adding to the previous target rather
                // than to the present time keeps small delays from piling up; they are made up by
                // shorter sleeps.
                next_beat += std::chrono::microseconds(33333);
                const auto now = std::chrono::steady_clock::now();
                // More than 100 ms behind, about three beats, the debt is dropped and the beat
                // starts afresh, so that a long stall is not followed by a burst of frames.
                if (next_beat < now - std::chrono::milliseconds(100))
                    next_beat = now;
                std::this_thread::sleep_until(next_beat);
            }
        }
        // Set when the engine had to start the show again and the module would not play. Leaving
        // by Escape or by closing the window returns 0 instead.
        if (engine_.failed()) {
            std::printf("vestrel-view: the music cannot be played again: %s\n",
                        sound::error_text(sound::last_error()));
            return exit_no_music;
        }
        return 0;
    }

private:
    // Works by plain subtraction because the kept ticks follow one another without gaps, which
    // keep_frame() sees to: with 100 at the front, tick 130 is entry 30. Do not hold the pointer
    // across an engine step, which may drop the oldest frame.
    Kept* kept_at(long tick)
    {
        if (kept_.empty() || tick < kept_.front().tick || tick > kept_.back().tick)
            return nullptr;
        return &kept_[static_cast<size_t>(tick - kept_.front().tick)];
    }

    void keep_frame()
    {
        // Also true after a jump to one of the engine's kept states: with 200 at the back and the
        // engine now at 150, the run is broken and kept_at() would compute wrong entries.
        if (!kept_.empty() && kept_.back().tick + 1 != engine_.tick())
            kept_.clear();  // the show started again
        Kept k;
        // The oldest frame's buffers are taken over for the new one, sparing an allocation of
        // 1,228,800 bytes for the pixels each tick. All its fields must therefore be set again
        // below.
        if (kept_.size() >= kept_frames) {
            k = std::move(kept_.front());
            kept_.pop_front();
        }
        k.tick = engine_.tick();
        k.phase = engine_.phase();
        k.sync = engine_.last_sync();
        if (!engine_.song_row(&k.position, &k.row))
            k.position = k.row = -1;
        k.pixels.assign(screen, screen + width * height);
        // The sound of this frame is rendered by the next engine step. Until then the list has to
        // be empty, or a recycled frame would carry the music of a tick 60 frames earlier.
        k.music.clear();
        kept_.push_back(std::move(k));
        // A long replay shows where it is now and then.
        if (seek_target_ >= 0 && engine_.tick() % 150 == 0) {
            // Presented from here because the main loop stands still during a seek. 150 ticks are
            // five seconds of the show. Clearing `title_` makes update_title() see a difference
            // and put the usual title back afterwards.
            char title[64];
            std::snprintf(title, sizeof title, "vestrel-view  seeking... tick %ld", engine_.tick());
            video::set_window_title(console, title);
            title_.clear();
            std::memcpy(view_pixels_, screen, sizeof(uint32_t) * width * height);
            view_.present();
        }
    }

    // Runs the show to `tick` (started again first when it lies behind).
    void run_to(long tick)
    {
        // The value merely tells keep_frame() that a seek is under way; it must be back at -1
        // before normal play, or progress titles would appear there too.
        seek_target_ = tick;
        engine_.seek(tick);
        seek_target_ = -1;
    }

    void run_to_phase(int phase)
    {
        // The phase's first tick is not known yet, so 0 stands in: keep_frame() tests just for 0
        // or more.
        seek_target_ = 0;
        engine_.seek_phase(phase);
        seek_target_ = -1;
    }

    void keep_music(const int16_t* frames, size_t count)
    {
        // The engine reports a tick's music before it moves on to the next tick, so the newest
        // kept frame is the one this sound belongs to. `count` is in stereo frames, hence twice as
        // many values.
        if (!kept_.empty() && kept_.back().tick == engine_.tick())
            kept_.back().music.assign(frames, frames + count * 2);
    }

    // Shows frame `tick`: from the kept frames, or the show run on to it, or
    // started again and replayed to it.
    void go_to(long tick)
    {
        message_.clear();  // a note on the frame left behind
        if (tick < 0)
            tick = 0;
        // What is still queued belongs to the place being left and would sound over the new one.
        sound::clear_stream_output();
        // The engine stays where it is, ahead of the frame shown; forward() and play_beat() walk
        // through the kept frames until they catch up with it.
        if (kept_at(tick)) {
            shown_ = tick;
            return;
        }
        run_to(tick);
        // Taken from the engine and not from `tick`, since the show may end before the tick asked
        // for; the last frame is then the one shown.
        shown_ = engine_.tick();
    }

    void go_to_phase(int phase)
    {
        // Lets callers pass one more than the last phase: Page Down in phase 6 asks for 7 and
        // nothing happens.
        if (phase < 0 || phase > 6)
            return;
        message_.clear();
        // A phase the show has entered before has a known first tick, so the jump can use kept
        // frames or an earlier state. Otherwise the show has to run on until the phase begins.
        if (engine_.phase_start(phase) >= 0) {
            go_to(engine_.phase_start(phase));
            return;
        }
        sound::clear_stream_output();
        run_to_phase(phase);
        shown_ = engine_.tick();
    }

    // One frame on; false at the show's end.
    bool forward()
    {
        message_.clear();
        // Behind the engine, the next frame is already kept and needs no drawing; the engine steps
        // only when its newest frame is the one shown.
        if (shown_ < engine_.tick()) {
            ++shown_;
            return true;
        }
        if (!engine_.step())
            return false;
        shown_ = engine_.tick();
        return true;
    }

    // The frame just presented is heard, then the next one comes.
    void play_beat()
    {
        // A frame's music exists only once the engine has stepped past it. With both at 100, the
        // step renders the sound of 100 and draws 101; then the sound of 100 is queued and
        // `shown_` becomes 101. The engine thus runs one frame ahead during play.
        if (shown_ == engine_.tick() && !engine_.step()) {
            playing_ = false;  // the end of the show
            return;
        }
        if (const Kept* k = kept_at(shown_); k && audio_)
            sound::queue_stream_output(k->music.data(), k->music.size() / 2);
        // Tests for "at or past" B, so a start or a jump beyond the loop also returns to A. B
        // itself is shown: a loop of 30:60 has 31 frames.
        if (loop_to_ >= 0 && shown_ >= loop_to_) {
            go_to(loop_from_);
            return;
        }
        ++shown_;
    }

    void handle_keys()
    {
        while (console.key()) {
            const int key = console.read();
            // Read from the frame on show, as the engine may already be in the next phase. Looked
            // up again for each key, because the key before it may have moved the picture.
            const int phase = kept_at(shown_) ? kept_at(shown_)->phase : engine_.phase();
            switch (key) {
            case 27: quit_ = true; return;
            case ' ':
                playing_ = !playing_;
                // Without this, the slice already queued would still be heard after a pause.
                sound::clear_stream_output();
                break;
            case video::key_right:
                playing_ = false;
                forward();
                break;
            case video::key_left:
                playing_ = false;
                go_to(shown_ - 1);
                break;
            case video::key_page_down: go_to_phase(phase + 1); break;
            case video::key_page_up: go_to_phase(phase > 0 ? phase - 1 : 0); break;
            case video::key_home: go_to(0); break;
            case video::key_f12: shoot(); break;
            case 'l':
            case 'L': set_loop_mark(); break;
            case 'o':
            case 'O': overlay_ = !overlay_; break;
            default:
                if (key >= '1' && key <= '7')
                    go_to_phase(key - '1');
                break;
            }
            // A key may have set off a long replay, during which Escape was pressed or the music
            // failed. The keys still waiting are then left alone.
            if (engine_.escaped() || engine_.failed()) {
                quit_ = true;
                return;
            }
        }
        if (escape_held())  // or the window closed
            quit_ = true;
    }

    // The data saved again: the show rebuilt on it from the start up to the
    // tick shown, paused or playing as it was; a file that does not load
    // leaves the last good show playing.
    void reload()
    {
        // Noted before the engine starts again, since go_to() below changes `shown_`.
        const long at = shown_;
        std::string reason;
        sound::clear_stream_output();
        if (!engine_.reload(reason)) {
            message_ = "not reloaded: " + reason + "; the last good show plays on";
            std::fprintf(stderr, "vestrel-view: %s\n", message_.c_str());
            return;
        }
        cues_ = read_cues(show_module_path);  // the kept frames went with the restart
        go_to(at);
        // Set after go_to(), which clears the message. It names the tick reached, which is lower
        // than `at` when the new show ends sooner.
        message_ = "reloaded at tick " + std::to_string(shown_);
        std::fprintf(stderr, "vestrel-view: %s\n", message_.c_str());
    }

    void set_loop_mark()
    {
        // Entered with no start mark or with both marks set; the inner test tells them apart.
        // Pressed at 120, then at 90, then once more, the key gives "loop from 120", "loop 90-120"
        // and "loop off".
        if (loop_from_ < 0 || loop_to_ >= 0) {
            if (loop_to_ >= 0) {
                loop_from_ = loop_to_ = -1;
                message_ = "loop off";
                return;
            }
            loop_from_ = shown_;
            message_ = "loop from " + std::to_string(shown_);
            return;
        }
        loop_to_ = shown_;
        // play_beat() and the timeline rely on the start not lying after the end, so marks set in
        // reverse are exchanged.
        if (loop_to_ < loop_from_)
            std::swap(loop_from_, loop_to_);
        message_ = "loop " + std::to_string(loop_from_) + "-" + std::to_string(loop_to_);
    }

    void shoot()
    {
        const Kept* k = kept_at(shown_);
        const std::string folder = options_.shots.empty() ? pictures_folder() : options_.shots;
        if (!k || folder.empty()) {
            message_ = "no folder for shots (give --shots DIR)";
            std::printf("vestrel-view: %s\n", message_.c_str());
            return;
        }
        // Makes just the last folder of the path. A failure is not reported here but shows up as
        // the reason when the file cannot be written.
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0)
            mkdir(folder.c_str(), 0777);
        // The first free name of the tick's: an earlier shot, or anything
        // else of that name (a link among them), is never replaced, and
        // the file is put in place only if the name is still free.
        char name[64];
        std::string path;
        message_.clear();
        // The message doubles as the sign that the search is over: it stays empty while names are
        // taken and is filled by a written shot or by a real error.
        for (int n = 1; n <= max_shots_per_tick && message_.empty(); ++n) {
            // For tick 1234 the names run vestrel_01234.png, vestrel_01234-2.png and so on up to
            // -999.
            if (n == 1)
                std::snprintf(name, sizeof name, "/vestrel_%05ld.png", k->tick);
            else
                std::snprintf(name, sizeof name, "/vestrel_%05ld-%d.png", k->tick, n);
            path = folder + name;
            if (lstat(path.c_str(), &st) == 0)
                continue;
            // A file that appears between the check above and the write gives EEXIST, which leaves
            // the message empty so that the next number is tried. Keep errno's test directly after
            // the call, before anything can change it.
            if (write_png_words(path, k->pixels.data(), width, height, PngExisting::keep))
                message_ = "shot " + path;
            else if (errno != EEXIST)
                message_ = "cannot write " + path + ": " + std::strerror(errno);
        }
        if (message_.empty()) {
            char taken[160];
            std::snprintf(taken, sizeof taken,
                          "every name for tick %ld is taken (vestrel_%05ld.png to "
                          "vestrel_%05ld-%d.png); no shot written",
                          k->tick, k->tick, k->tick, max_shots_per_tick);
            message_ = taken;
        }
        std::printf("vestrel-view: %s\n", message_.c_str());
        std::fflush(stdout);
    }

    void present()
    {
        const Kept* k = kept_at(shown_);
        if (!k)
            return;
        // The whole picture is copied afresh each time, which also wipes the timeline drawn on the
        // previous one.
        std::memcpy(view_pixels_, k->pixels.data(), sizeof(uint32_t) * width * height);
        if (overlay_)
            draw_timeline();
        view_.present();
        update_title(*k);
    }

    // The cue timeline in the bottom border of the shown copy (never in the
    // frame itself, so shots and captures leave it out): the phases as
    // bands, the other cues as marks, the loop and the current tick.
    void draw_timeline()
    {
        // The largest of the scheduled length, the phase starts met and the engine's tick, so the
        // marks fit even without a schedule. An unknown phase start is -1 and adds nothing.
        long length = cues_.length;
        for (int p = 0; p < 7; ++p)
            length = std::max(length, engine_.phase_start(p) + 1);
        length = std::max(length, engine_.tick() + 1);
        // With a length of 3000, tick 1500 falls on 1500 * 639 / 3000 = 319. The inner maximum
        // prevents a division by zero, the outer minimum keeps late ticks on the last column.
        auto column = [&](long tick) {
            return static_cast<int>(
                std::min<long>(width - 1, tick * (width - 1) / std::max(1L, length)));
        };
        // `x1` is included, `y1` is not. Columns are clipped to the picture but rows are not, so
        // callers must pass rows between 0 and 480.
        auto fill = [&](int x0, int x1, int y0, int y1, uint32_t colour) {
            for (int y = y0; y < y1; ++y)
                for (int x = std::max(0, x0); x <= std::min(width - 1, x1); ++x)
                    view_pixels_[y * width + x] = colour;
        };
        const std::vector<long>& phase_cues = cues_.by_value[cue_next_part];
        long start = 0;
        for (int p = 0; p < 7; ++p) {
            // The end of a band is the next phase's start as the engine met it; failing that, the
            // module's cue plus one, since a cue takes effect a tick later (a cue at 899 gives
            // 900); failing that, the full length.
            long end = p < 6 ? (engine_.phase_start(p + 1) >= 0 ? engine_.phase_start(p + 1)
                                : p < static_cast<int>(phase_cues.size()) ? phase_cues[p] + 1
                                                                          : length)
                             : length;
            fill(column(start), column(end) - 1, 456, 468, p % 2 ? 0x00305070u : 0x00204060u);
            start = end;
        }
        const uint32_t cue_colours[11] = {0,          0,          0x00ff8080, 0x0080ff80,
                                          0x008080ff, 0x00ffff80, 0x00ff80ff, 0,
                                          0,          0x0080ffff, 0x00ffffff};
        // This is the show's table of cues, not the member `cues_` that holds the ticks read from
        // the module.
        for (const Cue& cue : cues) {
            if (cue.value == cue_next_part)
                continue;                                // the phases' bands above
            for (long tick : cues_.by_value[cue.value])  // the row's start; acted on a tick later
                fill(column(tick + 1), column(tick + 1), 448, 455, cue_colours[cue.value]);
        }
        // The loop as a bar with an end mark at each side, at least a few
        // pixels wide however short it is.
        if (loop_from_ >= 0) {
            // With just a start mark both ends fall on one column. At column 100 the bar is then
            // widened to 97 to 103.
            int x0 = column(loop_from_);
            int x1 = column(loop_to_ >= 0 ? loop_to_ : loop_from_);
            if (x1 - x0 < loop_min_width) {
                x0 -= (loop_min_width - (x1 - x0)) / 2;
                x1 = x0 + loop_min_width;
            }
            fill(x0, x1, 470, 474, loop_colour);
            fill(x0, x0, 466, 478, loop_colour);
            fill(x1, x1, 466, 478, loop_colour);
        }
        // Drawn after the bands, marks and loop, so that the current tick is not covered by them.
        fill(column(shown_), column(shown_), 444, 476, 0x00ffffff);

        // The legend on one line above it, each name in its mark's colour.
        int x = 4;
        // Moves `x` on for the next name: "phases" takes 36 columns from 4 on, and 8 of space put
        // the following name at 48.
        auto label = [&](const char* text, uint32_t colour) {
            x = draw_text(x, legend_top, text, colour) + 8;
        };
        label("phases", 0x006090c0u);
        static const char* const cue_names[11] = {"",   "", "W2", "W3", "W4", "W5",
                                                  "W6", "", "",   "W9", "W10"};
        for (const Cue& cue : cues)
            if (cue.value != cue_next_part)
                label(cue_names[cue.value], cue_colours[cue.value]);
        label("loop", loop_colour);
        label("now", 0x00ffffffu);
    }

    // Draws `text` in the legend's font with its top left at (x, y); returns
    // the column after it.
    int draw_text(int x, int y, const char* text, uint32_t colour)
    {
        // Each character takes six columns, five of glyph and one of gap. A character without a
        // glyph leaves its cell blank, so a new legend name may need additions to the font.
        for (const char* c = text; *c; ++c, x += 6) {
            for (const Glyph& glyph : legend_glyphs) {
                if (glyph.c != *c)
                    continue;
                for (int row = 0; row < 7; ++row)
                    for (int column = 0; column < 5; ++column)
                        if (glyph.rows[row][column] == '#' && x + column < width)
                            view_pixels_[(y + row) * width + x + column] = colour;
            }
        }
        return x;
    }

    void update_title(const Kept& k)
    {
        char title[256];
        char sync[64] = "no W yet";
        if (k.sync.tick >= 0)
            std::snprintf(sync, sizeof sync, "W%u at %ld (pos %u row %u)", k.sync.value,
                          k.sync.tick, k.sync.position, k.sync.row);
        char loop[48] = "";
        if (loop_from_ >= 0 && loop_to_ >= 0)
            std::snprintf(loop, sizeof loop, "  loop %ld-%ld", loop_from_, loop_to_);
        else if (loop_from_ >= 0)
            std::snprintf(loop, sizeof loop, "  loop from %ld", loop_from_);
        // Minutes and seconds at 30 ticks a second: tick 2000 is 66.67 seconds and reads 1:06.7.
        const double seconds = k.tick / 30.0;
        std::snprintf(title, sizeof title,
                      "vestrel-view  tick %ld (%d:%04.1f)  phase %d/7  pos %d row %d  %s  %s%s",
                      k.tick, static_cast<int>(seconds) / 60,
                      seconds - 60 * (static_cast<int>(seconds) / 60), k.phase + 1, k.position,
                      k.row, sync, playing_ ? "playing" : "paused", loop);
        std::string text = title;
        if (!message_.empty())
            text += "  [" + message_ + "]";
        // present() comes here on each pass, even when paused; the window is asked for a new title
        // only when the text differs.
        if (text != title_) {
            title_ = text;
            video::set_window_title(console, title_.c_str());
        }
    }

    const Options& options_;
    Surface& view_;
    uint32_t* view_pixels_ = nullptr;
    ViewEngine engine_;
    std::unique_ptr<DataWatch> watch_;
    std::deque<Kept> kept_;
    Cues cues_;
    // Has to lie within the kept frames, or present() finds nothing and leaves the old picture
    // standing.
    long shown_ = 0;
    long seek_target_ = -1;  // 0 or more while the show runs on unseen
    // An end mark is never set without a start mark; play_beat() depends on this when it jumps to
    // the start.
    long loop_from_ = -1;
    long loop_to_ = -1;
    bool playing_ = true;
    bool overlay_ = false;
    bool audio_ = false;
    bool quit_ = false;
    std::string message_;
    std::string title_;
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    const int parsed = parse(argc, argv, options);
    // After --help parse() gives -1, which is a success to the caller and becomes 0.
    if (parsed != 0)
        return parsed < 0 ? 0 : parsed;

    video::Scale scale{};
    if (options.scale && video::parse_scale(options.scale, scale))
        video::set_scale(scale);
    // Chosen before start_show(), so the music runs on the viewer's steps from the beginning.
    sound::select_clock(sound::ClockMode::stepped);
    // The show gets an argument list of its own, holding just a name, so the viewer's options do
    // not reach it.
    char program[] = "vestrel";
    char* show_argv[] = {program, nullptr};
    const int started = start_show(1, show_argv);
    if (started != show_ready)
        return started;
    video::set_extended_keys(true);
    int code = 0;
    {
        // The inner block ends the viewer, which closes the sound output, and then the surface,
        // before stop_show() takes the show down.
        Surface view(console, width, height, Format("ARGB8888"));
        Viewer viewer(options, view);
        code = viewer.run();
        view.unlock();
    }
    const int stopped = stop_show();
    // The viewer's own failure takes precedence; otherwise the result of stopping the show is
    // passed on.
    return code ? code : stopped;
}
