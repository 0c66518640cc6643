#include "kits/sound/sync_schedule.h"

#include <vector>

#include "kits/sound/module.h"
#include "kits/sound/player.h"
#include "kits/sound/row_syncs.h"

namespace sound {

bool schedule_syncs(const char* path, SyncSchedule& out, int& error, std::string& detail,
                    int phase_cues, long max_ticks)
{
    out = SyncSchedule{};
    Module* module = read_module(path, error, detail);
    if (!module)
        return false;
    out.scan = module->scan;
    Player player;
    // Nearest mixing at volume 0: the rows' timing does not depend on the
    // sound, and silent voices cost libxmp little to mix.
    if (!player.start(module->context, mixing_rate, XMP_INTERP_NEAREST, true)) {
        release_module(module);
        error = error_bad_module;
        detail = "the player refused it";
        return false;
    }
    xmp_set_player(module->context, XMP_PLAYER_VOLUME, 0);
    out.started_at_one = module->scan.orders.size() > 1 && player.set_position(1);

    constexpr size_t slice = mixing_rate / 30;  // one 30 Hz tick at the mixing rate
    std::vector<int16_t> block(slice * 2);
    std::vector<RowEntry> rows;
    std::vector<RowSync> fired;
    int last_position = out.started_at_one ? 1 : 0;
    int phase_cues_seen = 0;
    int seen_at_restart = -1;  // phase cues seen when the song last went back
    bool stuck = false;        // a whole pass of the song brought no phase cue
    for (long tick = 0; tick < max_ticks && phase_cues_seen < phase_cues && !stuck; ++tick) {
        rows.clear();
        player.render(block.data(), slice, rows);
        out.ticks = tick + 1;
        for (const RowEntry& r : rows) {
            if (r.position < last_position) {
                if (out.first_restart < 0) {
                    out.first_restart = tick;
                    out.restart_position = r.position;
                }
                stuck = stuck || seen_at_restart == phase_cues_seen;
                seen_at_restart = phase_cues_seen;
            }
            last_position = r.position;
        }
        fired.clear();
        collect_row_syncs(module->scan, rows, fired);
        for (const RowSync& s : fired) {
            out.syncs.push_back({tick, s.value, s.position, s.row, s.channel});
            if (s.value == 1 && ++phase_cues_seen == phase_cues)
                break;
        }
    }
    player.stop();
    release_module(module);
    return true;
}

}  // namespace sound
