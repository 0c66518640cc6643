// Start-up and shutdown: the program's entry, the objects it owns and the
// exit codes.
#pragma once
#include <cstdint>

#include "show/display.h"

// The group's web address, printed in the third credit line.
inline constexpr const char* group_web_address = "http://zelvar.example.org/";

enum ExitCode {
    exit_ok = 0,
    exit_no_display = 1,
    exit_no_scene_or_timer = 2,
    exit_setup_cancelled = 3,
    exit_no_music = 4,
    exit_missing_picture = 5,
};

// Runs the whole program: start-up, the show, shutdown. Returns the exit code.
int show_main(int argc, char** argv);
// Its two halves, for tools that run the show their own way. start_show
// returns show_ready with the music playing silently and the surface
// locked, or an exit code; stop_show gives everything back, prints the
// credits and returns exit_ok.
inline constexpr int show_ready = -1;
int start_show(int argc, char** argv);
int stop_show();
