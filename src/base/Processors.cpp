/*
 * Finds how many processors the scheduler allows and spreads numbered parts of work over threads,
 * holding back each part's exception until all the threads are joined.
 */
#include "base/Processors.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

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

void RunInParts(size_t parts, const std::function<void(size_t)>& part) {
    std::vector<std::exception_ptr> failures(parts);
    const auto run = [&](size_t k) {
        try {
            part(k);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept here.
            // Each part writes its own slot of a vector that doesn't grow, which makes a lock
            // unnecessary.
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    size_t started = 1;
    try {
        for (; started < parts; ++started) workers.emplace_back(run, started);
    } catch (const std::system_error&) {
        // No more threads to be had: the rest on this one.
    }
    if (parts > 0) run(0);
    for (size_t k = started; k < parts; ++k) run(k);
    for (auto& w : workers) w.join();
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

} // namespace mivelo
