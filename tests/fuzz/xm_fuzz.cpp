// Fuzzes the module load path: any bytes go through the sound kit's sync
// scan; what it accepts must be consistent, and is then loaded (its Ogg
// Vorbis samples decoded, without its W commands) and played for a few
// frames by the module player, as the kit does. Whatever crashes the player
// must have been refused by the scan or the decoding.
#include <xmp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kits/sound/ogg_samples.h"
#include "kits/sound/xm_sync_scan.h"

namespace {

// What the kit relies on in an accepted scan.
bool consistent(const sound::SyncScan& scan, size_t size)
{
    const sound::SyncCommand* previous = nullptr;
    for (const sound::SyncCommand& c : scan.commands) {
        if (c.pattern < 0 || static_cast<size_t>(c.pattern) >= scan.pattern_rows.size())
            return false;
        if (c.row < 0 || c.row >= scan.pattern_rows[c.pattern])
            return false;
        if (c.channel < 0 || c.channel >= scan.channels)
            return false;
        if (c.effect_at == 0 || c.effect_at >= size || c.param_at >= size)
            return false;
        if (previous && std::pair(previous->pattern, previous->row) > std::pair(c.pattern, c.row))
            return false;
        previous = &c;
    }
    return scan.orders.size() <= 256 && scan.restart >= 0 &&
           (scan.orders.empty() || static_cast<size_t>(scan.restart) < scan.orders.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sound::SyncScan scan;
    std::string error;
    if (!sound::scan_sync_commands(data, size, scan, error)) {
        if (error.empty())
            __builtin_trap();  // every refusal says why
        return 0;
    }
    if (!error.empty() || !consistent(scan, size))
        __builtin_trap();
    sound::sync_ticks(scan, 1);

    // What the kit hands the player: the file with its Ogg Vorbis samples
    // decoded (a damaged stream is refused with its reason) and without its
    // W commands.
    std::vector<uint8_t> bytes(data, data + size);
    if (!sound::decode_ogg_samples(bytes, scan.compressed, error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    sound::blank_sync_commands(scan, bytes.data());
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())) == 0) {
        if (xmp_start_player(context, 8000, 0) == 0) {
            for (int frame = 0; frame < 16 && xmp_play_frame(context) == 0; ++frame) {
                if (frame == 8 && scan.orders.size() > 1)
                    xmp_set_position(context, 1);
            }
            xmp_end_player(context);
        }
        xmp_release_module(context);
    }
    xmp_free_context(context);
    return 0;
}
