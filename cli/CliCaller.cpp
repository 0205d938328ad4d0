/*
 * Draws the progress bar on stderr, turns Ctrl+C into a flag that running work polls, and prints
 * warnings without mixing them into the bar. ProgressBar sets drawn_, and Finish erases the line
 * and clears it, so Finish has to come before any other output to the terminal.
 */
#include "CliCaller.h"

#include "LanguageOption.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace mivelo::cli {

namespace {
// Nothing clears this, so after one Ctrl+C StopRequested stays true until the process ends.
std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) {
    interrupted = true;
}
} // namespace

std::string TShownCaller::Shown(const std::string& label) const {
    if (activity_.empty()) return label;
    char column[16];
    std::snprintf(column, sizeof column, "%-9s", activity_.c_str());
    return label.empty() ? column : column + (" " + label);
}

TCliCaller::TCliCaller(std::string label) : label_(std::move(label)), terminal_(isatty(2)) {
    std::signal(SIGINT, OnInterrupt);
}

const TMessageTable& TCliCaller::Messages() const {
    return CliMessages();
}

TCliCaller::~TCliCaller() {
    Finish();
    std::signal(SIGINT, SIG_DFL);
}

void TCliCaller::ProgressBar(int position) {
    if (!terminal_) return;
    const int width = TProgress::BarRange;
    const std::string label = Shown(label_);
    // The first position characters of the # string are followed by an empty string padded to the
    // rest, so the closing bracket stays in one column.
    std::fprintf(stderr, "\r%s[%.*s%*s] %3d%%", label.empty() ? "" : (label + " ").c_str(),
                 position, "##############################################################",
                 width - position, "", position * 100 / width);
    std::fflush(stderr);
    drawn_ = true;
}

bool TCliCaller::StopRequested() const {
    return interrupted;
}

void TCliCaller::Warning(const std::string& text) {
    Finish();
    const std::string line = Messages().Format(TText::WarningLine, {text});
    std::fputs(line.c_str(), stderr);
    if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
}

bool TCliCaller::Ask(TQuestion question, const std::string& text) {
    // Refusal is an exception, so Ask never returns false.
    if (question == TQuestion::UpdateWarning || yes_.contains(question)) return true;
    throw TUserError(text + hint_);
}

void TCliCaller::Finish() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
}

} // namespace mivelo::cli
