// How many processors this process may run on: its affinity mask, not the
// machine's count, so that `taskset` and container limits are honoured. The
// pool that runs work on them (RunInParts) comes with it.
#pragma once

#include "io/ThreadPool.h"

namespace mivelo {

unsigned UsableProcessors();

} // namespace mivelo
