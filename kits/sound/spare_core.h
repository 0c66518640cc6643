// Whether this process may run on more than one core (its affinity mask, as
// taskset sets it). On a single core a helper thread would only take turns
// with the frame loop, so work is done in line there.
#pragma once
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

namespace sound {

inline bool has_spare_core()
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof cores, &cores) != 0 || CPU_COUNT(&cores) > 1;
#else
    return false;
#endif
}

}  // namespace sound
