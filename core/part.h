// The show part interface: every part renders its current frame into a
// 640x240 window and moves its state on by whole 30 Hz ticks.
#pragma once
#include <cstdint>

class Part {
public:
    // Renders the current frame into `buffer`, the first pixel of a 640x240
    // window with a row stride of 640 pixels. 120 writable rows lie above
    // and below the window.
    virtual void draw(uint32_t* buffer) = 0;
    // Moves the state on by `ticks` 30 Hz ticks (at least 1 in the show).
    virtual void advance(int32_t ticks) = 0;
    // Declared after the two operations, so their slot order stays. Parts
    // live until the show ends; the shutdown deletes them.
    virtual ~Part() = default;
};
