// Every call of the disk layer failing in turn, and the power lost at every
// call in turn, during in-place saves of four kinds and Save As: the file is
// then the old one or the new one, the message names the reason, and neither
// a journal nor a temporary file is left.
#include <gtest/gtest.h>

#include <cerrno>

#include "support/FaultCampaign.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SaveFaults, EveryFailingCallAndEveryPowerLossLeavesTheOldOrTheNewFile) {
    test::TTempDir dir;
    Bytes source = test::ID3v2Tag("Faults", 300);
    const Bytes frames = test::LoudStream(240);
    source.insert(source.end(), frames.begin(), frames.end());
    const Bytes id3v1 = test::ID3v1Tag("Faults");
    source.insert(source.end(), id3v1.begin(), id3v1.end());
    const std::string path = dir.Write("source.mp3", source);
    std::filesystem::create_directory(dir.Path() / "saves");
    const std::string saves = (dir.Path() / "saves").string();
    const struct {
        fault::TFault Fault;
        int Error;
    } runs[] = {
        {fault::TFault::Fail, ENOSPC}, {fault::TFault::Fail, EIO}, {fault::TFault::PowerLoss, 0}};
    for (const fault::TSaveKind& kind : fault::SaveKinds())
        for (const auto& run : runs) {
            const fault::TCounts counts =
                fault::RunCampaign(path, kind, saves, run.Fault, run.Error, 65536);
            const std::string line = fault::Describe(kind, run.Fault, run.Error, counts);
            EXPECT_TRUE(counts.Clean()) << line;
            EXPECT_GT(counts.Trials, 3) << line;
            for (const std::string& problem : counts.Problems) ADD_FAILURE() << problem;
            // Some trials end old and, in place, where the failure or the loss
            // came after the last change, some new.
            EXPECT_GT(counts.Old, 0) << line;
            if (!kind.SaveAs) {
                EXPECT_GT(counts.New, 0) << line;
            }
        }
}

} // namespace
} // namespace mivelo
