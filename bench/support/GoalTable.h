// The table the speed goals are printed in: each row Mivelo's time beside its
// limit's, the ratio, the goal and whether it is met.
#pragma once

#include <string>
#include <vector>

namespace mivelo::bench {

struct TGoal {
    enum TKind { None, AtMost, Below, WithinSeconds } Kind = None;
    double Value = 0; // the ratio, or for WithinSeconds the seconds over the limit allowed
};

struct TGoalRow {
    std::string Work, File, Peer;
    double Ours = 0, Limit = 0;
    TGoal Goal;
};

struct TGoalCount {
    int Met = 0, Goals = 0;
};

// Prints the rows under the title; returns how many goals there were and
// how many were met.
TGoalCount PrintGoals(const std::string& title, const std::vector<TGoalRow>& rows);

} // namespace mivelo::bench
