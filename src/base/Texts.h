// The program's texts with arguments: each has an id, the key a language file
// gives it in its "Messages" section, and a built-in (Chinese) text in which
// %1 .. %9 stand for the arguments. Errors carry an id and its arguments; the
// text is made where it is shown, in the language shown there.
#pragma once

#include <string>
#include <vector>

namespace mivelo {

enum class TText {
    Verbatim, // its one argument as it stands: a separator, a system reason
    EndingNatural,
    EndingAbrupt,
    AverageBitrate,
    MapFailed,
    EmptyFile,
    ViewFailed,
    FileTooLarge,
    FileTooLargeNamed,
    CreateFailed,
    DiskFullHint,
    SaveAsOntoSource,
    SaveAsOntoSourceCli,
    VolumeNotDecodable,
    VolumeNeedsLayer3,
    VolumeDecoderFailed,
    CueInvalid,
    CueIndexOrder,
    CueIndexRange,
    CuePerformerAfterIndex,
    CueTooManyTracks,
    CueNotInteger,
    CueSymlinkFolder,
    CueBorrowingTracks,
    CueBorrowingStart,
    PreviewLayer3Only,
    PreviewUseExternal,
    PreviewFailedSuffix,
    SilenceSeconds,
    SilenceMinutes,
    TrimBeginPositionPastEnd,
    TrimEndPositionPastEnd,
    TrimBeginTimePastEnd,
    TrimEndTimePastEnd,
    TrimBeginCutTooLong,
    TrimEndCutTooLong,
    TrimCutsTooLong,
    OutputEmpty,
    OutputTooLarge,
    OutputMemoryTooSmall,
    FileChangedSinceOpen,
    NoDiskSpace,
    BorrowWarning,
    BorrowWarningOne,
    BorrowClicks,
    BorrowSnapOffer,
    BorrowNoCleanPoint,
    CleanStartNote,
    CleanStartNoteOne,
    CleanStartNothingBorrowed,
    CleanStartBeforeFile,
    ProofLossless,
    ProofNotLossless,
    ProofIdentical,
    ProofGainShifted,
    ProofStepsVary,
    ProofSilence,
    ProofOther,
    ProofLacking,
    ProofGaplessLost,
    ProofTagLacking,
    ProofTagChanged,
    ProofFrames,
    ProofIdenticalLine,
    ProofGainLine,
    ProofSteps,
    ProofStepsMost,
    ProofSilenceLine,
    ProofOtherLine,
    ProofSeekFrame,
    ProofSeekTrue,
    ProofSeekWrong,
    ProofTags,
    ProofNone,
    TagAdded,
    TagDropped,
    TagKept,
    TagChanged,
    AboutCredit,
    FieldEmphasis,
    FieldOriginal,
    FieldCopyright,
    FieldChannelMode,
    FieldPrivate,
    FieldCRC,
    FieldLayer,
    FieldSampleRate,
    OrMp3PRO,
    FileChangedWhileRead,
    NotFound,
    StopRequested,
    SettingNotSaved,
    SettingsNotRead,
    LanguagePleaseWait,
    LanguageDownloaded,
    LanguageDownloadFailed,
    LanguageCheckConnection,
    LanguagePrompt,
    LanguageNotice,
    LanguageNoticeQuestion,
    MainCaption, // %1 the product and its version
    DecoderPrepareFailed,
    DecoderConvertFailed,
    DecoderCloseFailed,
    InvalidCountryCode,
    PathFailed,
    AtBeyondEnd,
    StdoutFailed,
    StdoutIsTerminal,
    StdoutIsInput,
    GainNeedsLayer3,
    WavNeedsLayer3,
    NormalizeNoFrames,
    OutputExists,
    WarningLine,
    NotStarted,
    WavHeaderHint,
    AutoTrimNote,
    NormalizeNote,
    FrameAndTime,
    SnapNoCleanPoint,
    SnapNothingBorrows,
    SnapOnlySilentBorrow,
    SnapMovedClean,
    SnapMovedSilent,
    NoCueSheet,
    NotSaved,
    InternalError,
    BorrowFarHint,
    BorrowSnapHint,
    WavNamedMp3,
    MpegNamedWav,
    PlayerOtherFile,
    HideLevelStrip,
    Count, // not a text
};
inline constexpr int TextCount = static_cast<int>(TText::Count);

// The language-file section of these texts.
inline constexpr const char* TextsSection = "Messages";

// The key of id in the "Messages" section ("EmptyFile", ...).
const char* TextKey(TText id);
const char* BuiltInText(TText id);

// pattern with %1 .. %9 replaced by the arguments (a missing one by
// nothing); "%%" is a percent sign.
std::string FormatText(const std::string& pattern, const std::vector<std::string>& args);

// A text to be made: an id and its arguments.
struct TTextRef {
    TText Id;
    std::vector<std::string> Args;
};

} // namespace mivelo
