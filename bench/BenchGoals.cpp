// The speed goals, each as the ratio of Mivelo's time to the limit a user
// would compare it with, measured in the same run on every file given:
//   Save As of the trimmed file      against cp of the same bytes      <= 1.2
//   gain-only Save in place          against mp3gain -g                 < 1.0
//   volume measurement on N cores    against N one-core decodes at once <= 1.3
//   analysis                         against a read of the file (cat)   <= 2.0 from 60 min
// and the same work as whole commands (support/CommandGoals).
// Usage: benchgoals [--cli PATH] [--commands-only | --in-process-only] [--no-measure] FILE...
//        (names like 60-cbr.mp3: minutes, kind)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/LevelMeter.h"
#include "io/FileLock.h"
#include "io/ThreadPool.h"
#include "session/EditSession.h"
#include "session/OpenFile.h"
#include "settings/SettingsModel.h"
#include "support/BenchTools.h"
#include "support/CommandGoals.h"
#include "support/GoalTable.h"
#include "support/Processes.h"

using namespace mivelo;
using namespace mivelo::bench;

namespace {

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

// Every thread of this process, the pool's workers too (started earlier and
// kept), as taskset would limit a process started on n processors.
void UseProcessors(const std::vector<int>& cpus, size_t n) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t i = 0; i < n && i < cpus.size(); ++i) CPU_SET(cpus[i], &set);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        sched_setaffinity(std::atoi(task.path().filename().c_str()), sizeof set, &set);
    sched_setaffinity(0, sizeof set, &set);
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
    out.push_back({"Save As, 1/12 cut at each end",
                   std::filesystem::path(path).filename(),
                   "cp of the same bytes (new file)",
                   ours,
                   cp,
                   {TGoal::AtMost, 1.2}});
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
    out.push_back({"gain-only Save in place",
                   std::filesystem::path(path).filename(),
                   "mp3gain -g",
                   a,
                   b,
                   {TGoal::Below, 1.0}});
}

void MeasureGoal(const std::string& path, std::vector<TGoalRow>& out) {
    const TFileModel m = OpenFile(path, {}, QuietCaller());
    const std::vector<int> cpus = AllowedProcessors();
    std::vector<size_t> counts;
    for (size_t n : {size_t{1}, size_t{2}, size_t{4}, size_t{8}, cpus.size()})
        if (n <= cpus.size() && std::find(counts.begin(), counts.end(), n) == counts.end())
            counts.push_back(n);
    const int runs = MinutesOf(path) >= 180 ? 1 : 2;
    // The pool takes its size when first used: from all the processors,
    // before the first narrowing.
    PoolThreads();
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
                       "mpg123 -t, " + std::to_string(n) + " shares at once",
                       ours,
                       limit,
                       {TGoal::AtMost, 1.3}});
    }
    UseProcessors(cpus, cpus.size());
}

void AnalysisGoal(const std::string& path, std::vector<TGoalRow>& out) {
    const auto [ours, read] =
        BestInTurns([] {}, [&] { OpenFile(path, {}, QuietCaller()); }, [&] { PlainRead(path); }, 9);
    out.push_back({"analysis (open)", std::filesystem::path(path).filename(),
                   "read of the file (cat)", ours, read,
                   MinutesOf(path) >= 60 ? TGoal{TGoal::AtMost, 2.0} : TGoal{}});
}

// The mivelo-cli built beside this program.
std::string BuiltCli() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path() / "cli" / "mivelo-cli").string();
}

} // namespace

int main(int argc, char** argv) {
    TCommandBench commands{BuiltCli(), "", true};
    bool inProcess = true, whole = true;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cli" && i + 1 < argc)
            commands.Cli = argv[++i];
        else if (arg == "--commands-only")
            inProcess = false;
        else if (arg == "--in-process-only")
            whole = false;
        else if (arg == "--no-measure")
            commands.Measure = false;
        else
            files.push_back(arg);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: benchgoals [--cli PATH] [--commands-only | --in-process-only] "
                             "[--no-measure] FILE...\n");
        return 2;
    }
    const std::string scratch =
        (std::filesystem::temp_directory_path() / "mivelo-bench-goals").string();
    std::filesystem::create_directories(scratch);
    commands.Scratch = scratch;
    std::vector<TGoalRow> saves, gains, measures, analyses, wholeCommands;
    for (const std::string& file : files) {
        std::fprintf(stderr, "benchgoals: %s\n", file.c_str());
        // The in-process goals are about long files; a song's are its fixed
        // costs, which only a whole command shows.
        if (inProcess && MinutesOf(file) >= 10) {
            SaveAsGoal(file, scratch, saves);
            GainGoal(file, scratch, gains);
            AnalysisGoal(file, analyses);
            MeasureGoal(file, measures);
        }
        if (whole) CommandGoals(commands, file, wholeCommands);
    }
    std::vector<TGoalRow> rows;
    for (auto* part : {&saves, &gains, &measures, &analyses})
        rows.insert(rows.end(), part->begin(), part->end());
    TGoalCount total;
    if (inProcess) {
        total = PrintGoals("Speed goals in-process (ratio = Mivelo / limit, both measured in this "
                           "run, best of several)",
                           rows);
    }
    if (whole) {
        const TGoalCount c = PrintGoals(
            "Speed goals of whole commands (processes as a shell runs them, medians of paired "
            "runs in alternating order; " +
                commands.Cli + ")",
            wholeCommands);
        total.Met += c.Met;
        total.Goals += c.Goals;
    }
    std::printf("\n%d of %d speed goals met\n", total.Met, total.Goals);
    std::filesystem::remove_all(scratch);
    return 0;
}
