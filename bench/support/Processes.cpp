/*
 * Starts programs, waits for them and times them. Spawn and Reap are the two halves the run
 * functions share: a start that fails gives pid -1, which Reap turns into false and the timed
 * functions into -1 seconds. PairedInTurns and Median build comparisons on such times.
 */
#include "support/Processes.h"

#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/BenchTools.h"

// POSIX leaves it to the program to declare this.
extern char** environ;

namespace mivelo::bench {

namespace {

// The pointers lead into args, which must outlive the result; the null at the end is how the
// spawned program's argument list is closed.
std::vector<char*> Argv(const TCommandLine& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The two files are opened in the child, so this process keeps its own stdout and stderr.
pid_t Spawn(const TCommandLine& args, const std::string& out) {
    std::vector<char*> argv = Argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Searches PATH for the program and returns the error number itself instead of setting errno.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The test for a negative pid must come first: waitpid(-1) would wait for any child at all.
bool Reap(pid_t pid) {
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool Run(const TCommandLine& args, const std::string& out) {
    return Reap(Spawn(args, out));
}

double TimedRun(const TCommandLine& args, const std::string& out) {
    const double start = Now();
    const bool ok = Reap(Spawn(args, out));
    const double seconds = Now() - start;
    return ok ? seconds : -1;
}

double RunTogether(const std::vector<TCommandLine>& commands) {
    const double start = Now();
    std::vector<pid_t> pids;
    for (const auto& args : commands) pids.push_back(Spawn(args, "/dev/null"));
    bool ok = true;
    // Reap stands before ok, so that every child is waited for even after one has failed.
    for (const pid_t pid : pids) ok = Reap(pid) && ok;
    const double seconds = Now() - start;
    return ok ? seconds : -1;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // 41 values give the one at index 20, 4 values the mean of those at 1 and 2.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

TPairedTimes PairedInTurns(const std::function<void()>& prepare,
                           const std::function<double()>& ours,
                           const std::function<double()>& theirs, int rounds) {
    std::vector<double> a, b;
    TPairedTimes result;
    const auto timed = [&](const std::function<double()>& work, std::vector<double>& into) {
        // Outside the timing, since the work measures its own seconds.
        prepare();
        const double seconds = work();
        // The negative value still goes into the medians, so Failed must be looked at before they
        // are used.
        if (seconds < 0) result.Failed = true;
        into.push_back(seconds);
    };
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            timed(ours, a);
            timed(theirs, b);
        } else {
            timed(theirs, b);
            timed(ours, a);
        }
    }
    result.Ours = Median(a);
    result.Theirs = Median(b);
    return result;
}

} // namespace mivelo::bench
