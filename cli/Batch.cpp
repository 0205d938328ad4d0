/*
 * Works on many files in parallel while keeping the terminal readable. RunParallel hands file
 * numbers to the threads, TBatchCaller collects a file's warnings and answers its questions, and
 * TBatchDisplay, shared by all threads under one mutex, keeps a progress line per running file on
 * stderr. RunFileReports joins them: the threads store reports and errors by file number, and
 * these are printed in the order of the files once all threads are done.
 */
#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <unistd.h>

#include "CliCaller.h"
#include "Json.h"
#include "LanguageOption.h"
#include "Numbers.h"
#include "io/Processors.h"

namespace mivelo::cli {

namespace {

// Redrawing the progress lines more often only loads the terminal.
constexpr auto RedrawInterval = std::chrono::milliseconds(50);
// Keeps every progress line shorter than a standard terminal's width, so that
// no line wraps and the cursor moves stay right.
constexpr size_t LabelWidth = 40;
// The string of "#" in Draw must be at least this long. A line comes to 40 + 2 + 20 + 6 = 68
// columns.
constexpr int BarWidth = 20;

} // namespace

int UsableCores() {
    return static_cast<int>(UsableProcessors());
}

// RunParallel lowers the number further when there are fewer files.
int JobsOption(TArgReader& reader) {
    return static_cast<int>(WholeNumber("--jobs", reader.Value(), 1, 1024));
}

// Tests stderr, where the progress lines go. Without a terminal none are drawn, but Finished still
// prints its lines.
TBatchDisplay::TBatchDisplay() : terminal_(isatty(2) != 0) {}

void TBatchDisplay::Progress(size_t file, const std::string& label, int position) {
    if (!terminal_) return;
    const std::lock_guard lock(mutex_);
    // try_emplace leaves an existing entry as it is, so position and label are stored separately
    // below.
    auto [entry, added] = running_.try_emplace(file, label, position);
    entry->second.second = position;
    // A file that goes on to its next step shows it at once.
    const bool relabelled = entry->second.first != label;
    entry->second.first = label;
    const auto now = std::chrono::steady_clock::now();
    // The new position is already stored, so skipping the drawing loses nothing: the next one
    // shows it.
    if (!added && !relabelled && now - lastDraw_ < RedrawInterval) return;
    Erase();
    Draw();
}

void TBatchDisplay::Finished(size_t file, const std::vector<std::string>& out,
                             const std::vector<std::string>& err) {
    const std::lock_guard lock(mutex_);
    // Taken out before Draw, or the finished file would get its line again. The progress lines are
    // erased first and redrawn below the printed text; stderr is flushed before stdout is written
    // so that this order holds on the terminal.
    running_.erase(file);
    Erase();
    for (const auto& line : err) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    for (const auto& line : out) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    Draw();
}

void TBatchDisplay::Erase() {
    // Moves up drawn_ lines to the first column and clears from there to the end of the screen.
    // Terminals take a count of 0 as 1, so without the test a line of other output would be lost.
    if (drawn_ > 0) std::fprintf(stderr, "\033[%zuF\033[J", drawn_);
    drawn_ = 0;
}

void TBatchDisplay::Draw() {
    if (!terminal_) return;
    for (const auto& [file, line] : running_) {
        std::string label = line.first;
        if (label.size() > LabelWidth) {
            // Cut before a character, not inside one.
            size_t cut = LabelWidth;
            while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
            label.resize(cut);
        }
        // Rounded down, so the bar is full only at BarRange; half the range fills 10 of 20.
        // Positions must lie between 0 and BarRange, or the widths below go wrong.
        const int filled = line.second * BarWidth / TProgress::BarRange;
        std::fprintf(stderr, "%-*s [%.*s%*s] %3d%%\n", static_cast<int>(LabelWidth), label.c_str(),
                     filled, "####################", BarWidth - filled, "",
                     line.second * 100 / TProgress::BarRange);
    }
    // Erase relies on this being exactly the number of lines just printed.
    drawn_ = running_.size();
    std::fflush(stderr);
    lastDraw_ = std::chrono::steady_clock::now();
}

// Trailing line ends go, as whoever prints the warning adds one.
void TBatchCaller::Warning(const std::string& text) {
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    warnings_.push_back(line);
}

// Nobody is asked during a batch: a question is either agreed to beforehand or thrown as an error,
// with its text and the hint.
bool TBatchCaller::Ask(TQuestion question, const std::string& text) {
    if (question == TQuestion::UpdateWarning || yes_.contains(question)) return true;
    throw TUserError(text + hint_);
}

void RunParallel(size_t count, int jobs, const std::function<void(size_t)>& work,
                 const std::function<bool()>& stop) {
    // Each index is handed out once. stop is asked before a piece of work, not during it, so work
    // under way is finished and the rest never starts.
    std::atomic<size_t> next{0};
    const auto worker = [&] {
        for (size_t i = next++; i < count && !stop(); i = next++) work(i);
    };
    // Fewer than one job counts as one. With a count of 0 no thread starts and worker() returns at
    // once.
    const size_t threads = std::min<size_t>(static_cast<size_t>(std::max(jobs, 1)), count);
    std::vector<std::jthread> pool;
    // Starts at 1 because the calling thread works too. The pool is declared last and joins as it
    // is destroyed, while next and worker still exist. work must not throw: an exception leaving a
    // pool thread ends the program.
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
}

int RunFileReports(const std::vector<std::string>& files, int jobs, bool asJson,
                   const std::function<std::string(size_t, TShownCaller&)>& report) {
    // One slot per file, written by the one thread that has its index, so no lock is needed.
    std::vector<std::string> outputs(files.size()), errors(files.size());
    TCliCaller stop;
    TBatchDisplay display;
    RunParallel(
        files.size(), jobs,
        [&](size_t i) {
            TBatchCaller caller(display, i, files[i], stop);
            // Every report begins with the file's analysis.
            caller.SetActivity(Analysing);
            try {
                outputs[i] = report(i, caller);
            } catch (const std::exception& e) {
                errors[i] = UserText(e, caller.Messages());
            } catch (const TUsageError& e) {
                errors[i] = e.Text; // an option that does not fit this file
            }
            std::vector<std::string> warnings;
            for (const auto& w : caller.Warnings())
                warnings.push_back(files[i] + ": " +
                                   caller.Messages().Format(TText::WarningLine, {w}));
            // Warnings appear at once; the report itself waits for the loop below.
            display.Finished(i, {}, warnings);
        },
        [&] { return stop.StopRequested(); });

    int status = ExitOk;
    TJson json;
    json.BeginArray();
    bool first = true;
    for (size_t i = 0; i < files.size(); ++i) {
        // Both are still empty for a file that a stop kept from starting. A report must therefore
        // never return an empty text, or it would be taken for one of these.
        if (outputs[i].empty() && errors[i].empty())
            errors[i] = CliMessages().Get(TText::StopRequested);
        if (!errors[i].empty()) {
            // One failed file is enough for the whole run to fail; the others are still printed.
            status = ExitFailed;
            if (asJson)
                json.Raw(ErrorJson(files[i], errors[i]));
            else
                std::fprintf(stderr, "%s: %s\n", files[i].c_str(), errors[i].c_str());
        } else if (asJson) {
            json.Raw(outputs[i]);
        } else {
            // A blank line separates the reports; a failed file does not count as the first.
            std::printf("%s%s", first ? "" : "\n", outputs[i].c_str());
            first = false;
        }
    }
    json.EndArray();
    // Errors are elements of the same array, so the output holds an entry for every file.
    if (asJson) std::printf("%s\n", json.Text().c_str());
    return status;
}

} // namespace mivelo::cli
