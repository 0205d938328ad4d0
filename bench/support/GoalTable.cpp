/*
 * Judges each row against its goal and prints the rows as a table with a closing count. Met
 * decides and GoalText words the goal; rows without a goal are printed but not counted.
 */
#include "support/GoalTable.h"

#include <cstdio>

namespace mivelo::bench {

namespace {

// AtMost and Below compare the ratio, WithinSeconds the difference: 0.28 s against 0.20 s is a
// ratio of 1.4 and meets AtMost 1.5, but misses a slack of 0.003 s.
bool Met(const TGoalRow& r) {
    switch (r.Goal.Kind) {
    case TGoal::AtMost: return r.Ours / r.Limit <= r.Goal.Value;
    case TGoal::Below: return r.Ours / r.Limit < r.Goal.Value;
    case TGoal::WithinSeconds: return r.Ours - r.Limit <= r.Goal.Value;
    case TGoal::None: break;
    }
    return true;
}

std::string GoalText(const TGoal& goal) {
    // The dash stays for a row without a goal.
    char text[24] = "-";
    switch (goal.Kind) {
    case TGoal::AtMost: std::snprintf(text, sizeof text, "<= %.1f", goal.Value); break;
    case TGoal::Below: std::snprintf(text, sizeof text, "< %.1f", goal.Value); break;
    case TGoal::WithinSeconds:
        // 0.003 becomes "+3 ms"; parts of a millisecond are rounded away.
        std::snprintf(text, sizeof text, "+%.0f ms", goal.Value * 1000);
        break;
    case TGoal::None: break;
    }
    return text;
}

} // namespace

TGoalCount PrintGoals(const std::string& title, const std::vector<TGoalRow>& rows) {
    std::printf("\n%s\n", title.c_str());
    std::printf("  %-32s %-10s %-36s %9s %9s %7s %8s %8s %s\n", "work", "file", "limit", "mivelo s",
                "limit s", "ratio", "diff ms", "goal", "");
    TGoalCount count;
    for (const auto& r : rows) {
        const char* verdict = "";
        if (r.Goal.Kind != TGoal::None) {
            const bool ok = Met(r);
            verdict = ok ? "met" : "NOT MET";
            ++count.Goals;
            count.Met += ok ? 1 : 0;
        }
        std::printf("  %-32s %-10s %-36s %9.4f %9.4f %7.2f %8.1f %8s %s\n", r.Work.c_str(),
                    r.File.c_str(), r.Peer.c_str(), r.Ours, r.Limit, r.Ours / r.Limit,
                    (r.Ours - r.Limit) * 1000, GoalText(r.Goal).c_str(), verdict);
    }
    std::printf("  %d of %d goals met\n", count.Met, count.Goals);
    // Shows the finished table at once, even when stdout is a pipe or a file.
    std::fflush(stdout);
    return count;
}

} // namespace mivelo::bench
