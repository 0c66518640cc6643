// The part sequencer: seven phases, four of them transitions, each ended
// by the music's cue (or Escape), on the 30 Hz clock.
#include "show/sequencer.h"

#include <immintrin.h>

#include <cstring>

#include "draw2d/primitives.h"
#include "kits/sound/sound.h"
#include "kits/video/video.h"
#include "resources/pictures.h"
#include "core/clock.h"
#include "core/kernel_forms.h"
#include "core/random.h"
#include "parts/part_makers.h"
#include "show/startup.h"

uint32_t work_screen_1[640 * 480];
uint32_t work_screen_2[640 * 480];
uint32_t work_screen_3[640 * 480];

// Two 256-byte tables back to back, the first on a 256-byte boundary.
alignas(256) static uint8_t fade_table_area[512];
uint8_t* const fade_table_new = fade_table_area;
uint8_t* const fade_table_old = fade_table_area + 256;
// The level the tables were last built for; crossfade_rows computes the
// same two products arithmetically, sixteen bytes at a time.
static uint32_t fade_tables_level = 0;

PartMaker part_makers[7] = {new_flare_part,  new_planes_part, new_dot_cube_part,
                            new_web_part,    new_sphere_part, new_scene_part,
                            new_greetings_part};

static constexpr uint32_t band_pixels = 640 * 240;

void build_fade_tables(int32_t level)
{
    for (int32_t i = 0; i < 256; ++i) {
        fade_table_new[i] = static_cast<uint8_t>((i * level) >> 8);
        fade_table_old[i] = static_cast<uint8_t>(((255 - level) * i) >> 8);
    }
    fade_tables_level = static_cast<uint32_t>(level);
}

// One pixel's three colour bytes: fade_table_old[v] = ((255 - L) * v) >> 8
// and fade_table_new[v] = (v * L) >> 8, computed rather than looked up.
static inline uint32_t crossfade_pixel(uint32_t o, uint32_t n, uint32_t out_weight, uint32_t in_weight)
{
    const uint32_t r = ((((o >> 16) & 255) * out_weight) >> 8) + ((((n >> 16) & 255) * in_weight) >> 8);
    const uint32_t g = ((((o >> 8) & 255) * out_weight) >> 8) + ((((n >> 8) & 255) * in_weight) >> 8);
    const uint32_t b = (((o & 255) * out_weight) >> 8) + (((n & 255) * in_weight) >> 8);
    return r << 16 | g << 8 | b;
}

namespace sequencer_detail {

void crossfade_plain(uint32_t* __restrict dest, const uint32_t* __restrict outgoing,
                     const uint32_t* __restrict incoming, uint32_t count, uint32_t level)
{
    for (uint32_t i = 0; i < count; ++i)
        dest[i] = crossfade_pixel(outgoing[i], incoming[i], 255 - level, level);
}

// Four pixels at a time in 16-bit lanes: a byte times a weight below 256
// fits 16 bits, so the low half of the product is the exact product.
void crossfade_sse2(uint32_t* __restrict dest, const uint32_t* __restrict outgoing,
                    const uint32_t* __restrict incoming, uint32_t count, uint32_t level)
{
    uint32_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i w_out = _mm_set1_epi16(static_cast<short>(255 - level));
    const __m128i w_in = _mm_set1_epi16(static_cast<short>(level));
    const __m128i colour = _mm_set1_epi32(0x00ffffff);
    for (; i + 4 <= count; i += 4) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(outgoing + i));
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(incoming + i));
        const __m128i lo = _mm_add_epi16(
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(o, zero), w_out), 8),
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(n, zero), w_in), 8));
        const __m128i hi = _mm_add_epi16(
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(o, zero), w_out), 8),
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(n, zero), w_in), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                         _mm_and_si128(_mm_packus_epi16(lo, hi), colour));
    }
    crossfade_plain(dest + i, outgoing + i, incoming + i, count - i, level);
}

// The bytes go into the high halves of 16-bit lanes (even bytes shifted up,
// odd bytes masked in place), so that the high half of the product with the
// weight is (byte * weight) >> 8 at once: no unpacking, no shifts back.
__attribute__((target("avx2"))) void crossfade_avx2(uint32_t* __restrict dest,
                                                    const uint32_t* __restrict outgoing,
                                                    const uint32_t* __restrict incoming,
                                                    uint32_t count, uint32_t level)
{
    uint32_t i = 0;
    const __m256i w_out = _mm256_set1_epi16(static_cast<short>(255 - level));
    const __m256i w_in = _mm256_set1_epi16(static_cast<short>(level));
    const __m256i odd = _mm256_set1_epi32(0x0000ff00);   // green; the top byte stays 0
    for (; i + 8 <= count; i += 8) {
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(outgoing + i));
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(incoming + i));
        const __m256i blue_red = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(o, 8), w_out),
                                                  _mm256_mulhi_epu16(_mm256_slli_epi16(n, 8), w_in));
        const __m256i green = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_and_si256(o, odd), w_out),
                                               _mm256_mulhi_epu16(_mm256_and_si256(n, odd), w_in));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i),
                            _mm256_or_si256(blue_red, _mm256_slli_epi16(green, 8)));
    }
    _mm256_zeroupper();
    crossfade_plain(dest + i, outgoing + i, incoming + i, count - i, level);
}

__attribute__((target("avx512f,avx512bw"))) void crossfade_avx512(uint32_t* __restrict dest,
                                                                  const uint32_t* __restrict outgoing,
                                                                  const uint32_t* __restrict incoming,
                                                                  uint32_t count, uint32_t level)
{
    uint32_t i = 0;
    const __m512i w_out = _mm512_set1_epi16(static_cast<short>(255 - level));
    const __m512i w_in = _mm512_set1_epi16(static_cast<short>(level));
    const __m512i odd = _mm512_set1_epi32(0x0000ff00);
    for (; i + 16 <= count; i += 16) {
        const __m512i o = _mm512_loadu_si512(outgoing + i);
        const __m512i n = _mm512_loadu_si512(incoming + i);
        const __m512i blue_red = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_slli_epi16(o, 8), w_out),
                                                  _mm512_mulhi_epu16(_mm512_slli_epi16(n, 8), w_in));
        const __m512i green = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_and_si512(o, odd), w_out),
                                               _mm512_mulhi_epu16(_mm512_and_si512(n, odd), w_in));
        _mm512_storeu_si512(dest + i, _mm512_or_si512(blue_red, _mm512_slli_epi16(green, 8)));
    }
    _mm256_zeroupper();
    crossfade_plain(dest + i, outgoing + i, incoming + i, count - i, level);
}

const kernel_forms<crossfade_fn> crossfade_forms{crossfade_plain, crossfade_sse2, crossfade_avx2,
                                                crossfade_avx512};

}  // namespace sequencer_detail

void crossfade_rows(uint32_t* dest, const uint32_t* outgoing, const uint32_t* incoming,
                    uint32_t count)
{
    sequencer_detail::crossfade_forms.chosen()(dest, outgoing, incoming, count, fade_tables_level);
}

void stretch_rows(uint32_t* dest, const uint32_t* src, int32_t first_row, uint32_t height)
{
    if (height == 0)
        return;
    const uint32_t step = (240u * 65536u) / height;
    uint32_t position = 0;
    for (uint32_t i = 0; i < height; ++i) {
        const int64_t row = static_cast<int64_t>(first_row) + i;
        std::memcpy(dest + row * 640, src + (position >> 16) * 640, 640 * sizeof(uint32_t));
        position += step;
    }
}

static void clear_pixels(uint32_t* pixels, uint32_t count)
{
    std::memset(pixels, 0, count * sizeof(uint32_t));
}

// Presents the frame and waits for the clock; returns the ticks that passed.
static int32_t end_of_frame()
{
    show_surface->present();
    for (;;) {
        const int32_t ticks = tick_counter.exchange(0);
        if (ticks != 0)
            return ticks;
        sound::wait_timer();
    }
}

// Escape held, or the music's cue to move on.
static bool phase_done()
{
    return video::keyboard_port() == 1 || sync_next_part.load() != 0;
}

// After a phase: false when Escape alone ended it; else clears the cue.
static bool next_phase()
{
    if (sync_next_part.load() == 0)
        return false;
    sync_next_part.store(0);
    return true;
}

static int32_t at_least(int32_t value, int32_t floor_value)
{
    return value < floor_value ? floor_value : value;
}

void run_show()
{
    // Opening: the start logo above the band, then the parts.
    blend_picture(screen, 0, 90, 80, 30, 255, pic_zlvmsg, 0);
    show_surface->present();
    vestrel::srand(1);
    Part* parts[7];
    for (int i = 0; i < 7; ++i)
        parts[i] = part_makers[i]();
    sound::set_position(music_handle, 1);
    sound::set_music_volume(music_handle, 64);
    sync_next_part.store(0);
    tick_counter.store(0);

    int32_t logo_level = 255;
    int32_t fade_level = 0;
    int32_t zoom_level = 0;
    int32_t open_height = 0;
    int32_t close_height = 240;

    // Phase 0: the flares under the fading logo.
    do {
        parts[0]->draw(band);
        clear_pixels(screen + 640 * 90, 640 * 30);
        if (logo_level != 0)
            blend_picture(screen, 0, 90, 80, 30, static_cast<uint32_t>(logo_level), pic_zlvmsg, 0);
        const int32_t t = end_of_frame();
        parts[0]->advance(t);
        logo_level = at_least(logo_level - t, 0);
    } while (!phase_done());
    if (!next_phase())
        return;

    // Phase 1: the planes alone; it ends on the oldest waiting key, not the cue.
    do {
        parts[1]->draw(band);
        const int32_t t = end_of_frame();
        parts[1]->advance(t);
    } while (!phase_done());
    if (console.key() && console.read() == 27)
        return;
    sync_next_part.store(0);

    // Phase 2: cross-fade from the planes to the dot cube.
    do {
        const bool fading = fade_level < 255;
        if (fading) {
            parts[1]->draw(work_band_1);
            parts[2]->draw(work_band_2);
            build_fade_tables(fade_level);
            crossfade_rows(band, work_band_1, work_band_2, band_pixels);
        } else {
            parts[2]->draw(band);
        }
        const int32_t t = end_of_frame();
        parts[2]->advance(t);
        if (fading)
            parts[1]->advance(t);
        fade_level += 2 * t;
    } while (!phase_done());
    if (!next_phase())
        return;

    // Phase 3: the dot cube zooms and fades into the web, which later collapses on cue 5.
    clear_pixels(work_band_1, band_pixels);
    do {
        const bool zooming = zoom_level < 255;
        const int32_t cue_5 = sync_cue_5.load();
        if (zooming) {
            parts[2]->draw(work_band_3);
            uint32_t h = static_cast<uint32_t>(zoom_level) + 240;
            if (h > 480)
                h = 480;
            stretch_rows(work_screen_1, work_band_3, static_cast<int32_t>(240 - h / 2), h);
            parts[3]->draw(work_band_2);
            build_fade_tables(zoom_level);
            crossfade_rows(band, work_band_1, work_band_2, band_pixels);
            clear_pixels(work_band_1, band_pixels);
        } else if (cue_5 >= 240) {
            parts[3]->draw(band);
        } else {
            clear_pixels(band, band_pixels);
            if (cue_5 != 0) {
                parts[3]->draw(work_band_1);
                stretch_rows(band, work_band_1, 120 - cue_5 / 2, static_cast<uint32_t>(cue_5));
            }
        }
        const int32_t t = end_of_frame();
        parts[3]->advance(t);
        if (zooming)
            parts[2]->advance(t);
        zoom_level += 2 * t;
        const int32_t countdown = sync_cue_5.load();
        if (countdown < 240)
            sync_cue_5.store(at_least(countdown - 5 * t, 0));
    } while (!phase_done());
    if (!next_phase())
        return;

    // Phase 4: the sphere opens from the middle line.
    do {
        if (open_height < 240) {
            const int32_t h = at_least(open_height, 1);
            clear_pixels(work_band_1, band_pixels);
            parts[4]->draw(work_band_1);
            stretch_rows(band, work_band_1, 120 - h / 2, static_cast<uint32_t>(h));
        } else {
            parts[4]->draw(band);
        }
        const int32_t t = end_of_frame();
        parts[4]->advance(t);
        open_height += 5 * t;
    } while (!phase_done());
    if (!next_phase())
        return;

    // Phase 5: the sphere shrinks away as a curtain over the scene.
    clear_pixels(work_band_1, band_pixels);
    do {
        const bool closing = close_height > 0;
        if (closing) {
            parts[4]->draw(work_band_1);
            parts[5]->draw(band);
            stretch_rows(band, work_band_1, 120 - close_height / 2,
                         static_cast<uint32_t>(close_height));
        } else {
            parts[5]->draw(band);
        }
        const int32_t t = end_of_frame();
        parts[5]->advance(t);
        if (closing)
            parts[4]->advance(t);
        close_height -= 2 * t;
    } while (!phase_done());
    if (!next_phase())
        return;

    // Phase 6: the greetings, to the music's last cue.
    do {
        parts[6]->draw(band);
        const int32_t t = end_of_frame();
        parts[6]->advance(t);
    } while (!phase_done());
    if (sync_next_part.load() == 0)
        return;
    sync_next_part.store(0);
    while (console.key())
        console.read();
}
