/*
 * Checks the undo and redo history of an editing session: which calls make a step, which merge
 * into one or make none, and what empties the history. A parameterised test opens a 1000-frame
 * file, runs a case's edits, undoes and then redoes until nothing is left, and compares the
 * session's state at both ends. Single tests look at what one undo brings back and at opening,
 * saving and closing, which drop the steps. The settings switch off the overwrite question and the
 * closing after a save, so a session stays open for the checks that follow one.
 */
#include "session/EditSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/RecordingCaller.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

// Answers yes to every question.
using TQuietCaller = test::TRecordingCaller;

// The directory and the caller belong to the fixture while each session is a local of the test
// body, so both outlive the session that uses them.
class EditHistory : public ::testing::Test {
protected:
    test::TTempDir dir;
    TQuietCaller caller;
    static TSettings Settings() {
        TSettings s = TEditSession::DefaultSettings();
        s.CheckBoxCloseAfterSave = false;
        s.CheckBoxOverwriteAsk = false;
        return s;
    }
    // 1000 frames of 1152 samples at 44.1 kHz.
    std::string Song() { return dir.Write("Song.mp3", test::LoudStream(1000)); }
};

struct TUndoCase {
    // Becomes the end of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* Name;
    // Runs on a session whose file has just been opened, so there is no step yet and the trim
    // counts are 0.
    std::function<void(TEditSession&)> Edit;
    int Steps; // undo steps the edit makes
};

class EditHistorySteps : public EditHistory, public ::testing::WithParamInterface<TUndoCase> {};

// Every step goes back to exactly the state before it and forward again.
TEST_P(EditHistorySteps, UndoWalksBackToTheStartAndRedoForwardToTheEnd) {
    TEditSession session(caller, Settings());
    session.Open(Song());
    // Taken after the open, because opening a file must not count as a step; the undo loop has to
    // arrive back here.
    const TEditState start = session.State();
    std::vector<TEditState> states;
    GetParam().Edit(session);
    const TEditState end = session.State();
    int undone = 0;
    // Undo returns false once no step is left, which ends the loop and makes the count the number
    // of steps the edit made.
    while (session.Undo()) {
        states.push_back(session.State());
        ++undone;
    }
    EXPECT_EQ(undone, GetParam().Steps);
    EXPECT_EQ(session.State(), start);
    EXPECT_EQ(session.Estimate().BeginTrim, start.Begin) << "the estimate follows an undo";
    int redone = 0;
    while (session.Redo()) ++redone;
    EXPECT_EQ(redone, GetParam().Steps);
    EXPECT_EQ(session.State(), end);
    EXPECT_EQ(session.Estimate().EndTrim, end.End);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditHistorySteps,
                         ::testing::Values(TUndoCase{"DigitsTypedIntoOneControlAreOneStep",
                                                     [](TEditSession& s) {
                                                         // Calls on the same control with nothing between
                                                         // them merge, so one undo goes from 123 straight
                                                         // back to 0 and not through 12 and 1.
                                                         s.SetBeginFrames(1);
                                                         s.SetBeginFrames(12);
                                                         s.SetBeginFrames(123);
                                                     },
                                                     1},
                                           TUndoCase{"EachControlIsAStepOfItsOwn",
                                                     [](TEditSession& s) {
                                                         // Each call is on a different control from the one
                                                         // before, so nothing merges. The begin is set in
                                                         // frames first and in seconds last, and the later
                                                         // call is a step of its own.
                                                         s.SetBeginFrames(10);
                                                         s.SetEndFrames(20);
                                                         s.SetAmplification(3);
                                                         s.SetFadeIn(2);
                                                         s.SetFadeOut(5);
                                                         s.SetSilenceItems(3, 4);
                                                         s.SetBeginSeconds(2);
                                                     },
                                                     7},
                                           TUndoCase{"ASealedRunStartsANewStep",
                                                     [](TEditSession& s) {
                                                         s.SetAmplification(2);
                                                         // Without the seal the two calls would merge like
                                                         // the typed digits above. With it, one undo goes
                                                         // from 4 to 2 and the next to the starting value.
                                                         s.SealStep();
                                                         s.SetAmplification(4);
                                                     },
                                                     2},
                                           TUndoCase{"TheTagSwitchIsAStepEachTime",
                                                     [](TEditSession& s) {
                                                         // Toggles do not merge: the second one restores the
                                                         // first state, yet both steps remain, so start and
                                                         // end are equal here while two undos are counted.
                                                         s.ToggleTags();
                                                         s.ToggleTags();
                                                     },
                                                     2},
                                           TUndoCase{"ARunBackToItsStartIsNoStep",
                                                     [](TEditSession& s) {
                                                         // The merged run ends at the 0 it started from, so
                                                         // no step is left that would undo nothing.
                                                         s.SetBeginFrames(5);
                                                         s.SetBeginFrames(0);
                                                     },
                                                     0},
                                           TUndoCase{"TheEndGivingWayIsPartOfTheBeginStep",
                                                     [](TEditSession& s) {
                                                         // 700 + 400 is 100 more than the file's 1000 frames,
                                                         // so the end drops to 600. That change belongs to
                                                         // the begin's step, which makes two steps and not
                                                         // three.
                                                         s.SetEndFrames(700);
                                                         s.SetBeginFrames(
                                                             400); // the end gives way to 600
                                                     },
                                                     2},
                                           TUndoCase{"AChangeThatChangesNothingIsNoStep",
                                                     [](TEditSession& s) {
                                                         // The fade-in and both trim counts are already 0
                                                         // after the open, and a call that leaves its value
                                                         // as it was records nothing.
                                                         s.SetFadeIn(0);
                                                         s.SetTrim(0, 0);
                                                     },
                                                     0},
                                           TUndoCase{"TheEndMovedToTheBeginIsOneStep",
                                                     [](TEditSession& s) {
                                                         // The move sets the end count to 1000 - 300 = 700
                                                         // and does not merge with the begin change before
                                                         // it.
                                                         s.SetBeginFrames(300);
                                                         s.MoveEndToBegin();
                                                     },
                                                     2}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EditHistory, AGiveWayIsUndoneWithTheChangeThatCausedIt) {
    TEditSession session(caller, Settings());
    session.Open(Song());
    session.SetEndFrames(700);
    session.SetBeginFrames(400);
    // Makes sure the end really gave way; otherwise finding 700 after the undo would prove
    // nothing.
    ASSERT_EQ(session.EndTrim(), 600);
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(session.BeginTrim(), 0);
    EXPECT_EQ(session.EndTrim(), 700);
}

TEST_F(EditHistory, ANewChangeAfterAnUndoDropsWhatCouldBeRedone) {
    TEditSession session(caller, Settings());
    session.Open(Song());
    session.SetAmplification(2);
    session.SetFadeIn(3);
    // Takes back the fade-in of 3 and leaves it to be redone. The fade-out change then discards
    // it, so the fade-in stays 0 while the amplification of 2, which was not undone, survives.
    ASSERT_TRUE(session.Undo());
    EXPECT_TRUE(session.CanRedo());
    session.SetFadeOut(4);
    EXPECT_FALSE(session.CanRedo());
    EXPECT_FALSE(session.Redo());
    EXPECT_EQ(session.FadeIn(), 0);
    EXPECT_EQ(session.FadeOut(), 4);
    EXPECT_EQ(session.Amplification(), 2);
}

TEST_F(EditHistory, AnAutomaticTrimAndAMeasuredVolumeAreOneStepEach) {
    TEditSession session(caller, Settings());
    session.Open(std::string(MIVELO_TEST_DATA) + "/silence-tone-silence-lame-64k-mono.mp3");
    // A value set by hand, so that the undo of the measured volume has something other than the
    // default to return to.
    session.SetAmplification(-2);
    const TTrimCounts trim = session.AutoTrim();
    // Both ends must have been cut, so that the second undo has to restore two counts in one step.
    ASSERT_GT(trim.Begin, 0);
    ASSERT_GT(trim.End, 0);
    session.MeasureVolume();
    const int measured = session.Amplification();
    ASSERT_NE(measured, -2);
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(session.Amplification(), -2);
    EXPECT_EQ(session.BeginTrim(), trim.Begin);
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(session.BeginTrim(), 0);
    EXPECT_EQ(session.EndTrim(), 0);
    ASSERT_TRUE(session.Redo());
    ASSERT_TRUE(session.Redo());
    EXPECT_EQ(session.Amplification(), measured);
}

TEST_F(EditHistory, OpeningClosingAndSavingEndTheHistory) {
    const std::string in = Song();
    TEditSession session(caller, Settings());
    session.Open(in);
    session.SetBeginFrames(10);
    session.Open(in);
    EXPECT_FALSE(session.CanUndo()) << "another file (or the same again) starts afresh";

    session.SetBeginFrames(10);
    session.SaveAs((dir.Path() / "out.mp3").string());
    EXPECT_FALSE(session.CanUndo()) << "what Save As wrote";
    EXPECT_FALSE(session.LastSaveWasInPlace());

    session.SetEndFrames(10);
    ASSERT_TRUE(session.Save().has_value());
    // 1000 - 10 - 10 frames. Had Save As moved the session to its own 990-frame output, the same
    // cuts would leave 970, so this also shows that the source stayed open.
    EXPECT_EQ(session.Model().FrameCount, 980);
    EXPECT_FALSE(session.CanUndo()) << "an in-place save is final";
    EXPECT_FALSE(session.Undo());
    EXPECT_TRUE(session.LastSaveWasInPlace());
    EXPECT_EQ(session.BeginTrim(), 10) << "the counts stay for the saved file";

    // Gives Close a step to drop, and shows that changes after an in-place save are recorded
    // again.
    session.SetFadeIn(2);
    EXPECT_TRUE(session.CanUndo());
    session.Close();
    EXPECT_FALSE(session.CanUndo());
    EXPECT_FALSE(session.Undo());
}

TEST_F(EditHistory, AnImportedSilenceIsUndoneLikeAnyOtherChange) {
    TEditSession session(caller, Settings());
    session.Open(Song());
    TSettings s = session.Settings();
    // The silence lengths are part of the settings, so a change that arrives through the options
    // is an edit too, and its undo shows in Settings() itself.
    s.ComboBoxAddSilenceBeginning = 5;
    session.OptionsAccepted(s);
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(session.Settings().ComboBoxAddSilenceBeginning, 0);
}

} // namespace
} // namespace mivelo
