/*
 * Drives an editing session through opening, editing and saving, and compares what it reports with
 * the files on disk. The input is either a generated stream with a known frame count or a sample
 * file, and a recording caller answers the session's questions and collects its warnings. The
 * tests follow the trim counts through their frame and second controls, the values that carry over
 * from one file to the next, and the estimate that must match the written output. Others cover
 * declined questions, failed opens and writes, and warnings that may come only once.
 */
#include "session/EditSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/IniFile.h"
#include "support/FileSizeLimit.h"
#include "support/FrameBuilder.h"
#include "support/RecordingCaller.h"
#include "support/StreamFixtures.h"
#include "tags/RiffWave.h"

namespace mivelo {
namespace {

using Bytes = std::vector<uint8_t>;

using TAskingCaller = test::TRecordingCaller;

// The caller is shared by the sessions a test creates, so its questions and warnings add up across
// them; a test with a second session has to compare with the running total.
class EditSession : public ::testing::Test {
protected:
    test::TTempDir dir;
    // Set its Answer before the call that asks: false declines the question.
    TAskingCaller caller;
    // 1000 frames of 1152 samples at 44.1 kHz: 26 whole seconds.
    std::string Song(const std::string& name = "Song.mp3", uint32_t frames = 1000) {
        return dir.Write(name, test::LoudStream(frames));
    }
    static TSettings Settings() {
        TSettings s = TEditSession::DefaultSettings();
        // Keeps the session open after a save, so that its model, counts and estimate can still be
        // checked. The tests about closing turn this on again.
        s.CheckBoxCloseAfterSave = false;
        return s;
    }
};

// ---- the trim range, as the two pairs of controls keep it ------------------

struct TTrimStep {
    // The four controls are two views of the same two counts: frames are taken as given, and whole
    // seconds are converted to frames.
    enum { BeginFrames, EndFrames, BeginSeconds, EndSeconds } Control;
    int32_t Value;
};
struct TTrimCase {
    const char* Name;
    std::vector<TTrimStep> Steps;
    // The expected counts in frames after the last step, where -1 stands for an empty control.
    int32_t Begin, End;
};

class EditSessionTrim : public EditSession, public ::testing::WithParamInterface<TTrimCase> {};

// The steps run in order on one session because the order decides the result: end 700 then begin
// 400 gives 400 and 600, while the same values the other way round give 300 and 700.
TEST_P(EditSessionTrim, TheValueJustEditedWinsAndTheOtherGivesWay) {
    TEditSession session(caller, Settings());
    session.Open(Song());
    // 1000 * 1152 / 44100 is 26.12 seconds, and only the whole seconds count. The cases that use
    // times rest on this value.
    ASSERT_EQ(session.TotalSeconds(), 26u);
    for (const TTrimStep& step : GetParam().Steps) {
        switch (step.Control) {
        case TTrimStep::BeginFrames: session.SetBeginFrames(step.Value); break;
        case TTrimStep::EndFrames: session.SetEndFrames(step.Value); break;
        case TTrimStep::BeginSeconds: session.SetBeginSeconds(step.Value); break;
        case TTrimStep::EndSeconds: session.SetEndSeconds(step.Value); break;
        }
    }
    EXPECT_EQ(session.BeginTrim(), GetParam().Begin);
    EXPECT_EQ(session.EndTrim(), GetParam().End);
    // A sum of exactly 1000 still counts as valid, as with 400 and 600, although no frame of the
    // song remains. The -1 of an empty control does not.
    const bool valid = session.BeginTrim() >= 0 && session.EndTrim() >= 0 &&
                       session.BeginTrim() + session.EndTrim() <= 1000;
    EXPECT_EQ(session.Estimate().Valid, valid);
}

// Seconds become frames by rounding up: 10 s are 382.8 frames, hence 383. A begin of 99 s is first
// limited to the 26 whole seconds, which are 995.3 frames, hence 996 and not 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditSessionTrim,
    ::testing::Values(TTrimCase{"TenSecondsRoundUp", {{TTrimStep::BeginSeconds, 10}}, 383, 0},
                      TTrimCase{"EndGivesWayToBeginFrames",
                                {{TTrimStep::EndFrames, 700}, {TTrimStep::BeginFrames, 400}},
                                400,
                                600},
                      TTrimCase{"BeginGivesWayToEndFrames",
                                {{TTrimStep::BeginFrames, 400}, {TTrimStep::EndFrames, 700}},
                                300,
                                700},
                      // 26 - 10 = 16 s, rounded up to 613 frames: one frame too many, which
                      // the estimate shows as no valid range.
                      TTrimCase{"EndTimeBecomesTheRest",
                                {{TTrimStep::EndSeconds, 20}, {TTrimStep::BeginSeconds, 10}},
                                383,
                                613},
                      TTrimCase{"AnEmptyControlChangesNothingElse",
                                {{TTrimStep::EndFrames, 50}, {TTrimStep::BeginFrames, -1}},
                                -1,
                                50},
                      TTrimCase{
                          "TimesBeyondTheFileAreClamped", {{TTrimStep::BeginSeconds, 99}}, 996, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EditSession, TimeLabelsAndTheEndMovedToTheBegin) {
    TEditSession session(caller, Settings());
    session.Open(Song());
    // 383 * 1152 / 44100 is 10.005 s and 384 frames are 10.031 s, shown with two decimals. An
    // empty control gets an empty label.
    EXPECT_EQ(session.TrimTimeLabel(383), "(10.00s)");
    EXPECT_EQ(session.TrimTimeLabel(384), "(10.03s)");
    EXPECT_EQ(session.TrimTimeLabel(-1), "");
    session.SetBeginFrames(250);
    // The end count is measured from the end of the file, so ending at frame 250 means cutting the
    // last 1000 - 250 = 750 frames.
    session.MoveEndToBegin();
    EXPECT_EQ(session.EndTrim(), 750);
}

TEST_F(EditSession, CountsCarryOverOrAreClearedByTheSetting) {
    TSettings s = Settings();
    s.CheckBoxResetTrimmingPointsWhenOpen = false;
    TEditSession session(caller, s);
    session.Open(Song("a.mp3"));
    session.SetTrim(30, 900);
    session.Close();
    // Each count is limited to the new length by itself: 900 becomes 500 while 30 stays, although
    // the two together exceed the 500 frames.
    session.Open(Song("b.mp3", 500));
    EXPECT_EQ(session.BeginTrim(), 30);
    EXPECT_EQ(session.EndTrim(), 500) << "limited by the new file";

    s.CheckBoxResetTrimmingPointsWhenOpen = true;
    session.SetSettings(s);
    // The setting was switched on while this file was open and already acts on its close: the
    // counts become empty, and the next open starts them at 0.
    session.Close();
    EXPECT_EQ(session.BeginTrim(), -1);
    session.Open(Song("c.mp3"));
    EXPECT_EQ(session.BeginTrim(), 0);
    EXPECT_EQ(session.EndTrim(), 0);
}

TEST_F(EditSession, OpeningResetsGainsFadesAndSilenceAsTheSettingsSay) {
    TSettings s = Settings();
    // A value other than 0, so that the amplification found after the open can be traced to this
    // setting.
    s.TrackBarDefaultAmplification = 3;
    TEditSession session(caller, s);
    session.Open(Song("a.mp3"));
    EXPECT_EQ(session.Amplification(), 3);
    session.SetFadeIn(5);
    session.SetSilenceItems(4, 6);
    session.Close();
    // The two reset options still have their default values here, and with them an open clears
    // both the fade and the silence.
    session.Open(Song("b.mp3"));
    EXPECT_EQ(session.FadeIn(), 0);
    EXPECT_EQ(session.Settings().ComboBoxAddSilenceBeginning, 0);

    s.CheckBoxResetFadeControlsWhenOpen = false;
    s.CheckBoxResetAddSilenceWhenOpen = false;
    // The silence items read back through Settings(), so the changed settings go in first and the
    // items are chosen afterwards.
    session.SetSettings(s);
    session.SetFadeIn(5);
    session.SetSilenceItems(4, 6);
    session.Close();
    session.Open(Song("c.mp3"));
    EXPECT_EQ(session.FadeIn(), 5);
    EXPECT_EQ(session.Settings().ComboBoxAddSilenceEnd, 6);
}

// The tag code page changed in the options: the texts follow, the trim stays.
TEST_F(EditSession, AChangedTagCodePageReadsTheTagTextsAgain) {
    // The two tags hold different GBK titles, so the test can tell that each of them is read
    // again. The same four bytes give two Chinese characters as GBK and four single characters in
    // the Western code page.
    const std::string path = dir.Write(
        "gbk.mp3", test::Concat({test::ID3v2Tag("\xCE\xD2\xB5\xC4", 100), test::LoudStream(200),
                                 test::ID3v1Tag("\xD6\xD0\xCE\xC4", 0)}));
    TEditSession session(caller, Settings());
    session.Open(path);
    session.SetBeginFrames(10);
    EXPECT_EQ(session.Info().ID3v2.Title, "我的");
    EXPECT_EQ(session.Info().ID3v1.Title, "中文");
    // Starts from the session's current settings, so that the code page is the only difference
    // when they are handed back.
    TSettings latin1 = session.Settings();
    latin1.TagCodePage = TCodePage::Western;
    session.OptionsAccepted(latin1);
    EXPECT_EQ(session.Info().ID3v2.Title, "ÎÒµÄ");
    EXPECT_EQ(session.Info().ID3v1.Title, "ÖÐÎÄ");
    EXPECT_EQ(session.BeginTrim(), 10);
}

TEST_F(EditSession, AFailedOpenLeavesNoFileOpen) {
    TEditSession session(caller, Settings());
    session.Open(Song());
    // A frame header begins with a 0xFF byte, so 5000 bytes of 0x11 contain no frame. The song
    // opened before is gone as well: the session does not fall back to it, and Save returns an
    // empty result instead of throwing.
    EXPECT_THROW(session.Open(dir.Write("junk.mp3", Bytes(5000, 0x11))), TUserError);
    EXPECT_FALSE(session.FileIsOpen());
    EXPECT_FALSE(session.Save().has_value());
}

// ---- the estimate follows every change ------------------------------------

TEST_F(EditSession, TheEstimateIsTheLayoutThatIsWritten) {
    TEditSession session(caller, Settings());
    const std::string in = Song();
    session.Open(in);
    // The size before any edit, kept as the reference for the smaller size expected further down.
    const uint64_t whole = session.Estimate().OutputSize;
    session.SetTrim(100, 100);
    EXPECT_EQ(session.Estimate().OutputFrames, 800);
    session.SetSilenceItems(10, 0);
    EXPECT_GT(session.Estimate().OutputFrames, 800);
    // The silence goes back to 0 so that the file written at the end has exactly 1000 - 100 - 100
    // = 800 frames.
    session.SetSilenceItems(0, 0);
    session.SetTagsEnabled(false);
    EXPECT_LT(session.Estimate().OutputSize, whole);
    session.SetAmplification(2);
    EXPECT_EQ(session.Estimate().Plan.Gain.Amplification, 2);

    const std::string out = (dir.Path() / "out.mp3").string();
    const TWriteResult r = session.SaveAs(out);
    // The estimate is read after the write and still has to match the file to the byte, so saving
    // must not disturb it.
    EXPECT_EQ(std::filesystem::file_size(out), session.Estimate().OutputSize);
    EXPECT_EQ(r.OutputFrames, 800);
}

// ---- Save, Save As and their questions -------------------------------------

TEST_F(EditSession, SaveAsksBeforeUpdatingAndANoWritesNothing) {
    TSettings s = Settings();
    s.CheckBoxOverwriteAsk = true;
    TEditSession session(caller, s);
    const std::string in = Song();
    const Bytes before = test::ReadFileBytes(in);
    session.Open(in);
    session.SetTrim(10, 0);
    // A declined save returns an empty result. The question list shows that it was asked once, and
    // the byte comparison that the source was not touched.
    caller.Answer = false;
    EXPECT_FALSE(session.Save().has_value());
    EXPECT_EQ(caller.Questions, std::vector<TQuestion>{TQuestion::UpdateWarning});
    EXPECT_EQ(test::ReadFileBytes(in), before);
    caller.Answer = true;
    ASSERT_TRUE(session.Save().has_value());
    EXPECT_EQ(session.Model().FrameCount, 990) << "kept open with the saved file's model";
    EXPECT_EQ(session.BeginTrim(), 10) << "the counts stay for the saved file";
    // The saved file has 990 frames and the begin count is still 10, so the estimate already
    // describes a further cut to 980.
    EXPECT_EQ(session.Estimate().OutputFrames, 980);
}

TEST_F(EditSession, SavingAWrappedWavFileAsMp3AsksFirst) {
    const Bytes frames = test::LoudStream(300);
    // The header's length is reserved first and filled in place, then the frames are appended. The
    // header is given the byte size and the play time of those 300 frames.
    Bytes file(RIFFHeaderLength);
    BuildRIFFHeader(file.data(), true, 44100, static_cast<uint32_t>(frames.size()), 300,
                    FramesToMs(test::DecodeFields({}), 300));
    file.insert(file.end(), frames.begin(), frames.end());
    const std::string in = dir.Write("Song.wav", file);
    TEditSession session(caller, Settings());
    session.Open(in);
    // Makes sure the header was recognised on opening, because the question depends on the source
    // being a wrapped file.
    ASSERT_GT(session.Model().RIFFHeaderSize, 0u);
    caller.Answer = false;
    EXPECT_FALSE(session.Save().has_value());
    // Comparing the whole list also shows that nothing further is asked after the no.
    EXPECT_EQ(caller.Questions, std::vector<TQuestion>{TQuestion::SaveWAVWithoutHeaderWarning});
}

TEST_F(EditSession, SaveAsInTheOtherTypeWritesItAndTheEstimateComesBack) {
    TEditSession session(caller, Settings());
    session.Open(Song());
    // The proposed name adds the play time to the source's name, with 26.12 s cut to whole
    // seconds.
    EXPECT_EQ(session.ProposedSaveAsName(), "Song (0m 26s).mp3");
    EXPECT_EQ(session.ProposedFilterIndex(), 1);
    const uint64_t mp3Size = session.Estimate().OutputSize;
    const std::string out = (dir.Path() / "Song (0m 26s).wav").string();
    // Index 2 selects WAV, while the proposed 1 stands for MP3. The frames take the same room in
    // both, so the sizes differ by exactly the RIFF header.
    session.SaveAs(out, 2);
    EXPECT_EQ(std::filesystem::file_size(out), mp3Size + RIFFHeaderLength);
    const Bytes written = test::ReadFileBytes(out);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "RIFF");
    // The other type holds for that one write only; afterwards the estimate describes the MP3
    // output again.
    EXPECT_FALSE(session.Estimate().WAVOutput);
    EXPECT_EQ(session.Estimate().OutputSize, mp3Size);
    EXPECT_THROW(session.SaveAs(session.Path()), TUserError) << "the source itself";
}

// A write that fails once its output has begun leaves the session as the
// writer says: closed when the file was to be closed after the write anyway,
// open otherwise; a write refused before it began leaves the file open.
TEST_F(EditSession, AFailedWriteClosesTheSessionOnlyWhenTheWriterSaysSo) {
    struct TCase {
        bool CloseAfterSave;
        bool Began; // false: refused before any output (onto the source)
        bool OpenAfter;
    };
    // The first two cases differ only in the setting and both fail during the write. The third has
    // the setting on and still stays open, so the setting alone does not close the session.
    const TCase cases[] = {
        {false, true, true},
        {true, true, false},
        {true, false, true},
    };
    for (const TCase& c : cases) {
        TSettings s = Settings();
        s.CheckBoxCloseAfterSave = c.CloseAfterSave;
        TEditSession session(caller, s);
        // Has to come before the size limit, since the song itself is far larger than 5000 bytes.
        session.Open(Song());
        session.SetTrim(5, 5);
        const std::string target = c.Began ? (dir.Path() / "out.mp3").string() : session.Path();
        {
            // Makes the write fail partway: 990 frames of 417 bytes need more than 400000 bytes.
            // The block ends the limit before the next round writes its song. With the source as
            // target the refusal comes first and the limit plays no part.
            const test::TFileSizeLimit limit(5000);
            EXPECT_THROW(session.SaveAs(target), TUserError);
        }
        EXPECT_EQ(session.FileIsOpen(), c.OpenAfter) << c.CloseAfterSave << " " << c.Began;
    }
}

TEST_F(EditSession, ASaveThatClosesTheFileClosesTheSession) {
    TSettings s = Settings();
    s.CheckBoxCloseAfterSave = true;
    TEditSession session(caller, s);
    session.Open(Song());
    session.SetTrim(5, 5);
    // The session closes even though the output is another file and the source was not changed.
    session.SaveAs((dir.Path() / "out.mp3").string());
    EXPECT_FALSE(session.FileIsOpen());
}

TEST_F(EditSession, MissingHeaderWarningsFollowTheOpen) {
    // These frames are 417 bytes long, so offset 417 * 100 is the first byte of frame 100, counted
    // from 0. A zero there destroys its sync pattern while the frames on both sides stay whole.
    Bytes file = test::LoudStream(200);
    // Break the header of a frame in the middle.
    file[417 * 100] = 0;
    TEditSession session(caller, Settings());
    session.Open(dir.Write("damaged.mp3", file));
    ASSERT_GT(session.Model().MissingHeaderCount, 0);
    // Opening only has to count the damage in the model; this separate call is made before the
    // warnings are checked, and however many headers are missing there is one warning.
    session.RunOpenFollowUps();
    EXPECT_EQ(caller.Warnings.size(), 1u);
}

// MPEG-2 Layer III frames at 22050 Hz that leave the 12 bytes at the end of
// their main data unused, as mp3PRO streams do.
Bytes Mp3ProStream(uint32_t count) {
    test::THeaderFields fields;
    fields.Version = VersionMpeg2;
    fields.BitrateIndex = 8;
    const TFrameHeader h = test::DecodeFields(fields);
    // The length field counts bits, hence the factor 8. In a two-channel frame without padding or
    // checksum this is (208 - 21 - 12) * 8 = 1400 bits.
    const uint32_t bits = (h.FrameSize - h.MainDataOffset - 12) * 8;
    test::TFrameContent content;
    // With the side info zeroed, main_data_begin is 0, so each frame's data starts in the frame
    // itself and copies of one frame can follow each other. The other lengths are 0 too, which
    // leaves exactly the last 12 bytes unclaimed.
    content.SideInfo.assign(h.MainDataOffset - h.SideInfoOffset, 0);
    // The 12-bit length starts at bit 10 of the side info, so its upper six bits end byte 1 and
    // its lower six begin byte 2. For 1400 that is 21 in byte 1 and 56 shifted left by 2, or 224,
    // in byte 2.
    content.SideInfo[1] = static_cast<uint8_t>(bits >> 6); // part2_3_length of channel 0
    content.SideInfo[2] = static_cast<uint8_t>((bits & 0x3F) << 2);
    // Fills the main data up to the end of the frame, including the 12 bytes that the length
    // leaves out.
    for (uint32_t i = 0; i + h.MainDataOffset < h.FrameSize; ++i)
        content.MainData.push_back(static_cast<uint8_t>(i * 7 + 3));
    return test::Repeat(test::MakeFrame(fields, content), count);
}

TEST_F(EditSession, TheMp3ProWarningComesOnceAFileWhenTheBeginningIsCut) {
    TEditSession session(caller, Settings());
    const std::string pro = dir.Write("pro.mp3", Mp3ProStream(200));
    session.Open(pro);
    ASSERT_TRUE(session.Model().IsMp3PRO);
    session.SetEndFrames(10);
    EXPECT_TRUE(caller.Warnings.empty()) << "cutting the end is harmless";
    // Three changes of the begin, in frames and in seconds, give one warning, because it is
    // counted for the open file and not for each control or edit.
    session.SetBeginFrames(5);
    session.SetBeginFrames(8);
    session.SetBeginSeconds(1);
    EXPECT_EQ(caller.Warnings.size(), 1u);
    session.Close();
    session.Open(pro);
    session.SetBeginFrames(3);
    EXPECT_EQ(caller.Warnings.size(), 2u) << "once for every file opened";

    TSettings quiet = Settings();
    quiet.CheckBoxWarnWhenTrimBeginning_mp3PRO = false;
    // Reports to the same caller, so a total that stays at 2 shows that this session gave no
    // warning.
    TEditSession other(caller, quiet);
    other.Open(pro);
    other.SetBeginFrames(3);
    EXPECT_EQ(caller.Warnings.size(), 2u);
}

TEST_F(EditSession, TheAmplificationWarningComesOncePerUser) {
    const std::string registry = (dir.Path() / "registry.ini").string();
    // Known content of 20 zero bytes, so that a change to the file can be seen later.
    const std::string preview = dir.Write("preview.mp3", Bytes(20, 0));
    TEditSession session(caller, Settings());
    session.Open(Song());
    TIniFile store(registry);
    // Lowering the volume needs no warning and must not use up the single one, which still comes
    // at 2 below.
    session.SetAmplification(-2);
    EXPECT_FALSE(session.AmplificationWarning(store, preview));
    session.SetAmplification(2);
    const auto text = session.AmplificationWarning(store, preview);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, caller.Messages().Text(TMessage::AmpWarning));
    EXPECT_NE(test::ReadFileBytes(preview), Bytes(20, 0)) << "the preview file is spoiled";
    session.SetAmplification(3);
    EXPECT_FALSE(session.AmplificationWarning(store, preview));
    // Another run of the program reads that it was shown.
    TEditSession later(caller, Settings());
    // This is a new session on the same store, so what keeps it quiet is the mark in the store and
    // not a flag in the first session.
    later.Open(Song("b.mp3"));
    later.SetAmplification(4);
    EXPECT_FALSE(later.AmplificationWarning(store, preview));
}

// ---- the clean start ---------------------------------------------------------

// What the window shows for a begin point with the clean start on or off:
// the warning, or in its place what the silence frames carry. LAME, 64 kbit/s
// mono: frame 57 borrows 270 bytes from 2 cut frames and has a clean cut at
// frame 40 (187 free bytes in each silence frame); frame 40 borrows nothing.
TEST_F(EditSession, TheCleanStartTakesTheBorrowWarningsPlace) {
    // Added follows from the bytes borrowed: 270 bytes at 187 for each silence frame need two
    // frames, since one is too small and two hold 374. Where nothing is borrowed, nothing is added
    // even with the clean start on.
    struct TCase {
        int32_t Begin;
        bool CleanStart;
        bool Warned;
        int32_t Added;
    };
    const TCase cases[] = {
        {57, false, true, 0}, {57, true, false, 2}, {40, true, false, 0}, {0, true, false, 0}};
    TEditSession session(caller, Settings());
    session.Open(std::string(MIVELO_TEST_DATA) + "/clean-then-borrowing-lame-64k-mono.mp3");
    // One session runs all the cases, so each round sets both controls; otherwise it would keep
    // the values of the round before.
    for (const TCase& c : cases) {
        session.SetBeginFrames(c.Begin);
        session.SetCleanStart(c.CleanStart);
        EXPECT_EQ(session.BeginBorrowNotice().has_value(), c.Warned) << c.Begin;
        EXPECT_EQ(session.CleanStartFrames(), c.Added) << c.Begin;
        // At 57 with the clean start on, 57 frames go and 2 come in, so the output is 55 frames
        // shorter than the source.
        EXPECT_EQ(session.Estimate().OutputFrames, session.Model().FrameCount - c.Begin + c.Added)
            << c.Begin;
    }
}

TEST_F(EditSession, TheCleanStartIsAnUndoStepAndOutlivesTheFile) {
    TEditSession session(caller, Settings());
    session.Open(Song());
    session.SetBeginFrames(10);
    // Ends the begin's step, so that the undo takes back the clean start alone and leaves the
    // begin at 10.
    session.SealStep();
    session.SetCleanStart(true);
    ASSERT_TRUE(session.Undo());
    EXPECT_FALSE(session.CleanStart());
    EXPECT_EQ(session.BeginTrim(), 10);
    ASSERT_TRUE(session.Redo());
    EXPECT_TRUE(session.CleanStart());
    // A choice of how cuts are written, not of this file's edit.
    session.Close();
    session.Open(Song("Other.mp3"));
    EXPECT_TRUE(session.CleanStart());
    // The switch carried over is part of the new file's starting state, so there is nothing to
    // undo.
    EXPECT_FALSE(session.CanUndo());
}

} // namespace
} // namespace mivelo
