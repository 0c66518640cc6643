// The show's display and music, shared by start-up and the sequencer.
#include "show/display.h"

Console console;
Surface* show_surface = nullptr;
uint32_t* screen = nullptr;
uint32_t* band = nullptr;
sound::Module* music_module = nullptr;
int music_handle = 0;
