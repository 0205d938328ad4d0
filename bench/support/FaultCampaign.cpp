/*
 * Runs one save over and over, each time with the fault one disk call later, and checks what is
 * left on disk. RunCampaign first saves without faults to learn the expected bytes, then for each
 * N restores the files, lets RunChild fork a process that arms the fault and saves, and opens the
 * file again itself. The child reports back through its exit status and, for an error, its message
 * in a pipe. The campaign ends at the first N the save no longer reaches. Background work is
 * waited for before a fork and before results are read.
 */
#include "support/FaultCampaign.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/Texts.h"
#include "edit/SaveJournal.h"
#include "io/DiskIO.h"
#include "io/FileHandle.h"
#include "io/FileLock.h"
#include "io/MapFile.h"
#include "io/ReplacingFile.h"
#include "io/WriteErrors.h"

namespace mivelo::fault {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Exit statuses by which the child tells the parent how the save ended. They must differ from each
// other, from 0 and from PowerLossStatus.
constexpr int ExitFailed = 3;
constexpr int ExitNotReached = 10;       // the save ended before call N
constexpr int ExitFailedNotReached = 11; // the save failed before call N

// A file that cannot be opened reads as empty, so a missing result shows up as different bytes
// rather than as an exception.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Removing first makes a new file instead of rewriting the one the last trial left; a path that
// does not exist is fine.
void WriteAll(const std::string& path, const Bytes& bytes) {
    fs::remove(path);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The kind's own changes come last, so they win over the defaults set here.
TSettings SettingsOf(const TSaveKind& kind) {
    TSettings s = TEditSession::DefaultSettings();
    s.CheckBoxCloseAfterSave = false;
    if (kind.Settings) kind.Settings(s);
    return s;
}

// Keeps the warnings of the next opening, so that a journal left behind can be reported with the
// first of them.
struct TWarnings : TCaller {
    std::vector<std::string> Texts;
    void Warning(const std::string& text) override { Texts.push_back(text); }
};

// The save without faults, in this process. RunChild goes through the same steps with the fault
// armed in between; the two must stay alike, or the expected bytes would not be those a child
// makes.
void Save(const TSaveKind& kind, const std::string& path, const std::string& out) {
    TEditSession session(QuietCaller(), SettingsOf(kind));
    session.Open(path);
    kind.Edit(session);
    if (kind.SaveAs)
        session.SaveAs(out);
    else
        session.Save();
}

// Code stays -1 when no pipe could be made, which RunCampaign counts as a crash.
struct TTrial {
    int Code = -1;
    std::string Error;
};

TTrial RunChild(const TSaveKind& kind, const std::string& path, const std::string& out,
                TFault fault, int error, int64_t n, uint64_t windowLimit) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    WaitForBackgroundWork(); // the child must not inherit a pending flush
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // Set after the fork, so the parent's own openings and saves keep their usual limits.
        TSaveJournal::StopAfterChangesForTesting(-1, windowLimit);
        int code = 0;
        try {
            TEditSession session(QuietCaller(), SettingsOf(kind));
            session.Open(path);
            kind.Edit(session);
            // Armed after the opening and the edit, so that neither of them can be hit by the
            // fault.
            if (fault == TFault::Fail)
                TDiskFaults::FailCall(n, error);
            else
                TDiskFaults::PowerLossAt(n);
            if (kind.SaveAs)
                session.SaveAs(out);
            else
                session.Save();
            // _exit below would cut pending work short, and the disk calls it makes belong to the
            // count compared with n.
            WaitForBackgroundWork();
        } catch (const std::exception& e) {
            WaitForBackgroundWork();
            // The result is ignored on purpose: if the text is lost, the parent does not find the
            // reason in it and counts a wrong message.
            [[maybe_unused]] const ssize_t w = ::write(pipe[1], e.what(), std::strlen(e.what()));
            code = ExitFailed;
        }
        // A save that fails with no fault injected would fail the same at
        // every later N: the campaign ends there rather than never.
        if (TDiskFaults::Calls() <= n) code = code == 0 ? ExitNotReached : ExitFailedNotReached;
        ::_exit(code);
    }
    ::close(pipe[1]);
    // The parent's copy of the write end has to be closed by now, or read would never see the end
    // of the pipe. Reading everything before waitpid keeps a child with a long message from
    // blocking on a full pipe.
    TTrial trial;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        trial.Error.append(buffer, static_cast<size_t>(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by a signal becomes 128 plus its number, as in a shell: an abort (6) gives 134, which
    // is none of the statuses above.
    trial.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return trial;
}

// The system lets go of a dead process's locks a little after its parent
// learns of its end (tens of milliseconds for a process that had mapped a
// large file); a user opens the file later than that. False when the lock
// stays taken.
bool WaitUntilUnlocked(const std::string& path) {
    // Up to 10000 tries a millisecond apart, so about ten seconds at least before giving up.
    for (int k = 0; k < 10000; ++k) {
        // A shared lock is refused while another process holds an exclusive one, and LOCK_NB
        // returns at once instead of waiting. A file that cannot be opened counts as unlocked: the
        // session opened next reports that.
        const TFileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.IsOpen() || ::flock(fd.Get(), LOCK_SH | LOCK_NB) == 0) return true;
        ::usleep(1000);
    }
    return false;
}

int64_t TemporariesIn(const std::string& folder) {
    int64_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (IsTemporaryName(entry.path().filename().string())) ++count;
    return count;
}

} // namespace

// Each entry holds the name, the change to the settings (null for none), the edit and whether it
// is a Save As.
std::vector<TSaveKind> SaveKinds() {
    return {
        {"cut", nullptr, [](TEditSession& s) { s.SetTrim(40, 25); }, false},
        {"gain", nullptr, [](TEditSession& s) { s.SetAmplification(2); }, false},
        {"silence", nullptr, [](TEditSession& s) { s.SetSilenceItems(3, 2); }, false},
        {"wav", [](TSettings& s) { s.CheckBoxSaveWAV = true; },
         [](TEditSession& s) { s.SetTrim(5, 0); }, false},
        {"save-as", nullptr,
         [](TEditSession& s) {
             s.SetTrim(10, 10);
             s.SetAmplification(1);
         },
         true},
    };
}

TCounts RunCampaign(const std::string& source, const TSaveKind& kind, const std::string& folder,
                    TFault fault, int error, uint64_t windowLimit) {
    TCounts counts;
    const Bytes old = ReadAll(source);
    const std::string path = (fs::path(folder) / "song.mp3").string();
    const std::string out = (fs::path(folder) / "out.mp3").string();
    // Stands in the target of Save As beforehand, so that a target left untouched can be told from
    // a damaged one.
    const Bytes previous = {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};
    // What the save makes without faults.
    WriteAll(path, old);
    WriteAll(out, previous);
    try {
        Save(kind, path, out);
    } catch (const std::exception& e) {
        // Nothing to compare with (a file too short for the edit, say).
        WaitForBackgroundWork();
        // Counted as a crash, so that Clean() is false although no trial ran.
        ++counts.Crashed;
        counts.Problems.push_back(kind.Name + ": the save without faults failed: " + e.what());
        fs::remove(path);
        fs::remove(out);
        return counts;
    }
    WaitForBackgroundWork();
    const Bytes expected = ReadAll(kind.SaveAs ? out : path);
    const auto problem = [&](int64_t n, const std::string& what) {
        // Keeps the first 20 texts only; the counters go on.
        if (counts.Problems.size() < 20)
            counts.Problems.push_back(kind.Name + " call " + std::to_string(n) + ": " + what);
    };
    const std::string reason = SystemErrorText(error);
    // Calls count from 0. A save with 7 disk calls is tried with n = 0 to 6; at n = 7 the child
    // finds Calls() <= n and reports that the fault was not reached, which ends the loop with 7
    // trials. The upper bound is only a stop for a save that never gets there.
    for (int64_t n = 0; n < 1000000; ++n) {
        // Every trial starts from the same two files, whatever the one before left.
        WriteAll(path, old);
        WriteAll(out, previous);
        const TTrial trial = RunChild(kind, path, out, fault, error, n, windowLimit);
        if (trial.Code == ExitNotReached) break;
        ++counts.Trials;
        if (trial.Code == ExitFailedNotReached) {
            ++counts.Crashed;
            problem(n, "the save failed before call N: " + trial.Error);
            break;
        }
        // An exit of 0 is accepted under either fault: a save may get over a failed call. An error
        // is accepted only for a failing call, and PowerLossStatus only for a power loss.
        const bool failed = trial.Code == ExitFailed;
        const bool lost = trial.Code == PowerLossStatus;
        if (!(trial.Code == 0 || (failed && fault == TFault::Fail) ||
              (lost && fault == TFault::PowerLoss))) {
            ++counts.Crashed;
            problem(n, "the save ended with status " + std::to_string(trial.Code));
        }
        if (failed) {
            // The reason, and the disk-full hint only where it can be one
            // (the finishing steps, dates and all, carry their own text only).
            const bool hint =
                trial.Error.find(BuiltInText(TText::DiskFullHint)) != std::string::npos;
            // A message is wrong if it lacks the system's text for the injected error, if it comes
            // from an assertion, or if it hints at a full disk for an error that cannot mean one.
            if (trial.Error.find(reason) == std::string::npos ||
                trial.Error.find("Assertion") != std::string::npos ||
                (hint && !MayBeFullDisk(error))) {
                ++counts.WrongMessages;
                problem(n, "message \"" + trial.Error + "\"");
            }
        }
        // The next opening, as the user makes it.
        if (!WaitUntilUnlocked(path)) problem(n, "the file stays locked after the save ended");
        TWarnings caller;
        try {
            // Opened without any edit or save: the opening alone has to deal with a journal, which
            // is what the checks below look at.
            TEditSession session(caller, SettingsOf(kind));
            session.Open(path);
        } catch (const std::exception& e) {
            problem(n, std::string("the next opening failed: ") + e.what());
            // The bytes are still compared below, so one trial can count twice and old, new and
            // neither may add up to more than the trials.
            ++counts.Neither;
        }
        WaitForBackgroundWork();
        if (fs::exists(JournalPathOf(path))) {
            ++counts.JournalsLeft;
            problem(n, "a journal is left: " + (caller.Texts.empty() ? "" : caller.Texts[0]));
            // Counted once: the next trial starts without it.
            fs::remove(JournalPathOf(path));
        }
        const Bytes now = ReadAll(kind.SaveAs ? out : path);
        if (kind.SaveAs && ReadAll(path) != old) {
            ++counts.Neither;
            problem(n, "Save As changed its source");
        }
        // What "unchanged" means: the earlier target for Save As, the source's own bytes for an
        // in-place save.
        const Bytes& before = kind.SaveAs ? previous : old;
        // Tested first, so an edit that changes nothing would count as old.
        if (now == before) {
            ++counts.Old;
        } else if (now == expected) {
            ++counts.New;
        } else {
            ++counts.Neither;
            problem(n, "the file is neither the old nor the new one");
        }
        // A failed save took its temporary files with it; those a power loss
        // left go with the next write into the folder.
        if (!lost && TemporariesIn(folder) > 0) {
            ++counts.TemporariesLeft;
            problem(n, "a temporary file is left");
        }
        // Stands for that next write. After it the folder must be free of temporaries, whichever
        // fault was injected.
        RemoveStaleTemporaries(folder);
        if (TemporariesIn(folder) > 0) {
            ++counts.TemporariesLeft;
            problem(n, "a stale temporary file is not removed");
        }
    }
    fs::remove(path);
    fs::remove(out);
    return counts;
}

// ENOSPC is printed by name and any other error as EIO; a power loss ignores the error. The string
// built for the label lives until snprintf has returned, so its c_str() is valid there.
std::string Describe(const TSaveKind& kind, TFault fault, int error, const TCounts& c) {
    char line[512];
    std::snprintf(
        line, sizeof line,
        "  %-8s %-22s trials %4lld: old %4lld, new %4lld, neither %lld; wrong messages "
        "%lld, journals left %lld, temporary files left %lld, crashes %lld",
        kind.Name.c_str(),
        fault == TFault::PowerLoss
            ? "power loss at call N"
            : (std::string("call N fails, ") + (error == ENOSPC ? "ENOSPC" : "EIO")).c_str(),
        static_cast<long long>(c.Trials), static_cast<long long>(c.Old),
        static_cast<long long>(c.New), static_cast<long long>(c.Neither),
        static_cast<long long>(c.WrongMessages), static_cast<long long>(c.JournalsLeft),
        static_cast<long long>(c.TemporariesLeft), static_cast<long long>(c.Crashed));
    return line;
}

} // namespace mivelo::fault
