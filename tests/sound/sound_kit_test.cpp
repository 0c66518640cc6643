// The sound kit over libxmp: sync delivery through jumps, breaks, loops and
// the song loop; the stepped and real-time clocks; volume, mixing, errors,
// close; the set-up screen on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "kits/sound/kit_internal.h"
#include "kits/sound/player.h"
#include "kits/sound/sound.h"
#include "tests/sound/fixtures.h"

namespace {

using Sync = std::tuple<unsigned, unsigned, unsigned>;  // value, position, row

std::mutex record_mutex;
std::vector<Sync> syncs;
std::vector<int> sync_ticks;  // stepped: the wait in which each sync came
std::atomic<int> ticks{0};
std::atomic<bool> closed{false};
std::atomic<int> after_close{0};

void record_sync(unsigned value, unsigned position, unsigned row)
{
    if (closed)
        ++after_close;
    std::lock_guard<std::mutex> lock(record_mutex);
    syncs.emplace_back(value, position, row);
    sync_ticks.push_back(ticks.load());
}

void count_tick()
{
    if (closed)
        ++after_close;
    ++ticks;
}

void reset_records()
{
    std::lock_guard<std::mutex> lock(record_mutex);
    syncs.clear();
    sync_ticks.clear();
    ticks = 0;
    closed = false;
    after_close = 0;
}

// Orders 0,1,2,3, restart 1, one row every 10 ms (speed 1, 250 BPM):
//   pattern 0: W1 | W2 W3 on row 2 | D02 on row 3 (W7 on row 5 never plays)
//   pattern 1: W4 row 0 | W5 row 2 | E60 row 3 | W6 row 4 | E62 row 5 | W9 row 7
//   pattern 2: W10 row 0 | B03 row 1 (W8 on row 2 never plays)
//   pattern 3: W0 row 0 | W255 row 3; then the song loops to position 1.
xm::Module flow_module()
{
    xm::Module m = fixtures::module(2, 4, 8);
    m.patterns[2].rows = m.patterns[3].rows = 4;
    m.patterns[2].cells.resize(8);
    m.patterns[3].cells.resize(8);
    m.speed = 1;
    m.bpm = 250;
    m.restart = 1;
    auto& p = m.patterns;
    p[0].at(0, 0, 2) = fixtures::sync(1);
    p[0].at(0, 1, 2) = xm::Cell{49, 1, 0, 0, 0};  // a note, so there is sound
    p[0].at(2, 0, 2) = fixtures::sync(2);
    p[0].at(2, 1, 2) = fixtures::sync(3);
    p[0].at(3, 1, 2) = fixtures::fx(0x0d, 0x02);
    p[0].at(5, 0, 2) = fixtures::sync(7);
    p[1].at(0, 0, 2) = fixtures::sync(4);
    p[1].at(2, 0, 2) = fixtures::sync(5);
    p[1].at(3, 1, 2) = fixtures::fx(0x0e, 0x60);
    p[1].at(4, 0, 2) = fixtures::sync(6);
    p[1].at(5, 1, 2) = fixtures::fx(0x0e, 0x62);
    p[1].at(7, 0, 2) = fixtures::sync(9);
    p[2].at(0, 0, 2) = fixtures::sync(10);
    p[2].at(1, 1, 2) = fixtures::fx(0x0b, 0x03);
    p[2].at(2, 0, 2) = fixtures::sync(8);
    p[3].at(0, 0, 2) = fixtures::sync(0);
    p[3].at(3, 0, 2) = fixtures::sync(255);
    return m;
}

// The syncs of one pass through the song from position 1.
const std::vector<Sync> loop_pass = {{4, 1, 0}, {5, 1, 2},  {6, 1, 4}, {6, 1, 4},  {6, 1, 4},
                                     {9, 1, 7}, {10, 2, 0}, {0, 3, 0}, {255, 3, 3}};
std::vector<Sync> first_pass()
{
    std::vector<Sync> s = {{1, 0, 0}, {2, 0, 2}, {3, 0, 2},  {5, 1, 2}, {6, 1, 4},  {6, 1, 4},
                           {6, 1, 4}, {9, 1, 7}, {10, 2, 0}, {0, 3, 0}, {255, 3, 3}};
    return s;
}

class SoundKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_records();
        reset_clock_globals();
    }
    void TearDown() override
    {
        sound::set_audio_sink(nullptr);
        sound::close();
        release_module();
        sound::select_clock(sound::ClockMode::real_time);
    }

    void release_module()
    {
        if (module_)
            sound::free_module(module_);
        module_ = nullptr;
    }

    // Stepped kit with `module` playing and the recorders installed.
    int start_stepped(const xm::Module& module, int loop = 1, int mixing = 0,
                      sound::AudioSink sink = nullptr)
    {
        sound::select_clock(sound::ClockMode::stepped);
        EXPECT_TRUE(sound::startup());
        EXPECT_TRUE(sound::set_option(sound::option_mixing_mode, mixing));
        EXPECT_TRUE(sound::init());
        sound::set_audio_sink(std::move(sink));
        release_module();
        module_ = sound::load_module(fixtures::temp_file("m.xm", xm::write(module)).c_str());
        EXPECT_NE(nullptr, module_) << sound::last_error_detail();
        const int handle = sound::play_module(module_, loop);
        EXPECT_EQ(1, handle);
        EXPECT_TRUE(sound::set_timer_callbacks(30000, false, count_tick, nullptr, nullptr));
        EXPECT_TRUE(sound::set_music_sync_callback(handle, record_sync));
        return handle;
    }

    sound::Module* module_ = nullptr;
};

TEST_F(SoundKit, SyncsFollowBreaksJumpsPatternLoopsAndTheSongLoop)
{
    start_stepped(flow_module());
    for (int i = 0; i < 30; ++i)
        sound::wait_timer();  // 1 s: four passes or so
    std::vector<Sync> expect = first_pass();
    expect.insert(expect.end(), loop_pass.begin(), loop_pass.end());
    expect.insert(expect.end(), loop_pass.begin(), loop_pass.end());
    ASSERT_GE(syncs.size(), expect.size());
    EXPECT_EQ(expect, std::vector<Sync>(syncs.begin(), syncs.begin() + expect.size()));
}

TEST_F(SoundKit, SetPositionFiresTheRowEnteredThere)
{
    const int handle = start_stepped(flow_module());
    sound::wait_timer();
    const size_t before = syncs.size();
    EXPECT_TRUE(sound::set_position(handle, 3));
    for (int i = 0; i < 2; ++i)
        sound::wait_timer();
    ASSERT_GT(syncs.size(), before + 1);
    EXPECT_EQ(Sync(0, 3, 0), syncs[before]);
    EXPECT_EQ(Sync(255, 3, 3), syncs[before + 1]);
    EXPECT_FALSE(sound::set_position(handle, 4));  // past the song
    EXPECT_FALSE(sound::set_position(handle, -1));
}

TEST(Player, ASongPositionJumpTakesEffectAtOnce)
{
    // The rest of a player frame rendered before the jump is not handed out
    // after it: the music starts at the new position with the next frame out
    // (the show raises the volume right after the jump, and the silent intro
    // must stay unheard).
    const std::vector<uint8_t> bytes = xm::write(flow_module());
    xmp_context context = xmp_create_context();
    ASSERT_EQ(0,
              xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())));
    sound::Player player;
    ASSERT_TRUE(player.start(context, 44100, XMP_INTERP_NEAREST, true));
    std::vector<int16_t> out(2 * 300);
    std::vector<sound::RowEntry> rows;
    player.render(out.data(), 300, rows);  // a row is 441 frames here: part of one is left over
    rows.clear();
    ASSERT_TRUE(player.set_position(3));
    player.render(out.data(), 300, rows);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(3, rows[0].position);
    EXPECT_EQ(0, rows[0].row);
    EXPECT_EQ(300u, rows[0].frame);
    player.stop();
    xmp_release_module(context);
    xmp_free_context(context);
}

TEST_F(SoundKit, WithoutLoopTheSongEndsInSilence)
{
    std::vector<int16_t> audio;
    const int handle = start_stepped(flow_module(), 0, 0, [&](const int16_t* f, size_t n) {
        audio.insert(audio.end(), f, f + 2 * n);
    });
    for (int i = 0; i < 30; ++i)
        sound::wait_timer();
    // The song has played once when a row comes round again: row 0 of
    // position 1, skipped by the break on the first pass, still plays.
    std::vector<Sync> expect = first_pass();
    expect.push_back({4, 1, 0});
    EXPECT_EQ(expect, syncs);
    // The song lasts 24 rows of 10 ms; the last 0.5 s is silent.
    for (size_t i = audio.size() / 2; i < audio.size(); ++i)
        ASSERT_EQ(0, audio[i]) << i;

    // A jump after the end plays on from there, to the end once more.
    syncs.clear();
    ASSERT_TRUE(sound::set_position(handle, 3));
    for (int i = 0; i < 10; ++i)
        sound::wait_timer();
    EXPECT_EQ((std::vector<Sync>{{0, 3, 0}, {255, 3, 3}, {4, 1, 0}}), syncs);
}

TEST_F(SoundKit, AWBesideANoteLeavesTheSoundAlone)
{
    // The player reads effect W as an arpeggio of its parameter; the kit
    // hands it the module without its W commands, so a sync on a channel
    // that plays a note sounds exactly as the same module without the sync.
    const auto audio_of = [&](const xm::Module& m, std::vector<Sync>& heard) {
        reset_records();
        std::vector<int16_t> audio;
        start_stepped(m, 1, 0,
                      [&](const int16_t* f, size_t n) { audio.insert(audio.end(), f, f + 2 * n); });
        for (int i = 0; i < 10; ++i)
            sound::wait_timer();
        heard = syncs;
        sound::close();
        return audio;
    };
    for (bool unpacked : {false, true}) {
        xm::Module m = fixtures::module(2, 1, 16);
        m.layout.unpacked_cells = unpacked;
        m.patterns[0].at(0, 0, 2) = xm::Cell{49, 1, 0, 0, 0};
        std::vector<Sync> none, heard;
        const std::vector<int16_t> plain = audio_of(m, none);
        m.patterns[0].at(1, 0, 2) = fixtures::sync(0x37);
        m.patterns[0].at(2, 0, 2) = fixtures::sync(0x47);
        const std::vector<int16_t> with_syncs = audio_of(m, heard);
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(
            (std::vector<Sync>{{0x37, 0, 1}, {0x47, 0, 2}}),
            std::vector<Sync>(heard.begin(), heard.begin() + std::min<size_t>(2, heard.size())))
            << unpacked;
        bool sound_heard = false;
        for (int16_t v : plain)
            sound_heard |= v != 0;
        EXPECT_TRUE(sound_heard);
        EXPECT_TRUE(plain == with_syncs)
            << "the W commands changed the sound, unpacked " << unpacked;
    }
}

TEST_F(SoundKit, OnlyListedSyncValuesChangeTheGlobals)
{
    // One pattern of 256 rows, W v on row v.
    xm::Module m = fixtures::module(2, 1, 256);
    m.speed = 1;
    m.bpm = 255;
    for (int v = 0; v < 256; ++v)
        m.patterns[0].at(v, 0, 2) = fixtures::sync(static_cast<uint8_t>(v));
    start_stepped(m);

    static std::vector<std::string> failures;
    static std::vector<int> seen;
    failures.clear();
    seen.clear();
    sound::set_music_sync_callback(1, [](unsigned value, unsigned position, unsigned row) {
        if (position != 0 || row >= 256)
            return;
        seen.push_back(static_cast<int>(value));
        reset_clock_globals();
        on_music_sync(value, position, row);
        const struct {
            std::atomic<int32_t>* global;
            int32_t start, cue;
            unsigned value;
        } table[] = {{&sync_next_part, 0, 1, 1}, {&sync_cue_2, 0, 1, 2},     {&sync_cue_3, 0, 4, 3},
                     {&sync_cue_4, 0, 8, 4},     {&sync_cue_5, 240, 239, 5}, {&sync_cue_6, 0, 1, 6},
                     {&sync_cue_9, 820, 520, 9}, {&sync_cue_10, 0, 1, 10}};
        for (const auto& t : table) {
            const int32_t want = value == t.value ? t.cue : t.start;
            if (t.global->load() != want)
                failures.push_back("value " + std::to_string(value) + " set a global to " +
                                   std::to_string(t.global->load()));
        }
        if (tick_counter.load() != 0)
            failures.push_back("value " + std::to_string(value) + " ticked");
    });
    for (int i = 0; i < 80 && seen.size() < 256; ++i)
        sound::wait_timer();
    ASSERT_GE(seen.size(), 256u);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(v, seen[v]);  // each once, in row order
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST_F(SoundKit, SteppedWaitRendersOneTickAndIsDeterministic)
{
    struct Run {
        std::vector<int16_t> audio;
        std::vector<size_t> blocks;
        std::vector<Sync> syncs;
        std::vector<int> sync_ticks;
    };
    auto run = [&](int mixing, int volume) {
        Run r;
        reset_records();
        const int handle = start_stepped(flow_module(), 1, mixing, [&](const int16_t* f, size_t n) {
            r.audio.insert(r.audio.end(), f, f + 2 * n);
            r.blocks.push_back(n);
        });
        sound::set_music_volume(handle, volume);
        for (int i = 0; i < 40; ++i) {
            sound::wait_timer();
            EXPECT_EQ(i + 1, ticks.load());  // exactly one tick per wait
        }
        r.syncs = syncs;
        r.sync_ticks = sync_ticks;
        sound::close();
        return r;
    };
    const Run a = run(0, 64);
    EXPECT_EQ(std::vector<size_t>(40, 1470), a.blocks);  // 1/30 s at 44100 Hz per wait
    bool sound_heard = false;
    for (int16_t s : a.audio)
        sound_heard |= s != 0;
    EXPECT_TRUE(sound_heard);

    const Run b = run(0, 64);
    EXPECT_EQ(a.audio, b.audio);
    EXPECT_EQ(a.syncs, b.syncs);
    EXPECT_EQ(a.sync_ticks, b.sync_ticks);

    // Volume scales the samples: v/64 of full volume, truncated toward zero.
    for (int volume : {0, 17, 32}) {
        const Run v = run(0, volume);
        ASSERT_EQ(a.audio.size(), v.audio.size());
        for (size_t i = 0; i < a.audio.size(); ++i)
            ASSERT_EQ(a.audio[i] * volume / 64, v.audio[i])
                << "volume " << volume << " sample " << i;
        EXPECT_EQ(a.syncs, v.syncs);
    }

    // Interpolating mixing sounds different, and is deterministic too.
    const Run i1 = run(1, 64);
    const Run i2 = run(1, 64);
    EXPECT_NE(a.audio, i1.audio);
    EXPECT_EQ(i1.audio, i2.audio);
}

// Rendered ahead on a thread of its own, the stepped kit hands out the same
// blocks, syncs and ticks, with volume changes made between waits (before
// the first, and while slices are ahead); after a stop, silence.
TEST_F(SoundKit, RenderAheadGivesTheSameBlocksSyncsAndTicks)
{
    struct Run {
        std::vector<int16_t> audio;
        std::vector<size_t> blocks;
        std::vector<Sync> syncs;
        std::vector<int> sync_ticks;
    };
    auto run = [&](bool ahead, int mixing) {
        Run r;
        reset_records();
        sound::select_render_ahead(ahead);
        const int handle = start_stepped(flow_module(), 1, mixing, [&](const int16_t* f, size_t n) {
            r.audio.insert(r.audio.end(), f, f + 2 * n);
            r.blocks.push_back(n);
        });
        sound::set_music_volume(handle, 0);
        EXPECT_TRUE(sound::set_position(handle, 1));
        sound::set_music_volume(handle, 64);
        for (int i = 0; i < 60; ++i) {
            if (i == 20)
                sound::set_music_volume(handle, 23);
            if (i == 30)
                sound::set_music_volume(handle, 64);
            if (i == 50)
                sound::stop_module(handle);
            sound::wait_timer();
            EXPECT_EQ(i + 1, ticks.load());
        }
        r.syncs = syncs;
        r.sync_ticks = sync_ticks;
        sound::close();
        sound::select_render_ahead(false);
        return r;
    };
    for (int mixing : {0, 1}) {
        const Run plain = run(false, mixing);
        const Run ahead = run(true, mixing);
        EXPECT_EQ(plain.blocks, ahead.blocks) << "mixing " << mixing;
        EXPECT_EQ(plain.audio, ahead.audio) << "mixing " << mixing;
        EXPECT_EQ(plain.syncs, ahead.syncs) << "mixing " << mixing;
        EXPECT_EQ(plain.sync_ticks, ahead.sync_ticks) << "mixing " << mixing;
        EXPECT_FALSE(plain.syncs.empty());
        for (size_t i = 50 * 1470 * 2; i < ahead.audio.size(); ++i)
            ASSERT_EQ(ahead.audio[i], 0) << "sample " << i << " after the stop";
    }
}

// A jump while slices are rendered ahead is heard at once, not after the
// slices already rendered: the first sync after it is the new position's
// first row, in the next tick (it would come two ticks later in the song's
// own loop); the music and syncs before it are those played in line.
TEST_F(SoundKit, RenderAheadHearsAJumpAtOnce)
{
    struct Run {
        std::vector<int16_t> audio;
        std::vector<Sync> syncs;
        std::vector<int> sync_ticks;
    };
    constexpr int jump_tick = 40;
    auto run = [&](bool ahead) {
        Run r;
        reset_records();
        sound::select_render_ahead(ahead);
        const int handle = start_stepped(flow_module(), 1, 0, [&](const int16_t* f, size_t n) {
            r.audio.insert(r.audio.end(), f, f + 2 * n);
        });
        EXPECT_TRUE(sound::set_position(handle, 1));
        for (int i = 0; i < 50; ++i) {
            if (i == jump_tick) {
                EXPECT_TRUE(sound::set_position(handle, 1));
            }
            sound::wait_timer();
        }
        r.syncs = syncs;
        r.sync_ticks = sync_ticks;
        sound::close();
        sound::select_render_ahead(false);
        return r;
    };
    const Run plain = run(false);
    const Run ahead = run(true);
    constexpr size_t jump_sample = jump_tick * 1470 * 2;
    ASSERT_GT(ahead.audio.size(), jump_sample);
    EXPECT_TRUE(
        std::equal(plain.audio.begin(), plain.audio.begin() + jump_sample, ahead.audio.begin()));
    // A sync is counted with the ticks before the wait that fired it.
    const auto after_jump = [](const Run& r) {
        size_t i = 0;
        while (i < r.sync_ticks.size() && r.sync_ticks[i] < jump_tick)
            ++i;
        return i;
    };
    const size_t p = after_jump(plain);
    const size_t a = after_jump(ahead);
    ASSERT_EQ(p, a);
    ASSERT_LT(a, ahead.syncs.size());
    EXPECT_TRUE(std::equal(plain.syncs.begin(), plain.syncs.begin() + p, ahead.syncs.begin()));
    EXPECT_EQ(ahead.syncs[a], Sync(4, 1, 0));
    EXPECT_EQ(ahead.sync_ticks[a], jump_tick);
}

TEST_F(SoundKit, RealTimeTicksAtThirtyHertzAndNothingRunsAfterClose)
{
    sound::select_clock(sound::ClockMode::real_time);
    ASSERT_TRUE(sound::startup());
    sound::internal::settings().no_sound = true;  // the null output, with or without a device
    ASSERT_TRUE(sound::init());
    module_ = sound::load_module(fixtures::temp_file("m.xm", xm::write(flow_module())).c_str());
    ASSERT_NE(nullptr, module_);
    const int handle = sound::play_module(module_, 1);
    ASSERT_EQ(1, handle);

    // The first tick stalls its thread for 0.2 s; the ticks it holds up are caught up.
    using std::chrono::steady_clock;
    static std::atomic<bool> stalled{false};
    static std::atomic<steady_clock::rep> first_tick{0};
    stalled = false;
    const auto start = steady_clock::now();
    ASSERT_TRUE(sound::set_timer_callbacks(
        30000, false,
        [] {
            if (!stalled.exchange(true)) {
                first_tick = steady_clock::now().time_since_epoch().count();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            count_tick();
        },
        nullptr, nullptr));
    ASSERT_TRUE(sound::set_music_sync_callback(handle, record_sync));
    // Ticks due at 30 Hz by `t`, counted from `from`.
    const auto due = [](steady_clock::time_point from, steady_clock::time_point t) {
        return static_cast<int>(std::chrono::duration<double>(t - from).count() * 30.0);
    };

    int waits = 0;
    int before = 0;
    while (steady_clock::now() < start + std::chrono::milliseconds(2900)) {
        sound::wait_timer();
        const int now_ticks = ticks.load();
        EXPECT_GE(now_ticks, std::max(before, 1));
        EXPECT_LE(now_ticks, due(start, steady_clock::now()) + 1);  // never ahead of the clock
        before = now_ticks;
        ++waits;
        // Each return takes a tick that came since the last one: never more
        // returns than ticks. (A tick may be counted just before the return
        // that takes it, so the count can lead the returns.)
        EXPECT_LE(waits, ticks.load());
    }
    // Each wait returns only once a tick has come since the last one: no
    // more returns than ticks (a tick counted just before a return may
    // belong to the next, so the count is checked over the whole run).
    EXPECT_GT(waits, 30);
    EXPECT_LE(waits, ticks.load());

    // 90 +-2 ticks in 3 s, counted from the first tick: the stall, and any
    // wake-up a loaded machine makes late, are made good by the timer, so
    // the count comes back to what is due. Wide bounds on when it does:
    // within 2 s.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(3015));
    const steady_clock::time_point first{steady_clock::duration(first_tick.load())};
    ASSERT_GT(first.time_since_epoch().count(), 0);
    bool caught_up = false;
    int counted = 0;
    for (auto limit = start + std::chrono::milliseconds(5000);
         !caught_up && steady_clock::now() < limit;) {
        const auto t1 = steady_clock::now();
        counted = ticks.load();
        const auto t2 = steady_clock::now();
        EXPECT_LE(counted, due(start, t2) + 2) << "ticks doubled";
        caught_up = counted >= due(first, t1) + 1 - 2;
        if (!caught_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(caught_up) << counted << " ticks, not caught up within 2 s";
    EXPECT_GE(counted, 88);

    {
        // The song's syncs in order. On a loaded machine the output may play
        // the first rows before the callback is installed: those few are missed.
        std::lock_guard<std::mutex> lock(record_mutex);
        std::vector<Sync> expect = first_pass();
        expect.insert(expect.end(), loop_pass.begin(), loop_pass.end());
        const size_t n = first_pass().size();
        ASSERT_GE(syncs.size(), n);
        size_t missed = 0;
        while (missed < 3 && expect[missed] != syncs[0])
            ++missed;
        EXPECT_EQ(std::vector<Sync>(expect.begin() + missed, expect.begin() + missed + n),
                  std::vector<Sync>(syncs.begin(), syncs.begin() + n));
    }

    ASSERT_TRUE(sound::close());
    closed = true;
    const int ticks_at_close = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(0, after_close.load());
    EXPECT_EQ(ticks_at_close, ticks.load());
    sound::wait_timer();  // returns at once: no timer any more
}

TEST_F(SoundKit, RealTimeWaitTakesATickThatCameBeforeIt)
{
    // The frame loop finds tick_counter 0, then calls wait_timer; a tick
    // stored in between must end the wait, not the tick after it.
    sound::select_clock(sound::ClockMode::real_time);
    ASSERT_TRUE(sound::startup());
    ASSERT_TRUE(sound::set_timer_callbacks(10000, false, count_tick, nullptr, nullptr));  // 10 Hz
    sound::wait_timer();
    const int at_first = ticks.load();
    EXPECT_GE(at_first, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // one tick comes meanwhile
    const int before = ticks.load();
    EXPECT_EQ(at_first + 1, before);
    sound::wait_timer();
    EXPECT_EQ(before, ticks.load()) << "waited through the next tick";
    sound::wait_timer();  // nothing new since: waits for the next one
    EXPECT_EQ(before + 1, ticks.load());
}

TEST_F(SoundKit, AudioDevicePlaysTheModuleAndItsSyncs)
{
    // SDL's dummy driver consumes audio at real-time pace like a device would.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sound::select_clock(sound::ClockMode::real_time);
    ASSERT_TRUE(sound::startup());
    ASSERT_TRUE(sound::init());
    unsetenv("SDL_AUDIODRIVER");
    if (!sound::internal::using_audio_device())
        GTEST_SKIP() << "SDL has no dummy audio driver";
    static std::atomic<size_t> frames{0};
    frames = 0;
    sound::set_audio_sink([](const int16_t*, size_t n) { frames += n; });
    module_ = sound::load_module(fixtures::temp_file("m.xm", xm::write(flow_module())).c_str());
    ASSERT_NE(nullptr, module_);
    const int handle = sound::play_module(module_, 1);
    ASSERT_TRUE(sound::set_music_sync_callback(handle, record_sync));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        std::lock_guard<std::mutex> lock(record_mutex);
        const std::vector<Sync> expect = first_pass();
        ASSERT_GE(syncs.size(), expect.size());
        EXPECT_EQ(expect, std::vector<Sync>(syncs.begin(), syncs.begin() + expect.size()));
    }
    EXPECT_GT(frames.load(), 44100u / 4);
    ASSERT_TRUE(sound::close());
    closed = true;
    const size_t at_close = frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0, after_close.load());
    EXPECT_EQ(at_close, frames.load());
}

// The real-time outputs: an audio device (SDL's dummy driver) and the
// silent output.
enum class OutputKind { device, silent };

class RealTimeOutput : public SoundKit, public ::testing::WithParamInterface<OutputKind> {};

TEST_P(RealTimeOutput, AJumpDropsTheSyncsOfRowsNotYetHeard)
{
    // Syncs wait in a queue until the output plays their row. A song
    // position jump drops them with the rows: no sync of the old position
    // arrives once set_position has returned (the show clears its cue flag
    // right after the jump and must not see the intro's cues after that).
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sound::select_clock(sound::ClockMode::real_time);
    ASSERT_TRUE(sound::startup());
    sound::internal::settings().no_sound = GetParam() == OutputKind::silent;
    ASSERT_TRUE(sound::init());
    unsetenv("SDL_AUDIODRIVER");
    if (GetParam() == OutputKind::device && !sound::internal::using_audio_device())
        GTEST_SKIP() << "SDL has no dummy audio driver";
    ASSERT_EQ(sound::internal::using_audio_device(), GetParam() == OutputKind::device);
    xm::Module m = fixtures::module(2, 2, 256);  // a row every 10 ms
    m.speed = 1;
    m.bpm = 250;
    for (int row = 0; row < 256; ++row)
        m.patterns[0].at(row, 0, 2) = fixtures::sync(7);
    m.patterns[1].at(0, 0, 2) = fixtures::sync(8);
    module_ = sound::load_module(fixtures::temp_file("m.xm", xm::write(m)).c_str());
    ASSERT_NE(nullptr, module_);
    const int handle = sound::play_module(module_, 1);
    static std::atomic<bool> jumped{false};
    static std::atomic<int> late{0}, after_jump{0};
    jumped = false;
    late = after_jump = 0;
    ASSERT_TRUE(sound::set_music_sync_callback(handle, [](unsigned, unsigned position, unsigned) {
        if (jumped)
            ++(position == 0 ? late : after_jump);
    }));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (sound::internal::pending_syncs() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_GT(sound::internal::pending_syncs(), 0u) << "no sync waited to be heard";
    ASSERT_TRUE(sound::set_position(handle, 1));
    jumped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, late.load());
    EXPECT_GT(after_jump.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryOutput, RealTimeOutput,
                         ::testing::Values(OutputKind::device, OutputKind::silent),
                         [](const ::testing::TestParamInfo<OutputKind>& info) {
                             return info.param == OutputKind::device ? "device" : "silent";
                         });

TEST_F(SoundKit, SteppedCloseStopsCallbacks)
{
    start_stepped(flow_module());
    sound::wait_timer();
    sound::close();
    closed = true;
    sound::wait_timer();
    EXPECT_EQ(0, after_close.load());
}

TEST_F(SoundKit, ErrorsHaveCodesAndTexts)
{
    sound::close();
    EXPECT_EQ(nullptr, sound::load_module("whatever.xm"));
    EXPECT_EQ(sound::error_not_started, sound::last_error());
    EXPECT_FALSE(sound::set_position(1, 0));
    EXPECT_EQ(0, sound::play_module(nullptr, 1));

    ASSERT_TRUE(sound::startup());
    EXPECT_EQ(nullptr, sound::load_module("/nonexistent/tune2000.xm"));
    EXPECT_EQ(sound::error_module_not_found, sound::last_error());
    EXPECT_STREQ("module file not found", sound::error_text(sound::last_error()));
    const std::string text = fixtures::temp_file("text.xm", {'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_EQ(nullptr, sound::load_module(text.c_str()));
    EXPECT_EQ(sound::error_not_xm, sound::last_error());
    const std::string dir = std::filesystem::path(text).parent_path().string();
    EXPECT_EQ(nullptr, sound::load_module(dir.c_str()));  // a directory
    EXPECT_EQ(sound::error_module_not_found, sound::last_error());

    module_ = sound::load_module(fixtures::temp_file("m.xm", xm::write(flow_module())).c_str());
    ASSERT_NE(nullptr, module_);
    EXPECT_EQ(0, sound::play_module(module_, 1));  // before init
    ASSERT_TRUE(sound::init());
    const int handle = sound::play_module(module_, 1);
    EXPECT_FALSE(sound::set_music_volume(handle + 1, 10));
    EXPECT_EQ(sound::error_bad_handle, sound::last_error());
    EXPECT_FALSE(sound::set_music_volume(handle, 65));
    EXPECT_FALSE(sound::set_option(12, 1));
    EXPECT_FALSE(sound::set_timer_callbacks(0, false, count_tick, nullptr, nullptr));
    EXPECT_EQ(sound::error_timer, sound::last_error());
    EXPECT_TRUE(sound::stop_module(handle));
    EXPECT_FALSE(sound::stop_module(handle));
    EXPECT_TRUE(sound::free_module(module_));
    module_ = nullptr;

    std::vector<std::string> texts;
    for (int code = sound::error_none; code <= sound::error_bad_argument; ++code) {
        const std::string t = sound::error_text(code);
        EXPECT_FALSE(t.empty());
        EXPECT_EQ(std::string::npos, t.find('\n'));
        for (const std::string& other : texts)
            EXPECT_NE(other, t);
        texts.push_back(t);
    }
    EXPECT_FALSE(std::string(sound::error_text(999)).empty());
}

// The set-up screen, driven through a pseudo-terminal on standard input and output.
class ConfigScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound::select_clock(sound::ClockMode::stepped);
        ASSERT_TRUE(sound::startup());
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(0, grantpt(master_));
        ASSERT_EQ(0, unlockpt(master_));
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
    }
    void TearDown() override
    {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
        sound::close();
        sound::select_clock(sound::ClockMode::real_time);
    }
    // Runs the screen and types `keys` on its terminal; returns its result.
    int run(const std::string& keys, std::string& drawn)
    {
        // Typed once the screen is up, so that the terminal is in raw mode.
        std::thread typist([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(static_cast<ssize_t>(keys.size()),
                      ::write(master_, keys.data(), keys.size()));
        });
        std::fflush(stdout);
        const int saved_in = dup(0), saved_out = dup(1);
        dup2(slave_, 0);
        dup2(slave_, 1);
        const int result = sound::config_screen();
        typist.join();
        dup2(saved_in, 0);
        dup2(saved_out, 1);
        ::close(saved_in);
        ::close(saved_out);
        char buffer[65536];
        fcntl(master_, F_SETFL, O_NONBLOCK);
        ssize_t n;
        while ((n = ::read(master_, buffer, sizeof buffer)) > 0)
            drawn.append(buffer, n);
        return result;
    }
    int master_ = -1, slave_ = -1;
};

TEST_F(ConfigScreen, KeysChooseEnterAcceptsEscapeCancels)
{
    const struct {
        const char* what;
        std::string keys;
        int result;
        int rate;
        int mixing;
        bool no_sound;
        const char* shown;
    } cases[] = {
        // Down to the rate, Right; down to the mode, Left twice (wraps), Right; Enter.
        {"rate and mode", "\x1b[B\x1b[C\x1b[B\x1b[D\x1b[D\x1b[C\r", 1, 48000,
         sound::internal::mixing_interpolating, false, "Interpolating (high quality, slower)"},
        {"no sound", "\x1b[D\r", 1, 44100, sound::internal::mixing_nearest, true, "No sound"},
        {"escape after changes", "\x1b[A\x1b[D\x1b", 0, 44100, sound::internal::mixing_nearest,
         false, "Default output"},
        {"ctrl-c", "\x1b[B\x1b[C\x03", 0, 44100, sound::internal::mixing_nearest, false,
         "48000 Hz"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sound::startup());
        termios before;
        ASSERT_EQ(0, tcgetattr(slave_, &before));
        std::string drawn;
        EXPECT_EQ(c.result, run(c.keys, drawn)) << c.what;
        EXPECT_EQ(drawn.size() - 8, drawn.rfind("\x1b[?1049l")) << c.what;  // main screen back last
        const sound::internal::Settings& s = sound::internal::settings();
        EXPECT_EQ(c.rate, s.rate) << c.what;
        EXPECT_EQ(c.mixing, s.mixing) << c.what;
        EXPECT_EQ(c.no_sound, s.no_sound) << c.what;
        EXPECT_NE(std::string::npos, drawn.find(c.shown)) << c.what;
        termios after;
        ASSERT_EQ(0, tcgetattr(slave_, &after));
        EXPECT_EQ(before.c_lflag, after.c_lflag) << c.what;
        EXPECT_EQ(before.c_iflag, after.c_iflag) << c.what;
    }
}

TEST_F(ConfigScreen, NoTerminalCountsAsCancelled)
{
    const int saved = dup(0);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    EXPECT_EQ(0, sound::config_screen());
    dup2(saved, 0);
    ::close(saved);
    ::close(null);
}

}  // namespace
