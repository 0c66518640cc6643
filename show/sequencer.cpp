// The part sequencer: seven phases, four of them transitions, each ended
// by the music's cue (or Escape), on the 30 Hz clock.
#include "show/sequencer.h"

#include <cstring>

#include "core/clock.h"
#include "core/random.h"
#include "draw2d/primitives.h"
#include "kits/sound/sound.h"
#include "kits/video/video.h"
#include "parts/part_makers.h"
#include "resources/pictures.h"
#include "show/display.h"

uint32_t work_screen_1[screen_pixels];
uint32_t work_screen_2[screen_pixels];
uint32_t work_screen_3[screen_pixels];

PartMaker part_makers[7] = {new_flare_part,  new_planes_part, new_dot_cube_part, new_web_part,
                            new_sphere_part, new_scene_part,  new_greetings_part};
Part* show_parts[7];

void release_parts()
{
    for (Part*& part : show_parts) {
        delete part;
        part = nullptr;
    }
}

static void clear_pixels(uint32_t* pixels, uint32_t count)
{
    std::memset(pixels, 0, count * sizeof(uint32_t));
}

// The show's state between frames (besides show_parts): the current phase and the
// phase counters (each used in one phase only, never reset).
static int32_t current_phase = show_done;
static int32_t logo_level = 255;
static int32_t fade_level = 0;
static int32_t zoom_level = 0;
static int32_t open_height = 0;
static int32_t close_height = band_height;

static int32_t at_least(int32_t value, int32_t floor_value)
{
    return value < floor_value ? floor_value : value;
}

// Phase 0: the flares under the fading logo.
static void draw_flares()
{
    show_parts[0]->draw(band);
    clear_pixels(screen + band_width * 90, band_width * 30);
    if (logo_level != 0)
        blend_picture(screen, 0, 90, 80, 30, static_cast<uint32_t>(logo_level), pic_zlvmsg, 0);
}

static void advance_flares(int32_t t)
{
    show_parts[0]->advance(t);
    logo_level = at_least(logo_level - t, 0);
}

// Phase 1: the planes alone.
static void draw_planes() { show_parts[1]->draw(band); }

static void advance_planes(int32_t t) { show_parts[1]->advance(t); }

// Phase 2: cross-fade from the planes to the dot cube.
static void draw_fade_to_cube()
{
    if (fade_level < 255) {
        show_parts[1]->draw(work_band_1);
        show_parts[2]->draw(work_band_2);
        build_fade_tables(fade_level);
        crossfade_rows(band, work_band_1, work_band_2, band_pixels);
    } else {
        show_parts[2]->draw(band);
    }
}

static void advance_fade_to_cube(int32_t t)
{
    show_parts[2]->advance(t);
    if (fade_level < 255)
        show_parts[1]->advance(t);
    fade_level += 2 * t;
}

// Phase 3: the dot cube zooms and fades into the web, which later collapses on cue 5.
static void enter_zoom_to_web() { clear_pixels(work_band_1, band_pixels); }

static void draw_zoom_to_web()
{
    const int32_t cue_5 = sync_cue_5.load();
    if (zoom_level < 255) {
        show_parts[2]->draw(work_band_3);
        uint32_t h = static_cast<uint32_t>(zoom_level) + band_height;
        if (h > screen_height)
            h = screen_height;
        stretch_rows(work_screen_1, work_band_3, static_cast<int32_t>(screen_height / 2 - h / 2),
                     h);
        show_parts[3]->draw(work_band_2);
        build_fade_tables(zoom_level);
        crossfade_rows(band, work_band_1, work_band_2, band_pixels);
        clear_pixels(work_band_1, band_pixels);
    } else if (cue_5 >= band_height) {
        show_parts[3]->draw(band);
    } else {
        clear_pixels(band, band_pixels);
        if (cue_5 != 0) {
            show_parts[3]->draw(work_band_1);
            stretch_rows(band, work_band_1, band_height / 2 - cue_5 / 2,
                         static_cast<uint32_t>(cue_5));
        }
    }
}

static void advance_zoom_to_web(int32_t t)
{
    show_parts[3]->advance(t);
    if (zoom_level < 255)
        show_parts[2]->advance(t);
    zoom_level += 2 * t;
    update_cue(sync_cue_5, [t](int32_t countdown) {
        return countdown < band_height ? at_least(countdown - 5 * t, 0) : countdown;
    });
}

// Phase 4: the sphere opens from the middle line.
static void draw_sphere_opening()
{
    if (open_height < band_height) {
        const int32_t h = at_least(open_height, 1);
        clear_pixels(work_band_1, band_pixels);
        show_parts[4]->draw(work_band_1);
        stretch_rows(band, work_band_1, band_height / 2 - h / 2, static_cast<uint32_t>(h));
    } else {
        show_parts[4]->draw(band);
    }
}

static void advance_sphere_opening(int32_t t)
{
    show_parts[4]->advance(t);
    open_height += 5 * t;
}

// Phase 5: the sphere shrinks away as a curtain over the scene.
static void enter_curtain() { clear_pixels(work_band_1, band_pixels); }

static void draw_curtain()
{
    if (close_height > 0) {
        show_parts[4]->draw(work_band_1);
        show_parts[5]->draw(band);
        stretch_rows(band, work_band_1, band_height / 2 - close_height / 2,
                     static_cast<uint32_t>(close_height));
    } else {
        show_parts[5]->draw(band);
    }
}

static void advance_curtain(int32_t t)
{
    show_parts[5]->advance(t);
    if (close_height > 0)
        show_parts[4]->advance(t);
    close_height -= 2 * t;
}

// Phase 6: the greetings, to the music's last cue.
static void draw_greetings() { show_parts[6]->draw(band); }

static void advance_greetings(int32_t t) { show_parts[6]->advance(t); }

// How a phase ends once Escape or the cue is seen at a frame end.
enum PhaseEnd {
    end_on_cue,  // Escape alone ends the show; the cue moves on
    end_on_key,  // the oldest waiting key decides: Escape ends the show
    end_show,    // the last phase: waiting keys are dropped after the cue
};

struct Phase {
    void (*enter)();             // at the phase start, before its first frame
    void (*draw)();              // the frame into the band
    void (*advance)(int32_t t);  // the phase's parts and counters after the frame
    PhaseEnd end;
};

static const Phase phases[show_phases] = {
    {nullptr, draw_flares, advance_flares, end_on_cue},
    {nullptr, draw_planes, advance_planes, end_on_key},
    {nullptr, draw_fade_to_cube, advance_fade_to_cube, end_on_cue},
    {enter_zoom_to_web, draw_zoom_to_web, advance_zoom_to_web, end_on_cue},
    {nullptr, draw_sphere_opening, advance_sphere_opening, end_on_cue},
    {enter_curtain, draw_curtain, advance_curtain, end_on_cue},
    {nullptr, draw_greetings, advance_greetings, end_show},
};

void draw_opening_logo() { blend_picture(screen, 0, 90, 80, 30, 255, pic_zlvmsg, 0); }

void start_show_parts()
{
    release_parts();  // the parts of an earlier start (the viewer's restart)
    vestrel::srand(1);
    for (int i = 0; i < 7; ++i)
        show_parts[i] = part_makers[i]();
    sound::set_position(music_handle, 1);
    sound::set_music_volume(music_handle, 64);
    sync_next_part.store(0);
    tick_counter.store(0);
    logo_level = 255;
    fade_level = 0;
    zoom_level = 0;
    open_height = 0;
    close_height = band_height;
    current_phase = 0;
}

int32_t show_phase() { return current_phase; }

SequencerState sequencer_state()
{
    return {current_phase, logo_level, fade_level, zoom_level, open_height, close_height};
}

void set_sequencer_state(const SequencerState& state)
{
    current_phase = state.phase;
    logo_level = state.logo_level;
    fade_level = state.fade_level;
    zoom_level = state.zoom_level;
    open_height = state.open_height;
    close_height = state.close_height;
}

Part* show_part(int index) { return index >= 0 && index < 7 ? show_parts[index] : nullptr; }

void draw_show_frame()
{
    if (current_phase < show_phases)
        phases[current_phase].draw();
}

int32_t wait_for_ticks()
{
    for (;;) {
        const int32_t ticks = tick_counter.exchange(0);
        if (ticks != 0)
            return ticks;
        sound::wait_timer();
    }
}

bool end_show_frame(int32_t ticks)
{
    if (current_phase >= show_phases)
        return false;
    const Phase& phase = phases[current_phase];
    phase.advance(ticks);
    // Escape held, or the music's cue to move on.
    if (!escape_held() && sync_next_part.load() == 0)
        return true;
    switch (phase.end) {
    case end_on_cue:
        if (sync_next_part.load() == 0) {
            current_phase = show_done;
            return false;
        }
        sync_next_part.store(0);
        break;
    case end_on_key:
        if (console.key() && console.read() == 27) {
            current_phase = show_done;
            return false;
        }
        sync_next_part.store(0);
        break;
    case end_show:
        if (sync_next_part.load() != 0) {
            sync_next_part.store(0);
            while (console.key())
                console.read();
        }
        current_phase = show_done;
        return false;
    }
    ++current_phase;
    if (phases[current_phase].enter)
        phases[current_phase].enter();
    return true;
}

void run_show()
{
    // Opening: the start logo above the band, then the parts.
    draw_opening_logo();
    show_surface->present();
    start_show_parts();
    // Every frame: draw, present, wait for the clock, advance.
    do {
        draw_show_frame();
        show_surface->present();
    } while (end_show_frame(wait_for_ticks()));
}
