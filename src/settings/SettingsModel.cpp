/*
 * Treats the settings as rows of one table, so that defaults, loading and saving are short loops
 * in which no setting is named. A row's Member is a variant of member pointers; the accessors take
 * out the type they expect and read or write through it. Numbers and flags pass through
 * StoredInteger and SetFromStored, texts through TextSetting and SetTextSetting. Callers choose
 * the pair by Kind, because the wrong pair ends in AssertionFailed.
 */
#include "settings/SettingsModel.h"

#include "base/Caller.h"
#include "settings/SettingsStore.h"
#include "text/TextCodec.h"

namespace mivelo {

namespace {

using enum TSettingKind;
// With the ends of int as bounds, the range test in SetFromStored accepts any int.
constexpr int NoLimit = INT_MIN;
constexpr int NoUpperLimit = INT_MAX;

// The name is the member's own, spelt once.
// clang-format off
#define MIVELO_FLAG(name) TSettingInfo{#name, Flag, 0, 0, &TSettings::name}
// max is the number of the last item, not the count: 26 admits 0 to 26, which is 27 items.
#define MIVELO_INDEX(name, max) TSettingInfo{#name, Index, 0, max, &TSettings::name}
#define MIVELO_TRISTATE(name) TSettingInfo{#name, TriState, 0, 2, &TSettings::name}
#define MIVELO_INTEGER(name, min, max) TSettingInfo{#name, Integer, min, max, &TSettings::name}
#define MIVELO_TEXT(name) TSettingInfo{#name, Text, 0, 0, &TSettings::name}
// clang-format on

} // namespace

// SettingCount must equal the number of rows: one too many does not compile, and one too few
// leaves a last row whose Name is null. Since a row's name is its member's, renaming a member also
// changes the name it is stored under.
const std::array<TSettingInfo, SettingCount> SettingTable = {
    MIVELO_FLAG(CheckBoxAskBeforeExiting),
    MIVELO_FLAG(CheckBoxOverwriteAsk),
    MIVELO_FLAG(CheckBoxPreserveDate),
    MIVELO_FLAG(CheckBoxFileOpenInCurrentDirectory),
    MIVELO_FLAG(CheckBoxCloseAfterSave),
    MIVELO_FLAG(CheckBoxWarnWhenMissingFH),
    MIVELO_FLAG(CheckBoxSaveWAV),
    MIVELO_FLAG(CheckBoxSave_WithTime),
    MIVELO_FLAG(CheckBoxSaveAs_WithTime),
    MIVELO_FLAG(CheckBoxResetTrimmingPointsWhenOpen),
    MIVELO_FLAG(CheckBoxResetFadeControlsWhenOpen),
    MIVELO_FLAG(CheckBoxStayOnTop),
    MIVELO_FLAG(CheckBoxCleanup),
    MIVELO_FLAG(CheckBoxRemoveLastFrame),
    MIVELO_FLAG(CheckBoxSmartCBR),
    MIVELO_FLAG(CheckBoxKeepExtraInfo),
    MIVELO_FLAG(CheckBoxNoExtraInfoInMPEG2),
    MIVELO_FLAG(CheckBoxAllowPatchedStreams),
    MIVELO_INDEX(ComboBoxAddSilenceBeginning, 26),
    MIVELO_INDEX(ComboBoxAddSilenceEnd, 26),
    MIVELO_FLAG(CheckBoxResetAddSilenceWhenOpen),
    MIVELO_FLAG(CheckBoxAutoDetectSilence),
    MIVELO_FLAG(CheckBoxFastSilenceDetection),
    MIVELO_FLAG(CheckBoxWarnWhenTrimBeginning_mp3PRO),
    MIVELO_FLAG(CheckBoxDisableSilenceDetectionBeginning_mp3PRO),
    MIVELO_INDEX(RadioGroupTrimAggressivity, 2),
    MIVELO_INDEX(ComboBoxNormlizeAt, 4),
    MIVELO_INDEX(ComboBoxNormalizeClippingThreshold, 10),
    MIVELO_FLAG(CheckBoxNormalizationIncOnly),
    MIVELO_FLAG(CheckBoxAutoNormalizeVolume),
    MIVELO_INTEGER(TrackBarDefaultAmplification, -8, 8),
    MIVELO_INDEX(ComboBoxFadeDepth, 3),
    MIVELO_INTEGER(SpinEditPreviewLength, 1, 10),
    MIVELO_FLAG(RadioGroupPreviewPlaysWhat),
    MIVELO_FLAG(RadioGroupPreviewMode),
    MIVELO_FLAG(CheckBoxStickyPreviewButtons),
    MIVELO_INTEGER(RadioButtonID3Remove, 0, 2),
    MIVELO_TRISTATE(CheckBoxID3UpdateTrackName),
    MIVELO_TRISTATE(CheckBoxID3UpdateArtistName),
    MIVELO_TRISTATE(CheckBoxID3UpdateAlbumName),
    MIVELO_TRISTATE(CheckBoxID3UpdateAlbumYear),
    MIVELO_TRISTATE(CheckBoxID3UpdateGenre),
    MIVELO_TRISTATE(CheckBoxID3UpdateCommentName),
    MIVELO_TEXT(EditID3Track),
    MIVELO_TEXT(EditID3Artist),
    MIVELO_TEXT(EditID3Album),
    MIVELO_INTEGER(SpinEditID3Year, 0, 9999),
    MIVELO_INTEGER(ComboBoxID3Genre, -1, 255),
    MIVELO_TEXT(EditID3Comment),
    MIVELO_FLAG(CheckBoxKeepID3v2),
    MIVELO_INTEGER(SpinEditMinimumCueTrackLength, NoLimit, NoUpperLimit),
    MIVELO_INDEX(RadioGroupCueSplit, 1),
    MIVELO_FLAG(CheckBoxCueTrackTags),
    MIVELO_FLAG(CheckBoxCueTrimSilence),
    MIVELO_INDEX(RadioGroupCueFrames, 1),
};

#undef MIVELO_FLAG
#undef MIVELO_INDEX
#undef MIVELO_TRISTATE
#undef MIVELO_INTEGER
#undef MIVELO_TEXT

// Compares exactly, case included, unlike the name lookups in TIniFile. The pointer leads into
// SettingTable, so the caller does not own it; an unknown name gives null.
const TSettingInfo* FindSetting(std::string_view name) {
    for (const auto& info : SettingTable)
        if (name == info.Name) return &info;
    return nullptr;
}

int StoredInteger(const TSettings& settings, const TSettingInfo& info) {
    if (const auto flag = std::get_if<bool TSettings::*>(&info.Member))
        return settings.*(*flag) ? -1 : 0;
    if (const auto number = std::get_if<int TSettings::*>(&info.Member)) return settings.*(*number);
    AssertionFailed("StoredInteger of a text setting");
}

bool SetFromStored(TSettings& settings, const TSettingInfo& info, int stored) {
    // A flag takes any number, so Min and Max, both 0 in its row, must not be tested: a stored -1
    // would fail.
    if (const auto flag = std::get_if<bool TSettings::*>(&info.Member)) {
        settings.*(*flag) = stored != 0;
        return true;
    }
    const auto number = std::get_if<int TSettings::*>(&info.Member);
    if (!number) AssertionFailed("SetFromStored of a text setting");
    // Only the low 8 bits of tri-states and genres count. Keeping just those
    // bits for the genre lets every user index the genre list with it.
    const bool lowByte = info.Kind == TriState || *number == &TSettings::ComboBoxID3Genre;
    // A stored genre of 273 becomes 17, and -1 becomes 255, which is in range and means no genre.
    // A tri-state of 258 becomes 2, while -1 becomes 255 and is refused.
    const int value = lowByte ? stored & 0xFF : stored;
    // A value outside the range would index past the end of a choice list
    // wherever the setting is used; it is treated like an absent one.
    if (value < info.Min || value > info.Max) return false;
    settings.*(*number) = value;
    return true;
}

const std::string& TextSetting(const TSettings& settings, const TSettingInfo& info) {
    const auto text = std::get_if<std::string TSettings::*>(&info.Member);
    if (!text) AssertionFailed("TextSetting of a number setting");
    return settings.*(*text);
}

void SetTextSetting(TSettings& settings, const TSettingInfo& info, std::string text) {
    const auto member = std::get_if<std::string TSettings::*>(&info.Member);
    if (!member) AssertionFailed("SetTextSetting of a number setting");
    settings.*(*member) = FirstCharacters(text, MaxSettingTextLength);
}

void SetDefaults(TSettings& settings) {
    // The defaults are written once, as the members' initial values.
    static const TSettings defaults;
    // Defaults take the same path as stored values, so an initial number that loading would refuse
    // stops in AssertionFailed. TagCodePage has no row and keeps its value.
    for (const auto& info : SettingTable) {
        if (info.Kind == Text)
            SetTextSetting(settings, info, TextSetting(defaults, info));
        else if (!SetFromStored(settings, info, StoredInteger(defaults, info)))
            AssertionFailed("default outside its range");
    }
}

void LoadSettings(TSettings& settings, TSettingsStore& store) {
    // The current value goes in as the default and comes back when the store has none, so settings
    // must hold usable values before the call. A flag that is true goes out as -1 and returns as
    // true. The result of SetFromStored is not needed, since a refused number leaves the member as
    // it was.
    for (const auto& info : SettingTable) {
        if (info.Kind == Text)
            SetTextSetting(
                settings, info,
                store.ReadString(SettingsSection, info.Name, TextSetting(settings, info)));
        else
            SetFromStored(
                settings, info,
                store.ReadInteger(SettingsSection, info.Name, StoredInteger(settings, info)));
    }
}

void SaveSettings(const TSettings& settings, TSettingsStore& store) {
    // An exception from the store ends the loop with the earlier rows already written. With a
    // TIniFile each row is a rewrite of the whole file.
    for (const auto& info : SettingTable) {
        if (info.Kind == Text)
            store.WriteString(SettingsSection, info.Name, TextSetting(settings, info));
        else
            store.WriteInteger(SettingsSection, info.Name, StoredInteger(settings, info));
    }
}

TAnalysisOptions AnalysisOptionsFrom(const TSettings& settings) {
    TAnalysisOptions options;
    options.AllowPatchedStreams = settings.CheckBoxAllowPatchedStreams;
    options.FastSilenceDetection = settings.CheckBoxFastSilenceDetection;
    options.TrimAggressivity = settings.RadioGroupTrimAggressivity;
    options.SmartCBR = settings.CheckBoxSmartCBR;
    // Not a table row, so LoadSettings does not set it; it has to be filled in separately before
    // this call.
    options.TagCodePage = settings.TagCodePage;
    return options;
}

} // namespace mivelo
