// The sound kit: plays an XM module through libxmp into SDL2 audio (or a
// null output at real-time pace when there is no audio device), runs the
// 30 Hz timer callback and calls the sync callback once for every W
// command on each row the player enters. In the stepped clock mode the
// module is rendered in lockstep with the frame loop: every wait_timer
// renders exactly 1/30 s of audio, fires that slice's syncs and one tick.
// Only this kit includes libxmp and SDL audio.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sound {

enum class ClockMode { real_time, stepped };

// Chooses the clock for the next startup (default: real_time).
void select_clock(ClockMode mode);
// Stepped clock only, from the next startup on (default: off): the music is
// rendered up to 32 ticks ahead on a thread of its own while the frames are
// drawn, and handed out by wait_timer; the same blocks, syncs and ticks as
// without (in line where the process may use one core only). A jump
// (set_position) is heard from the next tick on, though the player, being
// ahead, meets it at another point of a row; a mixing change reaches the
// music after the ticks already rendered (the show makes both before its
// first tick).
void select_render_ahead(bool on);

inline constexpr int option_mixing_mode = 11;  // set_option's one option
// Its values, as the set-up screen lists them.
enum MixingMode : int { mixing_nearest = 0, mixing_interpolating = 1, mixing_linear = 2 };
inline constexpr int mixing_rate = 44100;  // frames per second, stereo 16-bit

// Error codes reported by last_error(); error_text gives a one-line text,
// which for the last error says what exactly was wrong where that is known.
enum Error {
    error_none = 0,
    error_not_started,
    error_module_not_found,
    error_not_xm,
    error_bad_module,
    error_out_of_memory,
    error_bad_handle,
    error_timer,
    error_device,
    error_bad_argument,
};

struct Module;

bool startup();  // every setting at its default
bool set_option(int option, int value);
int config_screen();                    // 1 accepted, 0 cancelled or failed
bool init();                            // opens the device (or the null output)
Module* load_module(const char* path);  // null on failure, last_error set
// The largest module file load_module reads; a larger one is refused.
inline constexpr size_t max_module_bytes = size_t(256) << 20;
// Reads a module file whole, as load_module does: a regular file of at most
// max_module_bytes (a FIFO or a device is refused at once, never waited on).
// Returns error_none, or the error load_module gives for the file, with
// `detail` saying why when there is more to say; `bytes` is empty on failure.
int read_module_file(const char* path, std::vector<uint8_t>& bytes, std::string& detail);
int play_module(Module* module, int loop);  // play handle > 0, or 0
bool set_timer_callbacks(uint32_t rate_millihertz, bool display_sync, void (*first)(),
                         void (*second)(), void (*third)());
bool set_music_sync_callback(int handle,
                             void (*callback)(unsigned value, unsigned position, unsigned row));
bool set_music_volume(int handle, int volume);  // 0..64
bool set_position(int handle, int position);    // song position (order index)
bool stop_module(int handle);
bool free_module(Module* module);
bool close();  // joins every kit thread: no callback after it
int last_error();
const char* error_text(int code);  // valid until error_text is called again
// What exactly was wrong with the last module refused (empty if none).
const char* last_error_detail();
// The rate of the blocks given to the audio sink: mixing_rate in stepped
// mode, the rate chosen on the set-up screen in real time.
int output_rate();

// Blocks until the timer callback has run at least once since wait_timer
// last returned (at once if it already has; it sleeps, it does not spin),
// so a tick that lands between the caller's check and this call is not
// waited through. Stepped mode: renders the next 1/30 s slice of audio,
// fires its syncs, then one tick, and returns.
void wait_timer();

// Receives every rendered block of audio (interleaved stereo 16-bit at
// mixing_rate), in order, stepped mode included. Like the clock mode it is a
// setting of the program: it stays through startup and close until replaced.
using AudioSink = std::function<void(const int16_t* frames, size_t frame_count)>;
void set_audio_sink(AudioSink sink);

// How many times the song has played through since play_module or the
// last set_position, as heard: blocks handed out (to the audio sink; in
// stepped mode by wait_timer) held the row where it ended, or came round to
// a row already played, that often. A module played with looping goes on.
int song_loops(int handle);

// The song position and pattern row the player has reached; false when
// nothing plays.
bool current_row(int handle, int* position, int* row);

}  // namespace sound
