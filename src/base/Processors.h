// How many processors this process may run on: its affinity mask, not the
// machine's count, so that `taskset` and container limits are honoured.
#pragma once

#include <cstddef>
#include <functional>

namespace mivelo {

unsigned UsableProcessors();

// Runs part(0) .. part(parts - 1) side by side: part 0 on the calling
// thread, each other on a thread of its own; a part that gets no thread runs
// on the calling thread after part 0. Returns once all have ended, then
// rethrows the failure of the first part that failed.
void RunInParts(size_t parts, const std::function<void(size_t)>& part);

} // namespace mivelo
