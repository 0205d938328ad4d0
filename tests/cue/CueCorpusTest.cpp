// Tracks split from the real-world files, read in place: each track's tag,
// made from the sheet and the frames the file's own ID3v2 tag carries (every
// version and oddity of the corpus), reads back here and in mutagen.
#include <filesystem>
#include <gtest/gtest.h>

#include "cue/CueSplit.h"
#include "session/OpenFile.h"
#include "settings/SettingsModel.h"
#include "support/CliRun.h"
#include "support/CorpusFiles.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

namespace fs = std::filesystem;

// Splits each file by a sheet with a single track from time zero, so the track must hold as many
// frames as its source. What varies is the source's tag, whose frames are carried over.
TEST(CueTracksCorpus, TagsCarriedFromRealFilesReadBack) {
    const test::TCorpusFiles files = test::CorpusFilesWith({".mp3"});
    MIVELO_SKIP_WITHOUT(files);
    test::TTempDir out;
    std::vector<std::string> tracks;
    int index = 0;
    for (const auto& path : files.Paths) {
        TFileModel model;
        try {
            model = OpenFile(path.string(), {}, QuietCaller());
        } catch (const std::exception&) {
            continue; // not a file the program edits
        }
        // A file without an ID3v2 tag has nothing to carry over, and one without audio frames has
        // nothing to split.
        if (model.ID3v2.Size <= 0 || model.FrameCount < 1) continue;
        SCOPED_TRACE(path.string());
        // PERFORMER stands before FILE and so belongs to the album. The track has none of its own,
        // which is why "Ann" is expected as its artist below.
        const TCueSheet sheet = ParseCueSheet("PERFORMER \"Ann\"\nFILE x\nTITLE \"Träck\"\n"
                                              "INDEX 01 00:00:00\n",
                                              model.FirstHeader, model.FrameCount, false);
        // The tracks all get the same name from the sheet, so each source needs its own folder or
        // the tracks would overwrite one another.
        const fs::path folder = out.Path() / std::to_string(++index);
        fs::create_directory(folder);
        std::vector<std::string> written;
        try {
            written = WriteCueTracks(path.string(), folder.string(), sheet, model, TSettings{}, {},
                                     QuietCaller());
        } catch (const TUserError& e) {
            // One failing file is recorded and the loop goes on, so a single run shows all the
            // files that cannot be split.
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_EQ(written.size(), 1u);
        const TFileModel track = OpenFile(written[0], {}, QuietCaller());
        EXPECT_EQ(track.ID3v2.Title, "Träck");
        EXPECT_EQ(track.ID3v2.Artist, "Ann");
        EXPECT_EQ(track.FrameCount, model.FrameCount);
        tracks.push_back(written[0]);
    }
    // Guards against a run that passes because nearly all files were left out above.
    EXPECT_GT(tracks.size(), 5u);
    // The first Python that can import mutagen is used. With neither, the test rests on the checks
    // made above.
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
        // One title line per track, in order. If mutagen cannot read a tag, its script stops and
        // the output no longer matches.
        std::string expected;
        for (size_t i = 0; i < tracks.size(); ++i) expected += "Träck\n";
        EXPECT_EQ(read.Out, expected);
        return;
    }
}

} // namespace
} // namespace mivelo
