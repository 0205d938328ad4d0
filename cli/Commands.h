// The subcommands of mivelo-cli. Each one registers itself from its own file.
#pragma once

#include <string>
#include <vector>

namespace mivelo::cli {

using TArgs = std::vector<std::string>;

struct TCommand {
    const char* Name;
    const char* Usage; // one or more lines, each "mivelo-cli NAME ..."
    int (*Run)(const TArgs& args);
};

// Exit codes.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

struct TRegisterCommand {
    explicit TRegisterCommand(TCommand command);
};

const std::vector<TCommand>& RegisteredCommands();

// Thrown for a wrong command line; main prints it with the usage, exit 2.
struct TUsageError {
    std::string Text;
};

} // namespace mivelo::cli
