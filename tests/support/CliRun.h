// Running mivelo-cli and other programs from tests, as users and scripts run them.
#pragma once

#include <string>

namespace mivelo::test {

struct TRun {
    int Status = -1; // exit status, -1 when the program did not exit normally
    std::string Out;
};

// A shell command; Out holds its standard output, and its errors too when withErrors.
TRun Shell(const std::string& command, bool withErrors = true);
// mivelo-cli with the arguments (already quoted where needed).
TRun RunCli(const std::string& arguments, bool withErrors = false);
// A path quoted for the shell.
std::string Quoted(const std::string& path);
bool HaveTool(const char* name);

} // namespace mivelo::test
