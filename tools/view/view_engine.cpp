// The viewer's show, one frame at a time; see view_engine.h.
#include "view_engine.h"

#include <cstring>

#include "kits/sound/sound.h"
#include "render3d/depth.h"
#include "show/clock.h"
#include "show/sequencer.h"
#include "show/startup.h"

namespace {

ViewEngine* current = nullptr;   // the engine the callbacks report to
SyncNote* sync_note = nullptr;

// The show's own sync callback, noting the command for the viewer's title.
void note_sync(unsigned value, unsigned position, unsigned row)
{
    if (current && sync_note) {
        sync_note->tick = current->tick();
        sync_note->value = value;
        sync_note->position = position;
        sync_note->row = row;
    }
    on_music_sync(value, position, row);
}

}  // namespace

void ViewEngine::begin()
{
    current = this;
    sync_note = &last_sync_;
    sound::set_music_sync_callback(music_handle, note_sync);
    sound::set_audio_sink([this](const int16_t* frames, size_t count) {
        if (on_music)
            on_music(frames, count);
    });
    last_sync_ = SyncNote{};
    ended_ = false;
    draw_opening_logo();
    start_show_parts();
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
    // The buffers as they are at program start. The previous parts are
    // left as they are: parts are never destroyed.
    reset_clock_globals();
    std::memset(screen, 0, 640 * 480 * sizeof(uint32_t));
    std::memset(work_screen_1, 0, sizeof work_screen_1);
    std::memset(work_screen_2, 0, sizeof work_screen_2);
    std::memset(work_screen_3, 0, sizeof work_screen_3);
    std::memset(depth_buffer, 0, sizeof depth_buffer);
    begin();
    return true;
}

void ViewEngine::frame_drawn()
{
    phase_ = show_phase() < show_phases ? show_phase() : phase_;
    if (phase_start_[phase_] < 0)
        phase_start_[phase_] = tick_;
    if (on_frame)
        on_frame();
}

bool ViewEngine::step()
{
    if (ended_ || failed_)
        return false;
    if (!end_show_frame(wait_for_ticks())) {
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
    if (tick < tick_ && !restart())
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
