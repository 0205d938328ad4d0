// Every call of the disk layer failing in turn, and the power lost at every
// call in turn, during in-place saves of four kinds and Save As: the file is
// then the old one or the new one, the message names the reason, and neither
// a journal nor a temporary file is left.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "edit/SaveJournal.h"
#include "io/DiskIO.h"
#include "io/FileLock.h"
#include "support/FaultCampaign.h"
#include "support/RecordingCaller.h"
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

// A save that fails with no fault at all (a cut longer than the file) is a
// campaign's problem to report, not the end of the program running it.
TEST(SaveFaults, ACampaignWhoseSaveFailsWithoutFaultsReportsIt) {
    test::TTempDir dir;
    const std::string path = dir.Write("short.mp3", test::LoudStream(20));
    std::filesystem::create_directory(dir.Path() / "saves");
    const fault::TSaveKind cut = fault::SaveKinds().front();
    const fault::TCounts counts =
        fault::RunCampaign(path, cut, (dir.Path() / "saves").string(), fault::TFault::Fail, EIO);
    EXPECT_FALSE(counts.Clean());
    EXPECT_EQ(counts.Trials, 0);
    ASSERT_EQ(counts.Problems.size(), 1u);
    EXPECT_NE(counts.Problems[0].find("without faults"), std::string::npos) << counts.Problems[0];
}

// An encoder's file with a LAME tag, in the journal's usual window size: the
// tag's new frame goes into the first window and its CRCs, known only at the
// end, into the last one, over the same bytes. The power lost while only the
// journal is durable leaves every byte of the file as it was before the
// first window; the next opening must undo the save, not take the file for
// one another program changed.
TEST(SaveFaults, APowerLossWithTheJournalAheadOfTheFileIsUndoneWhereWindowsOverlap) {
    const std::string path = std::string(MIVELO_TEST_DATA) + "/edit-vbr-32k-mono.mp3";
    test::TTempDir dir;
    std::filesystem::create_directory(dir.Path() / "saves");
    const std::string saves = (dir.Path() / "saves").string();
    for (const fault::TSaveKind& kind : fault::SaveKinds()) {
        const fault::TCounts counts =
            fault::RunCampaign(path, kind, saves, fault::TFault::PowerLoss, 0, 0);
        const std::string line = fault::Describe(kind, fault::TFault::PowerLoss, 0, counts);
        EXPECT_TRUE(counts.Clean()) << line;
        EXPECT_GT(counts.Trials, 3) << line;
        for (const std::string& problem : counts.Problems) ADD_FAILURE() << problem;
        EXPECT_GT(counts.Old, 0) << line;
    }
}

} // namespace
} // namespace mivelo

namespace mivelo {
namespace {

// The disk failing for good from some call on: where the roll back fails
// too, the error says so and the journal stays; the next opening, with the
// disk back, rolls the file back.
TEST(SaveFaults, ARollBackThatFailsLeavesTheJournalAndTheNextOpeningUndoesTheSave) {
    test::TTempDir dir;
    Bytes source = test::ID3v2Tag("Faults", 300);
    const Bytes frames = test::LoudStream(240);
    source.insert(source.end(), frames.begin(), frames.end());
    for (const fault::TSaveKind& kind : fault::SaveKinds()) {
        if (kind.SaveAs) continue;
        TSettings settings = TEditSession::DefaultSettings();
        settings.CheckBoxCloseAfterSave = false;
        if (kind.Settings) kind.Settings(settings);
        const std::string reference = dir.Write("reference.mp3", source);
        {
            TEditSession session(QuietCaller(), settings);
            session.Open(reference);
            kind.Edit(session);
            session.Save();
            WaitForBackgroundWork();
        }
        const Bytes saved = test::ReadFileBytes(reference);
        int undoFailed = 0;
        for (int64_t n = 0; n < 200; ++n) {
            const std::string path = dir.Write("song.mp3", source);
            WaitForBackgroundWork();
            const pid_t child = ::fork();
            if (child == 0) {
                TSaveJournal::StopAfterChangesForTesting(-1, 65536);
                TEditSession session(QuietCaller(), settings);
                session.Open(path);
                kind.Edit(session);
                TDiskFaults::FailCall(n, EIO, true);
                int code = 0;
                try {
                    session.Save();
                } catch (const TUserError& e) {
                    const std::string text = e.what();
                    const bool kept = text.find(JournalPathOf(path)) != std::string::npos &&
                                      text.find("无法撤销") != std::string::npos;
                    code = !kept ? 4 : text.find("将完成") != std::string::npos ? 5 : 3;
                }
                WaitForBackgroundWork();
                if (code == 0 && TDiskFaults::Calls() <= n) code = 10;
                ::_exit(code);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (code == 10) break;
            ASSERT_TRUE(code == 0 || code == 3 || code == 4 || code == 5) << kind.Name << " " << n;
            TDiskFaults::Reset();
            if (code == 3 || code == 5) {
                ++undoFailed;
                EXPECT_TRUE(std::filesystem::exists(JournalPathOf(path))) << kind.Name << " " << n;
            }
            test::TRecordingCaller warned;
            TEditSession(warned, TEditSession::DefaultSettings()).Open(path);
            // Undone, or (the disk failing only after the last change) finished.
            const Bytes now = test::ReadFileBytes(path);
            // 3: to be undone; 5: every change was applied, to be finished.
            if (code == 3) {
                EXPECT_TRUE(now == source) << kind.Name << " " << n << ": " << warned.All();
            } else if (code == 5) {
                EXPECT_TRUE(now == saved) << kind.Name << " " << n << ": " << warned.All();
            } else {
                EXPECT_TRUE(now == source || now == saved)
                    << kind.Name << " " << n << ": " << warned.All();
            }
            EXPECT_FALSE(std::filesystem::exists(JournalPathOf(path))) << kind.Name << " " << n;
        }
        EXPECT_GT(undoFailed, 0) << kind.Name;
    }
}

} // namespace
} // namespace mivelo
