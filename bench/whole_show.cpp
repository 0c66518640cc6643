// The whole show, frame by frame: plays it as the capture does (offscreen
// display, stepped clock) from the data in a folder, times every frame's
// draw + advance and every tick of music, and prints per phase the median,
// p99 and max frame time beside a memcpy of the 614,400-byte band measured
// in the same run, then the band-wide kernels as a share of memcpy speed.
//
//   bench_whole_show [DATA_DIR] [--runs N] [--music-thread]   (under taskset)
//
// With --music-thread the music is rendered a few ticks ahead on a second
// thread while the frames are drawn; the music column is then the wait for it.
//
// Each frame's figure is its best over the runs, so that a spike of the
// shared machine in one run does not count; the totals are the best run's.
//
// One more run splits the 3D part's draw in the 3D phases: the meshes'
// set-up (transform, near clip, projection, culling), their triangles
// (edges, spans and pixels, from the call that fills each projected
// triangle) and the rest (band darkening, depth clear, glows, pictures).
// The split is read from the time-stamp counter at those calls, which the
// link redirects to this program (see CMakeLists.txt).
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/tables.h"
#include "draw2d/primitives.h"
#include "kits/sound/sound.h"
#include "kits/video/video.h"
#include "show/sequencer.h"
#include "show/startup.h"
#include "tests/common/stepped_show.h"
#include "tools/whole_number.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

enum Phase {
    flares,
    planes,
    cross_fade,
    dot_cube,
    zoom,
    web,
    collapse,
    sphere_opening,
    sphere,
    curtain,
    scene,
    greetings,
    phase_count
};
const char* const phase_names[phase_count] = {"flares", "planes",  "cross-fade", "dot cube",
                                              "zoom",   "web",     "collapse",   "sphere opening",
                                              "sphere", "curtain", "3D scene",   "greetings"};

struct Frame {
    unsigned drawn = 0;      // bit p: part p drew
    unsigned into_band = 0;  // bit p: part p drew into the band
    double draw_us = 0;      // from the end of the last advance to the present
    double advance_us = 0;
    double music_us = 0;  // the tick of music rendered after the present
    // The 3D part's draw in the splitting run, in time-stamp counts.
    uint64_t scene_ticks = 0, mesh_ticks = 0, triangle_ticks = 0;
    uint32_t triangles = 0;
};

struct Run {
    std::vector<Frame> frames;  // frames[0] is the opening logo
    Clock::time_point draw_start;
    Clock::time_point presented;
    double wall_s = 0;
    double ticks_per_us = 0;  // of the time-stamp counter over the run
};

Run* run = nullptr;

constexpr int scene_part_index = 5;
bool splitting = false;      // this run splits the 3D part's draw
bool in_scene_draw = false;  // the 3D part is drawing
int node_walks = 0;          // walks of the scene's nodes begun in this draw
uint64_t meshes_began = 0;   // counter at the start of the mesh walk

// Forwards to the real part and times what the sequencer asks of it.
class TimedPart final : public Part {
public:
    TimedPart(int index, Part* real) : index_(index), real_(real) {}
    void draw(uint32_t* buffer) override
    {
        Frame& f = run->frames.back();
        if (run->frames.size() == 2 && f.drawn == 0)
            run->draw_start = Clock::now();  // the first frame starts after the parts are built
        f.drawn |= 1u << index_;
        if (buffer == band)
            f.into_band |= 1u << index_;
        if (!splitting || index_ != scene_part_index) {
            real_->draw(buffer);
            return;
        }
        in_scene_draw = true;
        node_walks = 0;
        const uint64_t start = __rdtsc();
        real_->draw(buffer);
        f.scene_ticks += __rdtsc() - start;
        in_scene_draw = false;
    }
    void advance(int32_t ticks) override
    {
        const Clock::time_point start = Clock::now();
        real_->advance(ticks);
        run->draw_start = Clock::now();
        // The frame has been presented: its record is the one before last.
        run->frames[run->frames.size() - 2].advance_us += micros(run->draw_start - start);
    }
    void keep_state(PartState& state) override { real_->keep_state(state); }

private:
    int index_;
    Part* real_;
};

template <int I> struct Timed {
    static Part* make() { return new TimedPart(I, SteppedShow::real_part(I)); }
};

}  // namespace

// The 3D part's calls, redirected here by the link (--wrap): the first walk
// of the scene's nodes in a draw is the meshes' (set-up and triangles), the
// second begins the lights'; each projected triangle is filled by one call.
struct BandVertex;
struct SceneNode;
extern "C" {
SceneNode* __real__Z16scene_first_nodev();
void __real__Z18fill_band_trianglePK10BandVertexPKjjPj(const BandVertex* triangle,
                                                       const uint32_t* texture, uint32_t colour,
                                                       uint32_t* target);

SceneNode* __wrap__Z16scene_first_nodev()
{
    if (in_scene_draw) {
        ++node_walks;
        if (node_walks == 1)
            meshes_began = __rdtsc();
        else if (node_walks == 2)
            run->frames.back().mesh_ticks += __rdtsc() - meshes_began;
    }
    return __real__Z16scene_first_nodev();
}

void __wrap__Z18fill_band_trianglePK10BandVertexPKjjPj(const BandVertex* triangle,
                                                       const uint32_t* texture, uint32_t colour,
                                                       uint32_t* target)
{
    if (!in_scene_draw) {
        __real__Z18fill_band_trianglePK10BandVertexPKjjPj(triangle, texture, colour, target);
        return;
    }
    const uint64_t start = __rdtsc();
    __real__Z18fill_band_trianglePK10BandVertexPKjjPj(triangle, texture, colour, target);
    Frame& f = run->frames.back();
    f.triangle_ticks += __rdtsc() - start;
    ++f.triangles;
}
}

namespace {

void on_frame(const uint32_t*, int, int)
{
    run->presented = Clock::now();
    if (run->frames.size() > 1)
        run->frames.back().draw_us = micros(run->presented - run->draw_start);
    run->frames.emplace_back();
}

void on_audio(const int16_t*, size_t)
{
    if (run->frames.size() >= 2)
        run->frames[run->frames.size() - 2].music_us = micros(Clock::now() - run->presented);
}

bool music_thread = false;
constexpr long max_runs = 1000;  // a bound for --runs, far past any use

bool play_once(Run& r)
{
    run = &r;
    r.frames.assign(1, Frame{});
    SteppedShow show(on_frame);
    show.wrap_parts<Timed>();
    sound::select_render_ahead(music_thread);
    sound::set_audio_sink(on_audio);

    // The show's progress words and credits go to /dev/null for the run.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (FILE* null = std::freopen("/dev/null", "w", stdout))
        (void)null;
    char program[] = "vestrel";
    char* argv[] = {program, nullptr};
    const Clock::time_point start = Clock::now();
    const uint64_t start_ticks = __rdtsc();
    const int exit_code = show_main(1, argv);
    r.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    r.ticks_per_us = static_cast<double>(__rdtsc() - start_ticks) / (r.wall_s * 1e6);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    sound::set_audio_sink(nullptr);
    r.frames.pop_back();  // the record opened by the last present
    if (exit_code != 0) {
        std::fprintf(stderr, "bench_whole_show: the show ended with exit code %d\n", exit_code);
        return false;
    }
    return r.frames.size() > 1;
}

// The phase of each frame from the parts it drew and where they drew.
std::vector<int> phases_of(const std::vector<Frame>& frames)
{
    std::vector<int> phase(frames.size(), flares);
    for (size_t i = 1; i < frames.size(); ++i) {
        const unsigned d = frames[i].drawn;
        const unsigned b = frames[i].into_band;
        int p = phase[i - 1];
        if (d & 1)
            p = flares;
        else if (d == 2)
            p = planes;
        else if (d == 6)
            p = cross_fade;
        else if (d == 4)
            p = dot_cube;
        else if (d == 12)
            p = zoom;
        else if (d == 8)
            p = (b & 8) ? web : collapse;
        else if (d == 0 && (p == web || p == collapse))
            p = collapse;  // a black band
        else if (d == 16)
            p = (b & 16) ? sphere : sphere_opening;
        else if (d == 48)
            p = curtain;
        else if (d == 32)
            p = scene;
        else if (d & 64)
            p = greetings;
        phase[i] = p;
    }
    return phase;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The band kernels and the memcpy reference, each the best of many rounds
// taken in turn, so that all see the same state of the machine.
constexpr size_t band_pixels = 640 * 240;
alignas(64) uint32_t screen_a[640 * 480];
alignas(64) uint32_t screen_b[640 * 480];
alignas(64) uint32_t picture[band_pixels];
uint32_t* band_a() { return screen_a + 640 * 120; }
uint32_t* band_b() { return screen_b + 640 * 120; }

struct Kernel {
    const char* name;
    void (*call)();
    double best_us = 1e30;
};

Kernel kernels[] = {
    {"memcpy", [] { std::memcpy(band_a(), band_b(), band_pixels * 4); }},
    {"darken_band", [] { darken_band(band_a(), 92); }},
    {"brighten_band", [] { brighten_band(band_a(), 3); }},
    {"blend_picture, threshold 0", [] { blend_picture(band_a(), 0, 0, 640, 240, 96, picture, 0); }},
    {"blend_picture, threshold 96",
     [] { blend_picture(band_a(), 0, 0, 640, 240, 96, picture, 96); }},
    {"crossfade_rows", [] { crossfade_rows(band_a(), band_b(), picture, band_pixels); }},
};

void measure_kernels(int rounds)
{
    std::mt19937 rng(1);
    for (auto& w : screen_a)
        w = rng() & 0xffffff;
    for (auto& w : screen_b)
        w = rng() & 0xffffff;
    for (auto& w : picture)
        w = rng() & 0xffffff;
    build_alpha_tables();
    build_fade_tables(128);
    constexpr int calls = 16;
    for (int round = 0; round < rounds; ++round) {
        for (Kernel& k : kernels) {
            k.call();  // warm the caches
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < calls; ++i) {
                k.call();
                asm volatile("" ::: "memory");
            }
            k.best_us = std::min(k.best_us, micros(Clock::now() - start) / calls);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string data = ".";
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--music-thread") {
            music_thread = true;
        } else if (a == "--runs" && i + 1 < argc) {
            long count = 0;
            if (!parse_whole_number(argv[++i], 1, max_runs, count)) {
                std::fprintf(stderr, "bench_whole_show: --runs needs a count %s\n",
                             whole_number_range(1, max_runs).c_str());
                return 2;
            }
            runs = static_cast<int>(count);
        } else if (a == "--help" || a == "-h" || a[0] == '-') {
            std::fprintf(
                a[0] == '-' && a != "--help" && a != "-h" ? stderr : stdout,
                "usage: bench_whole_show [DATA_DIR] [--runs N] [--music-thread]\n"
                "Plays the whole show from vestrel.y2k and tune2000.xm in DATA_DIR (default:\n"
                "the current folder) N times (default 3) on the stepped clock and prints the\n"
                "frame times per phase. Run it on one core: taskset -c N bench_whole_show ...\n");
            return a == "--help" || a == "-h" ? 0 : 2;
        } else {
            data = a;
        }
    }
    if (chdir(data.c_str()) != 0 || access("vestrel.y2k", R_OK) != 0 ||
        access("tune2000.xm", R_OK) != 0) {
        std::fprintf(stderr, "bench_whole_show: no vestrel.y2k and tune2000.xm in %s\n",
                     data.c_str());
        return 1;
    }

    measure_kernels(10);
    std::vector<Run> all(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        if (!play_once(all[static_cast<size_t>(i)]))
            return 1;
        if (all[static_cast<size_t>(i)].frames.size() != all[0].frames.size()) {
            std::fprintf(stderr, "bench_whole_show: the runs showed different frame counts\n");
            return 1;
        }
    }
    Run split;
    splitting = true;
    const bool split_ok = play_once(split) && split.frames.size() == all[0].frames.size();
    splitting = false;
    if (!split_ok) {
        std::fprintf(stderr, "bench_whole_show: the splitting run showed a different show\n");
        return 1;
    }
    measure_kernels(10);

    // Each frame at its best over the runs.
    const size_t n = all[0].frames.size();
    std::vector<Frame> best = all[0].frames;
    for (const Run& r : all)
        for (size_t i = 1; i < n; ++i) {
            const Frame& f = r.frames[i];
            if (f.draw_us + f.advance_us < best[i].draw_us + best[i].advance_us) {
                best[i].draw_us = f.draw_us;
                best[i].advance_us = f.advance_us;
            }
            best[i].music_us = std::min(best[i].music_us, f.music_us);
        }
    const std::vector<int> phase = phases_of(best);

    const double memcpy_us = kernels[0].best_us;
    std::printf("whole show: %zu frames (%.1f s of show), each frame its best of %d runs%s\n",
                n - 1, static_cast<double>(n - 1) / 30.0, runs,
                music_thread ? "; music on a second thread (music = the wait for it)" : "");
    std::printf("memcpy of the 614,400-byte band: %.1f us (%.1f GB/s); 1 ms = %.0f memcpys\n\n",
                memcpy_us, 614400.0 / memcpy_us / 1000.0, 1000.0 / memcpy_us);
    std::printf("%-16s %6s %8s %8s %8s %8s %7s %8s %8s %8s\n", "us per frame", "frames", "mean",
                "median", "p99", "max", ">1 ms", "music", "median", "p99");
    std::printf("%-16s %6s %8s %8s %8s %8s %7s %8s %8s %8s\n", "", "", "", "", "", "", "", "",
                "memcpys", "memcpys");
    std::vector<double> all_frames;
    std::vector<double> all_music;
    for (int p = 0; p < phase_count; ++p) {
        std::vector<double> t;
        std::vector<double> m;
        for (size_t i = 1; i < n; ++i)
            if (phase[i] == p) {
                t.push_back(best[i].draw_us + best[i].advance_us);
                m.push_back(best[i].music_us);
            }
        all_frames.insert(all_frames.end(), t.begin(), t.end());
        all_music.insert(all_music.end(), m.begin(), m.end());
        double sum = 0, msum = 0;
        for (double v : t)
            sum += v;
        for (double v : m)
            msum += v;
        const long over = std::count_if(t.begin(), t.end(), [](double v) { return v > 1000.0; });
        std::printf("%-16s %6zu %8.0f %8.0f %8.0f %8.0f %7ld %8.0f %8.1f %8.1f\n", phase_names[p],
                    t.size(), t.empty() ? 0 : sum / t.size(), percentile(t, 0.5),
                    percentile(t, 0.99), percentile(t, 1.0), over, m.empty() ? 0 : msum / m.size(),
                    percentile(t, 0.5) / memcpy_us, percentile(t, 0.99) / memcpy_us);
    }
    double frame_sum = 0, music_sum = 0;
    for (double v : all_frames)
        frame_sum += v;
    for (double v : all_music)
        music_sum += v;
    const long over =
        std::count_if(all_frames.begin(), all_frames.end(), [](double v) { return v > 1000.0; });
    std::printf("%-16s %6zu %8.0f %8.0f %8.0f %8.0f %7ld %8.0f %8.1f %8.1f\n", "whole show",
                all_frames.size(), frame_sum / all_frames.size(), percentile(all_frames, 0.5),
                percentile(all_frames, 0.99), percentile(all_frames, 1.0), over,
                music_sum / all_music.size(), percentile(all_frames, 0.5) / memcpy_us,
                percentile(all_frames, 0.99) / memcpy_us);
    std::printf("draw + advance: %.1f band-memcpys a frame over the whole show (music: %.1f)\n\n",
                frame_sum / all_frames.size() / memcpy_us,
                music_sum / all_music.size() / memcpy_us);

    // The 3D part's draw split, from the splitting run (its own times, not
    // the best of the runs above; the counter reads add about 2 x 10 ns a
    // triangle to the triangles' share).
    std::printf("3D part's draw in the splitting run, us a frame (band-memcpys), mean / median:\n");
    std::printf("%-16s %6s %9s %17s %17s %17s %17s\n", "", "frames", "triangles", "whole draw",
                "mesh set-up", "triangles", "rest");
    for (const int p : {curtain, scene}) {
        std::vector<double> whole, set_up, filled, rest;
        double triangles = 0;
        for (size_t i = 1; i < n; ++i) {
            if (phase[i] != p)
                continue;
            const Frame& f = split.frames[i];
            const double us = 1.0 / split.ticks_per_us;
            whole.push_back(static_cast<double>(f.scene_ticks) * us);
            set_up.push_back(static_cast<double>(f.mesh_ticks - f.triangle_ticks) * us);
            filled.push_back(static_cast<double>(f.triangle_ticks) * us);
            rest.push_back(static_cast<double>(f.scene_ticks - f.mesh_ticks) * us);
            triangles += f.triangles;
        }
        auto cell = [&](const std::vector<double>& v) {
            double sum = 0;
            for (double x : v)
                sum += x;
            const double mean = v.empty() ? 0 : sum / static_cast<double>(v.size());
            std::printf(" %5.0f/%4.0f (%4.1f)", mean, percentile(v, 0.5), mean / memcpy_us);
        };
        std::printf("%-16s %6zu %9.0f", phase_names[p], whole.size(),
                    whole.empty() ? 0 : triangles / static_cast<double>(whole.size()));
        cell(whole);
        cell(set_up);
        cell(filled);
        cell(rest);
        std::printf("\n");
    }
    std::printf("\n");

    const double show_s = static_cast<double>(n - 1) / 30.0;
    const double total_s = (frame_sum + music_sum) / 1e6;
    std::printf("music: %.0f us a tick (median %.0f, max %.0f), %.0f%% of frame + music time\n",
                music_sum / all_music.size(), percentile(all_music, 0.5),
                percentile(all_music, 1.0), 100.0 * music_sum / (frame_sum + music_sum));
    std::printf("frames + music, best frames: %.2f s, %.0fx real time, %.3f ms a frame "
                "(draw + advance alone: %.0fx)\n",
                total_s, show_s / total_s, 1000.0 * total_s / all_frames.size(),
                show_s / (frame_sum / 1e6));
    for (int i = 0; i < runs; ++i) {
        const Run& r = all[static_cast<size_t>(i)];
        double s = 0;
        for (size_t f = 1; f < n; ++f)
            s += r.frames[f].draw_us + r.frames[f].advance_us + r.frames[f].music_us;
        std::printf(
            "run %d: whole program %.2f s (%.0fx real time), frames + music %.2f s (%.0fx)\n",
            i + 1, r.wall_s, show_s / r.wall_s, s / 1e6, show_s / (s / 1e6));
    }

    std::printf("\nband kernels, best of 20 rounds, %% of memcpy speed:\n");
    for (const Kernel& k : kernels)
        std::printf("  %-28s %7.1f us %6.0f%%\n", k.name, k.best_us, 100.0 * memcpy_us / k.best_us);
    return 0;
}
