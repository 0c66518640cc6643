// The whole show on the generated data with the offscreen display and the
// stepped clock: start-up and credit lines, the seven phases in order, each
// starting on the tick its cue arrives, no phase black or frozen, no dead
// stretch between them, and planes that do not shimmer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "kits/sound/sound.h"
#include "kits/sound/sync_schedule.h"
#include "kits/video/video.h"
#include "show/sequencer.h"
#include "show/startup.h"
#include "tests/common/stepped_show.h"

namespace {

struct FrameRecord {
    uint64_t band_hash = 0;
    bool band_black = true;
    bool dead = false;      // all dark, all white, or hardly changed from the frame before
    double flicker = 0;     // share that jumps by more than 40 and straight back next frame
    std::set<int> drawn;    // parts drawn for this frame
    bool cue_next = false;  // a phase cue arrived while this frame was shown
};

std::vector<FrameRecord> records(1);
int parts_deleted = 0;

// Forwards to the real part and notes what the sequencer asked of it.
class WatchedPart final : public Part {
public:
    WatchedPart(int index, Part* real) : index_(index), real_(real) {}
    ~WatchedPart() override
    {
        delete real_;
        ++parts_deleted;
    }
    void draw(uint32_t* buffer) override
    {
        records.back().drawn.insert(index_);
        real_->draw(buffer);
    }
    void advance(int32_t ticks) override
    {
        // The frame has been presented: its record is the one before last.
        records[records.size() - 2].cue_next |= sync_next_part.load() != 0;
        real_->advance(ticks);
    }
    void keep_state(PartState& state) override { real_->keep_state(state); }

private:
    int index_;
    Part* real_;
};

template <int I> struct Watched {
    static Part* make() { return new WatchedPart(I, SteppedShow::real_part(I)); }
};

constexpr int band_pixels = 640 * 240;
std::vector<uint8_t> previous_luma(band_pixels, 0), older_luma(band_pixels, 0);

void on_frame(const uint32_t* pixels, int, int)
{
    FrameRecord& r = records.back();
    uint64_t hash = 1469598103934665603ull;
    bool black = true;
    // A dead frame, as a viewer sees it: under 1% of the band at luma 24 or
    // more (dark), under 1% below 232 (white), or under 0.1% of the pixels
    // moved by more than 3 since the frame before (still).
    int lit = 0, not_white = 0, moved = 0, flicker = 0;
    for (int i = 0; i < band_pixels; ++i) {
        const uint32_t p = pixels[640 * 120 + i] & 0x00ffffff;
        hash = (hash ^ p) * 1099511628211ull;
        black = black && p == 0;
        const int y =
            (77 * int(p >> 16) + 150 * int((p >> 8) & 255) + 29 * int(p & 255) + 128) >> 8;
        lit += y >= 24;
        not_white += y < 232;
        moved += std::abs(y - previous_luma[i]) > 3;
        const int a = previous_luma[i] - older_luma[i], b = y - previous_luma[i];
        flicker += (a > 40 && b < -40) || (a < -40 && b > 40);
        older_luma[i] = previous_luma[i];
        previous_luma[i] = static_cast<uint8_t>(y);
    }
    r.band_hash = hash;
    r.band_black = black;
    r.dead = lit < band_pixels / 100 || not_white < band_pixels / 100 ||
             (records.size() > 1 && moved < band_pixels / 1000);
    if (records.size() > 2)
        records[records.size() - 2].flicker = double(flicker) / band_pixels;
    records.emplace_back();
}

// The phase a frame belongs to, from the parts it drew (-1: none drawn).
// A transition draws the outgoing and the incoming part; the phase is
// named after the incoming one, which has the higher index.
int phase_of(const std::set<int>& drawn) { return drawn.empty() ? -1 : *drawn.rbegin(); }

// Ticks at which the show receives the module's phase cues: the sound
// kit's schedule, the module played as the stepped clock plays it.
std::vector<long> scheduled_cue_ticks(const std::string& path)
{
    sound::SyncSchedule schedule;
    int error = 0;
    std::string detail;
    EXPECT_TRUE(sound::schedule_syncs(path.c_str(), schedule, error, detail)) << detail;
    std::vector<long> ticks;
    for (const sound::ScheduledSync& s : schedule.syncs)
        if (s.value == 1)
            ticks.push_back(s.tick);
    return ticks;
}

class WholeShow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* data = std::getenv("VESTREL_DATA_DIR");
        if (!data)
            GTEST_SKIP() << "VESTREL_DATA_DIR is not set";
        ASSERT_EQ(chdir(data), 0) << data;
    }
};

TEST_F(WholeShow, PlaysEveryPhaseToTheLastCue)
{
    int exit_code = 0;
    std::string out;
    {
        SteppedShow show(on_frame);
        show.wrap_parts<Watched>();
        testing::internal::CaptureStdout();
        char program[] = "vestrel";
        char* argv[] = {program, nullptr};
        exit_code = show_main(1, argv);
        out = testing::internal::GetCapturedStdout();
    }

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(parts_deleted, 7);  // by the shutdown
    EXPECT_EQ(out, std::string("Math\nTextures\nScene\nMusic\n") + "\n      ..Zelvar..    " +
                       "\n   at Tressil 2000\n\n" + "\n    " + group_web_address + "\n\n");

    // records[0] is the opening logo; the last record is the unfinished one.
    records.pop_back();
    ASSERT_GT(records.size(), 1000u);
    std::vector<int> phase(records.size(), -1);
    for (size_t f = 1; f < records.size(); ++f) {
        phase[f] = phase_of(records[f].drawn);
        if (phase[f] < 0)
            phase[f] = phase[f - 1];  // a collapsed, black web
    }
    std::vector<size_t> phase_start{1};
    for (size_t f = 2; f < records.size(); ++f) {
        if (phase[f] != phase[f - 1]) {
            ASSERT_EQ(phase[f], phase[f - 1] + 1) << "frame " << f;
            EXPECT_TRUE(records[f - 1].cue_next)
                << "phase " << phase[f] << " began without its cue";
            phase_start.push_back(f);
        } else {
            EXPECT_FALSE(records[f - 1].cue_next) << "a cue at frame " << f - 1 << " ended nothing";
        }
    }
    ASSERT_EQ(phase_start.size(), 7u);
    EXPECT_EQ(phase[1], 0);
    EXPECT_TRUE(records.back().cue_next);  // the last cue ended the show

    // Frame f is shown at tick f - 1; the cue of each phase ends its last frame.
    const std::vector<long> cues = scheduled_cue_ticks("tune2000.xm");
    ASSERT_GE(cues.size(), 7u);
    for (size_t p = 0; p < 7; ++p) {
        const long last_tick =
            static_cast<long>(p + 1 < 7 ? phase_start[p + 1] : records.size()) - 2;
        EXPECT_EQ(last_tick, cues[p]) << "phase " << p;
    }

    // The middle half of every phase moves and is never black.
    for (size_t p = 0; p < 7; ++p) {
        const size_t begin = phase_start[p];
        const size_t end = p + 1 < 7 ? phase_start[p + 1] : records.size();
        const size_t from = begin + (end - begin) / 4;
        const size_t to = end - (end - begin) / 4;
        std::set<uint64_t> distinct;
        for (size_t f = from; f < to; ++f) {
            EXPECT_FALSE(records[f].band_black) << "phase " << p << " frame " << f;
            distinct.insert(records[f].band_hash);
        }
        EXPECT_GT(distinct.size(), (to - from) * 9 / 10) << "phase " << p << " stands still";
    }

    // The planes do not shimmer: in a typical frame of their phase (the
    // median), under 3% of the band's pixels jump by more than 40 and back.
    std::vector<double> planes_flicker;
    for (size_t f = phase_start[1]; f + 1 < phase_start[2]; ++f)
        planes_flicker.push_back(records[f].flicker);
    std::sort(planes_flicker.begin(), planes_flicker.end());
    ASSERT_FALSE(planes_flicker.empty());
    EXPECT_LT(planes_flicker[planes_flicker.size() / 2], 0.03);

    // From the flares' entry (tick 40) to the show's last second, every phase
    // hands over to the next without a dead stretch: no 10 frames in a row
    // dark, white or still. Frame f is shown at tick f - 1.
    int run = 0;
    for (size_t f = 41; f + 30 < records.size(); ++f) {
        run = records[f].dead ? run + 1 : 0;
        EXPECT_LT(run, 10) << "dead frames up to tick " << f - 1;
        if (run >= 10)
            run = 0;  // one failure per dead stretch of ten
    }
}

}  // namespace
