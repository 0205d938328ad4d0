// Opening and saving when other programs change the file meanwhile, and the
// paths a new file is written to.
#include "session/OpenFile.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "session/EditSession.h"
#include "support/CliRun.h"
#include "support/RecordingCaller.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;

// Cuts the file short the first time the progress bar moves.
struct TCuttingCaller : test::TRecordingCaller {
    std::string Path;
    bool Cut = false;
    TCuttingCaller() {
        OnProgress = [this](int) {
            if (!Cut) Cut = ::truncate(Path.c_str(), 1000) == 0;
        };
    }
};

TEST(OpenFile, WithoutTheEndingLoudnessOnlyTheEndingsFieldsStayUnmeasured) {
    // A song that stops on loud music: its ending is abrupt.
    const std::string path = std::string(MIVELO_TEST_DATA) + "/lame-vbr-rg-mono.mp3";
    const TFileModel full = OpenFile(path, {}, QuietCaller());
    ASSERT_TRUE(full.EndingAbrupt);
    TAnalysisOptions quick;
    quick.EndingLoudness = false;
    const TFileModel m = OpenFile(path, quick, QuietCaller());
    EXPECT_FALSE(m.EndingAbrupt);
    ASSERT_EQ(m.FrameCount, full.FrameCount);
    EXPECT_GT(full.Frames[full.FrameCount - 1].Energy, 0);
    for (int32_t j = 0; j < m.FrameCount; ++j) {
        ASSERT_EQ(m.Frames[j].Offset, full.Frames[j].Offset) << j;
        ASSERT_EQ(m.Frames[j].Silent, full.Frames[j].Silent) << j;
        ASSERT_EQ(m.Frames[j].Energy, 0) << j;
    }
    // The very aggressive level marks silence from the ending's decode: it
    // is measured there all the same.
    quick.TrimAggressivity = 2;
    EXPECT_TRUE(OpenFile(path, quick, QuietCaller()).EndingAbrupt);
    // A session told so opens its files that way.
    TSettings settings;
    SetDefaults(settings);
    TEditSession session(QuietCaller(), settings);
    session.Open(path);
    EXPECT_TRUE(session.Model().EndingAbrupt);
    session.SetEndingLoudnessOnOpen(false);
    session.Open(path);
    EXPECT_FALSE(session.Model().EndingAbrupt);
}

TEST(OpenFile, AFileCutShortDuringTheAnalysisEndsWithAnError) {
    test::TTempDir dir;
    TCuttingCaller caller;
    caller.Path = dir.Write("song.mp3", test::LoudStream(3000));
    try {
        OpenFile(caller.Path, {}, caller);
        ADD_FAILURE() << "opened";
    } catch (const TUserError& e) {
        EXPECT_STREQ(e.what(), FileChangedWhileReadText);
    }
    EXPECT_TRUE(caller.Cut);
}

TEST(OtherPrograms, ASaveOfAFileChangedSinceItWasOpenedIsRefused) {
    test::TTempDir dir;
    const std::vector<uint8_t> bytes = test::LoudStream(200);
    const std::string path = dir.Write("song.mp3", bytes);
    TSettings s = TEditSession::DefaultSettings();
    s.CheckBoxCloseAfterSave = false;
    TEditSession session(QuietCaller(), s);
    session.Open(path);
    session.SetAmplification(1);
    // The same size and, restored, the same date: only the change time tells.
    std::vector<uint8_t> other = bytes;
    other[500] ^= 1;
    struct stat st {};
    ::stat(path.c_str(), &st);
    ::usleep(20000);
    dir.Write("song.mp3", other);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    EXPECT_THROW(session.Save(), TUserError);
    EXPECT_EQ(test::ReadFileBytes(path), other);
}

// Save As over a symbolic link replaces the link; the file it pointed to stays.
TEST(OtherPrograms, SaveAsReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
    test::TTempDir dir;
    const std::string path = dir.Write("song.mp3", test::LoudStream(200));
    const std::vector<uint8_t> precious = {'k', 'e', 'e', 'p'};
    const std::string outside = dir.Write("precious.mp3", precious);
    const fs::path link = dir.Path() / "out.mp3";
    fs::create_symlink(outside, link);
    TEditSession session(QuietCaller(), TEditSession::DefaultSettings());
    session.Open(path);
    session.SetTrim(10, 10);
    const uint64_t size = session.Estimate().OutputSize;
    session.SaveAs(link.string());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(link), size);
    EXPECT_EQ(test::ReadFileBytes(outside), precious);
}

// Beyond the file-size limit the write fails with its text; the process is not killed.
TEST(CliSave, AFileSizeLimitGivesTheErrorInsteadOfKillingTheProcess) {
    test::TTempDir dir;
    const std::string path = dir.Write("song.mp3", test::LoudStream(400));
    const std::string out = (dir.Path() / "out.mp3").string();
    const test::TRun run = test::Shell("ulimit -f 20; exec " + test::Quoted(MIVELO_CLI) + " save " +
                                       test::Quoted(path) + " -o " + test::Quoted(out));
    EXPECT_EQ(run.Status, 1) << run.Out;
    EXPECT_NE(run.Out.find("File too large"), std::string::npos) << run.Out;
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
} // namespace mivelo
