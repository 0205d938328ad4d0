// How many processors this process may run on: its affinity mask, not the
// machine's count, so that `taskset` and container limits are honoured.
#pragma once

namespace mivelo {

unsigned UsableProcessors();

} // namespace mivelo
