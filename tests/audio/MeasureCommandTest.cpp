// mivelo-cli measure run as a program.
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace mivelo {
namespace {

// Status stays -1 when the program could not be started or did not exit by itself.
struct TRun {
    int Status = -1;
    std::string Out;
};

// The shell splits the arguments, so callers quote paths; stderr is dropped and Out holds standard
// output alone.
TRun RunCli(const std::string& arguments) {
    TRun run;
    const std::string command = std::string(MIVELO_CLI) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.Out.append(buffer.data(), n);
    // Called after reading to the end, so the program is not cut off while writing; the wait
    // status still has to be unpacked into the exit code.
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string Tone = "'" + std::string(MIVELO_TEST_DATA) + "/tone-1k-m9db-44k-mono.mp3'";

TEST(MeasureCommand, ProposalAsTextAndJson) {
    const TRun text = RunCli("measure " + Tone);
    EXPECT_EQ(text.Status, 0);
    EXPECT_NE(text.Out.find("Position:      4 (+6.0dB)"), std::string::npos) << text.Out;

    const TRun json = RunCli("measure --json --cut-begin 10 --cut-end 10 " + Tone);
    EXPECT_EQ(json.Status, 0);
    for (const char* expected : {"\"peak\": ", "\"proposal_db\": 6.", "\"position\": 4"})
        EXPECT_NE(json.Out.find(expected), std::string::npos) << expected << "\n" << json.Out;

    // Cuts of 10 at both ends still gave position 4; cuts of 40, like a value that is no number,
    // exit with 2. A file that cannot be measured exits with 1.
    EXPECT_EQ(RunCli("measure --cut-begin 40 --cut-end 40 " + Tone).Status, 2);
    EXPECT_EQ(RunCli("measure --cut-begin x " + Tone).Status, 2);
    const std::string layer2 =
        "'" + std::string(MIVELO_TEST_DATA) + "/layer2_crc_44k_joint_mixed.mp2'";
    EXPECT_EQ(RunCli("measure " + layer2).Status, 1);
}

} // namespace
} // namespace mivelo
