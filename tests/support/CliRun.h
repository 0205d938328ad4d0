// Running mivelo-cli and other programs from tests, as users and scripts run them.
#pragma once

#include <string>
#include <vector>

#include "base/Texts.h"

namespace mivelo::test {

struct TRun {
    int Status = -1; // exit status, -1 when the program did not exit normally
    std::string Out;
};

// A shell command; Out holds its standard output, and its errors too when withErrors.
TRun Shell(const std::string& command, bool withErrors = true);
// A locale whose readers get the built-in texts.
inline constexpr const char* BuiltInTextsLocale = "zh_CN.UTF-8";
// mivelo-cli with the arguments (already quoted where needed), in the
// built-in texts' locale.
TRun RunCli(const std::string& arguments, bool withErrors = false);
// The same with LANG=locale (LC_ALL and LC_MESSAGES empty).
TRun RunCliIn(const std::string& locale, const std::string& arguments, bool withErrors = false);
// A text of the catalogue as the built-in texts' locale prints it.
inline std::string BuiltIn(TText id, const std::vector<std::string>& args = {}) {
    return FormatText(BuiltInText(id), args);
}
// A path quoted for the shell.
std::string Quoted(const std::string& path);
// The shell command that runs mivelo-cli with the arguments (already quoted
// where needed), for Shell.
std::string CliCommand(const std::string& arguments);
bool HaveTool(const char* name);

} // namespace mivelo::test
