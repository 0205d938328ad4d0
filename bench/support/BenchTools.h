// Timing helpers shared by the benchmark programs: best-of-N wall-clock time
// of a function or of a shell command, and a table of ratios.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mivelo::bench {

// Seconds on a steady clock, for timing.
double Now();

// Best wall-clock seconds of `runs` calls.
double BestSeconds(const std::function<void()>& work, int runs = 5);
// Best wall-clock seconds of a shell command (its output discarded); a
// negative value when the command is missing or fails.
double BestCommandSeconds(const std::string& command, int runs = 3);
bool CommandExists(const std::string& name);

struct TRow {
    std::string Name;
    double Seconds;
};
// Prints each row with its time, MB/s for `bytes` and the ratio to the first row.
void PrintTable(const std::string& title, double bytes, const std::vector<TRow>& rows);

std::string ShellQuote(const std::string& text);

// The file's pages written to disk, and no save's flush of its bytes still
// running, so that each run starts, as a real save does, from a file nobody
// has just written.
void Settle(const std::string& path);

} // namespace mivelo::bench
