// The user-facing messages that a language file can replace: the multi-line
// messages and the indexed list MessageStrings. Built-in texts are Chinese.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/Texts.h"

namespace mivelo {

enum class TMessage {
    AmpWarning,
    WarnWhenMissingFH,
    ErrorMissingFH,
    PreviewFailed,
    AcmStreamOpenFailed,
    RemovedBeginning,
    UpdateWarning,
    SaveWAVWithoutHeaderWarning,
    Mp3PROWarning,
    StreamChanges, // followed by one line per change
    AudioLeftOut,  // %t: the seconds left out
};
constexpr int MessageCount = 11;

// Indexes are fixed: language files address entries by them.
enum TMessageString : int {
    NoFileOpen = 0,
    Done = 1,
    NoTagFound = 2,
    None = 3,
    NoValidHeader = 4,
    AccessDenied = 8,
    OpenFailed = 9,
    AnalysisError = 10,
    Yes = 11,
    No = 12,
    Corrupt = 13,
    WriteError = 14,
    NoPreview = 15,
    ExitQuestion = 16,
    SavedInPlaceFinal = 17,
    CueLooksLikeCDFrames = 18,   // read as hundredths, the sheet seems to count 1/75 s
    CueLooksLikeHundredths = 19, // read as 1/75 s, the sheet seems to count hundredths
    CueSheetWritten = 20,        // %1 the sheet, %2 its tracks
    CueTracksWritten = 21,       // %1 the tracks, %2 their folder
    // An interrupted in-place save, found when the file is opened, and the
    // in-place save's own failures; "%s" are put in by FormatString.
    JournalRolledBack = 22,
    JournalCompleted = 23,
    JournalForeign = 24,
    JournalDamaged = 25,
    JournalFileChanged = 26,
    JournalAlreadyApplied = 27,
    JournalOtherFile = 28,
    JournalPending = 29,
    RecoveryFailed = 30,
    RollBackFailed = 31,
    ChangedDuringSave = 32,
    ChangedDuringCopy = 33,
    RecoveredRunAgain = 34,
    NotARegularFile = 35,       // a device or a pipe where a text file was named
    TextFileTooLarge = 36,      // a language, settings or CUE file above its limit
    ExternalPreviewFailed = 37, // "%s" the preview file no program opened
    RollBackFailedFinishes = 38,
};
constexpr int MessageStringCount = 39;

// The product web site; the FAQ address of AmpWarning is built on it.
inline constexpr const char* DefaultWebSiteBase = "https://mivelo.example.org/";

class TMessageTable {
public:
    // Filled with the built-in texts.
    explicit TMessageTable(const std::string& webSiteBase = DefaultWebSiteBase);

    // The language-file key of each multi-line message ("MessageDlgAmpWarning", ...).
    static const char* Key(TMessage m);

    const std::vector<std::string>& Lines(TMessage m) const;
    void SetLines(TMessage m, std::vector<std::string> lines);
    // The lines joined, each followed by CR LF.
    std::string Text(TMessage m) const;
    // Text with every "%s" replaced by the file name without its folder.
    std::string TextFor(TMessage m, const std::string& path) const;

    const std::string& String(int index) const;
    void SetString(int index, std::string text);

    // The texts with arguments (base/Texts.h).
    const std::string& Get(TText id) const;
    void Set(TText id, std::string text);
    // The text of id with its arguments in place.
    std::string Format(TText id, const std::vector<std::string>& args = {}) const;
    std::string Make(const TTextRef& ref) const { return Format(ref.Id, ref.Args); }
    // String(index) with each "%s" replaced by the next of args.
    std::string FormatString(int index, const std::vector<std::string>& args) const;

private:
    std::array<std::string, TextCount> texts_;
    std::array<std::vector<std::string>, MessageCount> messages_;
    std::array<std::string, MessageStringCount> strings_;
};

} // namespace mivelo
