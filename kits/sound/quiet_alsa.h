// Keeps the ALSA library from printing its own diagnostics on standard
// error when SDL probes for a sound card that is not there: the kit then
// falls back to its null output and says so through its own errors.
#pragma once

namespace sound::internal {

void silence_alsa_messages();

}  // namespace sound::internal
