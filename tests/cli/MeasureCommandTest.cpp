// mivelo-cli measure run as a program.
#include "support/CliRun.h"
#include <array>
#include <cstdio>
#include <gtest/gtest.h>

namespace mivelo {
namespace {

using test::RunCli;
using test::TRun;

// Runs measure on a test tone and checks the proposed gain as text and as JSON, then the exit
// status for refused arguments and for a file it cannot measure. The path carries its own quotes,
// ready to be put into a command line.
const std::string Tone =
    std::string("'").append(MIVELO_TEST_DATA).append("/tone-1k-m9db-44k-mono.mp3'");

TEST(MeasureCommand, ProposalAsTextAndJson) {
    const TRun text = RunCli("measure " + Tone);
    EXPECT_EQ(text.Status, 0);
    EXPECT_NE(text.Out.find("Position:      4 (+6.0dB)"), std::string::npos) << text.Out;

    // "6." leaves the decimals open, while the position must be 4 exactly: four steps of 1.5 dB
    // make the 6 dB.
    const TRun json = RunCli("measure --json --cut-begin 10 --cut-end 10 " + Tone);
    EXPECT_EQ(json.Status, 0);
    for (const char* expected : {"\"peak\": ", "\"proposal_db\": 6.", "\"position\": 4"})
        EXPECT_NE(json.Out.find(expected), std::string::npos) << expected << "\n" << json.Out;

    EXPECT_EQ(RunCli("measure --cut-begin 40 --cut-end 40 " + Tone).Status, 2);
    EXPECT_EQ(RunCli("measure --cut-begin x " + Tone).Status, 2);
    // The arguments are right but the file is layer II, so the status is 1, not 2.
    const std::string layer2 =
        "'" + std::string(MIVELO_TEST_DATA) + "/layer2_crc_44k_joint_mixed.mp2'";
    EXPECT_EQ(RunCli("measure " + layer2).Status, 1);
}

} // namespace
} // namespace mivelo
