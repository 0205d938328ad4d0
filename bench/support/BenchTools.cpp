/*
 * Times functions and shell commands by the wall clock, keeps the fastest run and prints the
 * results as a table. A command that fails yields -1 instead of a time, which the table shows as
 * "n/a".
 */
#include "support/BenchTools.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "io/FileLock.h"

namespace mivelo::bench {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double BestSeconds(const std::function<void()>& work, int runs) {
    // Larger than any real time, so the first run always replaces it; with runs at 0 it would be
    // returned as it is.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double start = Now();
        work();
        best = std::min(best, Now() - start);
    }
    return best;
}

double BestCommandSeconds(const std::string& command, int runs) {
    const std::string quiet = command + " >/dev/null 2>&1";
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double start = Now();
        // One failed run discards the earlier times too. The time includes starting the shell.
        if (std::system(quiet.c_str()) != 0) return -1;
        best = std::min(best, Now() - start);
    }
    return best;
}

bool CommandExists(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

void PrintTable(const std::string& title, double bytes, const std::vector<TRow>& rows) {
    std::printf("\n%s (%.1f MB)\n", title.c_str(), bytes / 1e6);
    std::printf("  %-34s %10s %10s %12s\n", "", "seconds", "MB/s", "vs first");
    for (const auto& row : rows) {
        if (row.Seconds < 0) {
            std::printf("  %-34s %10s\n", row.Name.c_str(), "n/a");
            continue;
        }
        // 50,000,000 bytes in 0.5 s give 100.0 MB/s; with a first row of 0.25 s the ratio is
        // 2.00x.
        std::printf("  %-34s %10.4f %10.1f %11.2fx\n", row.Name.c_str(), row.Seconds,
                    bytes / row.Seconds / 1e6, row.Seconds / rows.front().Seconds);
    }
    std::fflush(stdout);
}

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    // A single quote can't stand inside single quotes, so it closes them, adds an escaped one and
    // reopens: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void Settle(const std::string& path) {
    WaitForBackgroundWork();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::close(fd);
}

} // namespace mivelo::bench
