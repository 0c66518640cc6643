// An audio output that plays blocks handed to it, in order, for a program
// that renders the music itself on the stepped clock (interleaved stereo
// 16-bit at mixing_rate). Without an audio device it opens nothing and the
// caller keeps time on its own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sound {

bool open_stream_output();  // false: no device
void queue_stream_output(const int16_t* frames, size_t frame_count);
size_t queued_stream_frames();  // not yet played
void clear_stream_output();     // drops what is queued
void close_stream_output();

}  // namespace sound
