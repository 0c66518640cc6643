// The sequencer with recording parts on the offscreen display: phases in
// order, the cue that ends each, the transition counters, Escape and keys.
// A script drives time: at every present it may add ticks, fire sync
// values and hold or release Escape, as the sound kit and the viewer would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/tables.h"
#include "kits/video/video.h"
#include "resources/pictures.h"
#include "show/sequencer.h"
#include "show/startup.h"
#include "tests/common/tables_fixture.h"

namespace {

struct Step {
    int32_t ticks = 1;            // ticks that pass during the frame
    std::vector<unsigned> syncs;  // sync values arriving during the frame
    int escape = -1;              // 1 hold, 0 release, -1 leave
    std::vector<int> keys;        // keys typed during the frame
};

struct Call {
    int frame;  // index of the frame (present) during which it happened
    int part;
    char kind;  // 'd' draw, 'a' advance
    const uint32_t* buffer;
    int32_t ticks;
};

// Shared by the recording parts and the script.
int frame_index = 0;         // presents so far; 0 = the opening present
std::map<int, Step> script;  // by frame index
std::vector<Call> calls;
std::vector<std::vector<uint32_t>> frames;  // copies of chosen frames
std::vector<int> keep_frames;
int parts_alive = 0;

uint32_t part_colour(int part) { return 0x00101010u * static_cast<uint32_t>(part + 1); }

class RecordingPart : public Part {
public:
    explicit RecordingPart(int index) : index_(index) { ++parts_alive; }
    ~RecordingPart() override { --parts_alive; }
    void draw(uint32_t* buffer) override
    {
        calls.push_back({frame_index, index_, 'd', buffer, 0});
        for (int i = 0; i < 640 * 240; ++i)
            buffer[i] = part_colour(index_);
    }
    // The present of the frame has already counted it.
    void advance(int32_t ticks) override
    {
        calls.push_back({frame_index - 1, index_, 'a', nullptr, ticks});
    }
    void keep_state(PartState&) override {}  // a colour by its index only

private:
    int index_;
};

template <int I> Part* make_recording_part() { return new RecordingPart(I); }

void on_present(const uint32_t* pixels, int, int)
{
    if (std::find(keep_frames.begin(), keep_frames.end(), frame_index) != keep_frames.end())
        frames.emplace_back(pixels, pixels + 640 * 480);
    Step step;
    if (auto it = script.find(frame_index); it != script.end())
        step = it->second;
    for (int key : step.keys)
        video::push_key(key);
    for (unsigned value : step.syncs)
        on_music_sync(value, 0, 0);
    if (step.escape >= 0)
        video::set_escape_held(step.escape == 1);
    tick_counter.fetch_add(step.ticks);
    ++frame_index;
}

class Sequencer : public ::testing::Test {
protected:
    void SetUp() override
    {
        build_all_tables();
        video::select_backend(video::Backend::offscreen);
        ASSERT_TRUE(console.open("FUZZY32", 640, 480));
        show_surface =
            new Surface(console, 640, 480, Format("ARGB8888"), SurfaceType::ordinary_memory);
        screen = static_cast<uint32_t*>(show_surface->lock(LockMode::read_write));
        band = screen + 640 * 120;
        reset_run();
        video::set_frame_sink(on_present);
        part_makers[0] = make_recording_part<0>;
        part_makers[1] = make_recording_part<1>;
        part_makers[2] = make_recording_part<2>;
        part_makers[3] = make_recording_part<3>;
        part_makers[4] = make_recording_part<4>;
        part_makers[5] = make_recording_part<5>;
        part_makers[6] = make_recording_part<6>;
    }
    void TearDown() override
    {
        release_parts();
        video::set_frame_sink(nullptr);
        video::set_escape_held(false);
        show_surface->unlock();
        delete show_surface;
        show_surface = nullptr;
        console.close();
    }
    // Forgets the previous run: parts, clock globals, keys, Escape, script and records.
    void reset_run()
    {
        release_parts();
        reset_clock_globals();
        video::set_escape_held(false);
        while (console.key())
            console.read();
        frame_index = 0;
        script.clear();
        calls.clear();
        frames.clear();
        keep_frames.clear();
    }
    // Cue 1 at the given frames ends the phases there.
    void cue_next_at(std::initializer_list<int> frame_list)
    {
        for (int f : frame_list)
            script[f].syncs.push_back(1);
    }
    // The parts drawn and advanced during one frame, e.g. "d1 d2 a2 a1".
    static std::string frame_calls(int frame)
    {
        std::string out;
        for (const Call& c : calls) {
            if (c.frame != frame)
                continue;
            if (!out.empty())
                out += ' ';
            out += c.kind;
            out += static_cast<char>('0' + c.part);
        }
        return out;
    }
    static int last_frame() { return frame_index - 1; }
};

TEST_F(Sequencer, PlaysTheSevenPhasesInOrderOnTheirCues)
{
    // Frame 0 is the opening present; phase frames are 1.. .
    // A cue during the opening is dropped; each later cue 1 ends its phase.
    script[0].syncs = {1};
    cue_next_at({2, 4, 6, 8, 10, 12, 14});
    run_show();
    EXPECT_EQ(last_frame(), 14);
    const char* expected[] = {
        "",  // opening
        "d0 a0",
        "d0 a0",  // phase 0
        "d1 a1",
        "d1 a1",  // phase 1
        "d1 d2 a2 a1",
        "d1 d2 a2 a1",  // phase 2 cross-fade
        "d2 d3 a3 a2",
        "d2 d3 a3 a2",  // phase 3 zoom
        "d4 a4",
        "d4 a4",  // phase 4 opening
        "d4 d5 a5 a4",
        "d4 d5 a5 a4",  // phase 5 curtain
        "d6 a6",
        "d6 a6",  // phase 6
    };
    for (int f = 0; f <= 14; ++f)
        EXPECT_EQ(frame_calls(f), expected[f]) << "frame " << f;
}

TEST_F(Sequencer, ThePartsLiveUntilReleased)
{
    script[2].escape = 1;
    run_show();
    EXPECT_EQ(parts_alive, 7);
    for (Part* part : show_parts)
        EXPECT_NE(part, nullptr);
    release_parts();
    EXPECT_EQ(parts_alive, 0);
    for (Part* part : show_parts)
        EXPECT_EQ(part, nullptr);
}

TEST_F(Sequencer, AnEscapeAloneEndsTheShowAfterTheFrame)
{
    script[3].escape = 1;
    run_show();
    EXPECT_EQ(last_frame(), 3);
    EXPECT_EQ(frame_calls(3), "d0 a0");
}

TEST_F(Sequencer, EscapeHeldThroughAPhaseChangeEndsAfterTheNextFirstFrame)
{
    // Cue and Escape in the same frame: the cue moves on, Escape still down
    // ends phase 2 after its first frame (phase 1 reads the key queue).
    cue_next_at({1, 2});
    script[2].escape = 1;
    script[2].keys = {'x'};
    run_show();
    EXPECT_EQ(last_frame(), 3);
    EXPECT_EQ(frame_calls(3), "d1 d2 a2 a1");
}

TEST_F(Sequencer, EscapeInTheFrameOfACueEndsTheNextPhaseAfterOneFrame)
{
    // Phase p shows its one frame at frame p + 1; the cue that ends it moves
    // on although Escape is down in the same frame.
    struct Case {
        int phase;
        const char* next_first_frame;
    };
    const Case cases[] = {{2, "d2 d3 a3 a2"}, {3, "d4 a4"}, {4, "d4 d5 a5 a4"}, {5, "d6 a6"}};
    for (const Case& c : cases) {
        reset_run();
        for (int f = 1; f <= c.phase + 1; ++f)
            cue_next_at({f});
        script[c.phase + 1].escape = 1;
        run_show();
        EXPECT_EQ(last_frame(), c.phase + 2) << "phase " << c.phase;
        EXPECT_EQ(frame_calls(c.phase + 2), c.next_first_frame) << "phase " << c.phase;
    }
}

TEST_F(Sequencer, PhaseOneReadsOnlyTheOldestKey)
{
    struct Case {
        std::vector<int> keys;
        int last;
    };
    const Case cases[] = {
        {{27}, 2},       // Escape typed long before: the show ends
        {{'a', 27}, 3},  // another key is eaten; Escape behind it stays queued
        {{}, 3},         // no key: phase 2 as usual
    };
    for (const Case& c : cases) {
        reset_run();
        script[1].keys = c.keys;
        cue_next_at({1, 2});
        script[3].escape = 1;  // ends the show in phase 2 when it gets there
        run_show();
        EXPECT_EQ(last_frame(), c.last) << c.keys.size();
        if (!c.keys.empty() && c.keys[0] != 27) {
            ASSERT_TRUE(console.key());
            EXPECT_EQ(console.read(), 27);
        }
    }
}

TEST_F(Sequencer, TheLastPhaseDropsWaitingKeys)
{
    cue_next_at({1, 2, 3, 4, 5, 6, 7});
    script[6].keys = {'q', 'w', 27};
    run_show();
    EXPECT_EQ(last_frame(), 7);
    EXPECT_FALSE(console.key());
}

TEST_F(Sequencer, CrossFadeLevelRisesByTwoPerTick)
{
    // Phase 2 runs from frame 3 on; ticks of 1 give 128 cross-faded frames.
    cue_next_at({1, 2});
    for (int f = 3; f < 3 + 130; ++f)
        keep_frames.push_back(f);
    script[3 + 129].escape = 1;
    run_show();
    ASSERT_EQ(frames.size(), 130u);
    for (int k = 0; k < 130; ++k) {
        const int frame = 3 + k;
        const int32_t level = 2 * k;
        const uint32_t pixel = frames[k][640 * 200 + 5];
        if (level < 255) {
            build_fade_tables(level);
            const uint32_t expected =
                static_cast<uint32_t>(fade_table_old[0x20] + fade_table_new[0x30]) * 0x010101u;
            ASSERT_EQ(pixel, expected) << "level " << level;
            ASSERT_EQ(frame_calls(frame), "d1 d2 a2 a1");
        } else {
            ASSERT_EQ(pixel, part_colour(2));
            ASSERT_EQ(frame_calls(frame), "d2 a2");
        }
    }
}

TEST_F(Sequencer, LargeTicksJumpPastTheTransitions)
{
    // A 200-tick frame takes each level straight past 254.
    cue_next_at({1, 2, 4, 6, 8});
    script[3].ticks = 200;  // phase 2: 0 -> 400
    script[5].ticks = 200;  // phase 3: 0 -> 400
    script[7].ticks = 100;  // phase 4: 0 -> 500
    script[9].ticks = 200;  // phase 5: 240 -> -160
    script[10].escape = 1;
    run_show();
    EXPECT_EQ(frame_calls(3), "d1 d2 a2 a1");
    EXPECT_EQ(frame_calls(4), "d2 a2");
    EXPECT_EQ(frame_calls(5), "d2 d3 a3 a2");
    EXPECT_EQ(frame_calls(6), "d3 a3");
    EXPECT_EQ(frame_calls(9), "d4 d5 a5 a4");
    EXPECT_EQ(frame_calls(10), "d5 a5");
    // The advances carry the large counts.
    for (const Call& c : calls) {
        if (c.frame == 3 && c.kind == 'a') {
            EXPECT_EQ(c.ticks, 200);
        }
    }
}

TEST_F(Sequencer, CueFiveCollapsesTheWebAtFiveRowsPerTick)
{
    // Phase 3 from frame 4; the zoom is over after 128 one-tick frames.
    // The countdown runs at the end of the frame the cue arrives in.
    cue_next_at({1, 2, 3});
    const int cue_frame = 4 + 130;
    script[cue_frame].syncs = {5};
    for (int k = 1; k <= 50; ++k)
        keep_frames.push_back(cue_frame + k);
    script[cue_frame + 50].escape = 1;
    run_show();
    ASSERT_EQ(frames.size(), 50u);
    for (int k = 1; k <= 50; ++k) {
        const int32_t h = std::max(239 - 5 * k, 0);
        const std::vector<uint32_t>& f = frames[k - 1];
        int lit = 0;
        for (int row = 120; row < 360; ++row)
            lit += f[row * 640] == part_colour(3);
        ASSERT_EQ(lit, h) << "frame " << k << " after the cue";
        if (h > 0) {
            ASSERT_EQ(f[(240 - h / 2) * 640], part_colour(3));
            ASSERT_EQ(f[(240 - h / 2 - 1) * 640], 0u);
        }
    }
    EXPECT_EQ(sync_cue_5.load(), 0);
}

TEST_F(Sequencer, ZoomStretchesTheOutgoingPictureIntoTheSpareRows)
{
    // First frame of phase 3 at zoom level 0: work_screen_1 holds part 2's
    // picture at rows 120..359 and the band is its cross-fade with part 3.
    cue_next_at({1, 2, 3});
    keep_frames = {4};
    script[4].escape = 1;
    run_show();
    ASSERT_EQ(frames.size(), 1u);
    build_fade_tables(0);
    const uint32_t expected =
        static_cast<uint32_t>(fade_table_old[0x30] + fade_table_new[0x40]) * 0x010101u;
    EXPECT_EQ(frames[0][640 * 120], expected);
    EXPECT_EQ(frames[0][640 * 359 + 639], expected);
}

TEST_F(Sequencer, TheSphereOpensFromOneRow)
{
    cue_next_at({1, 2, 3, 4});
    keep_frames = {5, 6, 53};
    script[53].escape = 1;
    run_show();
    ASSERT_EQ(frames.size(), 3u);
    auto lit_rows = [](const std::vector<uint32_t>& f) {
        int lit = 0;
        for (int row = 120; row < 360; ++row)
            lit += f[row * 640] == part_colour(4);
        return lit;
    };
    EXPECT_EQ(lit_rows(frames[0]), 1);
    EXPECT_EQ(frames[0][240 * 640], part_colour(4));
    EXPECT_EQ(lit_rows(frames[1]), 5);
    EXPECT_EQ(lit_rows(frames[2]), 240);  // open_height 240 after 48 ticks
}

TEST_F(Sequencer, TheOpeningSphereKeepsWhatTheBandHeldAroundIt)
{
    // Without the collapse the rows around the one opened row still show the
    // last cross-faded frame of phase 3; after a completed collapse they are black.
    build_fade_tables(0);
    const uint32_t crossfaded =
        static_cast<uint32_t>(fade_table_old[0x30] + fade_table_new[0x40]) * 0x010101u;
    struct Case {
        bool collapse;
        int phase_4_frame;
        uint32_t around;
    };
    for (const Case c : {Case{false, 5, crossfaded}, Case{true, 134, 0u}}) {
        reset_run();
        cue_next_at({1, 2, 3});
        if (c.collapse)
            script[4].syncs.push_back(5);  // counts down while the zoom runs
        cue_next_at({c.phase_4_frame - 1});
        keep_frames = {c.phase_4_frame};
        script[c.phase_4_frame].escape = 1;
        run_show();
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frame_calls(c.phase_4_frame), "d4 a4");
        const std::vector<uint32_t>& f = frames[0];
        EXPECT_EQ(f[240 * 640], part_colour(4));
        EXPECT_EQ(f[239 * 640], c.around) << "collapse " << c.collapse;
        EXPECT_EQ(f[241 * 640 + 639], c.around) << "collapse " << c.collapse;
    }
}

TEST_F(Sequencer, TheCurtainShrinksByTwoRowsPerTick)
{
    cue_next_at({1, 2, 3, 4, 5});
    keep_frames = {6, 7, 126};
    script[126].escape = 1;
    run_show();
    ASSERT_EQ(frames.size(), 3u);
    auto rows_of = [](const std::vector<uint32_t>& f, int part) {
        int lit = 0;
        for (int row = 120; row < 360; ++row)
            lit += f[row * 640] == part_colour(part);
        return lit;
    };
    EXPECT_EQ(rows_of(frames[0], 4), 240);
    EXPECT_EQ(rows_of(frames[1], 4), 238);
    EXPECT_EQ(rows_of(frames[1], 5), 2);
    EXPECT_EQ(rows_of(frames[2], 5), 240);
    EXPECT_EQ(frame_calls(126), "d5 a5");
}

TEST_F(Sequencer, TheStartLogoFadesByOnePerTick)
{
    // A white logo: its pixels show the level the frame was drawn with.
    for (uint32_t& p : pic_zlvmsg)
        p = 0x00ffffff;
    keep_frames = {0, 1, 2, 4};
    script[1].ticks = 3;
    script[4].escape = 1;
    run_show();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0][640 * 90], 0x00ffffffu);                        // the opening copy
    EXPECT_EQ(frames[1][640 * 90], 0x00ffffffu);                        // level 255
    EXPECT_EQ(frames[2][640 * 90], alpha_table[252][255] * 0x010101u);  // after 3 ticks
    EXPECT_EQ(frames[3][640 * 90], alpha_table[250][255] * 0x010101u);  // after 3 + 1 + 1
    EXPECT_EQ(frames[3][640 * 90 + 80], 0u);
    std::memset(pic_zlvmsg, 0, sizeof pic_zlvmsg);
}

}  // namespace
