/*
 * Entry point of the command line program and home of the command registry. Commands add
 * themselves through TRegisterCommand, and main looks one up by name and runs it with the
 * arguments that follow. Before that, main answers --help and --version and applies the language,
 * so that a command's messages come out in it. Errors end up as text on standard error and one of
 * the exit codes.
 */
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>

#include "ArgReader.h"
#include "Commands.h"
#include "LanguageOption.h"
#include "base/Errors.h"
#include "base/Version.h"
#include "io/ViewGuard.h"

namespace mivelo::cli {

namespace {
// The vector lives inside the function so that it is built on first use. Registering objects in
// other source files may be constructed before this file's own globals, and a plain global vector
// might not exist yet.
std::vector<TCommand>& Registry() {
    static std::vector<TCommand> commands;
    return commands;
}
} // namespace

// Stores a copy of the struct, but its pointers are copied as they are, so the name and usage
// texts must live as long as the program.
TRegisterCommand::TRegisterCommand(TCommand command) {
    Registry().push_back(command);
}

const std::vector<TCommand>& RegisteredCommands() {
    return Registry();
}

} // namespace mivelo::cli

namespace {

using namespace mivelo::cli;

// One line on each command for the overview; a command missing here is
// listed by its name.
struct TCommandSummary {
    const char* Name;
    const char* Summary;
};
constexpr TCommandSummary Summaries[] = {
    {"info", "what the information display shows, for each file"},
    {"save", "save an edit in place, as a new file (-o) or to standard output (-o -)"},
    {"measure", "the amplification that normalizes each file"},
    {"cue-write", "write a CUE sheet from the file's quiet stretches"},
    {"cue-split", "split the file into tracks by its CUE sheet"},
    {"settings", "write a settings file (--export FILE)"},
    {"verify", "prove that OUTPUT is a lossless edit of SOURCE"},
};

// Compares contents through string_view, since two equal C strings need not share an address. An
// unlisted command gets an empty text, which PrintUsage can print directly.
const char* SummaryOf(const char* name) {
    for (const auto& s : Summaries)
        if (std::string_view(s.Name) == name) return s.Summary;
    return "";
}

void PrintUsage(std::FILE* out) {
    std::fputs("Usage: mivelo-cli [--language NAME] COMMAND [OPTIONS] FILE...\n"
               "Lossless MPEG audio editing: cuts, gain, fades, tags and CUE sheets on whole\n"
               "frames, without decoding and re-encoding.\n"
               "\n"
               "Commands:\n",
               out);
    // Commands appear in the order they registered. Names are padded to 11 columns, so "cue-write"
    // with 9 letters is followed by two blanks.
    for (const auto& command : RegisteredCommands())
        std::fprintf(out, "  %-11s%s\n", command.Name, SummaryOf(command.Name));
    std::fputs("\n"
               "Options:\n"
               "  --language NAME  speak a language of the desktop program (its name in any\n"
               "                   case) or that of a language file; without it the language\n"
               "                   follows LC_ALL, LC_MESSAGES and LANG\n"
               "  --help           show this text; COMMAND --help shows a command's options\n"
               "  --version        show the version\n"
               "\n"
               "An option's value follows it or is attached with '=' (--from=5); '--' ends the\n"
               "options. Exit status: 0 done, 1 a file could not be processed, 2 wrong usage.\n",
               out);
}

void PrintCommandHelp(const TCommand& command) {
    std::printf("Usage: %s\n", command.Usage);
}

// Without a command the message starts with "mivelo-cli" alone, and the hint then points to the
// general help instead of a command's. Returning the exit code lets callers report and leave in
// one statement.
int UsageError(const char* command, const std::string& text) {
    const std::string name = command ? std::string("mivelo-cli ") + command : "mivelo-cli";
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.c_str(),
                 text.c_str(), name.c_str());
    return ExitUsage;
}

// The pointer leads into the registry's vector, so it holds only while no further command is
// registered.
const TCommand* FindCommand(const std::string& name) {
    for (const auto& command : RegisteredCommands())
        if (name == command.Name) return &command;
    return nullptr;
}

int RunCommand(const TCommand& command, const TArgs& args) {
    // Help is answered before Run, so a command's help needs no valid arguments or files.
    if (AsksForHelp(args)) {
        PrintCommandHelp(command);
        return ExitOk;
    }
    try {
        return command.Run(args);
    } catch (const TUsageError& e) {
        // TUsageError does not derive from std::exception, so the handler below would not catch it
        // and it needs one of its own.
        return UsageError(command.Name, e.Text);
    } catch (const std::exception& e) {
        // The text is looked up in the table that ApplyLanguage filled, so it follows the chosen
        // language.
        std::fprintf(stderr, "mivelo-cli %s: %s\n", command.Name,
                     mivelo::UserText(e, CliMessages()).c_str());
        return ExitFailed;
    }
}

} // namespace

int main(int argc, char** argv) {
    // A write beyond the file-size limit then fails with its text.
    mivelo::PrepareFileSignals();
    TArgs args(argv + 1, argv + argc);
    if (args.empty()) return UsageError(nullptr, "no command given");
    // Help and version come before the language is applied, so they work even when no language
    // file can be read.
    if (args[0] == "--help" || args[0] == "-h") {
        PrintUsage(stdout);
        return ExitOk;
    }
    if (args[0] == "--version") {
        std::printf("mivelo-cli %s\n", mivelo::MiveloVersion);
        return ExitOk;
    }
    std::optional<std::string> language;
    // The option counts only in front of the command; later on it is passed to the command like
    // any other argument.
    if (args[0] == "--language" || args[0].starts_with("--language=")) {
        const bool attached = args[0] != "--language";
        if (!attached && args.size() < 2) return UsageError(nullptr, "--language needs a name");
        language = attached ? args[0].substr(args[0].find('=') + 1) : args[1];
        // Removes one argument for "--language=NAME" and two for "--language NAME", so that
        // args[0] is the command in both cases.
        args.erase(args.begin(), args.begin() + (attached ? 1 : 2));
        if (args.empty()) return UsageError(nullptr, "--language needs a command after it");
    }
    try {
        ApplyLanguage(language);
    } catch (const TUsageError& e) {
        return UsageError(nullptr, e.Text);
    } catch (const std::exception& e) {
        // Uses the exception's own text, as applying the language is the very step that failed.
        std::fprintf(stderr, "mivelo-cli: %s\n", e.what());
        return ExitFailed;
    }
    const std::string name = args[0];
    // The command receives only what follows its name.
    if (const TCommand* command = FindCommand(name))
        return RunCommand(*command, TArgs(args.begin() + 1, args.end()));
    return UsageError(nullptr, LooksLikeOption(name) ? "unknown option " + name
                                                     : "unknown command '" + name + "'");
}
