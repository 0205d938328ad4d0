/*
 * Keeps the edit of one open audio file: trim counts, gains, fades, added silence and the tag
 * switch. The setters change these fields inside a TStep, which records the change for undo, and
 * end in Refresh, which computes estimate_ anew. Saving goes through Write, which takes its plan
 * from that estimate, and then through Follow, which closes the file or adapts the edit to the
 * updated model. Open, Close and a completed save clear the history and advance its era, so that
 * steps still running are not recorded. TBusy marks the activity while longer work runs.
 */
#include "session/EditSession.h"

#include "io/MapFile.h"

#include <algorithm>
#include <cstdio>

#include "base/PathName.h"
#include "cue/CueWriter.h"
#include "edit/GainPlan.h"
#include "edit/SaveNames.h"
#include "io/MapFile.h"
#include "io/TextFile.h"
#include "io/WriteErrors.h"
#include "lang/LanguageFile.h"
#include "mpeg/TimeFormats.h"
#include "session/OpenFile.h"
#include "settings/IniFile.h"

namespace mivelo {

namespace {

// The activity for as long as an operation runs, on every path; an
// operation inside another (the measurement a CUE sheet needs) gives the
// outer one back when it ends.
class TBusy {
public:
    // before_ takes the outer activity before the body overwrites it.
    TBusy(TActivity& activity, TActivity now) : activity_(activity), before_(activity) {
        activity_ = now;
    }
    ~TBusy() { activity_ = before_; }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    TActivity& activity_;
    TActivity before_;
};

} // namespace

// Records an undo step by scope: the constructor copies the edit state and the destructor compares
// it with the state at the end. Methods that hold one may call each other; stepDepth_ counts the
// nesting, so AutoTrim with its two frame setters makes one step, of AutoTrim's kind. It has to be
// created before the method changes a field, or the change is missing from the copy.
class TEditSession::TStep {
public:
    // The era is remembered with the state, so that the destructor can tell whether the history
    // was cleared in between.
    TStep(TEditSession& session, TEditKind kind)
        : session_(session), kind_(kind), before_(session.State()), era_(session.historyEra_) {
        ++session_.stepDepth_;
    }
    ~TStep() {
        // Only the outermost call is a step; one that opened, closed or saved
        // a file has ended the history it began in.
        if (--session_.stepDepth_ > 0 || !session_.open_ || session_.historyEra_ != era_) return;
        // A destructor must not let an exception out: that would end the program.
        try {
            session_.history_.Record(before_, session_.State(), kind_);
        } catch (const std::bad_alloc&) {
            // The change stands; only its step is lost.
        }
    }
    TStep(const TStep&) = delete;
    TStep& operator=(const TStep&) = delete;

private:
    TEditSession& session_;
    TEditKind kind_;
    TEditState before_;
    uint64_t era_;
};

TSettings TEditSession::DefaultSettings() {
    TSettings settings;
    SetDefaults(settings);
    return settings;
}

TEditSession::TEditSession(TCaller& caller, const TSettings& settings)
    : caller_(caller), settings_(settings) {}

// Takes new settings without a new analysis, unlike OptionsAccepted: a changed trim aggressivity
// leaves model_ as it is. The step is needed because the added silence is stored in settings_ yet
// belongs to the edit state that undo restores.
void TEditSession::SetSettings(const TSettings& settings) {
    TStep step(*this, TEditKind::Other);
    // Kept because the assignment overwrites it; the comparison has to wait until
    // DecideTagCodePage has settled the new page.
    const TCodePage tagCodePage = settings_.TagCodePage;
    settings_ = settings;
    DecideTagCodePage(settings_);
    if (open_ && settings_.TagCodePage != tagCodePage) ReadTagTextsAgain();
    Refresh();
}

// Before SetLanguage has supplied a stored value the page in the settings is left alone; after
// that the stored value and the language decide, whatever page the new settings bring.
void TEditSession::DecideTagCodePage(TSettings& settings) const {
    if (storedTagCodePage_) settings.TagCodePage = TagCodePageFor(*storedTagCodePage_, language_);
}

void TEditSession::SetLanguage(const std::string& language, const std::string& storedTagCodePage) {
    language_ = language;
    storedTagCodePage_ = storedTagCodePage;
    // Both fields must be set first, as OptionsAccepted derives the tag code page from them. It is
    // handed the session's own settings, so the aggressivity cannot differ and the file is not
    // analysed again; at most the tag texts are read again.
    OptionsAccepted(settings_);
}

void TEditSession::ExportSettings(const std::string& path) const {
    TIniFile file(path, false, CurrentLanguageCodePage(language_));
    SaveSettings(settings_, file);
}

void TEditSession::ImportSettings(const std::string& path) {
    if (!CanImportSettings()) AssertionFailed("settings imported while an operation runs");
    const TCodePage interfacePage = CurrentLanguageCodePage(language_);
    // The bytes are read first only to judge the file's code page; TIniFile then reads the
    // settings from the path.
    const std::optional<std::string> bytes = ReadTextFile(path, caller_.Messages());
    if (!bytes) throw TUserError(TText::NotFound, {path});
    TIniFile file(path, true, LikelyFileCodePage(*bytes, interfacePage));
    // Loaded into a copy, so an exception while reading leaves the session's settings untouched.
    TSettings settings = settings_;
    LoadSettings(settings, file);
    SetSettings(settings);
}

void TEditSession::OptionsAccepted(const TSettings& settings) {
    TStep step(*this, TEditKind::Other);
    const int aggressivity = settings_.RadioGroupTrimAggressivity;
    const TCodePage tagCodePage = settings_.TagCodePage;
    settings_ = settings;
    DecideTagCodePage(settings_);
    // The aggressivity goes into the analysis, so the file is opened again. That refreshes the
    // estimate too, hence the early return. It also clears the history, so the step begun above is
    // dropped by its era check.
    if (open_ && settings_.RadioGroupTrimAggressivity != aggressivity) {
        Reanalyse();
        return;
    }
    if (open_ && settings_.TagCodePage != tagCodePage) ReadTagTextsAgain();
    Refresh();
}

void TEditSession::ReadTagTextsAgain() {
    // Only the texts change: the tag's place and size, which the trim range
    // and the writer rely on, stay as analysed.
    try {
        const TMappedFile view = MapFile(model_.Path, false, nullptr, caller_.Messages());
        // A file that has become shorter than the tag's offset is left alone; the unsigned
        // subtraction below would otherwise wrap to a huge size.
        if (view.Size() < model_.ID3v2Offset) return;
        TID3v2 again;
        again.ReadTag(view.Data() + model_.ID3v2Offset, view.Size() - model_.ID3v2Offset,
                      settings_.TagCodePage);
        if (again.Size != model_.ID3v2.Size) return; // the file changed since
        model_.ID3v2.Title = again.Title;
        model_.ID3v2.Artist = again.Artist;
        model_.ID3v2.Album = again.Album;
        model_.ID3v2.Year = again.Year;
        model_.ID3v2.Genre = again.Genre;
        model_.ID3v2.Comment = again.Comment;
    } catch (const TUserError&) {
        // A file that cannot be read now keeps the texts it was shown with.
    }
}

// Items out of range are limited, not refused: -1 becomes 0, and a number past the list becomes
// SilenceItemCount - 1.
void TEditSession::SetSilenceItems(int begin, int end) {
    TStep step(*this, TEditKind::Silence);
    settings_.ComboBoxAddSilenceBeginning = std::clamp(begin, 0, SilenceItemCount - 1);
    settings_.ComboBoxAddSilenceEnd = std::clamp(end, 0, SilenceItemCount - 1);
    Refresh();
}

// ---- the file --------------------------------------------------------------

void TEditSession::Open(const std::string& path) {
    TBusy busy(activity_, TActivity::Analysing);
    try {
        TAnalysisOptions options = AnalysisOptionsFrom(settings_);
        options.EndingLoudness = endingLoudness_;
        model_ = OpenFile(path, options, caller_);
    } catch (...) {
        // The partly rebuilt model can be neither edited nor saved.
        Close();
        throw;
    }
    // Only after OpenFile has succeeded, because the counts are limited by the new model's frame
    // count.
    ResetForOpenFile();
}

void TEditSession::ResetForOpenFile() {
    ClearHistory();
    lastSaveInPlace_ = false;
    open_ = true;
    tagsEnabled_ = 1;
    // Counts of the previous file carry over unless they were cleared; the
    // controls limit them to the new file.
    if (begin_ < 0 || end_ < 0) begin_ = end_ = 0;
    // A count of 500 carried over to a file of 300 frames becomes 300. Each end is limited on its
    // own here.
    begin_ = std::min(begin_, model_.FrameCount);
    end_ = std::min(end_, model_.FrameCount);
    gains_.Amplification =
        std::clamp(settings_.TrackBarDefaultAmplification, AmplificationMin, AmplificationMax);
    if (settings_.CheckBoxResetFadeControlsWhenOpen) gains_.FadeIn = gains_.FadeOut = 0;
    if (settings_.CheckBoxResetAddSilenceWhenOpen)
        settings_.ComboBoxAddSilenceBeginning = settings_.ComboBoxAddSilenceEnd = 0;
    // The mp3PRO warning comes at most once for each opened file.
    mp3PROWarned_ = false;
    Refresh();
}

void TEditSession::RunOpenFollowUps() {
    if (!open_) return;
    // Trimming goes first because the measurement below is given begin_ and end_, and so follows
    // the trimmed range.
    if (settings_.CheckBoxAutoDetectSilence) AutoTrim();
    if (settings_.CheckBoxAutoNormalizeVolume) MeasureVolume();
    WarnAboutMissingHeaders();
}

void TEditSession::WarnAboutMissingHeaders() {
    if (!open_) return;
    const TMessageTable& messages = caller_.Messages();
    // With the setting on, one missing header is enough for a warning; with it off, it takes ten.
    // Three missing headers are therefore reported only when the setting is on.
    if (settings_.CheckBoxWarnWhenMissingFH && model_.MissingHeaderCount > 0)
        caller_.Warning(messages.TextFor(TMessage::WarnWhenMissingFH, model_.Path));
    else if (model_.MissingHeaderCount > 9)
        caller_.Warning(messages.TextFor(TMessage::ErrorMissingFH, model_.Path));
    if (model_.StreamChangeCount > 0) {
        std::string text = messages.TextFor(TMessage::StreamChanges, model_.Path);
        for (const std::string& line : StreamChangeLines(model_)) text += line + "\r\n";
        caller_.Warning(text);
    }
    if (model_.LeftOut.Frames > 0) {
        std::string text = messages.TextFor(TMessage::AudioLeftOut, model_.Path);
        const std::string seconds = LeftOutSeconds(model_);
        // The message may hold "%t" more than once. The search goes on from the start of the
        // inserted text, so the seconds must not contain "%t" themselves.
        for (size_t at = text.find("%t"); at != std::string::npos; at = text.find("%t", at))
            text.replace(at, 2, seconds);
        caller_.Warning(text);
    }
}

void TEditSession::Reanalyse() {
    if (!open_) return;
    // A copy, because Open takes the path by reference while it replaces model_, which owns this
    // string.
    const std::string path = model_.Path;
    // If this throws, the file has been closed and the edit is gone. On success the trim is
    // proposed again if the setting asks for it, but the volume is not measured again.
    Open(path);
    if (settings_.CheckBoxAutoDetectSilence) AutoTrim();
}

// Ends the edit but leaves the old contents in model_, so code that reads the model has to check
// open_ first.
void TEditSession::Close() {
    ClearHistory();
    open_ = false;
    tagsEnabled_ = 1;
    // -1 marks a count as unset, and ResetForOpenFile then starts the next file at 0. With the
    // setting off the counts carry over to that file.
    if (settings_.CheckBoxResetTrimmingPointsWhenOpen) begin_ = end_ = -1;
    markerShown_ = false;
    wholeFileLevels_ = false;
    proposal_.reset();
    estimate_ = TSizeEstimate{};
}

uint32_t TEditSession::TotalSeconds() const {
    if (!open_) return 0;
    return FramesToSeconds(model_.FirstHeader, static_cast<uint32_t>(model_.FrameCount));
}

// ---- trim range ------------------------------------------------------------

void TEditSession::WarnMp3PRO() {
    if (open_ && model_.IsMp3PRO && settings_.CheckBoxWarnWhenTrimBeginning_mp3PRO &&
        !mp3PROWarned_ && begin_ > 0) {
        // Set before the warning is shown, so that an edit made while it is on screen does not
        // raise it again.
        mp3PROWarned_ = true;
        caller_.Warning(caller_.Messages().TextFor(TMessage::Mp3PROWarning, model_.Path));
    }
}

// A negative count means unset and is stored as -1; a count past the end is limited to the frame
// count. When the two cuts overlap, the end gives way to the begin just set.
void TEditSession::SetBeginFrames(int32_t frames) {
    TStep step(*this, TEditKind::BeginTrim);
    begin_ = frames < 0 ? -1 : std::min(frames, model_.FrameCount);
    WarnMp3PRO();
    // With 1000 frames and an end count of 300, a begin of 800 lowers the end to 200. The sum is
    // taken in 64 bits, as two large 32-bit counts could overflow.
    if (begin_ >= 0 && end_ >= 0 && int64_t{begin_} + end_ > model_.FrameCount)
        end_ = model_.FrameCount - begin_;
    Refresh();
}

void TEditSession::SetEndFrames(int32_t frames) {
    TStep step(*this, TEditKind::EndTrim);
    end_ = frames < 0 ? -1 : std::min(frames, model_.FrameCount);
    // Here the begin gives way: with 1000 frames, a begin of 800 and an end of 300, it is set to
    // 700. The sum then equals the frame count, so SetBeginFrames does not change the end in turn;
    // it also gives the mp3PRO warning and refreshes.
    if (begin_ >= 0 && end_ >= 0 && int64_t{begin_} + end_ > model_.FrameCount)
        SetBeginFrames(model_.FrameCount - end_);
    else
        Refresh();
}

void TEditSession::SetBeginSeconds(uint32_t seconds) {
    TStep step(*this, TEditKind::BeginTrim);
    const uint32_t total = TotalSeconds();
    // Limited to the file's length, so that total - seconds below cannot wrap around.
    seconds = std::min(seconds, total);
    begin_ = static_cast<int32_t>(SecondsToFrames(model_.FirstHeader, seconds));
    WarnMp3PRO();
    // The end time gives way; rounding up may still leave one frame too many,
    // which the estimate shows as no valid range.
    if (end_ >= 0 && int64_t{begin_} + end_ > model_.FrameCount)
        end_ = static_cast<int32_t>(SecondsToFrames(model_.FirstHeader, total - seconds));
    Refresh();
}

// The mirror of SetBeginSeconds: the begin gives way to the end. In a file of 100 seconds, an end
// of 70 that overlaps moves the begin to the frames of 30 seconds.
void TEditSession::SetEndSeconds(uint32_t seconds) {
    TStep step(*this, TEditKind::EndTrim);
    const uint32_t total = TotalSeconds();
    seconds = std::min(seconds, total);
    end_ = static_cast<int32_t>(SecondsToFrames(model_.FirstHeader, seconds));
    if (begin_ >= 0 && int64_t{begin_} + end_ > model_.FrameCount) {
        begin_ = static_cast<int32_t>(SecondsToFrames(model_.FirstHeader, total - seconds));
        WarnMp3PRO();
    }
    Refresh();
}

// Takes both counts as given, with neither limits nor the mp3PRO warning, so the caller must pass
// counts that fit the file.
void TEditSession::SetTrim(int32_t begin, int32_t end) {
    TStep step(*this, TEditKind::Other);
    begin_ = begin;
    end_ = end;
    Refresh();
}

void TEditSession::MoveEndToBegin() {
    TStep step(*this, TEditKind::Other);
    if (!CanEdit() || begin_ < 0) return;
    // With 1000 frames and a begin of 300 the end count becomes 700: the two cuts meet and no
    // frame lies between them. The sum does not exceed the frame count, so the begin stays put.
    SetEndFrames(model_.FrameCount - begin_);
}

// Returns how many frames it takes to reach a time, rounded up to a whole frame. With 1152 samples
// per frame at 44100 Hz, 1000 ms is 38.28 frames and gives 39. A time of zero or less gives 0, as
// does a header whose version and layer have no frame length.
int64_t FrameBoundaryAtMs(const TFrameHeader& h, int64_t ms) {
    const uint64_t spf = SamplesPerFrame[h.Version & 3][h.Layer & 3];
    if (spf == 0 || ms <= 0) return 0;
    // Still a thousand times the number of samples, as ms is not divided; the divisor below
    // carries the same factor, so no precision is lost.
    const uint64_t samples = static_cast<uint64_t>(ms) * h.SampleRate;
    return static_cast<int64_t>((samples + spf * 1000 - 1) / (spf * 1000));
}

namespace {

// Seconds with two decimals, cut off rather than rounded: 61239 ms gives "61.23".
std::string MsText(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000 / 10));
    return text;
}

// The refusal of a count that reaches past the file's end: by how the count
// was given (frames, a time, a position) and at which end.
TText PastEndText(const TTrimRequest& r, bool atEnd) {
    static constexpr TText Texts[3][2] = {
        {TText::TrimBeginCutTooLong, TText::TrimEndCutTooLong},
        {TText::TrimBeginTimePastEnd, TText::TrimEndTimePastEnd},
        {TText::TrimBeginPositionPastEnd, TText::TrimEndPositionPastEnd},
    };
    // The same precedence as in SetTrimExactly: a position counts before a time, and a time before
    // a number of frames.
    return Texts[r.PositionMs ? 2 : r.Ms ? 1 : 0][atEnd ? 1 : 0];
}

} // namespace

// Refuses a count past the file's end, where the other setters limit it. A time at the end is a
// length to cut off, while a position is where the kept part stops: with 1000 frames, a time worth
// 400 frames cuts 400, and a position at frame 400 cuts 600.
void TEditSession::SetTrimExactly(const TTrimRequest& begin, const TTrimRequest& end) {
    TStep step(*this, TEditKind::Other);
    const TFrameHeader& h = model_.FirstHeader;
    const int32_t n = model_.FrameCount;
    const auto count = [&](const TTrimRequest& r, bool atEnd) -> int32_t {
        // A request that gives neither a position, a time nor frames counts as 0 frames.
        const bool timed = r.PositionMs || r.Ms;
        const int64_t ms = r.PositionMs ? *r.PositionMs : r.Ms.value_or(0);
        const int64_t frames = timed ? FrameBoundaryAtMs(h, ms) : r.Frames.value_or(0);
        if (frames > n)
            throw TUserError(
                PastEndText(r, atEnd),
                timed ? std::vector{MsText(ms), FormatMinSecHundredths(h, static_cast<uint32_t>(n))}
                      : std::vector{std::to_string(frames), std::to_string(n)});
        // A position at the end keeps what lies before it.
        return static_cast<int32_t>(atEnd && r.PositionMs ? n - frames : frames);
    };
    // Both counts are worked out before either is stored, so a refusal of the second leaves the
    // range unchanged and no step is recorded.
    const int32_t b = count(begin, false);
    const int32_t e = count(end, true);
    begin_ = b;
    end_ = e;
    Refresh();
}

// Tests the two cuts together; cuts that add up to exactly the frame count still pass.
void TEditSession::CheckTrimFits(int32_t begin, int32_t end) const {
    if (int64_t{begin} + end > model_.FrameCount)
        throw TUserError(TText::TrimCutsTooLong, {std::to_string(begin), std::to_string(end),
                                                  std::to_string(model_.FrameCount)});
}

std::string TEditSession::TrimTimeLabel(int32_t frames) const {
    if (frames < 0 || model_.FirstHeader.SampleRate == 0) return {};
    // Appended rather than prefixed: GCC 12's -Wrestrict misreads inserting
    // before a temporary string in an optimised build.
    std::string label = "(";
    label += FormatSeconds(model_.FirstHeader, static_cast<uint32_t>(frames), 2);
    label += ')';
    return label;
}

// ---- clean cut points ------------------------------------------------------

int32_t TEditSession::BeginBorrowsFrames() const {
    return open_ ? BorrowedCutFrames(model_, begin_) : 0;
}

TSnapTarget TEditSession::BeginSnapTarget() const {
    // Without an open file the target is the begin itself, or 0 when it is unset, so callers see
    // no distance to move.
    return open_ ? SnapTarget(model_, begin_) : TSnapTarget{std::max(begin_, 0)};
}

// Gives the snap target only when it lies at most maxMs before the begin, and nothing when it is
// farther away.
std::optional<TSnapTarget> TEditSession::BeginSnapWithin(uint32_t maxMs) const {
    const TSnapTarget target = BeginSnapTarget();
    const int32_t back = std::max(begin_, 0) - target.Frame;
    // The sign is tested first, so that only a positive distance is converted to unsigned.
    if (back <= 0 || FramesToMs(model_.FirstHeader, static_cast<uint32_t>(back)) <= maxMs)
        return target;
    return std::nullopt;
}

std::optional<TBorrowNotice> TEditSession::BeginBorrowNotice(uint32_t maxSnapMs) const {
    const int32_t borrowed = BeginBorrowsFrames();
    // Once the clean start contributes frames there is no notice, even though the cut itself still
    // borrows.
    if (borrowed == 0 || CleanStartFrames() > 0) return std::nullopt;
    TBorrowNotice notice;
    notice.Borrowed = borrowed;
    notice.Target = BeginSnapTarget();
    // Only silent frames borrow: a cut elsewhere would spare nothing audible.
    if (notice.Target.Frame == begin_) return std::nullopt;
    // Tells only whether the target is within reach; a notice is returned either way.
    notice.Within = BeginSnapWithin(maxSnapMs).has_value();
    return notice;
}

TPreviewRange TEditSession::PreviewRange(bool end, bool oneSecond) const {
    if (!open_) return {};
    // Unset counts, stored as -1, are taken as no cut.
    const TPreviewTrim trim{std::max(begin_, 0), std::max(end_, 0), model_.FrameCount};
    const int32_t n =
        PreviewLengthFrames(model_.FirstHeader, settings_.SpinEditPreviewLength, oneSecond);
    const bool cutPart = settings_.RadioGroupPreviewPlaysWhat;
    return end ? EndPreviewRange(trim, n, cutPart, estimate_.SilenceFramesEnd, gains_.FadeOut)
               : BeginPreviewRange(trim, n, cutPart, estimate_.SilenceFramesBegin, gains_.FadeIn);
}

TSnapTarget TEditSession::SnapBegin() {
    TStep step(*this, TEditKind::Other);
    const TSnapTarget target = BeginSnapTarget();
    // An unset begin is not moved. The target is returned even then, so the caller has to compare
    // it with the begin to see whether anything changed.
    if (open_ && begin_ >= 0 && target.Frame != begin_) SetBeginFrames(target.Frame);
    return target;
}

// ---- amplification, fades, tags -------------------------------------------

void TEditSession::SetAmplification(int steps) {
    // Changes of this kind that follow each other join: a drag from 0 through 1 and 2 to 3 is one
    // undo step back to 0, until the history is sealed.
    TStep step(*this, TEditKind::Amplification);
    gains_.Amplification = std::clamp(steps, AmplificationMin, AmplificationMax);
    Refresh();
}

void TEditSession::SetFadeIn(int position) {
    TStep step(*this, TEditKind::FadeIn);
    gains_.FadeIn = std::clamp(position, 0, FadePositionMax);
    Refresh();
}

void TEditSession::SetCleanStart(bool on) {
    // Recorded as Other, which does not join, so each switch is an undo step of its own.
    TStep step(*this, TEditKind::Other);
    cleanStart_ = on;
    Refresh();
}

void TEditSession::SetFadeOut(int position) {
    TStep step(*this, TEditKind::FadeOut);
    gains_.FadeOut = std::clamp(position, 0, FadePositionMax);
    Refresh();
}

// Returns the warning text at most once in a session, at the first call with an amplification
// above 0. Until then the store is read again on each call, so a mark written meanwhile by another
// session is respected.
std::optional<std::string> TEditSession::AmplificationWarning(TSettingsStore& registry,
                                                              const std::string& previewPath) {
    // The store is asked on every change until the warning has been shown.
    if (!ampWarningShown_ || !*ampWarningShown_) {
        const int stored = registry.ReadInteger(
            SettingsSection, RegistryValue::AmpWarningHasAlreadyBeenDisplayed, 0);
        // Only the low byte of the stored number counts: 1 means shown, while 256 reads as not
        // shown.
        ampWarningShown_ = (stored & 0xFF) != 0;
        if (gains_.Amplification > 0 && !*ampWarningShown_) {
            ampWarningShown_ = true;
            registry.WriteInteger(SettingsSection, RegistryValue::AmpWarningHasAlreadyBeenDisplayed,
                                  1);
            ScramblePreviewFile(previewPath);
            return caller_.Messages().Text(TMessage::AmpWarning);
        }
    }
    return std::nullopt;
}

void TEditSession::ToggleTags() {
    SetTagsEnabled(tagsEnabled_ == 0);
}

void TEditSession::SetTagsEnabled(bool enabled) {
    TStep step(*this, TEditKind::Tags);
    tagsEnabled_ = enabled ? 1 : 0;
    Refresh();
}

// Computes the estimate from the current edit, and does nothing without an open file. A change of
// the trim counts has to end here, because Write refuses an estimate made for other counts.
void TEditSession::Refresh(TFormatOverride format) {
    if (!open_) return;
    EstimateOutput(estimate_, model_, settings_, begin_, end_, tagsEnabled_, format, gains_,
                   cleanStart_);
}

TFileInfo TEditSession::Info() const {
    const TMessageTable& messages = caller_.Messages();
    return BuildFileInfo(model_, messages, YesNoFrom(messages), tagsEnabled_,
                         settings_.TagCodePage);
}

// ---- operations ------------------------------------------------------------

TTrimCounts TEditSession::AutoTrim() {
    TStep step(*this, TEditKind::AutoTrim);
    if (!open_) return {};
    const TTrimCounts trim =
        ProposeSilenceTrim(model_, settings_.CheckBoxDisableSilenceDetectionBeginning_mp3PRO);
    // As the two frame controls are set: the begin first, then the end.
    SetBeginFrames(trim.Begin);
    // Set last, so if the two proposed cuts overlapped, the end would keep its count and the begin
    // would give way.
    SetEndFrames(trim.End);
    // The counts as proposed; begin_ and end_ hold them after limiting.
    return trim;
}

TVolumeProposal TEditSession::MeasureVolume(const TMeasureHooks& hooks) {
    TStep step(*this, TEditKind::AutoVolume);
    if (!open_) AssertionFailed("a measurement without an open file");
    TVolumeProposal proposal;
    {
        // The inner scope ends the measuring activity before the amplification is set. If the
        // measurement throws, neither the old proposal nor the amplification has changed.
        TBusy busy(activity_, TActivity::Measuring);
        proposal = ProposeVolume(model_.Path, model_, begin_, end_, settings_, caller_, hooks);
    }
    proposal_ = proposal;
    if (proposal.MarkerVisible) markerShown_ = true;
    // Without a cut at either end the measurement covered the whole file, and WriteCueSheet need
    // not measure it again.
    if (begin_ <= 0 && end_ <= 0) wholeFileLevels_ = true;
    SetAmplification(proposal.Position);
    return proposal;
}

std::string TEditSession::ProposedSaveAsName() const {
    return mivelo::ProposedSaveAsName(FileNameOf(model_.Path), settings_, estimate_.WAVOutput,
                                      model_.FirstHeader,
                                      static_cast<uint32_t>(estimate_.OutputFrames));
}

int TEditSession::ProposedFilterIndex() const {
    return SaveFilterIndex(estimate_.WAVOutput);
}

// Returns nothing when no write was started: the session cannot save, a question was declined, or
// a trim count is unset. Errors of the write itself are thrown.
std::optional<TWriteResult> TEditSession::Save(const TWriteHooks& hooks) {
    if (!CanSave()) return std::nullopt;
    const TMessageTable& messages = caller_.Messages();
    if (settings_.CheckBoxOverwriteAsk &&
        !caller_.Ask(TQuestion::UpdateWarning,
                     messages.TextFor(TMessage::UpdateWarning, model_.Path)))
        return std::nullopt;
    if (AsksSaveWAVWithoutHeader(model_.Path, estimate_.WAVOutput, model_.RIFFHeaderSize) &&
        !caller_.Ask(TQuestion::SaveWAVWithoutHeaderWarning,
                     messages.TextFor(TMessage::SaveWAVWithoutHeaderWarning, model_.Path)))
        return std::nullopt;
    if (begin_ < 0 || end_ < 0) return std::nullopt;
    // The empty path stands for saving in place.
    return Write({}, hooks);
}

TWriteResult TEditSession::SaveAs(const std::string& path, int filterIndex,
                                  const TWriteHooks& hooks) {
    if (!open_) AssertionFailed("Save As without an open file");
    CheckSaveAsTarget(model_.Path, path);
    // Index 0 means that no type was chosen, and the proposed type is what the estimate already
    // assumes; neither needs a new estimate.
    const bool other = filterIndex != 0 && filterIndex != ProposedFilterIndex();
    // The chosen type decides the output kind for this one write.
    if (other) Refresh({true, filterIndex == 2});
    try {
        TWriteResult result = Write(path, hooks);
        if (other) Refresh();
        return result;
    } catch (...) {
        // The estimate goes back to the session's own type after a failure too; otherwise the next
        // save would still use the type chosen for this one.
        if (other) Refresh();
        throw;
    }
}

TWriteResult TEditSession::Write(const std::string& outputPath, const TWriteHooks& hooks) {
    // The plan comes from the estimate, so the estimate must be valid and made for exactly the
    // current counts.
    if (!estimate_.Valid || estimate_.BeginTrim != begin_ || estimate_.EndTrim != end_)
        throw TUserError(EmptyOutputText);
    // Dropped first, so that a failed or skipped write does not leave the proof of an earlier save
    // behind.
    proof_.reset();
    // The digest is taken from a view released before the write begins.
    TSourceDigest digest;
    const std::string sourcePath = model_.Path;
    // The digest has to be taken before writing, since a save in place replaces the frames it
    // describes.
    if (proveSaves_) {
        const TMappedFile view = MapFile(model_.Path, false, nullptr, caller_.Messages());
        digest = DigestSource(model_, std::span<const uint8_t>(view.Data(), view.Size()),
                              estimate_.Plan.FirstFrame, estimate_.Plan.LastFrame,
                              AskedTagRules(settings_, tagsEnabled_, estimate_.WAVOutput));
    }
    TBusy busy(activity_, TActivity::Writing);
    TWriteResult result =
        WriteAndFollow(estimate_.Plan, SaveTarget(model_, settings_, outputPath), hooks);
    // A skipped write keeps the undo steps. After a real one they are cleared, as their counts
    // refer to the file as it was before.
    if (!result.Skipped) {
        ClearHistory();
        lastSaveInPlace_ = outputPath.empty();
    }
    if (proveSaves_ && !result.Skipped) {
        // The file to prove is the path asked for, else the name the write ended with, else the
        // source itself.
        const std::string written = !outputPath.empty()         ? outputPath
                                    : !result.FinalPath.empty() ? result.FinalPath
                                                                : sourcePath;
        try {
            proof_ = ProveSave(digest, written, caller_);
        } catch (const std::exception&) {
            // The save itself succeeded; only its proof could not be read.
        }
    }
    return result;
}

// Writes the output and brings the session in line with what became of the open file, after a
// failure as well as after success.
TWriteResult TEditSession::WriteAndFollow(const TOutputPlan& plan, const TWriteTarget& target,
                                          const TWriteHooks& hooks) {
    bool began = false;
    TWriteHooks seen = hooks;
    // Wraps the caller's hook to note that output has begun. The lambda refers to locals of this
    // call, so the hooks must not be used after it returns.
    seen.OutputBegins = [&] {
        began = true;
        if (hooks.OutputBegins) hooks.OutputBegins();
    };
    TWriteResult result;
    try {
        result = WriteOutput(model_, settings_, plan, target, caller_, seen);
    } catch (...) {
        // A failure before any output leaves the session as it is; after that, the target decides
        // what happens to the open file.
        if (began) Follow(AfterFailedWrite(target));
        throw;
    }
    Follow(result.Action);
    return result;
}

void TEditSession::Follow(TAfterWrite after) {
    if (after == TAfterWrite::CloseFile) {
        Close();
    } else if (after == TAfterWrite::ModelUpdated) {
        // The counts stay, limited by the new frame count; the file's tags
        // count again, as for every file shown anew.
        begin_ = std::min(begin_, model_.FrameCount);
        end_ = std::min(end_, model_.FrameCount);
        tagsEnabled_ = 1;
        Refresh();
    }
}

// Writes by a plan of its own and leaves the edit, the estimate and the history alone; the
// result's Action is for the caller to judge.
TWriteResult TEditSession::WritePart(const TOutputRequest& request, const TWriteTarget& target) {
    if (!open_) AssertionFailed("a part written without an open file");
    TBusy busy(activity_, TActivity::Writing);
    return WriteOutput(model_, settings_, PlanOutput(model_, settings_, request), target, caller_);
}

std::vector<uint8_t> TEditSession::WritePlayPart(const TPlayPart& part) {
    if (!open_) AssertionFailed("a part played without an open file");
    TOutputRequest r =
        PlayedPartRequest({part.First, part.Count, part.SilenceBefore, part.SilenceAfter},
                          model_.FrameCount, gains_.Amplification, tagsEnabled_);
    r.ToMemory = true;
    TOutputPlan plan = PlanOutput(model_, settings_, r);
    if (part.Kept && estimate_.Valid) {
        // The gains of these frames in the saved output, fades included.
        plan.Gain = estimate_.Plan.Gain;
        plan.GainsApply = estimate_.Plan.GainsApply;
        // The gains count from the first saved frame: if the output starts at frame 100, a part
        // from frame 250 starts 150 gains in. A part that starts before the output uses offset 0.
        plan.GainOffset = std::max(0, part.First - estimate_.Plan.FirstFrame);
    }
    std::vector<uint8_t> bytes(plan.OutputSize);
    TWriteTarget target = PartTarget(model_);
    // The target points into bytes, so the vector must not be resized until the write has
    // returned.
    target.MemoryTarget = std::span<uint8_t>(bytes.data(), bytes.size());
    const TWriteResult written = WriteOutput(model_, settings_, plan, target, caller_);
    // Shortened to the size the write reports; the minimum keeps the vector from growing past what
    // was planned.
    bytes.resize(std::min<size_t>(bytes.size(), static_cast<size_t>(written.Value)));
    return bytes;
}

// May measure the volume first, and that also sets the proposed amplification, so writing a sheet
// can change the edit and add an undo step.
TEditSession::TCueSheetWritten TEditSession::WriteCueSheet() {
    if (!open_) AssertionFailed("a CUE sheet without an open file");
    // The sheet needs every frame's energy: measured by a proposal. A
    // proposal measures only the trim range (after a split, the last
    // track's), so the rest is measured on its own.
    if (!markerShown_) MeasureVolume();
    if (!wholeFileLevels_) {
        // In a scope of its own, so that measuring ends before the writing activity begins.
        TBusy busy(activity_, TActivity::Measuring);
        MeasureLevels(model_.Path, model_, 0, model_.FrameCount, caller_);
        wholeFileLevels_ = true;
    }
    TBusy busy(activity_, TActivity::Writing);
    TCueSheetWritten written;
    written.Path = mivelo::WriteCueSheet(model_.Path, model_, settings_, &written.Tracks);
    return written;
}

TCueSplitResult TEditSession::SplitByCueSheet(const TWriteHooks& hooks) {
    TStep step(*this, TEditKind::Other);
    if (!open_) AssertionFailed("a CUE split without an open file");
    TCueSplitOptions options;
    options.GainSteps = gains_.Amplification;
    options.FadeInPos = gains_.FadeIn;
    options.FadeOutPos = gains_.FadeOut;
    options.TagsEnabled = tagsEnabled_;
    // The tracks are new files, written with the file kept open: the open
    // file stays as it was, whatever happens.
    TBusy busy(activity_, TActivity::Writing);
    const TCueSplitResult result =
        mivelo::SplitByCueSheet(model_.Path, model_, settings_, options, caller_, hooks);
    // The range of the last track becomes the trim range. SetTrim runs inside the step opened
    // above, so the whole split is undone at once.
    if (result.SheetFound && !result.Files.empty())
        SetTrim(result.LastRange.Begin, result.LastRange.End);
    return result;
}

// ---- undo and redo -------------------------------------------------------

TEditState TEditSession::State() const {
    // Must cover the same fields as Restore. A field missing here is not compared, so a change to
    // it alone would record no step and could not be undone.
    TEditState state;
    state.Begin = begin_;
    state.End = end_;
    state.Amplification = gains_.Amplification;
    state.FadeIn = gains_.FadeIn;
    state.FadeOut = gains_.FadeOut;
    state.SilenceBegin = settings_.ComboBoxAddSilenceBeginning;
    state.SilenceEnd = settings_.ComboBoxAddSilenceEnd;
    state.TagsEnabled = tagsEnabled_;
    state.CleanStart = cleanStart_;
    return state;
}

// Sets the fields directly and not through the setters, whose steps would be recorded as new
// changes and clear the redo list.
void TEditSession::Restore(const TEditState& state) {
    // Each state was reached through the rules once; it is taken as it was.
    begin_ = std::min(state.Begin, model_.FrameCount);
    end_ = std::min(state.End, model_.FrameCount);
    gains_.Amplification = state.Amplification;
    gains_.FadeIn = state.FadeIn;
    gains_.FadeOut = state.FadeOut;
    settings_.ComboBoxAddSilenceBeginning = state.SilenceBegin;
    settings_.ComboBoxAddSilenceEnd = state.SilenceEnd;
    tagsEnabled_ = state.TagsEnabled;
    cleanStart_ = state.CleanStart;
    Refresh();
}

bool TEditSession::Undo() {
    if (!CanEdit()) return false;
    // The current state is handed over so that the history can keep it for Redo.
    const std::optional<TEditState> state = history_.Undo(State());
    if (state) Restore(*state);
    return state.has_value();
}

bool TEditSession::Redo() {
    if (!CanEdit()) return false;
    // The mirror of Undo: the current state goes back onto the undo list.
    const std::optional<TEditState> state = history_.Redo(State());
    if (state) Restore(*state);
    return state.has_value();
}

void TEditSession::ClearHistory() {
    history_.Clear();
    // A TStep begun before this holds the old number and therefore records nothing when it ends,
    // so no state of the previous file enters the new history.
    ++historyEra_;
}

} // namespace mivelo
