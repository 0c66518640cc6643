// vestrel-capture: plays the show exactly as vestrel does, from the data in
// the current directory, but on the offscreen display and the stepped clock:
// one frame per 30 Hz tick, the music rendered in lockstep. Writes PNG shots,
// a Y4M stream, a WAV of the music, or an MP4 through ffmpeg.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture_output.h"
#include "frame_writer.h"
#include "kits/sound/sound.h"
#include "kits/sound/spare_core.h"
#include "kits/sound/sync_schedule.h"
#include "kits/video/video.h"
#include "show/data_files.h"
#include "show/sequencer.h"
#include "show/startup.h"
#include "tools/png_writer.h"
#include "tools/temporary_file.h"
#include "tools/whole_number.h"

namespace {

enum CaptureExit { exit_usage = 10, exit_output = 11, exit_ffmpeg = 12 };

constexpr int frame_width = 640;
constexpr int frame_height = 480;

struct Options {
    std::string png_dir;
    long every = 0;
    std::set<long> ticks;
    std::string y4m;
    std::string wav;
    std::string mp4;
    long from = 0;  // the first tick written
    long until = -1;
    bool quiet = false;
    bool music_thread = false;
};

void usage(FILE* out)
{
    std::fprintf(
        out, "usage: vestrel-capture [options]\n"
             "Plays the show from vestrel.y2k and tune2000.xm in the current directory (or,\n"
             "when neither is there, the installed ones) on an offscreen display, one frame\n"
             "per 30 Hz tick, and writes what is asked:\n"
             "  --png DIR          PNG shots of the 640x480 screen, DIR/frame_TTTTT.png by tick\n"
             "  --every N          with --png: every Nth frame (default: every 30th)\n"
             "  --ticks T1,T2,...  with --png: the frames shown at these ticks\n"
             "  --y4m FILE         an uncompressed 30 fps YUV4MPEG2 stream, 4:4:4; - is stdout\n"
             "  --wav FILE         the music exactly as it played, aligned with the frames\n"
             "  --mp4 FILE         video and music encoded by ffmpeg (must be on PATH)\n"
             "  --from T           start the output at tick T (frames and music); the show\n"
             "                     runs up to there without writing\n"
             "  --until T          stop after the frame of tick T, as if Escape were pressed;\n"
             "                     without it the capture stops where a whole round of the\n"
             "                     music has passed without moving the show on a phase\n"
             "  --quiet            no progress bar\n"
             "  --music-thread     render the music on a second thread, ticks ahead (same bytes)\n"
             "The same command writes the same bytes every time.\n"
             "Exit codes: the show's own (0 ended, 2 no scene, 4 no music, 5 missing picture),\n"
             "10 bad arguments, 11 an output cannot be written, 12 ffmpeg missing or failed.\n");
}

bool parse_ticks(const char* text, std::set<long>& out)
{
    std::string s = text;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos)
            end = s.size();
        long value = 0;
        if (!parse_whole_number(s.substr(start, end - start).c_str(), 0, max_tick, value))
            return false;
        out.insert(value);
        start = end + 1;
    }
    return !out.empty();
}

// Returns 0 when the arguments are good, else an exit code (-1: --help shown).
int parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The next argument is the option's value; another option is not
        // (only "-", standard output for --y4m, starts with a dash).
        auto value = [&](const char* name) -> const char* {
            const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
            if (!next || (next[0] == '-' && std::strcmp(next, "-") != 0)) {
                std::fprintf(stderr, "vestrel-capture: %s needs a value\n", name);
                return nullptr;
            }
            ++i;
            return next;
        };
        // A whole number within its range, or a one-line refusal naming it.
        auto number = [&](const char* what, long low, long high, long& out) {
            const char* text = value(a.c_str());
            if (text && parse_whole_number(text, low, high, out))
                return true;
            if (text)
                std::fprintf(stderr, "vestrel-capture: %s needs %s %s\n", a.c_str(), what,
                             whole_number_range(low, high).c_str());
            return false;
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return -1;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--music-thread") {
            o.music_thread = true;
        } else if (a == "--png" || a == "--y4m" || a == "--wav" || a == "--mp4") {
            if (!(v = value(a.c_str())))
                return exit_usage;
            if (std::strcmp(v, "-") == 0 && a != "--y4m") {
                std::fprintf(stderr, "vestrel-capture: only --y4m can write to standard output\n");
                return exit_usage;
            }
            (a == "--png" ? o.png_dir : a == "--y4m" ? o.y4m : a == "--wav" ? o.wav : o.mp4) = v;
        } else if (a == "--every") {
            if (!number("a count", 1, max_tick, o.every))
                return exit_usage;
        } else if (a == "--ticks") {
            if (!(v = value("--ticks")))
                return exit_usage;
            if (!parse_ticks(v, o.ticks)) {
                std::fprintf(stderr,
                             "vestrel-capture: --ticks needs a list like 30,600,1200 of ticks %s\n",
                             whole_number_range(0, max_tick).c_str());
                return exit_usage;
            }
        } else if (a == "--until") {
            if (!number("a tick", 0, max_tick, o.until))
                return exit_usage;
        } else if (a == "--from") {
            if (!number("a tick", 0, max_tick, o.from))
                return exit_usage;
        } else {
            std::fprintf(stderr, "vestrel-capture: unknown argument %s (see --help)\n", a.c_str());
            return exit_usage;
        }
    }
    if ((o.every || !o.ticks.empty()) && o.png_dir.empty()) {
        std::fprintf(stderr, "vestrel-capture: --every and --ticks go with --png\n");
        return exit_usage;
    }
    if (o.every && !o.ticks.empty()) {
        std::fprintf(stderr, "vestrel-capture: give --every or --ticks, not both\n");
        return exit_usage;
    }
    if (o.until >= 0 && o.from > o.until) {
        std::fprintf(stderr, "vestrel-capture: --from %ld lies after --until %ld\n", o.from,
                     o.until);
        return exit_usage;
    }
    if (!o.png_dir.empty() && !o.every && o.ticks.empty())
        o.every = 30;
    if (o.png_dir.empty() && o.y4m.empty() && o.wav.empty() && o.mp4.empty()) {
        std::fprintf(stderr,
                     "vestrel-capture: nothing to write; give --png, --y4m, --wav or --mp4\n");
        return exit_usage;
    }
    return 0;
}

// Everything the frame and audio sinks write to.
struct Capture {
    Options options;
    Y4mWriter y4m;
    Y4mWriter mp4_video;
    FILE* mp4_pipe = nullptr;
    int mp4_pid = 0;
    WavWriter wav;
    WavWriter mp4_audio;
    // The shots, and the video streams, each written on a thread of its own
    // where there is a core to spare: a shot's compression takes as long as
    // a hundred frames, which the streams need not wait for.
    std::unique_ptr<FrameWriter> shots;
    std::unique_ptr<FrameWriter> streams;
    long presents = 0;        // presents so far; the first shows only the start logo
    long frames = 0;          // frames captured: frame k is the one shown at tick k
    bool past_until = false;  // the show drew on after the --until frame
    int loops_seen = 0;       // times the music had come round at the last look
    int phase_at_loop = 0;    // the show's phase when it last came round
    long came_round = -1;  // the tick after which the music came round, if it stopped the capture
    long wav_full = -1;    // the tick after which a WAV had no room for more, if it did
    bool output_failed = false;
    std::string failure;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // The frames the show will have, from the module's last phase cue, for
    // the progress bar; 0 while unknown. Worked out beside the show.
    std::atomic<long> expected_frames{0};
};

Capture capture;

void show_progress(bool last)
{
    if (capture.options.quiet)
        return;
    if (!last && capture.frames % 15 != 0)
        return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - capture.started).count();
    const double fps = elapsed > 0 ? capture.frames / elapsed : 0;
    const double show_seconds = capture.frames / 30.0;
    char bar[33] = {};
    const long total =
        capture.options.until >= 0 ? capture.options.until + 1 : capture.expected_frames.load();
    if (total > 0) {
        const int filled = static_cast<int>(32 * std::min(capture.frames, total) / total);
        for (int i = 0; i < 32; ++i)
            bar[i] = i < filled ? '#' : '.';
    } else {
        for (int i = 0; i < 32; ++i)
            bar[i] = i == (capture.frames / 15) % 32 ? '#' : '.';
    }
    std::fprintf(stderr, "\r[%s] frame %6ld  show %3d:%04.1f  %6.0f fps%s", bar, capture.frames,
                 static_cast<int>(show_seconds) / 60,
                 show_seconds - 60 * (static_cast<int>(show_seconds) / 60), fps, last ? "\n" : "");
    std::fflush(stderr);
}

void fail_output(const std::string& what)
{
    if (!capture.output_failed) {
        capture.output_failed = true;
        capture.failure = what;
    }
    video::set_escape_held(true);  // ends the show through its normal path
}

constexpr size_t slice_frames = sound::mixing_rate / 30;  // the music of one tick

// Ends the capture after the frame of the tick before this one, as --until
// would; the show ends through its normal path.
long stop_before_this_frame()
{
    capture.options.until = capture.frames - 1;
    video::set_escape_held(true);
    return capture.options.until;
}

void on_frame(const uint32_t* pixels, int width, int height)
{
    if (capture.presents++ == 0)
        return;  // the opening logo frame is shown again by the first phase frame
    Options& o = capture.options;
    // Without --until, a module that never sends the show's last cue would
    // play for ever. The show plays the song from position 1 to its end,
    // then round after round from its restart position, each round the
    // same rows: once a whole round has passed without moving the show on
    // a phase, none ever will, and the capture stops there. A module whose
    // cues come with its rounds plays on to the show's end, as in the show.
    if (o.until < 0 && capture.frames > 0) {
        const int loops = sound::song_loops(music_handle);
        if (loops > capture.loops_seen) {
            capture.loops_seen = loops;
            if (loops > 1 && show_phase() == capture.phase_at_loop)
                capture.came_round = stop_before_this_frame();
            capture.phase_at_loop = show_phase();
        }
    }
    // A WAV that cannot take this tick's music ends the capture before it.
    if (capture.wav_full < 0 &&
        ((capture.wav.is_open() && !capture.wav.has_room(slice_frames)) ||
         (capture.mp4_audio.is_open() && !capture.mp4_audio.has_room(slice_frames))))
        capture.wav_full = stop_before_this_frame();
    // Escape held ends a phase, but the show may still draw the next phase's
    // first frame (after phase 1, or when a cue came in the same frame).
    if (o.until >= 0 && capture.frames > o.until) {
        capture.past_until = true;
        return;
    }
    const long tick = capture.frames++;
    if (tick < o.from) {  // the show runs on unwritten up to --from
        show_progress(false);
        return;
    }
    std::string png;
    if (!o.png_dir.empty() && (o.every ? tick % o.every == 0 : o.ticks.count(tick) != 0)) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05ld.png", tick);
        png = o.png_dir + name;
    }
    capture.shots->put(pixels, width, height, png, nullptr, nullptr);
    capture.streams->put(pixels, width, height, "", o.y4m.empty() ? nullptr : &capture.y4m,
                         capture.mp4_pipe ? &capture.mp4_video : nullptr);
    // A write that failed, here or a few frames back on a writer's thread.
    for (FrameWriter* writer : {capture.shots.get(), capture.streams.get()})
        if (const std::string failed = writer->failure(); !failed.empty())
            fail_output(failed);
    show_progress(false);
    if (o.until >= 0 && tick >= o.until)
        video::set_escape_held(true);
}

// Each wait for a tick renders the music of the frame just shown.
void on_audio(const int16_t* frames, size_t count)
{
    if (capture.past_until || capture.frames - 1 < capture.options.from)
        return;
    if (capture.wav.is_open() && !capture.wav.append(frames, count))
        fail_output("cannot write " + capture.options.wav);
    if (capture.mp4_audio.is_open() && !capture.mp4_audio.append(frames, count))
        fail_output("cannot write the MP4's sound");
}

// True when `path` names a file that can be created or replaced: an
// existing writable file (or device, or pipe), or a new name in a writable
// folder.
bool can_write(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return !S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(folder.c_str(), W_OK | X_OK) == 0;
}

// What a path names, to tell whether two outputs are one file: an existing
// file's device and inode (links followed), else its folder's and the name
// it would be created under. False when that cannot be told, or for a
// device (/dev/null takes any number of outputs).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
    bool operator==(const FileIdentity& o) const
    {
        return device == o.device && inode == o.inode && name == o.name;
    }
};

bool identify(const std::string& path, FILE* stream, FileIdentity& out)
{
    struct stat st {};
    if (stream ? fstat(fileno(stream), &st) == 0 : stat(path.c_str(), &st) == 0) {
        out = {st.st_dev, st.st_ino, ""};
        return !S_ISCHR(st.st_mode);
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    if (stream || stat(folder.c_str(), &st) != 0)
        return false;
    out = {st.st_dev, st.st_ino, slash == std::string::npos ? path : path.substr(slash + 1)};
    return true;
}

// The first two outputs that are one file, through whatever names (a link,
// another path to it, standard output sent into it), as "--y4m and --wav";
// empty when there are none. `y4m_stream` is where --y4m writes once open
// (standard output for -), or null.
std::string same_file(const Options& o, FILE* y4m_stream)
{
    struct Output {
        const char* option;
        const std::string& path;
        FILE* stream;
    };
    const Output outputs[] = {
        {"--y4m", o.y4m, y4m_stream}, {"--wav", o.wav, nullptr}, {"--mp4", o.mp4, nullptr}};
    FileIdentity ids[3];
    bool known[3] = {};
    for (int i = 0; i < 3; ++i)
        known[i] = !outputs[i].path.empty() && identify(outputs[i].path, outputs[i].stream, ids[i]);
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (known[i] && known[j] && ids[i] == ids[j])
                return std::string(outputs[i].option) + " and " + outputs[j].option;
    return "";
}

// Refuses outputs that are one file: each would overwrite the other.
bool outputs_apart(const Options& o, FILE* y4m_stream)
{
    const std::string same = same_file(o, y4m_stream);
    if (same.empty())
        return true;
    std::fprintf(stderr,
                 "vestrel-capture: %s name the same file; give each output a file of its own\n",
                 same.c_str());
    return false;
}

// The show ends on the module's last phase cue: that many frames. The
// schedule reads the module as the show does (a regular file within its
// size limit), so a module the show refuses costs nothing here.
long expected_frames(const char* module_path)
{
    sound::SyncSchedule schedule;
    int error = 0;
    std::string detail;
    if (!sound::schedule_syncs(module_path, schedule, error, detail))
        return 0;
    int phase_cues = 0;
    for (const sound::ScheduledSync& s : schedule.syncs)
        if (s.value == 1 && ++phase_cues == 7)
            return s.tick + 2;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int parsed = parse(argc, argv, capture.options);
    if (parsed != 0)
        return parsed < 0 ? 0 : parsed;
    Options& o = capture.options;
    // A reader that goes away (ffmpeg, or the other end of --y4m -) is a
    // failed write, reported as such, not a signal that ends the capture.
    std::signal(SIGPIPE, SIG_IGN);

    if (!outputs_apart(o, o.y4m == "-" ? stdout : nullptr))
        return exit_usage;
    for (const std::string* file : {&o.wav, &o.mp4}) {
        if (!file->empty() && !can_write(*file)) {
            std::fprintf(stderr, "vestrel-capture: cannot write %s\n", file->c_str());
            return exit_output;
        }
    }
    if (!o.mp4.empty() && !program_on_path("ffmpeg")) {
        std::fprintf(stderr,
                     "vestrel-capture: --mp4 needs the ffmpeg program, which is not on PATH "
                     "(apt-get install ffmpeg)\n");
        return exit_ffmpeg;
    }
    if (!o.png_dir.empty()) {
        struct stat st {};
        if (stat(o.png_dir.c_str(), &st) != 0 && mkdir(o.png_dir.c_str(), 0777) != 0) {
            std::fprintf(stderr, "vestrel-capture: cannot create folder %s\n", o.png_dir.c_str());
            return exit_output;
        }
    }
    // The show prints its progress words on standard output; when the video
    // goes there, they go to standard error instead.
    FILE* y4m_file = nullptr;
    if (o.y4m == "-") {
        const int stream_fd = dup(STDOUT_FILENO);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        y4m_file = fdopen(stream_fd, "wb");
    } else if (!o.y4m.empty()) {
        y4m_file = std::fopen(o.y4m.c_str(), "wb");
    }
    if (!o.y4m.empty() && (!y4m_file || !capture.y4m.open(y4m_file, frame_width, frame_height))) {
        std::fprintf(stderr, "vestrel-capture: cannot write %s\n", o.y4m.c_str());
        return exit_output;
    }
    // The music is written while it plays, at the stepped clock's rate.
    if (!o.wav.empty() && !capture.wav.open(o.wav, sound::mixing_rate)) {
        std::fprintf(stderr, "vestrel-capture: cannot write %s\n", o.wav.c_str());
        return exit_output;
    }
    // Now that they exist, once more through the files themselves (a
    // dangling link names no file until one is made through it).
    if (!outputs_apart(o, y4m_file))
        return exit_usage;
    // ffmpeg writes the video, then muxes it with the music, in a private
    // folder of ours beside the MP4; the result is renamed into place.
    std::unique_ptr<TemporaryFolder> mp4_work;
    std::string mp4_video, mp4_audio, mp4_muxed;
    if (!o.mp4.empty()) {
        mp4_work = std::make_unique<TemporaryFolder>(o.mp4);
        if (!mp4_work->ok()) {
            std::fprintf(stderr,
                         "vestrel-capture: cannot write %s: no temporary folder beside it (%s)\n",
                         o.mp4.c_str(), std::strerror(errno));
            return exit_output;
        }
        mp4_video = *mp4_work / "video.mp4";
        mp4_audio = *mp4_work / "audio.wav";
        mp4_muxed = *mp4_work / "muxed.mp4";
        capture.mp4_pipe = open_program_pipe(
            {"ffmpeg",   "-loglevel", "error",         "-y",      "-f",      "yuv4mpegpipe",
             "-i",       "-",         "-c:v",          "libx264", "-preset", "medium",
             "-crf",     "16",        "-pix_fmt",      "yuv420p", "-fflags", "+bitexact",
             "-flags:v", "+bitexact", "-map_metadata", "-1",      mp4_video},
            &capture.mp4_pid);
        if (!capture.mp4_pipe ||
            !capture.mp4_video.open(capture.mp4_pipe, frame_width, frame_height)) {
            std::fprintf(stderr, "vestrel-capture: cannot start ffmpeg\n");
            return exit_ffmpeg;
        }
    }
    if (!o.mp4.empty() && !capture.mp4_audio.open(mp4_audio, sound::mixing_rate)) {
        std::fprintf(stderr, "vestrel-capture: cannot write %s\n", mp4_audio.c_str());
        close_program_pipe(capture.mp4_pipe, capture.mp4_pid);
        return exit_output;
    }
    locate_show_data();
    // Only the progress bar needs the show's length, and only when --until
    // does not give it: then it is worked out on a thread of its own, on
    // another core where there is one, while the show starts.
    std::thread length_thread;
    if (!o.quiet && o.until < 0)
        length_thread = std::thread([module = std::string(show_module_path)] {
            capture.expected_frames.store(expected_frames(module.c_str()));
        });

    const bool spare_core = sound::has_spare_core();
    capture.shots = std::make_unique<FrameWriter>(spare_core && !o.png_dir.empty(), o.y4m);
    capture.streams =
        std::make_unique<FrameWriter>(spare_core && (!o.y4m.empty() || !o.mp4.empty()), o.y4m);
    video::select_backend(video::Backend::offscreen);
    video::set_frame_sink(on_frame);
    sound::select_clock(sound::ClockMode::stepped);
    sound::select_render_ahead(o.music_thread);
    sound::set_audio_sink(on_audio);

    char program[] = "vestrel";
    char* show_argv[] = {program, nullptr};
    const int show_exit = show_main(1, show_argv);
    for (FrameWriter* writer : {capture.shots.get(), capture.streams.get()}) {
        writer->finish();
        if (const std::string failed = writer->failure(); !failed.empty())
            fail_output(failed);
    }
    if (length_thread.joinable())
        length_thread.join();
    show_progress(true);
    video::set_frame_sink(nullptr);
    const bool nothing_from = o.from > 0 && o.from >= capture.frames;
    if (capture.came_round >= 0)
        std::fprintf(stderr,
                     "vestrel-capture: the music came round (it ended or looped) after tick %ld, "
                     "a whole round without moving the show on a phase, so the show would not "
                     "end; the capture stops there (--until goes on)\n",
                     capture.came_round);
    if (capture.frames == 0 && show_exit != 0)
        std::fprintf(stderr,
                     "vestrel-capture: the show stopped before its first frame (exit code %d); "
                     "no frame was captured\n",
                     show_exit);
    else if (capture.frames == 0 && !o.ticks.empty())
        std::fprintf(
            stderr,
            "vestrel-capture: the show ended before its first frame; no --ticks have a frame\n");
    else if (!o.ticks.empty() && *o.ticks.rbegin() >= capture.frames)
        std::fprintf(
            stderr, "vestrel-capture: the show ended after tick %ld; later --ticks have no frame\n",
            capture.frames - 1);

    if (y4m_file && std::fclose(y4m_file) != 0)
        fail_output("cannot write " + o.y4m);
    if (capture.wav.is_open() && !capture.wav.finish())
        fail_output("cannot write " + o.wav);
    if (capture.mp4_pipe) {
        const int video_status = close_program_pipe(capture.mp4_pipe, capture.mp4_pid);
        const bool audio_ok = capture.mp4_audio.finish();
        bool ok = video_status == 0 && audio_ok;
        ok = ok && run_program({"ffmpeg",  "-loglevel", "error",    "-y",        "-i",
                                mp4_video, "-i",        mp4_audio,  "-c:v",      "copy",
                                "-c:a",    "aac",       "-b:a",     "192k",      "-shortest",
                                "-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata",
                                "-1",      mp4_muxed}) == 0;
        if (!ok) {
            std::fprintf(stderr, "vestrel-capture: ffmpeg could not encode %s\n", o.mp4.c_str());
            return exit_ffmpeg;
        }
        if (std::rename(mp4_muxed.c_str(), o.mp4.c_str()) != 0)
            fail_output("cannot write " + o.mp4 + ": " + std::strerror(errno));
    }
    if (nothing_from) {
        std::fprintf(stderr, "vestrel-capture: the show ended after tick %ld, before --from %ld\n",
                     capture.frames - 1, o.from);
        return exit_usage;
    }
    if (capture.wav_full >= 0)
        fail_output("the WAV format holds no more than 4 GiB of music: the capture stopped after "
                    "tick " +
                    std::to_string(capture.wav_full));
    if (capture.output_failed) {
        std::fprintf(stderr, "vestrel-capture: %s\n", capture.failure.c_str());
        return exit_output;
    }
    return show_exit;
}
