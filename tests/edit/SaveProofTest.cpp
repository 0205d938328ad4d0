/*
 * Saves a real LAME file through an edit session and checks the proof the session makes of its own
 * output. Each parameter set is one combination of edits, and its proof must give the same counts
 * as a separate comparison of the untouched original with the output. A second test calls the
 * digest and proof functions directly on a file with one flipped bit, to show that a proof can
 * also fail.
 */
#include "edit/SaveProof.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "edit/Verify.h"
#include "session/EditSession.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

// One row of edits, filled by position in the list below, so the order of the fields matters.
// Begin and End go to SetTrim, and the two silence values are item numbers of a list, not seconds
// or frames. Name labels failures and becomes part of the test's name.
struct TProofCase {
    const char* Name;
    int Begin, End, Gain, FadeIn, FadeOut, SilenceBegin, SilenceEnd;
    bool InPlace, Wav;
};

class SaveProof : public ::testing::TestWithParam<TProofCase> {};

// Every edit the window can save is proven by reading the output back, and
// the proof counts what the full comparison of the two files counts.
TEST_P(SaveProof, EverySaveIsProvenAndAgreesWithVerify) {
    const TProofCase& c = GetParam();
    test::TTempDir dir;
    const auto source = test::ReadFileBytes(std::string(MIVELO_TEST_DATA) +
                                            "/silence-tone-silence-lame-64k-mono.mp3");
    const std::string path = dir.Write("song.mp3", source);
    // An in-place save overwrites song.mp3, so the later comparison needs this second copy of the
    // source.
    const std::string original = dir.Write("original.mp3", source);
    TSettings s = TEditSession::DefaultSettings();
    s.CheckBoxCloseAfterSave = false;
    s.CheckBoxSaveWAV = c.Wav;
    TEditSession session(QuietCaller(), s);
    // Has to be set before the save, as the proof read below is the one made during it.
    session.SetProveSaves(true);
    session.Open(path);
    session.SetTrim(c.Begin, c.End);
    session.SetAmplification(c.Gain);
    session.SetFadeIn(c.FadeIn);
    session.SetFadeOut(c.FadeOut);
    session.SetSilenceItems(c.SilenceBegin, c.SilenceEnd);
    const std::string output = c.InPlace ? path : (dir.Path() / "out.mp3").string();
    if (c.InPlace)
        session.Save();
    else
        session.SaveAs(output, 0);
    // Must be an ASSERT: the next line dereferences the proof, which would be undefined if there
    // were none.
    ASSERT_TRUE(session.LastProof()) << c.Name;
    const TSaveProof& proof = *session.LastProof();
    EXPECT_TRUE(proof.Lossless()) << c.Name << ": " << proof.Report();
    const TVerifyReport full = VerifyOutput(original, output, QuietCaller());
    // The counts are compared one by one, because two reports can both be lossless and still sort
    // frames differently, say a silent frame as identical.
    EXPECT_EQ(proof.Identical, full.Identical) << c.Name;
    EXPECT_EQ(proof.GainShifted, full.GainShifted) << c.Name;
    EXPECT_EQ(proof.Silence, full.Silence) << c.Name;
    EXPECT_EQ(proof.Frames, full.OutputFrames) << c.Name;
    EXPECT_FALSE(proof.Summary().empty());
}

INSTANTIATE_TEST_SUITE_P(Edits, SaveProof,
                         ::testing::Values(TProofCase{"whole", 0, 0, 0, 0, 0, 0, 0, false, false},
                                           TProofCase{"trim", 5, 7, 0, 0, 0, 0, 0, false, false},
                                           TProofCase{"gain", 0, 0, 3, 0, 0, 0, 0, false, false},
                                           TProofCase{"fades", 2, 2, 0, 11, 22, 0, 0, false, false},
                                           TProofCase{"silence", 0, 0, 0, 0, 0, 2, 3, false, false},
                                           TProofCase{"wav", 1, 1, -2, 0, 0, 0, 0, false, true},
                                           TProofCase{"in place", 4, 3, 2, 0, 11, 0, 0, true,
                                                      false}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "in place" becomes "in_place". The names must also differ
                             // from each other.
                             std::string n = info.param.Name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST(SaveProofSpoiled, AChangedByteOfAudioIsCaught) {
    test::TTempDir dir;
    auto bytes = test::ReadFileBytes(std::string(MIVELO_TEST_DATA) +
                                     "/silence-tone-silence-lame-64k-mono.mp3");
    const std::string path = dir.Write("a.mp3", bytes);
    TEditSession session(QuietCaller());
    session.Open(path);
    const TFileModel& m = session.Model();
    // Taken while bytes still holds the source; after the flip below it would describe the spoiled
    // data and the proof would find nothing. The last frame is included, hence FrameCount - 1.
    const TSourceDigest digest = DigestSource(m, bytes, 0, m.FrameCount - 1);
    // A byte of main data in the middle frame, then the proof of the file.
    const TFrameInfo& f = m.Frames[static_cast<size_t>(m.FrameCount / 2)];
    // Flips one bit three bytes before the frame's end, far from its header, so the frame is still
    // found with the same size and just its audio differs.
    bytes[f.Offset + f.Size - 3] ^= 0x40;
    const std::string spoiled = dir.Write("spoiled.mp3", bytes);
    const TSaveProof proof = ProveSave(digest, spoiled, QuietCaller());
    EXPECT_FALSE(proof.Lossless());
    EXPECT_EQ(proof.Other, 1) << "only the changed frame";
    EXPECT_EQ(proof.Identical, m.FrameCount - 1);
}

} // namespace
} // namespace mivelo
