// Whole programs as a shell starts them: spawned, their output sent where a
// redirection would send it, timed from the spawn to the reaping.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mivelo::bench {

using TCommandLine = std::vector<std::string>;

// Runs the program to its end, stdout to `out` (default /dev/null), stderr to
// /dev/null; false when it cannot start or fails.
bool Run(const TCommandLine& args, const std::string& out = "/dev/null");
// Seconds from the spawn to the reaping; negative when the program failed.
double TimedRun(const TCommandLine& args, const std::string& out = "/dev/null");
// Several programs at once; seconds until the last has ended.
double RunTogether(const std::vector<TCommandLine>& commands);

// The median of the values (the mean of the middle two for an even count).
double Median(std::vector<double> values);

struct TPairedTimes {
    double Ours = 0, Theirs = 0; // medians, seconds
    bool Failed = false;
};
// Two timed pieces of work in `rounds` pairs, the order swapped every round
// so that neither always runs on a machine the other has just warmed or
// loaded; each preceded by `prepare`. The medians of each.
TPairedTimes PairedInTurns(const std::function<void()>& prepare,
                           const std::function<double()>& ours,
                           const std::function<double()>& theirs, int rounds);

} // namespace mivelo::bench
