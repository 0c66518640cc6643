// The viewer's show, one frame at a time; see view_engine.h.
#include "view_engine.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "data_reload.h"

#include "core/clock.h"
#include "core/depth.h"
#include "core/part.h"
#include "core/random.h"
#include "kits/sound/sound.h"
#include "parts/part_makers.h"
#include "show/sequencer.h"
#include "show/startup.h"

// Everything of the show that changes from frame to frame.
struct KeptState {
    long tick = 0;
    int phase = 0;
    SyncNote last_sync;
    SequencerState sequencer{};
    int32_t tick_counter = 0;
    int32_t cues[cue_count] = {};
    uint32_t random = 0;
    std::vector<uint32_t> screens[4];  // screen, work screens 1..3
    std::vector<int16_t> depth;
    PartState parts[7];  // as each part names its state
};

namespace {

uint32_t* screen_buffer(int i)
{
    return i == 0 ? screen : i == 1 ? work_screen_1 : i == 2 ? work_screen_2 : work_screen_3;
}

ViewEngine* current = nullptr;  // the engine the sound kit's callbacks report to

void engine_sync(unsigned value, unsigned position, unsigned row)
{
    if (current)
        current->record_sync(value, position, row);
}

// The parts are the show's own (tests may put others in their place).
bool real_parts()
{
    const PartMaker real[7] = {new_flare_part,  new_planes_part, new_dot_cube_part, new_web_part,
                               new_sphere_part, new_scene_part,  new_greetings_part};
    for (int i = 0; i < 7; ++i)
        if (part_makers[i] != real[i])
            return false;
    return true;
}

}  // namespace

ViewEngine::ViewEngine() = default;

ViewEngine::~ViewEngine()
{
    if (current == this)
        current = nullptr;
}

void ViewEngine::record_sync(unsigned value, unsigned position, unsigned row)
{
    // It arrives while the music after frame tick_ renders; the show acts on
    // it at the end of that frame, so frame tick_ + 1 is the first it shapes.
    const SyncNote note{tick_ + 1, value, position, row};
    if (recording_)
        syncs_.back().push_back(note);
    last_sync_ = note;
    on_music_sync(value, position, row);
}

void ViewEngine::record_music(const int16_t* frames, size_t count)
{
    if (recording_) {
        // Room for the whole record at once, so that growing it never
        // holds an old copy and a new one together.
        if (music_.capacity() == 0)
            music_.reserve(static_cast<size_t>(max_music_ticks + 1) * 2 * count);
        music_.insert(music_.end(), frames, frames + 2 * count);
        music_at_.push_back(music_.size());
    }
    if (on_music)
        on_music(frames, count);
}

void ViewEngine::begin()
{
    current = this;
    sound::set_music_sync_callback(music_handle, engine_sync);
    sound::set_audio_sink([](const int16_t* frames, size_t count) {
        if (current)
            current->record_music(frames, count);
    });
    last_sync_ = SyncNote{};
    ended_ = false;
    draw_opening_logo();
    start_show_parts();
    can_keep_ = real_parts() && keep_every > 0;
    draw_show_frame();
    tick_ = 0;
    frame_drawn();
}

bool ViewEngine::restart()
{
    // The music as start-up leaves it: playing from its start, silently.
    sound::stop_module(music_handle);
    music_handle = sound::play_module(music_module, 1);
    if (music_handle == 0) {
        failed_ = true;
        ended_ = true;
        return false;
    }
    sound::set_timer_callbacks(30000, false, on_timer_tick, nullptr, nullptr);
    sound::set_music_volume(music_handle, 0);
    // The states are made again on the way: each needs the music from its
    // tick on, recorded anew from here.
    kept_.clear();
    record_first_ = 0;
    recorded_ticks_ = 0;
    music_.clear();
    music_at_.assign(1, 0);
    syncs_.clear();
    rows_.clear();
    // The buffers as they are at program start. The previous parts are
    // left as they are: parts are never destroyed.
    reset_clock_globals();
    for (int i = 0; i < 4; ++i)
        std::memset(screen_buffer(i), 0, screen_pixels * sizeof(uint32_t));
    std::memset(depth_buffer, 0, sizeof depth_buffer);
    begin();
    return true;
}

void ViewEngine::keep_state()
{
    auto state = std::make_unique<KeptState>();
    KeptState& s = *state;
    s.tick = tick_;
    s.phase = phase_;
    s.last_sync = last_sync_;
    s.sequencer = sequencer_state();
    s.tick_counter = tick_counter.load();
    for (int i = 0; i < cue_count; ++i)
        s.cues[i] = cues[i].global->load();
    s.random = vestrel::rand_state();
    for (int i = 0; i < 4; ++i)
        s.screens[i].assign(screen_buffer(i), screen_buffer(i) + screen_pixels);
    s.depth.assign(depth_buffer, depth_buffer + band_pixels);
    for (int i = 0; i < 7; ++i)
        s.parts[i].save(*show_part(i));
    kept_[tick_] = std::move(state);
}

void ViewEngine::thin_states()
{
    if (kept_.size() <= max_states || max_states < 2)
        return;
    // Every second state from the second oldest on, the newest kept: the
    // older a stretch, the more often it has been thinned.
    size_t index = 0;
    for (auto it = kept_.begin(); it != kept_.end(); ++index) {
        const bool newest = std::next(it) == kept_.end();
        it = index % 2 == 1 && !newest ? kept_.erase(it) : std::next(it);
    }
    const long span = kept_.rbegin()->first - kept_.begin()->first;
    const long spacing = kept_.size() > 1 ? span / static_cast<long>(kept_.size() - 1) : 0;
    if (on_note)
        on_note("memory bound: kept states thinned to " + std::to_string(kept_.size()) +
                ", about " + std::to_string(spacing) + " ticks apart");
}

void ViewEngine::let_go_of_music()
{
    const long first = recorded_ticks_ - max_music_ticks / 2;
    const size_t ticks = static_cast<size_t>(first - record_first_);
    const size_t samples = music_at_[ticks];
    music_.erase(music_.begin(), music_.begin() + static_cast<std::ptrdiff_t>(samples));
    music_at_.erase(music_at_.begin(), music_at_.begin() + static_cast<std::ptrdiff_t>(ticks));
    for (size_t& at : music_at_)
        at -= samples;
    syncs_.erase(syncs_.begin(), syncs_.begin() + static_cast<std::ptrdiff_t>(ticks));
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(ticks));
    record_first_ = first;
    // A state before the record could not be played on from.
    kept_.erase(kept_.begin(), kept_.lower_bound(first));
    if (on_note)
        on_note("memory bound: music before tick " + std::to_string(first) +
                " let go; going back before it plays the show again from its start");
}

size_t ViewEngine::kept_bytes() const
{
    size_t bytes = music_.size() * sizeof(int16_t) + music_at_.size() * sizeof(size_t) +
                   rows_.size() * sizeof(int) + syncs_.size() * sizeof(syncs_[0]);
    for (const auto& [tick, state] : kept_) {
        bytes += sizeof(KeptState) + state->depth.size() * sizeof(int16_t);
        for (const PartState& part : state->parts)
            bytes += part.size();
        for (const std::vector<uint32_t>& s : state->screens)
            bytes += s.size() * sizeof(uint32_t);
    }
    return bytes;
}

void ViewEngine::restore(KeptState& s)
{
    set_sequencer_state(s.sequencer);
    tick_counter.store(s.tick_counter);
    for (int i = 0; i < cue_count; ++i)
        cues[i].global->store(s.cues[i]);
    vestrel::set_rand_state(s.random);
    for (int i = 0; i < 4; ++i)
        std::memcpy(screen_buffer(i), s.screens[i].data(), screen_pixels * sizeof(uint32_t));
    std::memcpy(depth_buffer, s.depth.data(), sizeof depth_buffer);
    for (int i = 0; i < 7; ++i)
        s.parts[i].restore(*show_part(i));
    tick_ = s.tick;
    phase_ = s.phase;
    last_sync_ = s.last_sync;
    ended_ = false;
    if (on_frame)
        on_frame();
}

void ViewEngine::frame_drawn()
{
    phase_ = show_phase() < show_phases ? show_phase() : phase_;
    if (phase_start_[phase_] < 0)
        phase_start_[phase_] = tick_;
    if (can_keep_ && tick_ % keep_every == 0 && kept_.count(tick_) == 0) {
        keep_state();
        thin_states();
    }
    if (on_frame)
        on_frame();
}

// The ticks of the frame just shown: the music's record of this tick when
// the player has been here before, else the player renders it.
int32_t ViewEngine::take_ticks()
{
    if (tick_ < recorded_ticks_) {
        const size_t t = static_cast<size_t>(tick_ - record_first_);
        if (on_music)
            on_music(music_.data() + music_at_[t], (music_at_[t + 1] - music_at_[t]) / 2);
        for (const SyncNote& note : syncs_[t]) {
            last_sync_ = note;
            on_music_sync(note.value, note.position, note.row);
        }
        on_timer_tick();
        return tick_counter.exchange(0);
    }
    int position = -1, row = 0;
    if (!sound::current_row(music_handle, &position, &row))
        position = -1;
    rows_.push_back(position < 0 ? -1 : position * 256 + row);
    recording_ = true;
    syncs_.emplace_back();
    const int32_t ticks = wait_for_ticks();
    recording_ = false;
    ++recorded_ticks_;
    if (recorded_ticks_ - record_first_ > max_music_ticks)
        let_go_of_music();
    return ticks;
}

bool ViewEngine::song_row(int* position, int* row) const
{
    if (tick_ >= recorded_ticks_)
        return sound::current_row(music_handle, position, row);
    const int at = rows_[static_cast<size_t>(tick_ - record_first_)];
    *position = at < 0 ? -1 : at / 256;
    *row = at < 0 ? -1 : at % 256;
    return at >= 0;
}

bool ViewEngine::step()
{
    if (ended_ || failed_)
        return false;
    if (!end_show_frame(take_ticks())) {
        ended_ = true;
        return false;
    }
    draw_show_frame();
    ++tick_;
    frame_drawn();
    return true;
}

void ViewEngine::seek(long tick)
{
    // The nearest kept state at or before the tick, if it saves running.
    auto kept = kept_.upper_bound(tick);
    KeptState* from = kept == kept_.begin() ? nullptr : std::prev(kept)->second.get();
    if (from && (tick < tick_ || from->tick > tick_))
        restore(*from);
    else if (tick < tick_ && !restart())
        return;
    while (tick_ < tick && step()) {
    }
}

void ViewEngine::seek_phase(int phase)
{
    if (phase < 0 || phase >= show_phases)
        return;
    if (phase_start_[phase] >= 0) {
        seek(phase_start_[phase]);
        return;
    }
    while (phase_ < phase && step()) {
    }
}

bool ViewEngine::reload(std::string& reason)
{
    if (!reload_show_data(reason))
        return false;
    // Nothing kept belongs to the new data.
    kept_.clear();
    for (long& start : phase_start_)
        start = -1;
    phase_ = 0;
    failed_ = false;
    return restart();
}
