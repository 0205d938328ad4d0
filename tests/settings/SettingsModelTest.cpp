/*
 * Checks that SettingTable, TSettings and the load and save functions agree with each other.
 * Conversions and failures run through an in-memory store, where a test can plant any stored
 * value, and the full round trip runs through a TIniFile. ChangedSettings supplies an object that
 * differs from the defaults in every table row, so a setting that loading or saving skips shows up
 * as a difference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "base/Caller.h"
#include "settings/IniFile.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsStore.h"

namespace mivelo {
namespace {

// Values in memory; optionally fails at the n-th read, like a store whose
// medium goes away in the middle of a load.
class TMemoryStore : public TSettingsStore {
public:
    // SaveSettings fills the two maps by type. ReadInteger looks in Integers first and then tries
    // to convert a string, while ReadString sees Strings alone.
    std::map<std::string, std::string> Strings;
    std::map<std::string, int> Integers;
    // Counted from 0; the default -1 never equals Reads, so no read fails.
    int FailAtRead = -1;
    int Reads = 0;

    int ReadInteger(const std::string& section, const std::string& name, int def) override {
        Check(section);
        if (auto it = Integers.find(name); it != Integers.end()) return it->second;
        if (auto it = Strings.find(name); it != Strings.end()) {
            int value = 0;
            return ParseDecimal(it->second, value) ? value : def;
        }
        return def;
    }
    std::string ReadString(const std::string& section, const std::string& name,
                           const std::string& def) override {
        Check(section);
        auto it = Strings.find(name);
        return it == Strings.end() ? def : it->second;
    }
    // Writes neither check the section nor count towards FailAtRead.
    void WriteInteger(const std::string&, const std::string& name, int value) override {
        Integers[name] = value;
    }
    void WriteString(const std::string&, const std::string& name,
                     const std::string& value) override {
        Strings[name] = value;
    }

private:
    void Check(const std::string& section) {
        EXPECT_EQ(section, "Mivelo");
        // Compares before counting up: with FailAtRead 10, reads 0 to 9 pass and the eleventh
        // throws.
        if (Reads++ == FailAtRead) throw TUserError("store failed");
    }
};

// Every setting moved off its default to a value it can hold.
TSettings ChangedSettings() {
    TSettings s;
    for (const auto& info : SettingTable) {
        // Text rows have no stored integer, so they skip that call. A flag is flipped between 0
        // and -1. Other kinds go to Max, or to Max - 1 when Max is already the default: with Max
        // 26 that gives 26 or 25. Texts contain the setting's name, so two mixed-up rows would not
        // compare equal.
        const int def = info.Kind == TSettingKind::Text ? 0 : StoredInteger(TSettings{}, info);
        if (info.Kind == TSettingKind::Text)
            SetTextSetting(s, info, std::string("x") + info.Name);
        else if (info.Kind == TSettingKind::Flag)
            SetFromStored(s, info, def ? 0 : -1);
        else
            EXPECT_TRUE(SetFromStored(s, info, def == info.Max ? info.Max - 1 : info.Max))
                << info.Name;
    }
    return s;
}

TEST(SettingTableTest, DescribesEveryMemberOnceWithTheMemberDefaults) {
    std::set<std::string> names;
    for (const auto& info : SettingTable) {
        names.insert(info.Name);
        // Two rows that share a member would make one setting overwrite the other on loading.
        for (const auto& other : SettingTable)
            EXPECT_TRUE(&other == &info || other.Member != info.Member) << info.Name;
        // The result must be the table's own row, not a copy, hence the comparison of addresses.
        EXPECT_EQ(FindSetting(info.Name), &info);
    }
    EXPECT_EQ(names.size(), 55u);
    EXPECT_EQ(FindSetting("MainFormTop"), nullptr);

    const TSettings changed = ChangedSettings();
    // Guards the tests that rely on ChangedSettings: a row left at its default could not reveal a
    // skipped setting.
    for (const auto& info : SettingTable) {
        TSettings probe;
        if (info.Kind == TSettingKind::Text)
            EXPECT_NE(TextSetting(probe, info), TextSetting(changed, info)) << info.Name;
        else
            EXPECT_NE(StoredInteger(probe, info), StoredInteger(changed, info)) << info.Name;
    }
    TSettings reset = changed;
    SetDefaults(reset);
    EXPECT_EQ(reset, TSettings{});
}

TEST(SettingTableTest, KindsAndRangesOfSamples) {
    // Takes only names the table has, since FindSetting gives nullptr for others.
    const auto kind = [](const char* name) { return FindSetting(name)->Kind; };
    EXPECT_EQ(kind("RadioGroupPreviewMode"), TSettingKind::Flag);
    EXPECT_EQ(kind("CheckBoxID3UpdateGenre"), TSettingKind::TriState);
    EXPECT_EQ(kind("EditID3Comment"), TSettingKind::Text);
    EXPECT_EQ(kind("ComboBoxAddSilenceEnd"), TSettingKind::Index);
    EXPECT_EQ(FindSetting("ComboBoxAddSilenceEnd")->Max, 26);
    EXPECT_EQ(FindSetting("TrackBarDefaultAmplification")->Min, -8);
    // Belongs to the type and not to one object, so loading does not change it.
    EXPECT_TRUE(TSettings::RecreateMissingVBRHeader);
}

struct TConversionCase {
    const char* Name;
    int Stored;
    int Expected; // as StoredInteger gives it back afterwards
};

TEST(SettingConversionTest, StoredValuesReadAsTheSettingHoldsThem) {
    // Genres and tri-states keep the low 8 bits before the range check: 258 is 256 + 2 and gives
    // 2, 403 is 256 + 147 and gives 147, and -1 gives 255. Other kinds are checked as they are, so
    // 27 is refused where the maximum is 26.
    const TConversionCase cases[] = {
        {"CheckBoxCleanup", 0, 0},
        {"CheckBoxAskBeforeExiting", 1, -1}, // any non-zero flag is true, written -1
        {"CheckBoxAskBeforeExiting", 7, -1},
        {"CheckBoxID3UpdateGenre", 258, 2}, // low 8 bits
        {"CheckBoxID3UpdateTrackName", 1, 1},
        {"ComboBoxID3Genre", -1, 255},
        {"ComboBoxID3Genre", 147, 147},
        {"ComboBoxID3Genre", 403, 147},
        {"SpinEditMinimumCueTrackLength", -5, -5},
        {"SpinEditID3Year", 9999, 9999},
        // Values the setting cannot hold keep the current one (the default).
        {"CheckBoxID3UpdateCommentName", 3, 0},
        {"ComboBoxAddSilenceBeginning", 27, 0},
        {"ComboBoxFadeDepth", -1, 1},
        {"TrackBarDefaultAmplification", 9, 0},
        {"SpinEditPreviewLength", 0, 5},
        {"RadioButtonID3Remove", 3, 1},
        {"SpinEditID3Year", 10000, 0},
    };
    for (const auto& c : cases) {
        // The store holds a single key, so a refused value leaves the default that Expected names.
        TMemoryStore store;
        store.Integers[c.Name] = c.Stored;
        TSettings settings;
        LoadSettings(settings, store);
        EXPECT_EQ(StoredInteger(settings, *FindSetting(c.Name)), c.Expected)
            << c.Name << " stored " << c.Stored;
        // A fresh store shows what SaveSettings itself writes: a flag stored as 7 goes out as -1.
        // The at() below throws if the key was not written at all.
        TMemoryStore saved;
        SaveSettings(settings, saved);
        EXPECT_EQ(saved.Integers.at(c.Name), c.Expected) << c.Name;
    }
}

TEST(SettingConversionTest, GenreNoneAndTexts) {
    // Genres run from 0 to 147; 255 is what a stored -1 turns into, and both mean none.
    EXPECT_FALSE(HasID3Genre(-1));
    EXPECT_FALSE(HasID3Genre(255));
    EXPECT_FALSE(HasID3Genre(148));
    EXPECT_TRUE(HasID3Genre(147));
    EXPECT_TRUE(HasID3Genre(0));

    TMemoryStore store;
    // 40 digits against a limit of 30 characters. For the artist below, the same limit is 90
    // bytes.
    store.Strings["EditID3Comment"] = "0123456789012345678901234567890123456789";
    // 40 characters of three bytes each: cut by characters, never inside one.
    std::string chinese;
    for (int i = 0; i < 40; ++i) chinese += "音";
    store.Strings["EditID3Artist"] = chinese;
    store.Strings["SpinEditPreviewLength"] = "7";  // a string converts as a number
    store.Strings["ComboBoxNormlizeAt"] = "three"; // else the current value stays
    TSettings settings;
    LoadSettings(settings, store);
    EXPECT_EQ(settings.EditID3Comment, "012345678901234567890123456789");
    EXPECT_EQ(settings.EditID3Artist, chinese.substr(0, 90));
    EXPECT_EQ(settings.SpinEditPreviewLength, 7);
    EXPECT_EQ(settings.ComboBoxNormlizeAt, 1);
}

TEST(LoadSettingsTest, AFailingStoreKeepsWhatWasReadBefore) {
    TMemoryStore store;
    SaveSettings(ChangedSettings(), store);
    // Loading reads once per setting in table order, so rows 0 to 9 come from the store and row 10
    // throws, leaving itself and the rest at their defaults.
    store.FailAtRead = 10;
    TSettings settings;
    EXPECT_THROW(LoadSettings(settings, store), TUserError);
    const TSettings changed = ChangedSettings(), defaults;
    for (size_t i = 0; i < SettingTable.size(); ++i) {
        const auto& info = SettingTable[i];
        const TSettings& expected = i < 10 ? changed : defaults;
        if (info.Kind == TSettingKind::Text)
            EXPECT_EQ(TextSetting(settings, info), TextSetting(expected, info)) << info.Name;
        else
            EXPECT_EQ(StoredInteger(settings, info), StoredInteger(expected, info)) << info.Name;
    }
}

TEST(LoadSettingsTest, ExportOfDefaultsIntoANewFileRestoresAllSettings) {
    const auto folder = std::filesystem::path(testing::TempDir()) / "mivelo_settings_roundtrip";
    // A file left by an aborted run could add sections or keys and upset the counts below.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "Mivelo.ini").string();
    {
        TIniFile file(path);
        SaveSettings(TSettings{}, file);
    }
    TIniFile file(path, true);
    ASSERT_EQ(file.Sections(), std::vector<std::string>{"Mivelo"});
    EXPECT_EQ(file.Keys("Mivelo").size(), 55u);
    EXPECT_EQ(file.ReadString("Mivelo", "CheckBoxCleanup", ""), "-1");

    // Starts from changed values, so every default has to come out of the file to make the two
    // equal.
    TSettings settings = ChangedSettings();
    LoadSettings(settings, file);
    EXPECT_EQ(settings, TSettings{});

    // And the other way: changed values survive the file too, a missing key
    // keeping its current value.
    {
        // Opens the file that already holds the defaults, so each key is overwritten and not
        // added.
        TIniFile out(path);
        SaveSettings(ChangedSettings(), out);
    }
    TSettings back;
    TIniFile in(path, true);
    LoadSettings(back, in);
    EXPECT_EQ(back, ChangedSettings());
    std::filesystem::remove_all(folder);
}

TEST(AnalysisOptionsTest, TakesTheFourScannerSettings) {
    TSettings s;
    // AllowPatchedStreams is true and the other two flags are false, so mixing it up with either
    // of them fails.
    s.CheckBoxAllowPatchedStreams = true;
    s.CheckBoxFastSilenceDetection = false;
    s.RadioGroupTrimAggressivity = 2;
    s.CheckBoxSmartCBR = false;
    const TAnalysisOptions o = AnalysisOptionsFrom(s);
    EXPECT_TRUE(o.AllowPatchedStreams);
    EXPECT_FALSE(o.FastSilenceDetection);
    EXPECT_EQ(o.TrimAggressivity, 2);
    EXPECT_FALSE(o.SmartCBR);
}

} // namespace
} // namespace mivelo
