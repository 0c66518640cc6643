// When the show receives each sync command of a module: the module played
// as the show plays it on the stepped clock (start-up leaves it at song
// position 0, the opening jumps to position 1, then each 1/30 s tick renders
// one slice and fires the syncs of the rows entered in it), but silently,
// on a player of its own, so it can be asked while another module plays.
// Jumps, breaks, pattern loops, tempo changes and the song starting over
// are all followed, since the module player itself is stepped.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "kits/sound/xm_sync_scan.h"

namespace sound {

struct ScheduledSync {
    long tick = 0;  // the frame at whose end the show receives it
    unsigned value = 0;
    unsigned position = 0;
    unsigned row = 0;
    int channel = 0;
};

struct SyncSchedule {
    SyncScan scan;                     // the module's orders, patterns and W commands
    std::vector<ScheduledSync> syncs;  // in the order the show receives them
    long ticks = 0;                    // ticks played
    long first_restart = -1;     // tick at which the song first went back to an earlier position
    int restart_position = -1;   // where it went back to
    bool started_at_one = true;  // false when the song has one position only (it plays on at 0)
};

// Plays the module file until `phase_cues` syncs of value 1 have come (the
// show ends on the last of them), or a whole pass of the song, from one
// return to an earlier position to the next, brought none, or after
// `max_ticks`. False with `error` (an Error) and `detail` set when
// load_module would refuse the file.
inline constexpr long schedule_tick_limit = 30L * 60 * 30;  // half an hour
bool schedule_syncs(const char* path, SyncSchedule& out, int& error, std::string& detail,
                    int phase_cues = 7, long max_ticks = schedule_tick_limit);

}  // namespace sound
