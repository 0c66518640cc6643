/*
 * Joins the rows the player entered with the scanned commands, keeping row order.
 */
#include "kits/sound/row_syncs.h"

namespace sound {

void collect_row_syncs(const SyncScan& scan, const std::vector<RowEntry>& rows,
                       std::vector<RowSync>& out)
{
    for (const RowEntry& r : rows) {
        // The position indexes orders directly, so it is checked first: with 10 orders, position
        // 10 is skipped.
        if (r.position < 0 || static_cast<size_t>(r.position) >= scan.orders.size())
            continue;
        const auto [first, last] = commands_at(scan, scan.orders[r.position], r.row);
        for (const SyncCommand* c = first; c != last; ++c)
            out.push_back({r.frame, c->value, static_cast<unsigned>(r.position),
                           static_cast<unsigned>(r.row), c->channel});
    }
}

}  // namespace sound
