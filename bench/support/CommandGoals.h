// The speed goals of whole commands: mivelo-cli started as a shell starts it,
// against the program a user would compare it with, paired and alternating.
#pragma once

#include <string>
#include <vector>

#include "support/GoalTable.h"

namespace mivelo::bench {

struct TCommandBench {
    std::string Cli;     // the mivelo-cli to run
    std::string Scratch; // a folder for the outputs and copies
    bool Measure = true; // the volume measurement too (seconds per file)
};

// Every whole-command goal for one file (named like 60-cbr.mp3: minutes,
// kind), appended to rows.
void CommandGoals(const TCommandBench& bench, const std::string& path, std::vector<TGoalRow>& rows);

} // namespace mivelo::bench
