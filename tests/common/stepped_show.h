// The whole show as the tests and benchmarks run it in one process: the
// offscreen display with its frames handed to `frames`, the stepped clock
// and the cue globals at their start, and optionally each part wrapped: the
// sequencer then builds part I with wrap<I>, which builds the real part
// through real_part(I). Everything is put back when the set-up ends.
#pragma once
#include <utility>

#include "core/clock.h"
#include "kits/sound/sound.h"
#include "kits/video/video.h"
#include "show/sequencer.h"

class SteppedShow {
public:
    explicit SteppedShow(video::FrameSink frames = nullptr)
    {
        for (int i = 0; i < 7; ++i)
            real_makers()[i] = part_makers[i];
        video::select_backend(video::Backend::offscreen);
        video::set_frame_sink(std::move(frames));
        sound::select_clock(sound::ClockMode::stepped);
        reset_clock_globals();
    }
    ~SteppedShow()
    {
        video::set_frame_sink(nullptr);
        for (int i = 0; i < 7; ++i)
            part_makers[i] = real_makers()[i];
    }
    SteppedShow(const SteppedShow&) = delete;
    SteppedShow& operator=(const SteppedShow&) = delete;

    // The sequencer builds part I with Wrap<I>() from now on.
    template <template <int> class Wrap> void wrap_parts() { wrap<Wrap>(Indices{}); }

    // The show's own part I.
    static Part* real_part(int index) { return real_makers()[index](); }

private:
    using Indices = std::make_integer_sequence<int, 7>;
    template <template <int> class Wrap, int... I> void wrap(std::integer_sequence<int, I...>)
    {
        ((part_makers[I] = &Wrap<I>::make), ...);
    }
    static PartMaker* real_makers()
    {
        static PartMaker makers[7];
        return makers;
    }
};
