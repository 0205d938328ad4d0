#include "cue/CueSheet.h"

#include <gtest/gtest.h>

#include "base/Caller.h"
#include "cue/CueWriter.h"
#include "support/FrameBuilder.h"

namespace mivelo {
namespace {

// MPEG-1 Layer III at 44.1 kHz: 38.28 frames a second.
const TFrameHeader First = test::DecodeFields({});

std::string ParseError(const std::string& text, int32_t frameCount = 100000) {
    try {
        ParseCueSheet(text, First, frameCount, false);
    } catch (const TUserError& e) {
        return e.what();
    }
    return "";
}

TEST(ParseCueSheet, TitlesPerformersAndNames) {
    const std::string text = "REM a comment\r\n"
                             "PERFORMER \"A\"\r\n"
                             "TITLE \"B\"\r\n"
                             "FILE \"album.mp3\" MP3\r\n"
                             "  TRACK 01 AUDIO\r\n"
                             "    TITLE \"One\"\r\n"
                             "    INDEX 00 00:00:00\r\n"
                             "    INDEX 01 00:00:00\r\n"
                             "  TRACK 02 AUDIO\r\n"
                             "    TITLE \"Two?\"\r\n"
                             "    PERFORMER \"C\"\r\n"
                             "    FLAGS DCP\r\n"
                             "    INDEX 01 03:05:50\r\n";
    const TCueSheet sheet = ParseCueSheet(text, First, 100000, false);
    EXPECT_EQ(sheet.AlbumTitle, "B");
    EXPECT_EQ(sheet.AlbumPerformer, "A");
    EXPECT_EQ(sheet.AlbumPrefix, "A - ");
    ASSERT_EQ(sheet.Tracks.size(), 2u);
    EXPECT_EQ(sheet.Tracks[0].Name, "01 One.mp3");
    EXPECT_EQ(sheet.Tracks[0].StartFrame, 0);
    EXPECT_EQ(sheet.Tracks[1].Name, "02 C - Two .mp3");
    EXPECT_EQ(sheet.Tracks[1].StartFrame, static_cast<int32_t>(MsToFrames(First, 185500)));

    // Any line end; ".wav" names for a wrapped output; a byte-order mark.
    const TCueSheet lf = ParseCueSheet("\xEF\xBB\xBFPERFORMER \"P\"\nFILE x\r  TRACK 01 AUDIO\n"
                                       "INDEX 01 00:01:00",
                                       First, 100000, true);
    EXPECT_EQ(lf.AlbumPerformer, "P");
    ASSERT_EQ(lf.Tracks.size(), 1u);
    EXPECT_EQ(lf.Tracks[0].Name, "01.wav");
    EXPECT_EQ(lf.Tracks[0].StartFrame, 38);
}

TEST(ParseCueSheet, MinutesOfAnyLengthReadBack) {
    // 100 and 1000 minutes: what the writer puts in the sheet of a long file.
    const std::vector<int32_t> starts{0, static_cast<int32_t>(SecondsToFrames(First, 100 * 60)),
                                      static_cast<int32_t>(SecondsToFrames(First, 1000 * 60))};
    const std::string text = CueSheetText("long.mp3", First, starts);
    EXPECT_NE(text.find("INDEX 01 100:00:0"), std::string::npos);
    EXPECT_NE(text.find("INDEX 01 1000:00:0"), std::string::npos);
    const TCueSheet sheet = ParseCueSheet(text, First, starts.back() + 10, false);
    ASSERT_EQ(sheet.Tracks.size(), 3u);
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_LE(sheet.Tracks[i].StartFrame, starts[i]);
        EXPECT_GE(sheet.Tracks[i].StartFrame, starts[i] - 1);
    }
}

TEST(ParseCueSheet, InvalidSheets) {
    std::string ninetyNine = "FILE x\r\n";
    for (int i = 0; i < 99; ++i) ninetyNine += "INDEX 01 " + std::to_string(i + 1) + ":00:00\r\n";
    const struct {
        const char* Name;
        std::string Text;
        const char* Error;
    } cases[] = {
        {"track number out of turn", "FILE x\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\n",
         "无效的 CUE 文件"},
        {"track number not digits", "FILE x\nTRACK 0A AUDIO\n", "无效的 CUE 文件"},
        {"same time twice", "FILE x\nINDEX 01 00:10:00\nINDEX 01 00:10:00\n",
         "无效的 CUE 文件 - 索引排序损坏"},
        {"beyond the end", "FILE x\nINDEX 01 00:00:00\nINDEX 01 600:00:00\n",
         "无效的 CUE 文件 - 索引超出范围"},
        {"at the very end, no frame left", "FILE x\nINDEX 01 00:00:00\nINDEX 01 435:22:45\n",
         "无效的 CUE 文件 - 索引超出范围"},
        {"performer twice", "FILE x\nPERFORMER \"a\"\nPERFORMER \"b\"\nINDEX 01 00:00:00\n",
         "CUE PERFORMER found after INDEX"},
        {"field not a number", "FILE x\nINDEX 01 00:x5:00\n", "'x5' is not a valid integer value"},
        {"missing fields", "FILE x\nINDEX 01 00\n", "'' is not a valid integer value"},
        {"a 100th track", ninetyNine + "INDEX 01 200:00:00\n", "无效的 CUE 文件 - 最多 99 个音轨"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ParseError(c.Text, 1000000), c.Error);
    }
    // A global performer may follow a track performer's track: only one per track.
    EXPECT_EQ(ParseError("FILE x\nPERFORMER \"a\"\nINDEX 01 00:00:00\nPERFORMER \"b\"\n"
                         "INDEX 01 00:01:00\n"),
              "");
}

TEST(ReadCueSheet, MissingFileIsAnError) {
    EXPECT_THROW(ReadCueSheet("/nonexistent/x.cue", First, 10, false, TMessageTable()), TUserError);
}

TEST(MakeFileNameSafe, ReplacesWhatNamesCannotHold) {
    EXPECT_EQ(MakeFileNameSafe("a\"b*c/d\\e:f?g|h<i>j.mp3"), "a''bxc-d-e f g h[i]j.mp3");
    EXPECT_EQ(MakeFileNameSafe("../../etc/passwd"), "..-..-etc-passwd");
    EXPECT_EQ(MakeFileNameSafe(std::string("a\0b\nc", 5)), "a b c");
    EXPECT_EQ(MakeFileNameSafe("Ünïcødé 名字"), "Ünïcødé 名字");
}

TEST(CuePathOf, ReplacesTheExtension) {
    EXPECT_EQ(CuePathOf("/music/album.mp3"), "/music/album.cue");
    EXPECT_EQ(CuePathOf("/music/album"), "/music/album.cue");
    EXPECT_EQ(CuePathOf("/mu.sic/album.v1.mp3"), "/mu.sic/album.v1.cue");
}

} // namespace
} // namespace mivelo
