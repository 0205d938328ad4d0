/*
 * Runs commands through the shell for tests: RunCli picks the locale, RunCliIn puts it before the
 * quoted program path, and Shell collects output and exit status.
 */
#include "support/CliRun.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace mivelo::test {

TRun Shell(const std::string& command, bool withErrors) {
    TRun run;
    FILE* pipe = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.Out.append(buffer.data(), n);
    // Called once the output is read to its end, because it waits for the command, which could
    // hang on a full pipe. Death by a signal gives -1.
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TRun RunCliIn(const std::string& locale, const std::string& arguments, bool withErrors) {
    // The user's own language choice must not reach the tests.
    return Shell("XDG_DATA_HOME=/nonexistent XDG_CONFIG_HOME=/nonexistent LC_ALL= LC_MESSAGES= "
                 "LANG=" +
                     Quoted(locale) + " " + Quoted(MIVELO_CLI) + " " + arguments,
                 withErrors);
}

TRun RunCli(const std::string& arguments, bool withErrors) {
    return RunCliIn(BuiltInTextsLocale, arguments, withErrors);
}

std::string Quoted(const std::string& path) {
    std::string out = "'";
    // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string CliCommand(const std::string& arguments) {
    return Quoted(MIVELO_CLI) + " " + arguments;
}

bool HaveTool(const char* name) {
    return Shell(std::string("command -v ") + name).Status == 0;
}

} // namespace mivelo::test
