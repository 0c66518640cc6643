// The stream output over an SDL audio device in queue mode.
#include "kits/sound/stream_output.h"

#include <SDL.h>

#include "kits/sound/quiet_alsa.h"
#include "kits/sound/sound.h"

namespace sound {

namespace {

// Blocks are pushed into SDL's own queue rather than pulled by a callback; this one id, 0 while
// closed, tells each function whether there is a device to act on.
SDL_AudioDeviceID stream_device = 0;

}  // namespace

bool open_stream_output()
{
    if (stream_device)
        return true;
    internal::silence_alsa_messages();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec want{};
    want.freq = mixing_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = nullptr;  // queue mode
    // With no allowed changes SDL converts to the hardware's format itself, so a frame here stays
    // 4 bytes.
    stream_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!stream_device) {
        // SDL counts subsystem starts, so a failed open must give back its own.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens devices paused; without this the queue would never drain.
    SDL_PauseAudioDevice(stream_device, 0);
    return true;
}

void queue_stream_output(const int16_t* frames, size_t frame_count)
{
    // Two 16-bit samples per frame: 1470 frames make 5880 bytes.
    if (stream_device && frame_count)
        SDL_QueueAudio(stream_device, frames, static_cast<Uint32>(frame_count * 4));
}

size_t queued_stream_frames()
{
    return stream_device ? SDL_GetQueuedAudioSize(stream_device) / 4 : 0;
}

void clear_stream_output()
{
    if (stream_device)
        SDL_ClearQueuedAudio(stream_device);
}

void close_stream_output()
{
    if (!stream_device)
        return;
    SDL_CloseAudioDevice(stream_device);
    stream_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace sound
