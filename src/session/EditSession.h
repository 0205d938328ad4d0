// The one edit session the window and the command line both drive: the open
// file's model, the settings it runs with, the trim range, amplification,
// fades, added silence and tag switch, and the size estimate, kept current
// after every change. Questions and warnings reach the user through the
// caller; the front ends only show and ask.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "audio/AutoTrim.h"
#include "audio/PreviewPlayer.h"
#include "audio/VolumeProposal.h"
#include "base/Caller.h"
#include "cue/CueSplit.h"
#include "edit/CutPoints.h"
#include "edit/OutputWriter.h"
#include "edit/SaveProof.h"
#include "edit/SizeEstimate.h"
#include "mpeg/FileModel.h"
#include "session/EditHistory.h"
#include "session/FileInfo.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsStore.h"

namespace mivelo {

// A trim count given either in frames or in whole seconds (a time control).
// One end of the kept range as the command line gives it: frames cut, a
// time cut (milliseconds), or the position where the kept range starts or
// ends (milliseconds from the file's start). Times fall on frames as the
// trim controls round them: at the first frame boundary at or after them.
// How far the begin point may move back to a clean cut, unless told otherwise.
inline constexpr uint32_t DefaultSnapMaxMs = 1000;

// The frame a cut at ms keeps first: the first frame boundary at or after it,
// as the window's time controls round a time.
int64_t FrameBoundaryAtMs(const TFrameHeader& h, int64_t ms);

// What the session is doing. A long operation lets the window's messages
// through, so keys and clicks arrive while it runs; every command asks the
// session whether it may start instead of keeping flags of its own.
enum class TActivity { Idle, Analysing, Measuring, Writing };

// The warning about a begin point whose first kept frame borrows audible
// audio from the cut.
struct TBorrowNotice {
    int32_t Borrowed = 0; // frames of the cut it borrows from
    TSnapTarget Target;   // the nearest point before it that spoils nothing
    bool Within = false;  // Target lies within the snap limit asked for
};

struct TTrimRequest {
    std::optional<int64_t> Frames;
    std::optional<int64_t> Ms;
    std::optional<int64_t> PositionMs;
};

class TEditSession {
public:
    explicit TEditSession(TCaller& caller, const TSettings& settings = DefaultSettings());

    // ---- settings -------------------------------------------------------
    const TSettings& Settings() const { return settings_; }
    // Replaces the settings (the options dialog's OK, an import) and
    // refreshes the estimate.
    void SetSettings(const TSettings& settings);
    // The options dialog's OK: a changed silence-detection mode analyses the
    // open file again, a changed tag code page reads its ID3v2 texts again.
    void OptionsAccepted(const TSettings& settings);
    // The add-silence lists of the window.
    void SetSilenceItems(int begin, int end);

    // ---- the file -------------------------------------------------------
    // Maps and analyses the file, then sets the edit up for it as the window
    // does for a newly opened file: the trim counts stay when they are valid
    // (with the new frame count as limit), the amplification becomes the
    // default, the fades and the added silence are reset when the settings
    // say so. On failure no file is open.
    void Open(const std::string& path);
    // What the Open command runs after the analysis: the automatic trim and
    // normalization when the settings ask for them, then the warnings about
    // missing frame headers.
    void RunOpenFollowUps();
    // The warning about missing frame headers alone (the command line, which
    // trims and normalizes only when asked).
    void WarnAboutMissingHeaders();
    // The analysis again (the silence-detection mode changed), keeping the
    // trim counts; the automatic trim when the settings ask for it.
    void Reanalyse();
    void Close();
    bool FileIsOpen() const { return open_; }

    // ---- what may start now ----------------------------------------------
    TActivity Activity() const { return activity_; }
    // An analysis or a measurement runs: Esc, Close and Exit ask it to stop.
    bool CanStop() const {
        return activity_ == TActivity::Analysing || activity_ == TActivity::Measuring;
    }
    bool CanOpen() const { return activity_ == TActivity::Idle; }
    // Closing the file; never under a running write.
    bool CanClose() const { return open_ && activity_ == TActivity::Idle; }
    // Save, Save As, the CUE sheet and the split.
    bool CanSave() const { return open_ && activity_ == TActivity::Idle; }
    bool CanPreview() const { return open_ && activity_ == TActivity::Idle; }
    bool CanMeasure() const { return open_ && activity_ == TActivity::Idle; }
    // Commands that change the edit as a whole (undo, the tag switch, F5, the
    // automatic trim, a snap); the controls' own changes always reach it.
    bool CanEdit() const { return open_ && activity_ == TActivity::Idle; }
    // Settings replaced midway would change what a running operation does.
    bool CanImportSettings() const { return activity_ == TActivity::Idle; }
    bool CanChangeOptions() const { return activity_ == TActivity::Idle; }
    const std::string& Path() const { return model_.Path; }
    const TFileModel& Model() const { return model_; }
    // Whole seconds of the file's frames (the time controls' limit).
    uint32_t TotalSeconds() const;

    // ---- trim range ----------------------------------------------------
    // Frames cut at the start and at the end; -1 while a control holds no
    // number.
    int32_t BeginTrim() const { return begin_; }
    int32_t EndTrim() const { return end_; }
    // The frame controls: the value just edited wins and the other gives way
    // until both together cover at most the file. The begin count warns once
    // per file about cutting an mp3PRO file's beginning.
    void SetBeginFrames(int32_t frames);
    void SetEndFrames(int32_t frames);
    // The time controls: the time becomes frames rounded up; when the two
    // counts then cover more than the file, the other time becomes the rest
    // of the file.
    void SetBeginSeconds(uint32_t seconds);
    void SetEndSeconds(uint32_t seconds);
    // Both counts at once, as they are (the command line's measurement, the
    // last track of a CUE split): no give-way, no warning.
    void SetTrim(int32_t begin, int32_t end);
    // F5: the kept range ends where it begins.
    void MoveEndToBegin();
    // Both counts from frames or seconds, each refused with a text when it
    // lies beyond the file (the command line; CheckTrimFits checks the two
    // together).
    void SetTrimExactly(const TTrimRequest& begin, const TTrimRequest& end);
    // Refuses counts that together cover more than the file.
    void CheckTrimFits(int32_t begin, int32_t end) const;
    // The label beside a frame control: "(12.34s)", empty for no number.
    std::string TrimTimeLabel(int32_t frames) const;

    // ---- clean cut points -----------------------------------------------
    // How many cut frames the first kept frame borrows its main data from; 0
    // when the begin point decodes cleanly.
    int32_t BeginBorrowsFrames() const;
    // Where SnapBegin would move the begin point.
    TSnapTarget BeginSnapTarget() const;
    // The snap target when it lies at most maxMs before the begin point: a
    // clean cut far before the point asked for would keep much of what the
    // user cut. Nothing when it lies farther.
    std::optional<TSnapTarget> BeginSnapWithin(uint32_t maxMs) const;
    // Moves the begin point to its snap target (through the frame control's
    // rules) and returns it.
    TSnapTarget SnapBegin();
    // The warning due for the begin point, with the clean point it offers
    // within maxSnapMs; nothing when the first kept frame decodes cleanly, or
    // from the bytes the clean start carries, or only silent frames borrow.
    std::optional<TBorrowNotice> BeginBorrowNotice(uint32_t maxSnapMs = DefaultSnapMaxMs) const;

    // ---- preview -------------------------------------------------------
    // The frames a preview button plays for the trim range, the settings and
    // the edit as they stand: the end button's when end, one second with
    // oneSecond. A control that holds no number counts as nothing cut.
    TPreviewRange PreviewRange(bool end, bool oneSecond) const;

    // ---- amplification, fades, tags ------------------------------------
    // Silence frames before a cut start carry what its first kept frame
    // borrows from the cut frames (off by default, as a file opens).
    bool CleanStart() const { return cleanStart_; }
    void SetCleanStart(bool on);
    // The silence frames the clean start puts before the first kept frame
    // for the trim range as it stands; 0 when it is off or nothing borrows.
    int32_t CleanStartFrames() const { return open_ ? estimate_.Plan.CleanStartFrames : 0; }
    int Amplification() const { return gains_.Amplification; }
    int FadeIn() const { return gains_.FadeIn; }
    int FadeOut() const { return gains_.FadeOut; }
    void SetAmplification(int steps);
    void SetFadeIn(int position);
    void SetFadeOut(int position);
    // After a change of the amplification: the one-time warning about raising
    // the volume, due the first time any user of registry raises it above 0.
    // It is then recorded there and the preview file at previewPath is spoiled;
    // returns the text to show, or nothing.
    std::optional<std::string> AmplificationWarning(TSettingsStore& registry,
                                                    const std::string& previewPath);
    int TagsEnabled() const { return tagsEnabled_; }
    void ToggleTags();
    void SetTagsEnabled(bool enabled);

    // ---- figures --------------------------------------------------------
    const TSizeEstimate& Estimate() const { return estimate_; }
    TFileInfo Info() const;

    // ---- operations -----------------------------------------------------
    // The silent runs at both ends become the trim counts.
    TTrimCounts AutoTrim();
    // The volume proposal over the kept range; its position becomes the
    // amplification.
    TVolumeProposal MeasureVolume(const TMeasureHooks& hooks = {});
    const std::optional<TVolumeProposal>& LastProposal() const { return proposal_; }
    // With it on, every Save and Save As reads what it wrote back and pairs
    // it with the source's frames; the result stays until the next save.
    void SetProveSaves(bool on) { proveSaves_ = on; }
    // Files opened from now on without the ending's loudness
    // (TAnalysisOptions::EndingLoudness), for a caller that shows neither it
    // nor the frames' levels.
    void SetEndingLoudnessOnOpen(bool on) { endingLoudness_ = on; }
    const std::optional<TSaveProof>& LastProof() const { return proof_; }
    // The normalization marker has been shown since the file was opened.
    bool MarkerShown() const { return markerShown_; }

    // The name and filter index the Save As dialog proposes.
    std::string ProposedSaveAsName() const;
    int ProposedFilterIndex() const;
    // Save in place. Asks UpdateWarning and SaveWAVWithoutHeaderWarning as the
    // settings and the file require; nothing happens (nullopt) on No.
    std::optional<TWriteResult> Save(const TWriteHooks& hooks = {});
    // Save As to path; filterIndex is the dialog's type (1 MP3, 2 WAV; 0: the
    // proposed one). The source itself is refused.
    TWriteResult SaveAs(const std::string& path, int filterIndex = 0,
                        const TWriteHooks& hooks = {});

    // Ctrl+G: a CUE sheet beside the file from its quiet stretches (measured
    // first when no proposal has been shown). Returns its path and tracks.
    struct TCueSheetWritten {
        std::string Path;
        size_t Tracks = 0;
    };
    TCueSheetWritten WriteCueSheet();
    // Ctrl+U: the split by the sheet beside the file or in its tag, with the
    // window's gains, fades and tag switch. The trim counts become those of
    // the last track.
    TCueSplitResult SplitByCueSheet(const TWriteHooks& hooks = {});

    // Frames of the open file as a save writes them, into memory (the
    // window's player): the amplification, and within the kept range (Kept)
    // the fades at the places of the whole output; added silence as given.
    struct TPlayPart {
        int32_t First = 0;
        int32_t Count = 0;
        int32_t SilenceBefore = 0;
        int32_t SilenceAfter = 0;
        bool Kept = false;
    };
    std::vector<uint8_t> WritePlayPart(const TPlayPart& part);

    // A part of the open file laid out by request (a preview), written to
    // target with the window's edits as the request gives them.
    TWriteResult WritePart(const TOutputRequest& request, const TWriteTarget& target);

    // ---- undo and redo ---------------------------------------------------
    // Every change of the edit above is a step; opening, closing and saving
    // end the history (what a save wrote cannot be taken back through it).
    TEditState State() const;
    bool CanUndo() const { return history_.CanUndo(); }
    bool CanRedo() const { return history_.CanRedo(); }
    // False when there is nothing to go back or forward to (or the session
    // is busy).
    bool Undo();
    bool Redo();
    // The change that follows starts a step of its own (a control lost the
    // focus, a drag ended).
    void SealStep() { history_.Seal(); }
    // The last save wrote the open file itself: final, out of undo's reach.
    bool LastSaveWasInPlace() const { return lastSaveInPlace_; }

    // ---- languages and code pages ------------------------------------------
    // The language applied (empty: the built-in texts) and the tag code page
    // the store names (empty: none); the tag code page follows from both and
    // holds for every settings change after this.
    void SetLanguage(const std::string& language, const std::string& storedTagCodePage);
    // The store's tag code page changed (the options dialog): it holds from
    // the next settings change (OptionsAccepted).
    void SetStoredTagCodePage(const std::string& name) { storedTagCodePage_ = name; }
    const std::string& Language() const { return language_; }
    // The settings file beside the program (Shift+F5, Shift+F6). A file not
    // in UTF-8 is read in the code page its bytes fit, not merely the one of
    // the language applied. Import refuses while an operation runs.
    void ExportSettings(const std::string& path) const;
    void ImportSettings(const std::string& path);

    static TSettings DefaultSettings();

private:
    // Records the change a public call makes as one step of the history.
    class TStep;
    void Restore(const TEditState& state);
    void ClearHistory();
    void ReadTagTextsAgain();
    // The tag code page the language and the store decide, into settings.
    void DecideTagCodePage(TSettings& settings) const;
    void ResetForOpenFile();
    void Refresh(TFormatOverride format = {});
    void WarnMp3PRO();
    void AnalyseAgain();
    TWriteResult Write(const std::string& outputPath, const TWriteHooks& hooks);
    // The writer's call, and what it says becomes of the file acted on, a
    // failed write's included.
    TWriteResult WriteAndFollow(const TOutputPlan& plan, const TWriteTarget& target,
                                const TWriteHooks& hooks);
    void Follow(TAfterWrite after);

    TCaller& caller_;
    TSettings settings_;
    TFileModel model_;
    bool open_ = false;
    TActivity activity_ = TActivity::Idle;
    std::string language_;
    std::optional<std::string> storedTagCodePage_; // set: the session decides the tag code page
    int32_t begin_ = -1;
    int32_t end_ = -1;
    TEditGains gains_;
    bool cleanStart_ = false;
    int tagsEnabled_ = 1;
    bool mp3PROWarned_ = false;
    std::optional<bool> ampWarningShown_;
    bool markerShown_ = false;
    bool wholeFileLevels_ = false; // every frame's Energy measured since the file opened
    std::optional<TVolumeProposal> proposal_;
    bool proveSaves_ = false;
    bool endingLoudness_ = true;
    std::optional<TSaveProof> proof_;
    TSizeEstimate estimate_;
    TEditHistory history_;
    uint64_t historyEra_ = 0; // moves on whenever the history is cleared
    int stepDepth_ = 0;
    bool lastSaveInPlace_ = false;
};

} // namespace mivelo
