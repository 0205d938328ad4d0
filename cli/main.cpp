#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

#include "ArgReader.h"
#include "Commands.h"
#include "LanguageOption.h"
#include "base/Errors.h"
#include "base/Version.h"
#include "mpeg/ViewGuard.h"

namespace mivelo::cli {

namespace {
std::vector<TCommand>& Registry() {
    static std::vector<TCommand> commands;
    return commands;
}
} // namespace

TRegisterCommand::TRegisterCommand(TCommand command) {
    Registry().push_back(command);
}

const std::vector<TCommand>& RegisteredCommands() {
    return Registry();
}

} // namespace mivelo::cli

namespace {

using namespace mivelo::cli;

void PrintUsage(std::FILE* out) {
    std::fputs("Mivelo: lossless MPEG audio editing.\n"
               "Usage: mivelo-cli [--language NAME] COMMAND [OPTIONS] FILE...\n"
               "       mivelo-cli COMMAND --help | --help | --version\n"
               "--language NAME: a language of the desktop program (any case) or a language file;\n"
               "without it the language follows LC_ALL, LC_MESSAGES and LANG.\n"
               "An option's value follows it or is attached with '=' (--from=5); '--' ends\n"
               "the options. Commands:\n",
               out);
    for (const auto& command : RegisteredCommands()) {
        const std::string usage = command.Usage;
        std::fprintf(out, "  %s\n", usage.substr(0, usage.find('\n')).c_str());
    }
    std::fputs("Exit status: 0 done, 1 a file could not be processed, 2 wrong usage.\n", out);
}

void PrintCommandHelp(const TCommand& command) {
    std::printf("Usage: %s\n", command.Usage);
}

int UsageError(const char* command, const std::string& text) {
    const std::string name = command ? std::string("mivelo-cli ") + command : "mivelo-cli";
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.c_str(),
                 text.c_str(), name.c_str());
    return ExitUsage;
}

const TCommand* FindCommand(const std::string& name) {
    for (const auto& command : RegisteredCommands())
        if (name == command.Name) return &command;
    return nullptr;
}

int RunCommand(const TCommand& command, const TArgs& args) {
    if (AsksForHelp(args)) {
        PrintCommandHelp(command);
        return ExitOk;
    }
    try {
        return command.Run(args);
    } catch (const TUsageError& e) {
        return UsageError(command.Name, e.Text);
    } catch (const std::exception& e) {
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
    if (args[0] == "--help" || args[0] == "-h") {
        PrintUsage(stdout);
        return ExitOk;
    }
    if (args[0] == "--version") {
        std::printf("mivelo-cli %s\n", mivelo::MiveloVersion);
        return ExitOk;
    }
    std::optional<std::string> language;
    if (args[0] == "--language" || args[0].starts_with("--language=")) {
        const bool attached = args[0] != "--language";
        if (!attached && args.size() < 2) return UsageError(nullptr, "--language needs a name");
        language = attached ? args[0].substr(args[0].find('=') + 1) : args[1];
        args.erase(args.begin(), args.begin() + (attached ? 1 : 2));
        if (args.empty()) return UsageError(nullptr, "--language needs a command after it");
    }
    try {
        ApplyLanguage(language);
    } catch (const TUsageError& e) {
        return UsageError(nullptr, e.Text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mivelo-cli: %s\n", e.what());
        return ExitFailed;
    }
    const std::string name = args[0];
    if (const TCommand* command = FindCommand(name))
        return RunCommand(*command, TArgs(args.begin() + 1, args.end()));
    return UsageError(nullptr, LooksLikeOption(name) ? "unknown option " + name
                                                     : "unknown command '" + name + "'");
}
