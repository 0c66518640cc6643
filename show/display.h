// What the show draws into and plays on: the console with its 640x480
// surface, the screen and band locked from it for the whole show, and the
// music playing. Start-up opens them, the sequencer uses them, shutdown
// gives them back.
#pragma once
#include <cstdint>

#include "core/constants.h"
#include "kits/sound/sound.h"
#include "kits/video/video.h"

extern Console console;
extern Surface* show_surface;
extern uint32_t* screen;  // pixel row 0 of show_surface, locked for the show
extern uint32_t* band;    // screen + band_top rows: the window the parts draw into
extern sound::Module* music_module;
extern int music_handle;

// The viewer holds Escape down (the keyboard port reads its press code, 1).
inline bool escape_held() { return video::keyboard_port() == 1; }
