// The user's options: one member per persisted setting, named by the options
// dialog's control that edits it, which is also its value name in the
// registry and in the exported settings file, and the legacy tag code page.
// SettingTable describes every member once; defaults, loading, saving, the
// dialog and the command line all walk it.
#pragma once

#include <array>
#include <climits>
#include <string>
#include <string_view>
#include <variant>

#include "mpeg/ScanFrames.h"

namespace mivelo {

class TSettingsStore;

// The ID3v1 modes of RadioButtonID3Remove.
enum TID3v1Mode : int {
    ID3v1Remove = 0,
    ID3v1Keep = 1,
    ID3v1FromFileName = 2, // created from the file name when there is none
};
// The CUE split modes of RadioGroupCueSplit.
enum TCueSplitMode : int {
    CueSplitWholeTracks = 0,
    CueSplitExcerpts = 1, // at most 30 seconds from the middle of each track
};

struct TSettings {
    // File page
    bool CheckBoxAskBeforeExiting = false;
    bool CheckBoxOverwriteAsk = false;
    bool CheckBoxPreserveDate = true;
    bool CheckBoxFileOpenInCurrentDirectory = false;
    bool CheckBoxCloseAfterSave = true;
    bool CheckBoxWarnWhenMissingFH = true;
    bool CheckBoxSaveWAV = false;
    bool CheckBoxSave_WithTime = false;
    bool CheckBoxSaveAs_WithTime = true;
    bool CheckBoxResetTrimmingPointsWhenOpen = true;
    bool CheckBoxResetFadeControlsWhenOpen = true;
    bool CheckBoxStayOnTop = false;
    // Advanced page
    bool CheckBoxCleanup = true;
    bool CheckBoxRemoveLastFrame = true;
    bool CheckBoxSmartCBR = true;
    bool CheckBoxKeepExtraInfo = true;
    bool CheckBoxNoExtraInfoInMPEG2 = true;
    bool CheckBoxAllowPatchedStreams = false;
    // Silence page
    int ComboBoxAddSilenceBeginning = 0; // item of the silence-length list, 0..26
    int ComboBoxAddSilenceEnd = 0;
    bool CheckBoxResetAddSilenceWhenOpen = true;
    bool CheckBoxAutoDetectSilence = false;
    bool CheckBoxFastSilenceDetection = true;
    bool CheckBoxWarnWhenTrimBeginning_mp3PRO = true;
    bool CheckBoxDisableSilenceDetectionBeginning_mp3PRO = true;
    // Silence 2 page
    int RadioGroupTrimAggressivity = 0; // 0 precise, 1 aggressive, 2 very aggressive
    // Volume page
    int ComboBoxNormlizeAt = 1;                 // item n: -3·n dB
    int ComboBoxNormalizeClippingThreshold = 1; // item n: (100 - n/10) %
    bool CheckBoxNormalizationIncOnly = false;
    bool CheckBoxAutoNormalizeVolume = false;
    int TrackBarDefaultAmplification = 0; // gain steps, -8..8
    int ComboBoxFadeDepth = 1;            // item n: -15·(n+1) dB
    // Preview page
    int SpinEditPreviewLength = 5;           // seconds, 1..10
    bool RadioGroupPreviewPlaysWhat = false; // true: the part that is cut away
    bool RadioGroupPreviewMode = true;       // true: internal decoder, false: external player
    bool CheckBoxStickyPreviewButtons = true;
    // ID3 page
    int RadioButtonID3Remove = 1;       // ID3v1 mode: 0 remove, 1 keep, 2 from the file name
    int CheckBoxID3UpdateTrackName = 0; // tri-state: 0 no, 1 always, 2 only where empty
    int CheckBoxID3UpdateArtistName = 0;
    int CheckBoxID3UpdateAlbumName = 0;
    int CheckBoxID3UpdateAlbumYear = 0;
    int CheckBoxID3UpdateGenre = 0;
    int CheckBoxID3UpdateCommentName = 0;
    std::string EditID3Track;
    std::string EditID3Artist;
    std::string EditID3Album;
    int SpinEditID3Year = 0;    // 0..9999, 0 shows as an empty field
    int ComboBoxID3Genre = 255; // genre number; see HasID3Genre
    std::string EditID3Comment;
    bool CheckBoxKeepID3v2 = true;
    // Cue page
    int SpinEditMinimumCueTrackLength = 60; // seconds
    int RadioGroupCueSplit = 0;             // 0 every track whole, 1 at most 30 seconds each
    bool CheckBoxCueTrackTags = true;       // tags from the sheet on every track
    bool CheckBoxCueTrimSilence = false;    // each track's silence at both ends cut
    int RadioGroupCueFrames = 0;            // third field of CUE times: 0 1/100 s, 1 1/75 s

    // Re-creating a missing VBR seek header has no control and is not stored.
    static constexpr bool RecreateMissingVBRHeader = true;

    // Not one of the persisted settings, so never exported, imported or reset:
    // the code page of the ID3v1 texts, the ID3v2 texts in encoding 0 and the
    // CUE sheets of older files, in which ID3v1 texts are also written. Kept
    // in the registry beside the window's values (RegistryValue::TagCodePage);
    // without a stored one, the current language's.
    TCodePage TagCodePage = BuiltInCodePage;

    bool operator==(const TSettings&) const = default;
};

enum class TSettingKind {
    Flag,     // stored -1 / 0; any non-zero value reads as true
    Index,    // item of a choice list, from 0
    TriState, // 0 unchecked, 1 checked, 2 grayed; only the low 8 bits of the stored value count
    Integer,  // a plain number
    Text,     // at most MaxSettingTextLength characters
};

using TSettingMember = std::variant<bool TSettings::*, int TSettings::*, std::string TSettings::*>;

struct TSettingInfo {
    const char* Name; // control name = value name
    TSettingKind Kind;
    int Min; // accepted stored values (flags and texts: unused)
    int Max;
    // The default is the member's initial value in TSettings.
    TSettingMember Member;
};

constexpr int SettingCount = 55;
// In the dialog's component order, which is the order of loading and saving.
extern const std::array<TSettingInfo, SettingCount> SettingTable;

const TSettingInfo* FindSetting(std::string_view name);

// The registry key and the section of the settings file.
inline constexpr const char* SettingsSection = "Mivelo";
inline constexpr const char* SettingsFileName = "Mivelo.ini";
// The ID3v1 text field width.
constexpr int MaxSettingTextLength = 30;

// Further values the main window and the localization keep beside the
// settings; never exported, imported or reset.
namespace RegistryValue {
inline constexpr const char* MainFormTop = "MainFormTop";
inline constexpr const char* MainFormLeft = "MainFormLeft";
inline constexpr const char* ControlTrimActivePage = "ControlTrimActivePage";
inline constexpr const char* AmpWarningHasAlreadyBeenDisplayed =
    "AmpWarningHasAlreadyBeenDisplayed";
inline constexpr const char* LocaleMessageCounter = "LocaleMessageCounter";
inline constexpr const char* Language = "Language";
inline constexpr const char* TagCodePage = "TagCodePage"; // a code page name, empty: the language's
// The product web server's base address: language files and web pages.
inline constexpr const char* WebSiteBase = "WebSiteBase";
} // namespace RegistryValue

// Genre numbers whose low 8 bits exceed 147 mean "no genre"; a loaded genre
// holds only its low 8 bits, one set by the dialog may be -1 (no item).
constexpr int NoID3Genre = 255;
constexpr int LastID3Genre = 147;
constexpr bool HasID3Genre(int genre) {
    return (genre & 0xFF) <= LastID3Genre;
}

void SetDefaults(TSettings& settings);
// Reads every setting from section "Mivelo"; an absent or unusable value keeps
// the current one. Values read before a failure of the store keep their new state.
void LoadSettings(TSettings& settings, TSettingsStore& store);
void SaveSettings(const TSettings& settings, TSettingsStore& store);

// One setting as it is stored (flags -1 / 0), and back. FromStored applies the
// reading conversions and returns false, changing nothing, for a value the
// setting cannot hold.
int StoredInteger(const TSettings& settings, const TSettingInfo& info);
bool SetFromStored(TSettings& settings, const TSettingInfo& info, int stored);
const std::string& TextSetting(const TSettings& settings, const TSettingInfo& info);
void SetTextSetting(TSettings& settings, const TSettingInfo& info, std::string text);

TAnalysisOptions AnalysisOptionsFrom(const TSettings& settings);

} // namespace mivelo
