/*
 * Counts the processors in the affinity mask, falling back to hardware_concurrency, raised to 1
 * because it may return 0.
 */
#include "io/Processors.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace mivelo {

unsigned UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

} // namespace mivelo
