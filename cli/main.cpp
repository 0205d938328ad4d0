#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

#include "Commands.h"
#include "LanguageOption.h"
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

void PrintUsage(std::FILE* out) {
    std::fputs("Mivelo: lossless MPEG audio editing.\nUsage (any command may be preceded by\n"
               "--language NAME, a language of the desktop program or a language file):\n",
               out);
    for (const auto& command : mivelo::cli::RegisteredCommands())
        std::fprintf(out, "%s\n", command.Usage);
}

} // namespace

int main(int argc, char** argv) {
    using namespace mivelo::cli;
    // A write beyond the file-size limit then fails with its text.
    mivelo::PrepareFileSignals();
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? ExitUsage : ExitOk;
    }
    std::optional<std::string> language;
    if (std::string(argv[1]) == "--language") {
        if (argc < 4) {
            std::fputs("mivelo-cli: --language needs a language and a command\n", stderr);
            PrintUsage(stderr);
            return ExitUsage;
        }
        language = argv[2];
        argv += 2;
        argc -= 2;
    }
    try {
        ApplyLanguage(language);
    } catch (const TUsageError& e) {
        std::fprintf(stderr, "mivelo-cli: %s\n", e.Text.c_str());
        return ExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mivelo-cli: %s\n", e.what());
        return ExitFailed;
    }
    const std::string name = argv[1];
    for (const auto& command : RegisteredCommands()) {
        if (name != command.Name) continue;
        try {
            return command.Run(TArgs(argv + 2, argv + argc));
        } catch (const TUsageError& e) {
            std::fprintf(stderr, "mivelo-cli %s: %s\nUsage:\n%s\n", command.Name, e.Text.c_str(),
                         command.Usage);
            return ExitUsage;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mivelo-cli %s: %s\n", command.Name, e.what());
            return ExitFailed;
        }
    }
    std::fprintf(stderr, "mivelo-cli: unknown command '%s'\n", name.c_str());
    PrintUsage(stderr);
    return ExitUsage;
}
