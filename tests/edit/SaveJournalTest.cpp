// The in-place save stopped at every point, as a crash or kill -9 stops it,
// then the file opened again: it is the old file or the new one, never a mix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include "edit/SaveJournal.h"
#include "edit/SaveJournalRecovery.h"
#include "io/FileLock.h"
#include "session/EditSession.h"
#include "support/JournalFixtures.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using Bytes = std::vector<uint8_t>;

// An edit as the window makes it, on a session of the file.
struct TEditCase {
    const char* Name;
    test::TSettingsChange Settings;
    test::TEdit Edit;
};

const TEditCase Cases[] = {
    {"trim", nullptr, [](TEditSession& s) { s.SetTrim(40, 25); }},
    {"gain", nullptr, [](TEditSession& s) { s.SetAmplification(3); }},
    {"silence", nullptr, [](TEditSession& s) { s.SetSilenceItems(3, 2); }},
    {"wav", [](TSettings& s) { s.CheckBoxSaveWAV = true; },
     [](TEditSession& s) { s.SetTrim(5, 0); }},
};

TEST(SaveJournal, AStoppedSaveOpensAsTheOldOrTheNewFile) {
    const Bytes old = test::JournalSource();
    for (const TEditCase& edit : Cases) {
        test::TTempDir dir;
        const std::string reference = dir.Write("reference.mp3", old);
        test::SaveWith(reference, edit.Edit, edit.Settings);
        const Bytes expected = test::ReadFileBytes(reference);
        ASSERT_NE(expected, old) << edit.Name;

        int rolledBack = 0, rolledForward = 0, points = 0;
        // Stopped after that many changes, then opened: true when it ran to its end.
        const auto stopped = [&](int64_t stop) {
            const std::string path = dir.Write("song.mp3", old);
            const int code = test::ForkedSave(path, edit.Edit, edit.Settings, stop, 16384);
            EXPECT_TRUE(code == test::ForkedSaveDone || code == StoppedForTestingStatus)
                << edit.Name << " " << code;

            test::TRecordingCaller caller;
            TEditSession session(caller, test::JournalSettings());
            session.Open(path);
            const Bytes now = test::ReadFileBytes(path);
            EXPECT_TRUE(now == old || now == expected) << edit.Name << " stopped after " << stop;
            EXPECT_FALSE(std::filesystem::exists(JournalPathOf(path)))
                << edit.Name << " stopped after " << stop << ": "
                << (caller.Warnings.empty() ? "" : caller.Warnings[0]);
            for (const std::string& w : caller.Warnings) {
                if (w.find("恢复为保存前") != std::string::npos) ++rolledBack;
                if (w.find("保存已完成") != std::string::npos) ++rolledForward;
            }
            ++points;
            return code != StoppedForTestingStatus;
        };
        int64_t last = 0, stop = 0;
        for (; !stopped(stop); stop += 1 + stop / 6) last = stop;
        // Every point of the end, where the save is finished rather than undone.
        for (int64_t s = last + 1; s < stop; ++s) stopped(s);
        EXPECT_GT(points, 5) << edit.Name;
        EXPECT_GT(rolledBack, 0) << edit.Name;
        EXPECT_GT(rolledForward, 0) << edit.Name;
    }
    TSaveJournal::StopAfterChangesForTesting(-1);
}

TEST(SaveJournal, AJournalOfAReplacedFileIsLeftAlone) {
    test::TTempDir dir;
    const Bytes old = test::JournalSource();
    const std::string path = dir.Write("song.mp3", old);
    const std::string journal = JournalPathOf(path);
    EXPECT_EQ(RecoverInterruptedSave(path, TMessageTable{}).Outcome, TRecovery::None);

    // A journal left by a save of a file that was replaced since.
    ASSERT_EQ(test::ForkedSave(path, Cases[0].Edit, Cases[0].Settings, 10, 4096),
              StoppedForTestingStatus);
    ASSERT_TRUE(std::filesystem::exists(journal));
    std::filesystem::remove(path);
    dir.Write("song.mp3", old);
    EXPECT_EQ(RecoverInterruptedSave(path, TMessageTable{}).Outcome, TRecovery::OtherFile);
    EXPECT_EQ(test::ReadFileBytes(path), old);
    EXPECT_TRUE(std::filesystem::exists(journal));
}

TEST(SaveJournal, ASaveIsRefusedWhileAnotherProcessReadsTheFile) {
    test::TTempDir dir;
    const Bytes old = test::JournalSource();
    const std::string path = dir.Write("song.mp3", old);
    TEditSession session(QuietCaller(), test::JournalSettings());
    session.Open(path);
    session.SetAmplification(2);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    WaitForBackgroundWork(); // the child must not inherit a pending flush
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A reader: the shared lock, held for a while.
        const TMappedFile view = MapFile(path, false, nullptr, TMessageTable{});
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
        ::usleep(300000);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    try {
        session.Save();
        ADD_FAILURE() << "saved while another process read the file";
    } catch (const TUserError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("存取文件被拒绝 (只读？) - ", 0), 0u) << e.what();
    }
    EXPECT_EQ(test::ReadFileBytes(path), old);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
} // namespace mivelo
