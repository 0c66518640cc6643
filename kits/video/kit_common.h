// The video kit's pieces that need no platform, shared by its Linux and web
// forms: the program's choices, the key queue and the size limit.
#pragma once
#include <atomic>

#include "kits/video/video.h"

namespace video::internal {

// What the program chooses before and while it shows: the backend of the
// next console, the offscreen frames' receiver and the injected Escape.
struct Choices {
    std::atomic<video::Backend> backend{video::Backend::window};
    video::FrameSink sink;                     // set from the presenting thread
    std::atomic<bool> escape_injected{false};  // set_escape_held
};
Choices& choices();

// Width and height of a console or surface: 1 to 16384 each.
bool valid_size(int width, int height);

// The key queue, safe from any thread. Like a keyboard buffer it keeps the
// oldest keys: a key typed into a full queue is dropped.
void queue_key(int code);
bool key_waiting();
// Takes the oldest waiting key into `code`; false when none waits.
bool take_key(int& code);

}  // namespace video::internal
