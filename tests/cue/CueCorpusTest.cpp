// Tracks split from the real-world files, read in place: each track's tag,
// made from the sheet and the frames the file's own ID3v2 tag carries (every
// version and oddity of the corpus), reads back here and in mutagen.
#include <filesystem>
#include <gtest/gtest.h>

#include "cue/CueSplit.h"
#include "session/OpenFile.h"
#include "settings/SettingsModel.h"
#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;

TEST(CueTracksCorpus, TagsCarriedFromRealFilesReadBack) {
    const fs::path corpus = MIVELO_CORPUS;
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus";
    test::TTempDir out;
    std::vector<std::string> tracks;
    int index = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".mp3") continue;
        TFileModel model;
        try {
            model = OpenFile(entry.path().string(), {}, QuietCaller());
        } catch (const std::exception&) {
            continue; // not a file the program edits
        }
        if (model.ID3v2.Size <= 0 || model.FrameCount < 1) continue;
        SCOPED_TRACE(entry.path().string());
        const TCueSheet sheet = ParseCueSheet("PERFORMER \"Ann\"\nFILE x\nTITLE \"Träck\"\n"
                                              "INDEX 01 00:00:00\n",
                                              model.FirstHeader, model.FrameCount, false);
        const fs::path folder = out.Path() / std::to_string(++index);
        fs::create_directory(folder);
        std::vector<std::string> files;
        try {
            files = WriteCueTracks(entry.path().string(), folder.string(), sheet, model,
                                   TSettings{}, {}, QuietCaller());
        } catch (const TUserError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        const TFileModel track = OpenFile(files[0], {}, QuietCaller());
        EXPECT_EQ(track.ID3v2.Title, "Träck");
        EXPECT_EQ(track.ID3v2.Artist, "Ann");
        EXPECT_EQ(track.FrameCount, model.FrameCount);
        tracks.push_back(files[0]);
    }
    EXPECT_GT(tracks.size(), 5u);
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (test::Shell(std::string(python) + " -c 'import mutagen' 2>/dev/null", false).Status !=
            0)
            continue;
        std::string args;
        for (const auto& t : tracks) (args += ' ') += test::Quoted(t);
        const test::TRun read =
            test::Shell(std::string(python) +
                        " -c 'import sys, mutagen.id3 as m\nfor p in sys.argv[1:]: "
                        "print(m.ID3(p)[\"TIT2\"])'" +
                        args);
        std::string expected;
        for (size_t i = 0; i < tracks.size(); ++i) expected += "Träck\n";
        EXPECT_EQ(read.Out, expected);
        return;
    }
}

} // namespace
} // namespace mivelo
