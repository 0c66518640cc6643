// Renders a loaded module through libxmp, frame by frame, into blocks of
// any length (partial libxmp frames are carried over to the next block),
// applies the music volume and reports every row entered with the frame
// index at which it starts. Not thread-safe: the kit serialises calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include <xmp.h>

namespace sound {

struct RowEntry {
    uint64_t frame = 0;  // index of the row's first output frame
    int position = 0;
    int row = 0;
    // The first row entered after the song played through once more (it
    // ended, or a row already played came round again: libxmp's loop count).
    bool came_round = false;
};

class Player {
public:
    // Starts libxmp on `context` (a module must be loaded). interpolation is
    // one of XMP_INTERP_*. False when libxmp refuses.
    bool start(xmp_context context, int rate, int interpolation, bool loop);
    void stop();
    bool playing() const { return context_ != nullptr; }

    // Fills `frames` stereo frames; silence once the song has ended (loop
    // off) or when stopped. Appends the rows entered in this block.
    void render(int16_t* out, size_t frames, std::vector<RowEntry>& rows);

    bool set_position(int position);
    void set_volume(int volume) { volume_ = volume < 0 ? 0 : volume > 64 ? 64 : volume; }
    uint64_t frames_rendered() const { return rendered_; }

private:
    xmp_context context_ = nullptr;
    bool loop_ = true;
    bool ended_ = false;
    int loop_base_ = 0;           // libxmp's loop count when play last (re)started
    int loops_ = 0;               // times the song has played through since then
    bool mark_next_row_ = false;  // a loop counted, its row not reported yet
    int volume_ = 64;
    uint64_t rendered_ = 0;
    std::vector<int16_t> carry_;  // rendered frames not yet handed out
    size_t carry_at_ = 0;         // in samples (two per frame)
};

}  // namespace sound
