/*
 * Times whole commands on one file against a peer program and appends the results as table rows.
 * The goal functions read the file's length in minutes from its name and let it choose the number
 * of rounds and the goal. Info, save and gain go through PairedInTurns, while the measurement runs
 * its own rounds because it compares three commands. A failed run keeps its row but loses its
 * goal, so it cannot count as met. Outputs have fixed names in Scratch, so two benches must not
 * share that folder at the same time.
 */
#include "support/CommandGoals.h"

#include <cstdlib>
#include <filesystem>

#include "base/Caller.h"
#include "io/Processors.h"
#include "session/OpenFile.h"
#include "support/BenchTools.h"
#include "support/Processes.h"

namespace mivelo::bench {

namespace {

namespace fs = std::filesystem;

// A song: its fixed costs (start-up, the ending decode) are what shows.
constexpr int SongMinutes = 10;
// In seconds, used with WithinSeconds: a song may take 3 ms longer than its peer.
constexpr double SongSlack = 0.003;
// Given to both --cut-begin and --cut-end, so the save drops something at either end.
constexpr int FramesCut = 1000;

// atoi stops at the first character that is no digit: "60-cbr.mp3" gives 60. A name without
// leading digits gives 0 and is treated as a song.
int MinutesOf(const std::string& path) {
    return std::atoi(fs::path(path).filename().string().c_str());
}

std::string NameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// The error_code overload does not throw, so a file that was never made is no problem here.
void Remove(const std::string& path) {
    std::error_code error;
    fs::remove(path, error);
}

void InfoGoal(const TCommandBench& b, const std::string& path, std::vector<TGoalRow>& rows) {
    const int minutes = MinutesOf(path);
    // Nothing to prepare, as neither command is given a file to write. The round counts are odd,
    // so the median is a time really measured.
    const auto t = PairedInTurns([] {},
                                 [&] {
                                     return TimedRun({b.Cli, "info", path});
                                 },
                                 [&] {
                                     return TimedRun({"cat", path});
                                 },
                                 minutes < 60 ? 41 : 21);
    // From 10 to 59 minutes neither case applies: the row is printed without a goal.
    TGoal goal;
    if (minutes < SongMinutes) goal = {TGoal::WithinSeconds, SongSlack};
    if (minutes >= 60) goal = {TGoal::AtMost, 1.5};
    rows.push_back({"mivelo-cli info", NameOf(path), "cat FILE > /dev/null", t.Ours, t.Theirs,
                    t.Failed ? TGoal{} : goal});
}

void SaveAsGoal(const TCommandBench& b, const std::string& path, std::vector<TGoalRow>& rows) {
    const int minutes = MinutesOf(path);
    const std::string saved = b.Scratch + "/save-as.mp3", copy = b.Scratch + "/cp.mp3";
    const std::string cut = std::to_string(FramesCut);
    // Both write a new file.
    const auto t = PairedInTurns(
        [&] {
            // Runs before either command, not once per round, so cp and save both have to create
            // their file rather than overwrite one.
            Remove(saved);
            Remove(copy);
        },
        [&] {
            return TimedRun(
                {b.Cli, "save", path, "-o", saved, "--cut-begin", cut, "--cut-end", cut});
        },
        [&] {
            return TimedRun({"cp", path, copy});
        },
        minutes < 60 ? 31 : 15);
    Remove(saved);
    Remove(copy);
    // If cp takes 0.010 s on a 5-minute file, the save may take 0.013 s; if it takes 0.5 s on an
    // hour, 0.65 s.
    const TGoal goal =
        minutes < SongMinutes ? TGoal{TGoal::WithinSeconds, SongSlack} : TGoal{TGoal::AtMost, 1.3};
    rows.push_back({"save IN -o NEW, cut " + cut + " + " + cut, NameOf(path), "cp IN NEW", t.Ours,
                    t.Theirs, t.Failed ? TGoal{} : goal});
}

void GainGoal(const TCommandBench& b, const std::string& path, std::vector<TGoalRow>& rows) {
    // Without the peer there is nothing to compare with, so no row is added at all.
    if (!CommandExists("mp3gain")) return;
    const int minutes = MinutesOf(path);
    const std::string ours = b.Scratch + "/gain.mp3", theirs = b.Scratch + "/mp3gain.mp3";
    // Both programs change their file in place, so each gets a copy of its own and the source
    // stays as it is.
    fs::copy_file(path, ours, fs::copy_options::overwrite_existing);
    fs::copy_file(path, theirs, fs::copy_options::overwrite_existing);
    // +1 and -1 in turns keep both files as they were for the next round.
    int mine = 0, other = 0;
    // Each command has its own counter, because the order of the two swaps from round to round:
    // rounds 0, 1, 2 ask for 1, -1, 1 on either side.
    const auto t = PairedInTurns(
        [&] {
            Settle(ours);
            Settle(theirs);
        },
        [&] {
            return TimedRun({b.Cli, "save", ours, "--gain", mine++ % 2 == 0 ? "1" : "-1"});
        },
        [&] {
            return TimedRun(
                {"mp3gain", "-q", "-g", other++ % 2 == 0 ? "1" : "-1", "-s", "s", theirs});
        },
        minutes < 60 ? 21 : 11);
    Remove(ours);
    Remove(theirs);
    const TGoal goal = minutes < SongMinutes ? TGoal{} : TGoal{TGoal::AtMost, 1.0};
    rows.push_back({"save FILE --gain 1, in place", NameOf(path), "mp3gain -g 1 -s s FILE", t.Ours,
                    t.Theirs, t.Failed ? TGoal{} : goal});
}

void MeasureGoal(const TCommandBench& b, const std::string& path, std::vector<TGoalRow>& rows) {
    const int minutes = MinutesOf(path);
    // Decoding whole files takes long, so this can be switched off, and songs are left out.
    if (!b.Measure || minutes < SongMinutes || !CommandExists("mpg123")) return;
    const unsigned cores = UsableProcessors();
    const int rounds = minutes >= 180 ? 2 : 3;
    std::vector<double> ours, one, together;
    bool failed = false;
    const auto timed = [&](double seconds, std::vector<double>& into) {
        // A negative time marks a failed run. It still enters the list, so the median means
        // nothing once failed is set.
        failed = failed || seconds < 0;
        into.push_back(seconds);
    };
    const TCommandLine measure = {b.Cli, "measure", path};
    const TCommandLine oneCore = {"mpg123", "-q", "-t", path};
    // N one-core decoders at once, each on its share of the frames.
    const int64_t frames = OpenFile(path, {}, QuietCaller()).FrameCount;
    // Rounded up so that no frame is left over: 10 frames on 4 cores give shares of 3, starting at
    // 0, 3, 6 and 9, the last with one frame to decode.
    const int64_t share = (frames + cores - 1) / cores;
    std::vector<TCommandLine> shares;
    for (unsigned k = 0; k < cores; ++k)
        shares.push_back({"mpg123", "-q", "-t", "-k", std::to_string(k * share), "-n",
                          std::to_string(share), path});
    for (int r = 0; r < rounds; ++r) {
        // Odd rounds run the three in reverse, so that neither end of the order always falls to
        // the same command.
        if (r % 2 == 0) {
            timed(TimedRun(measure), ours);
            timed(TimedRun(oneCore), one);
            timed(RunTogether(shares), together);
        } else {
            timed(RunTogether(shares), together);
            timed(TimedRun(oneCore), one);
            timed(TimedRun(measure), ours);
        }
    }
    const double mivelo = Median(ours);
    const std::string n = std::to_string(cores);
    // The limit is an ideal split of the one-core time: 8 s on 4 cores gives 2 s, and the goal is
    // met up to 2.6 s.
    rows.push_back({"measure FILE", NameOf(path), "one-core mpg123 -t / " + n + " cores", mivelo,
                    Median(one) / cores, failed ? TGoal{} : TGoal{TGoal::AtMost, 1.3}});
    // The split as it really runs, for comparison only: its empty goal keeps it out of the count.
    rows.push_back({"  (beside it)",
                    NameOf(path),
                    n + " mpg123 -t shares at once",
                    mivelo,
                    Median(together),
                    {}});
}

} // namespace

void CommandGoals(const TCommandBench& bench, const std::string& path,
                  std::vector<TGoalRow>& rows) {
    InfoGoal(bench, path, rows);
    SaveAsGoal(bench, path, rows);
    GainGoal(bench, path, rows);
    MeasureGoal(bench, path, rows);
}

} // namespace mivelo::bench
