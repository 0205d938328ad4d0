// Many files in one command: each file with its own session and caller, a
// number of them at a time on worker threads, one progress line per running
// file on a terminal, and each file's report printed when it is done.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ArgReader.h"
#include "CliCaller.h"
#include "Commands.h"
#include "base/Caller.h"

namespace mivelo::cli {

// The cores this process may run on (its affinity mask), at least 1.
int UsableCores();

// --jobs N: takes the value and returns it.
int JobsOption(TArgReader& reader);

// The progress lines of the files that are running, kept below the lines
// already printed (stderr, only on a terminal), and the reports of the files
// that are done.
class TBatchDisplay {
public:
    TBatchDisplay();
    void Progress(size_t file, const std::string& label, int position);
    // The file's lines: out to stdout, err to stderr; its progress line goes.
    void Finished(size_t file, const std::vector<std::string>& out,
                  const std::vector<std::string>& err);

private:
    void Erase();
    void Draw();
    std::mutex mutex_;
    bool terminal_;
    std::map<size_t, std::pair<std::string, int>> running_;
    size_t drawn_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// The caller of one file of a batch: progress to its line, warnings kept for
// its report, Ctrl+C (through the command's own TCliCaller) as the stop.
class TBatchCaller : public TShownCaller {
public:
    TBatchCaller(TBatchDisplay& display, size_t file, std::string label, const TCaller& stop)
        : display_(display), file_(file), label_(std::move(label)), stop_(stop) {}
    void ProgressBar(int position) override { display_.Progress(file_, Shown(label_), position); }
    bool StopRequested() const override { return stop_.StopRequested(); }
    // The command's language.
    const TMessageTable& Messages() const override { return stop_.Messages(); }
    void Warning(const std::string& text) override;
    // As the single-file command answers: the command is the yes to
    // UpdateWarning; other questions are refused unless answered beforehand.
    bool Ask(TQuestion question, const std::string& text) override;
    void AnswerYes(TQuestion question) { yes_.insert(question); }
    void SetRefusalHint(std::string hint) { hint_ = std::move(hint); }
    const std::vector<std::string>& Warnings() const { return warnings_; }

private:
    TBatchDisplay& display_;
    size_t file_;
    std::string label_;
    const TCaller& stop_;
    std::set<TQuestion> yes_;
    std::string hint_;
    std::vector<std::string> warnings_;
};

// Runs work(i) for every i below count on up to `jobs` threads; work must not
// throw. Files not yet started when stop() turns true are left out.
void RunParallel(
    size_t count, int jobs, const std::function<void(size_t)>& work,
    const std::function<bool()>& stop = [] { return false; });

// The per-file commands (info, measure) on many files: report(i, caller)
// makes file i's JSON object or text on a worker; they are printed in the
// order given, as one JSON array (a failed file as {"path", "error"}) or as
// text blocks with a blank line between them and the errors on stderr.
// Returns the exit status: failed when any file failed.
int RunFileReports(const std::vector<std::string>& files, int jobs, bool asJson,
                   const std::function<std::string(size_t, TShownCaller&)>& report);

} // namespace mivelo::cli
