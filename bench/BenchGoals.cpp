// The speed goals, each as the ratio of Mivelo's time to the limit a user
// would compare it with, measured in the same run on every file given:
//   Save As of the trimmed file      against cp of the same bytes      <= 1.2
//   gain-only Save in place          against mp3gain -g                 < 1.0
//   volume measurement on N cores    against N one-core decodes at once <= 1.3
//   analysis                         against a read of the file (cat)   <= 2.0 from 60 min
// Usage: benchgoals FILE...   (names like 60-cbr.mp3: minutes, kind)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "audio/Volume.h"
#include "mpeg/FileLock.h"
#include "session/EditSession.h"
#include "session/OpenFile.h"
#include "settings/SettingsModel.h"
#include "support/BenchTools.h"

extern char** environ;

using namespace mivelo;
using namespace mivelo::bench;

namespace {

// Runs a program (no shell, output discarded); false when it fails.
bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Several programs at once; seconds until the last has ended.
double RunTogether(const std::vector<std::vector<std::string>>& commands) {
    const double start = Now();
    std::vector<pid_t> pids;
    for (const auto& args : commands) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
            pids.push_back(pid);
    }
    for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    return Now() - start;
}

// Two ways of doing one piece of work, timed in turns so that both see the
// same machine; the best of each.
std::pair<double, double> BestInTurns(const std::function<void()>& prepare,
                                      const std::function<void()>& ours,
                                      const std::function<void()>& theirs, int runs) {
    double a = 1e300, b = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        double start = Now();
        ours();
        a = std::min(a, Now() - start);
        prepare();
        start = Now();
        theirs();
        b = std::min(b, Now() - start);
    }
    return {a, b};
}

void PlainRead(const std::string& path) {
    static std::vector<char> buffer(1 << 20);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

// The processors this process may use, and a mask of the first n of them.
std::vector<int> AllowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

void UseProcessors(const std::vector<int>& cpus, size_t n) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t i = 0; i < n && i < cpus.size(); ++i) CPU_SET(cpus[i], &set);
    sched_setaffinity(0, sizeof set, &set);
}

struct TGoalRow {
    std::string Work, File, Peer;
    double Ours, Limit, Goal; // Goal < 0: reported, no goal at this length
    bool Strict;              // the ratio must stay below Goal
};

void PrintGoals(const std::vector<TGoalRow>& rows) {
    std::printf("\nSpeed goals (ratio = Mivelo / limit, both measured in this run)\n");
    std::printf("  %-30s %-12s %-34s %9s %9s %7s %8s %s\n", "work", "file", "limit", "mivelo s",
                "limit s", "ratio", "goal", "");
    int met = 0, goals = 0;
    for (const auto& r : rows) {
        const double ratio = r.Ours / r.Limit;
        char goal[16] = "-";
        const char* verdict = "";
        if (r.Goal > 0) {
            std::snprintf(goal, sizeof goal, "%s %.1f", r.Strict ? "<" : "<=", r.Goal);
            const bool ok = r.Strict ? ratio < r.Goal : ratio <= r.Goal;
            verdict = ok ? "met" : "NOT MET";
            ++goals;
            met += ok ? 1 : 0;
        }
        std::printf("  %-30s %-12s %-34s %9.4f %9.4f %7.2f %8s %s\n", r.Work.c_str(),
                    r.File.c_str(), r.Peer.c_str(), r.Ours, r.Limit, ratio, goal, verdict);
    }
    std::printf("  %d of %d goals met\n", met, goals);
    std::fflush(stdout);
}

int MinutesOf(const std::string& path) {
    return std::atoi(std::filesystem::path(path).filename().string().c_str());
}

void SaveAsGoal(const std::string& path, const std::string& scratch, std::vector<TGoalRow>& out) {
    TSettings s;
    SetDefaults(s);
    s.CheckBoxCloseAfterSave = false;
    TEditSession session(QuietCaller(), s);
    session.Open(path);
    const int32_t cut = session.Model().FrameCount / 12;
    const std::string saved = scratch + "/saveas.mp3", copy = scratch + "/cp.mp3";
    session.SetTrim(cut, cut);
    session.SaveAs(saved);
    const std::string same = scratch + "/same-bytes.mp3";
    std::filesystem::copy_file(saved, same, std::filesystem::copy_options::overwrite_existing);
    // Both write a new file, as a Save As to a new name does.
    const auto [ours, cp] = BestInTurns(
        [&] {
            std::filesystem::remove(saved);
            std::filesystem::remove(copy);
            Settle(same);
        },
        [&] { session.SaveAs(saved); },
        [&] {
            Run({"cp", same, copy});
        },
        7);
    out.push_back({"Save As, 1/12 cut at each end", std::filesystem::path(path).filename(),
                   "cp of the same bytes (new file)", ours, cp, 1.2, false});
}

void GainGoal(const std::string& path, const std::string& scratch, std::vector<TGoalRow>& out) {
    if (!CommandExists("mp3gain")) return;
    TSettings s;
    SetDefaults(s);
    s.CheckBoxCloseAfterSave = false;
    s.RadioButtonID3Remove = 0;
    const std::string ours = scratch + "/gain.mp3", theirs = scratch + "/mp3gain.mp3";
    std::filesystem::copy_file(path, ours, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(path, theirs, std::filesystem::copy_options::overwrite_existing);
    TEditSession session(QuietCaller(), s);
    session.Open(ours);
    // +1 and -1 in turns keep both files as they were for the next round.
    int round = 0;
    const auto [a, b] = BestInTurns(
        [&] {
            Settle(ours);
            Settle(theirs);
        },
        [&] {
            session.SetAmplification(round % 2 == 0 ? 1 : -1);
            session.Save();
        },
        [&] {
            Run({"mp3gain", "-q", "-g", round++ % 2 == 0 ? "1" : "-1", theirs});
        },
        7);
    out.push_back({"gain-only Save in place", std::filesystem::path(path).filename(),
                   "mp3gain -g (temp file, rename)", a, b, 1.0, true});
}

void MeasureGoal(const std::string& path, std::vector<TGoalRow>& out) {
    const TFileModel m = OpenFile(path, {}, QuietCaller());
    const std::vector<int> cpus = AllowedProcessors();
    std::vector<size_t> counts;
    for (size_t n : {size_t{1}, size_t{2}, size_t{4}, size_t{8}, cpus.size()})
        if (n <= cpus.size() && std::find(counts.begin(), counts.end(), n) == counts.end())
            counts.push_back(n);
    const int runs = MinutesOf(path) >= 180 ? 1 : 2;
    for (const size_t n : counts) {
        UseProcessors(cpus, n);
        double ours = 1e300, limit = 1e300;
        for (int r = 0; r < runs; ++r) {
            TFileModel copy = m;
            const double start = Now();
            MeasureLevels(m.Path, copy, 0, m.FrameCount, QuietCaller());
            ours = std::min(ours, Now() - start);
            // The limit: n one-core decoders at once, each on its share of
            // the frames, as the machine runs them when n cores are busy.
            const int32_t share =
                (m.FrameCount + static_cast<int32_t>(n) - 1) / static_cast<int32_t>(n);
            std::vector<std::vector<std::string>> slices;
            for (size_t k = 0; k < n; ++k)
                slices.push_back({"mpg123", "-q", "-t", "-k", std::to_string(k * share), "-n",
                                  std::to_string(share), m.Path});
            limit = std::min(limit, RunTogether(slices));
        }
        out.push_back({"volume measurement, " + std::to_string(n) + " cores",
                       std::filesystem::path(path).filename(),
                       "mpg123 -t, " + std::to_string(n) + " shares at once", ours, limit, 1.3,
                       false});
    }
    UseProcessors(cpus, cpus.size());
}

void AnalysisGoal(const std::string& path, std::vector<TGoalRow>& out) {
    const auto [ours, read] =
        BestInTurns([] {}, [&] { OpenFile(path, {}, QuietCaller()); }, [&] { PlainRead(path); }, 9);
    out.push_back({"analysis (open)", std::filesystem::path(path).filename(),
                   "read of the file (cat)", ours, read, MinutesOf(path) >= 60 ? 2.0 : -1, false});
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: benchgoals FILE...\n");
        return 2;
    }
    const std::string scratch =
        (std::filesystem::temp_directory_path() / "mivelo-bench-goals").string();
    std::filesystem::create_directories(scratch);
    std::vector<TGoalRow> saves, gains, measures, analyses;
    for (int i = 1; i < argc; ++i) {
        std::fprintf(stderr, "benchgoals: %s\n", argv[i]);
        SaveAsGoal(argv[i], scratch, saves);
        GainGoal(argv[i], scratch, gains);
        AnalysisGoal(argv[i], analyses);
        MeasureGoal(argv[i], measures);
    }
    std::vector<TGoalRow> rows;
    for (auto* part : {&saves, &gains, &measures, &analyses})
        rows.insert(rows.end(), part->begin(), part->end());
    PrintGoals(rows);
    std::filesystem::remove_all(scratch);
    return 0;
}
