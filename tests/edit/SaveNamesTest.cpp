/*
 * Pins down how output names are built and which save targets are refused. One reference header
 * turns seconds into frame counts, so the expected texts follow from lengths in seconds. The cases
 * go from the bare length text, through putting it into a name or path, to the name proposed for a
 * save. The link cases need real files in a temporary folder; the other names are plain strings
 * and touch no disk.
 */
#include "edit/SaveNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "base/Caller.h"
#include "settings/SettingsModel.h"
#include "support/FrameBuilder.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

const TFrameHeader Ref = test::DecodeFields({}); // MPEG-1 44.1 kHz

// The functions under test take frames, not seconds: 205 s at 44.1 kHz with 1152 samples a frame
// is about 7847 frames.
uint32_t Frames(uint32_t seconds) {
    return SecondsToFrames(Ref, seconds);
}

TEST(SaveNames, FormatNameDuration) {
    EXPECT_EQ(FormatNameDuration(Ref, Frames(205)), "3m 25s");
    EXPECT_EQ(FormatNameDuration(Ref, Frames(59)), "0m 59s");
    // 3725 s is 1 h 2 min 5 s; the expected text drops the 5 s and gives the minutes no unit.
    EXPECT_EQ(FormatNameDuration(Ref, Frames(3725)), "1h 02");
    EXPECT_EQ(FormatNameDuration(Ref, 0), "0m 00s");
}

TEST(SaveNames, IsDurationText) {
    for (const char* yes : {"3m 25s", "1h 02", "0m 59s", "12m 0.5s"})
        EXPECT_TRUE(IsDurationText(yes)) << yes;
    // A bare number, a single field, three fields, and unit letters without digits must all fail.
    // Otherwise a year such as "(2004)" would be taken for an old length and cut from the name.
    for (const char* no : {"2004", "3m", "1h 2m 3s", "Live", "3m 25s 4s", "", "hms."})
        EXPECT_FALSE(IsDurationText(no)) << no;
}

TEST(SaveNames, AppendDuration) {
    const uint32_t f = Frames(205);
    // Old lengths in parentheses are replaced, even two of them, so repeated saves don't pile them
    // up. Other parentheses stay, and an unclosed one is plain text.
    const std::pair<const char*, const char*> cases[] = {
        {"Song.mp3", "Song (3m 25s).mp3"},
        {"Song (4m 10s).mp3", "Song (3m 25s).mp3"},
        {"Live (2004).mp3", "Live (2004) (3m 25s).mp3"},
        {"A (1m 00s) B (2m 00s).mp3", "A B (3m 25s).mp3"},
        {"a.b.mp3", "a.b (3m 25s).mp3"},
        {"Open (paren.mp3", "Open (paren (3m 25s).mp3"},
    };
    for (const auto& [name, expected] : cases) {
        const auto result = AppendDuration(name, Ref, f);
        ASSERT_TRUE(result.has_value()) << name;
        EXPECT_EQ(*result, expected);
    }
    EXPECT_FALSE(AppendDuration("NoExtension", Ref, f).has_value());
    // Only the file name part of a path gets the length.
    EXPECT_EQ(AppendDurationToPath("/music/v1.0/Song", Ref, f), std::nullopt);
    EXPECT_EQ(AppendDurationToPath("/music/v1.0/Song.mp3", Ref, f),
              "/music/v1.0/Song (3m 25s).mp3");
}

TEST(SaveNames, ProposedSaveAsName) {
    TSettings s;
    const uint32_t f = Frames(205);
    s.CheckBoxSaveAs_WithTime = false;
    EXPECT_EQ(ProposedSaveAsName("Song.mp3", s, false, Ref, f), "Song (trimmed).mp3");
    EXPECT_EQ(ProposedSaveAsName("Song.mp3", s, true, Ref, f), "Song (trimmed).wav");
    // A name without an extension still gets one here, unlike in AppendDuration, which returns no
    // value for it.
    EXPECT_EQ(ProposedSaveAsName("Song", s, false, Ref, f), "Song (trimmed).mp3");
    s.CheckBoxSaveAs_WithTime = true;
    EXPECT_EQ(ProposedSaveAsName("Song.mp3", s, false, Ref, f), "Song (3m 25s).mp3");
    EXPECT_EQ(ProposedSaveAsName("Song (4m 10s).MP3", s, true, Ref, f), "Song (3m 25s).wav");
    // Without an extension there is no place for the length, so only ".mp3" is added.
    EXPECT_EQ(ProposedSaveAsName("Song", s, false, Ref, f), "Song.mp3");
    EXPECT_EQ(SaveFilterIndex(true), 2);
    // Filter 2 stands for WAV and filter 1 for MP3. The folder is dropped and only the extension
    // changes.
    EXPECT_EQ(NameForFilterIndex("/x/Song (3m 25s).mp3", 2), "Song (3m 25s).wav");
    EXPECT_EQ(NameForFilterIndex("Song (trimmed).wav", 1), "Song (trimmed).mp3");
}

TEST(SaveNames, SaveAsRefusesTheSourceInAnySpelling) {
    test::TTempDir dir;
    const std::string source = dir.Write("Song.mp3", {1, 2, 3});
    const auto folder = dir.Path();
    std::filesystem::create_symlink(source, folder / "link.mp3");
    // A hard link has its own path that resolves to nothing else, so comparing resolved paths
    // would miss it; the check has to compare the files themselves.
    std::filesystem::create_hard_link(source, folder / "hard.mp3");
    std::filesystem::create_directory(folder / "sub");
    const std::string spellings[] = {
        source, (folder / "." / "Song.mp3").string(), (folder / "sub" / ".." / "Song.mp3").string(),
        (folder / "link.mp3").string(), (folder / "hard.mp3").string()};
    for (const auto& target : spellings) {
        try {
            CheckSaveAsTarget(source, target);
            // Reached only when the call above did not throw. An exception of another type is not
            // caught here and fails the test too.
            ADD_FAILURE() << target << " was accepted";
        } catch (const TUserError& e) {
            EXPECT_STREQ(e.what(), "“另存为”无法覆盖来源文件 - 请使用“保存”代替");
        }
    }
    EXPECT_NO_THROW(CheckSaveAsTarget(source, (folder / "new.mp3").string()));
    // Same bytes as the source but another file: equal content alone must not cause a refusal.
    const std::string other = dir.Write("Other.mp3", {1, 2, 3});
    EXPECT_NO_THROW(CheckSaveAsTarget(source, other));
}

TEST(SaveNames, WAVWithoutHeaderQuestion) {
    EXPECT_TRUE(AsksSaveWAVWithoutHeader("/a/Song.WAV", false, 58));
    EXPECT_FALSE(AsksSaveWAVWithoutHeader("/a/Song.wav", true, 58));
    EXPECT_FALSE(AsksSaveWAVWithoutHeader("/a/Song.wav", false, 0));
    EXPECT_FALSE(AsksSaveWAVWithoutHeader("/a/Song.mp3", false, 58));
    // The ".wav" belongs to the folder, so it must not count as the file's extension.
    EXPECT_FALSE(AsksSaveWAVWithoutHeader("/a.wav/Song", false, 58));
}

} // namespace
} // namespace mivelo
