// The viewer's engine on the offscreen display and the stepped clock: after
// seeks forward and back, through every phase, each frame equals the
// capture's PNG of that tick byte for byte, and the music rendered with it
// equals the capture's WAV there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data_reload.h"

#include "core/clock.h"
#include "core/depth.h"
#include "kits/sound/sound.h"
#include "kits/sound/xm_sync_scan.h"
#include "kits/video/video.h"
#include "resources/scene_loader.h"
#include "show/sequencer.h"
#include "show/startup.h"
#include "tests/common/stepped_show.h"
#include "tools/png_writer.h"
#include "view_engine.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ViewEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* data = std::getenv("VESTREL_DATA_DIR");
        capture_ = std::getenv("VESTREL_CAPTURE") ? std::getenv("VESTREL_CAPTURE") : "";
        if (!data || capture_.empty())
            GTEST_SKIP() << "VESTREL_DATA_DIR or VESTREL_CAPTURE is not set";
        ASSERT_EQ(chdir(data), 0) << data;
        char pattern[] = "/tmp/vestrel-view-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_ = pattern;
    }
    void TearDown() override
    {
        // The scene's records outlive a show (stop_show frees only what
        // they hold); a second show in this program makes new ones.
        scene_destroy(show_scene);
        scene_destroy(spare_scene);
        show_scene = spare_scene = nullptr;
        if (!work_.empty())
            std::system(("rm -rf '" + work_ + "'").c_str());
    }

    // The capture's PNGs of `ticks` and its WAV, made by the capture program.
    void capture(const std::vector<long>& ticks)
    {
        std::string list;
        for (long t : ticks) {
            if (!list.empty())
                list += ',';
            list += std::to_string(t);
        }
        const std::string command = "'" + capture_ + "' --quiet --png '" + work_ +
                                    "/capture' --ticks " + list + " --wav '" + work_ +
                                    "/capture.wav' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        wav_ = read_file(work_ + "/capture.wav");
        ASSERT_GT(wav_.size(), 44u);
    }

    // The capture's PNGs of `ticks` from the data in `folder`, into work_/`shots`.
    void capture_in(const std::string& folder, const std::string& ticks, const std::string& shots)
    {
        const std::string command = "cd '" + folder + "' && '" + capture_ + "' --quiet --png '" +
                                    work_ + "/" + shots + "' --ticks " + ticks +
                                    " > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The engine's frame as a PNG, against the capture's of the same tick.
    bool frame_matches(long tick, const std::string& shots = "capture")
    {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05ld.png", tick);
        const std::string mine = work_ + "/view_" + name;
        if (!write_png_words(mine, screen, 640, 480))
            return false;
        return read_file(mine) == read_file(work_ + "/" + shots + "/" + name);
    }

    bool music_matches(long tick, const std::vector<int16_t>& slice)
    {
        const size_t bytes = slice.size() * 2;
        const size_t at = 44 + static_cast<size_t>(tick) * bytes;
        return bytes == 1470 * 4 && at + bytes <= wav_.size() &&
               std::memcmp(wav_.data() + at, slice.data(), bytes) == 0;
    }

    // The show started on the offscreen display and the stepped clock with
    // its buffers as at program start (as the engine leaves them when it
    // starts the show again), whichever test ran before; `engine` keeps in
    // music_ the slice rendered while its current frame is shown.
    void start_fresh_show(ViewEngine& engine)
    {
        stepped_ = std::make_unique<SteppedShow>();
        testing::internal::CaptureStdout();
        char program[] = "vestrel";
        char* argv[] = {program, nullptr};
        ASSERT_EQ(start_show(1, argv), show_ready);
        reset_clock_globals();
        for (uint32_t* s : {screen, work_screen_1, work_screen_2, work_screen_3})
            std::memset(s, 0, 640 * 480 * sizeof(uint32_t));
        std::memset(depth_buffer, 0, sizeof depth_buffer);
        engine.on_music = [this](const int16_t* frames, size_t count) {
            music_.assign(frames, frames + 2 * count);
        };
    }

    // Seeks to `tick`: its frame, and (before the last frame) the music
    // heard with it, are the capture's; `at_frame` looks at the frame first.
    void seek_and_match(ViewEngine& engine, long tick, long last,
                        const std::function<void()>& at_frame = {})
    {
        engine.seek(tick);
        ASSERT_EQ(engine.tick(), tick);
        EXPECT_TRUE(frame_matches(tick)) << "frame at tick " << tick;
        if (at_frame)
            at_frame();
        if (tick < last) {
            engine.step();  // renders the music heard with the frame
            EXPECT_TRUE(music_matches(tick, music_)) << "music at tick " << tick;
        }
    }

    // Every W of the module up to the show's end, counted from its own rows:
    // the row entered during the music after frame T (a row starts at
    // row * speed * 2.5 / bpm s, a tick lasts 1/30 s) is acted on at frame
    // T + 1, which is where the title puts it. A phase cue starts the next
    // phase on that frame.
    static void expect_notes_follow_the_module(const std::vector<SyncNote>& notes,
                                               const long* start, long last)
    {
        const std::vector<uint8_t> module = read_file("tune2000.xm");
        sound::SyncScan scan;
        std::string error;
        ASSERT_TRUE(sound::scan_sync_commands(module.data(), module.size(), scan, error)) << error;
        std::vector<SyncNote> expected;
        long row_index = 0;
        for (size_t position = 1; position < scan.orders.size(); ++position) {
            const int pattern = scan.orders[position];
            for (int row = 0; row < scan.pattern_rows[pattern]; ++row, ++row_index) {
                const long tick = row_index * scan.speed * 75 / scan.bpm + 1;
                auto [first, end] = sound::commands_at(scan, pattern, row);
                for (const sound::SyncCommand* c = first; c != end; ++c)
                    expected.push_back({tick, c->value, static_cast<unsigned>(position),
                                        static_cast<unsigned>(row)});
            }
        }
        // The seventh phase cue ends the show after the frame before it.
        int phase = 0;
        size_t shown = 0;
        for (const SyncNote& cue : expected) {
            if (cue.value == 1 && ++phase == 7) {
                EXPECT_EQ(cue.tick, last + 1) << "the last frame is the one before the last cue";
                break;
            }
            if (cue.value == 1) {
                EXPECT_EQ(start[phase], cue.tick) << "phase " << phase + 1;
            }
            ++shown;
        }
        EXPECT_EQ(phase, 7) << "the seven phase cues";
        ASSERT_EQ(notes.size(), shown);
        for (size_t i = 0; i < shown; ++i) {
            EXPECT_EQ(notes[i].tick, expected[i].tick) << "W" << expected[i].value << " #" << i;
            EXPECT_EQ(notes[i].value, expected[i].value) << "at tick " << expected[i].tick;
            EXPECT_EQ(notes[i].position, expected[i].position) << "at tick " << expected[i].tick;
            EXPECT_EQ(notes[i].row, expected[i].row) << "at tick " << expected[i].tick;
        }
    }

    std::string capture_;
    std::string work_;
    std::vector<uint8_t> wav_;
    std::vector<int16_t> music_;
    std::unique_ptr<SteppedShow> stepped_;  // the whole-show set-up, put back at the end
};

TEST_F(ViewEngineTest, FramesAndMusicAfterSeeksEqualTheCapture)
{
    ViewEngine engine;
    start_fresh_show(engine);
    if (HasFatalFailure())
        return;
    engine.keep_every = 97;  // kept states in every phase, none at a phase start
    engine.max_states = 1000;
    // The song row at each frame of the first run through, and each sync
    // command as the title shows it.
    std::vector<std::pair<int, int>> rows;
    std::vector<SyncNote> notes;
    engine.on_frame = [&] {
        int position = -1, row = -1;
        engine.song_row(&position, &row);
        if (static_cast<long>(rows.size()) == engine.tick())
            rows.emplace_back(position, row);
        const SyncNote& note = engine.last_sync();
        if (note.tick >= 0 && (notes.empty() || notes.back().tick != note.tick))
            notes.push_back(note);
    };
    engine.begin();
    // Once through to the end: where each phase starts.
    while (engine.step()) {
    }
    ASSERT_EQ(static_cast<long>(rows.size()), engine.tick() + 1);
    EXPECT_EQ(rows[0], std::make_pair(1, 0)) << "the audible music starts at position 1";
    EXPECT_FALSE(engine.escaped());
    EXPECT_GT(engine.kept_states(), 70u);
    long start[7];
    for (int p = 0; p < 7; ++p) {
        start[p] = engine.phase_start(p);
        ASSERT_GE(start[p], 0) << "phase " << p;
        if (p) {
            ASSERT_GT(start[p], start[p - 1]);
        }
    }
    const long last = engine.tick();
    expect_notes_follow_the_module(notes, start, last);

    // Back and forth through every phase: far back, one back, far on, to
    // phase starts and to the very last frame.
    std::vector<long> seeks = {start[3] + 10, start[1] + 5,   start[1] + 4, start[6] + 20,
                               start[2],      start[4] + 100, start[5] + 1, 0,
                               start[5] + 60, last,           start[6] - 1};
    // Then the middle of each phase, from the last phase back to the first.
    for (int p = 6; p >= 0; --p)
        seeks.push_back((start[p] + (p < 6 ? start[p + 1] : last)) / 2);
    std::vector<long> ticks = seeks;
    for (int p = 0; p < 7; ++p)
        ticks.push_back(start[p]);
    capture(ticks);
    if (HasFatalFailure())
        return;

    for (long tick : seeks) {
        seek_and_match(engine, tick, last, [&] {
            int position = -1, row = -1;
            EXPECT_TRUE(engine.song_row(&position, &row));
            EXPECT_EQ(std::make_pair(position, row), rows[static_cast<size_t>(tick)])
                << "row at tick " << tick;
        });
        if (HasFatalFailure())
            return;
    }
    // Phase jumps land on each phase's first frame, forward and back.
    for (int p : {6, 0, 3, 5, 1, 4, 2}) {
        engine.seek_phase(p);
        EXPECT_EQ(engine.tick(), start[p]) << "phase " << p;
        EXPECT_EQ(engine.phase(), p);
        EXPECT_TRUE(frame_matches(start[p])) << "first frame of phase " << p;
    }
    // Past the end: the last frame stays.
    engine.seek(last + 50);
    EXPECT_EQ(engine.tick(), last);
    EXPECT_TRUE(engine.ended());

    stop_show();
    testing::internal::GetCapturedStdout();
}

// With small bounds (a state every 50 ticks, at most 6 of them, 1000 ticks
// of music), a run through the show thins the states and lets the oldest
// music go, says so, and holds no more than the bounds allow; frames and
// music are still the capture's after seeks into the thinned states, to the
// oldest music kept, and back before it (the show played again from its
// start).
TEST_F(ViewEngineTest, BoundedMemoryThinsStatesAndLetsMusicGo)
{
    ViewEngine engine;
    start_fresh_show(engine);
    if (HasFatalFailure())
        return;
    engine.keep_every = 50;
    engine.max_states = 6;
    engine.max_music_ticks = 1000;
    std::vector<std::string> notes;
    engine.on_note = [&](const std::string& note) { notes.push_back(note); };
    engine.begin();
    size_t most_states = 0, most_bytes = 0;
    while (engine.step()) {
        most_states = std::max(most_states, engine.kept_states());
        most_bytes = std::max(most_bytes, engine.kept_bytes());
    }
    const long last = engine.tick();
    ASSERT_GT(last, 3000);
    EXPECT_LE(most_states, 6u);
    // Six states of four screens and a depth buffer (5.3 MB each) and 1000
    // ticks of music (5.9 KB each), with room for the small tables.
    EXPECT_LT(most_bytes, 6 * 5'600'000u + 1000 * 6'000u) << most_bytes;
    EXPECT_GT(engine.recorded_from(), last - 1000);
    bool thinned = false, let_go = false;
    for (const std::string& n : notes) {
        thinned = thinned || n.rfind("memory bound: kept states thinned to ", 0) == 0;
        let_go = let_go || n.rfind("memory bound: music before tick ", 0) == 0;
    }
    EXPECT_TRUE(thinned && let_go)
        << notes.size() << " notes, the first: " << (notes.empty() ? "" : notes[0]);

    const std::vector<long> seeks = {last - 10, engine.recorded_from() + 3, 700, 701, 1234};
    capture(seeks);
    if (HasFatalFailure())
        return;
    for (long tick : seeks) {
        seek_and_match(engine, tick, last);
        if (HasFatalFailure())
            return;
        EXPECT_LE(engine.kept_states(), 6u);
    }
    stop_show();
    testing::internal::GetCapturedStdout();
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, size_t from = 0,
                 size_t to = std::string::npos)
{
    std::FILE* f = std::fopen(path.c_str(), from ? "ab" : "wb");
    ASSERT_NE(f, nullptr) << path;
    to = std::min(to, bytes.size());
    std::fwrite(bytes.data() + from, 1, to - from, f);
    std::fclose(f);
}

// Waits (at most five seconds) for the watch to report a settled save.
bool saved(DataWatch& watch)
{
    for (int i = 0; i < 100; ++i) {
        if (watch.saved(std::chrono::milliseconds(100)))
            return true;
        usleep(50000);
    }
    return false;
}

// Saved over while the viewer shows a frame: a module with its first W01
// moved to a later row, written in place in two steps as a tracker does;
// a damaged module, which leaves the last good show playing; the show's
// own module put back by a rename, as editors save.
TEST_F(ViewEngineTest, ReloadsTheDataWhenItIsSaved)
{
    const std::string original = std::getenv("VESTREL_DATA_DIR");
    const std::string folder = work_ + "/data";
    const std::string moved_folder = work_ + "/moved";
    const std::vector<uint8_t> module = read_file(original + "/tune2000.xm");
    std::vector<uint8_t> moved = module;
    sound::SyncScan scan;
    std::string error;
    ASSERT_TRUE(sound::scan_sync_commands(moved.data(), moved.size(), scan, error)) << error;
    // The phase's W01 becomes the W00 the show ignores; the next command
    // after it, a pattern later, becomes its W01.
    size_t w1 = 0;
    while (w1 < scan.commands.size() && scan.commands[w1].value != 1)
        ++w1;
    ASSERT_LT(w1 + 1, scan.commands.size());
    moved[scan.commands[w1].param_at] = 0;
    moved[scan.commands[w1 + 1].param_at] = 1;
    for (const std::string& f : {folder, moved_folder}) {
        ASSERT_EQ(mkdir(f.c_str(), 0777), 0);
        write_bytes(f + "/vestrel.y2k", read_file(original + "/vestrel.y2k"));
        write_bytes(f + "/tune2000.xm", f == folder ? module : moved);
    }
    const long at = 800;  // past the original first W01, before the moved one
    capture_in(moved_folder, "800,801", "moved");
    capture_in(original, "800", "original");
    if (HasFatalFailure())
        return;
    ASSERT_NE(read_file(work_ + "/moved/frame_00800.png"),
              read_file(work_ + "/original/frame_00800.png"))
        << "the moved W01 must change the frame";

    ASSERT_EQ(chdir(folder.c_str()), 0);
    ViewEngine engine;
    start_fresh_show(engine);
    if (HasFatalFailure())
        return;
    engine.begin();
    engine.seek(at);
    ASSERT_TRUE(frame_matches(at, "original"));
    DataWatch watch(".");
    ASSERT_TRUE(watch.active());
    std::string reason;

    write_bytes("tune2000.xm", moved, 0, moved.size() / 2);
    usleep(20000);
    write_bytes("tune2000.xm", moved, moved.size() / 2);
    ASSERT_TRUE(saved(watch));
    ASSERT_TRUE(engine.reload(reason)) << reason;
    engine.seek(at);
    EXPECT_EQ(engine.tick(), at);
    EXPECT_TRUE(frame_matches(at, "moved")) << "the frame after the reload";

    write_bytes("tune2000.xm", moved, 0, 2000);
    ASSERT_TRUE(saved(watch));
    EXPECT_FALSE(engine.reload(reason));
    EXPECT_NE(reason.find("tune2000.xm: unreadable XM module"), std::string::npos) << reason;
    EXPECT_TRUE(engine.step());
    EXPECT_TRUE(frame_matches(at + 1, "moved")) << "the last good show plays on";

    write_bytes("new.xm", module);
    ASSERT_EQ(std::rename("new.xm", "tune2000.xm"), 0);
    ASSERT_TRUE(saved(watch));
    ASSERT_TRUE(engine.reload(reason)) << reason;
    engine.seek(at);
    EXPECT_TRUE(frame_matches(at, "original")) << "the module put back by a rename";

    stop_show();
    testing::internal::GetCapturedStdout();
}

}  // namespace
