// The W commands of the rows a player entered: for every row entry (in
// order) each sync command on that row of the pattern the song position
// plays, with the output frame at which the row starts.
#pragma once
#include <cstdint>
#include <vector>

#include "kits/sound/player.h"
#include "kits/sound/xm_sync_scan.h"

namespace sound {

struct RowSync {
    uint64_t frame = 0;  // the row's first output frame
    unsigned value = 0;
    unsigned position = 0;
    unsigned row = 0;
    int channel = 0;  // where the command stands on its row
};

// Appends the syncs of `rows` to `out`; rows at positions outside the
// order table have none.
void collect_row_syncs(const SyncScan& scan, const std::vector<RowEntry>& rows,
                       std::vector<RowSync>& out);

}  // namespace sound
