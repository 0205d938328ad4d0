/*
 * Gives sheet texts straight to ParseCueSheet and checks the tracks, start frames, tag texts,
 * error messages and the guess about the time unit. No audio is read: the shared header First
 * supplies the frame rate that turns times into frames, and each call passes the frame count that
 * limits the indexes. Some tests build their text with CueSheetText first, so that writer and
 * parser are checked against each other. The last tests cover the functions that make file names
 * and find the sheet's path.
 */
#include "cue/CueSheet.h"

#include <cstdio>
#include <gtest/gtest.h>

#include "base/Caller.h"
#include "cue/CueWriter.h"
#include "support/FrameBuilder.h"

namespace mivelo {
namespace {

// MPEG-1 Layer III at 44.1 kHz: 38.28 frames a second.
const TFrameHeader First = test::DecodeFields({});

// Gives the message of a refused sheet, or an empty text when the sheet is accepted. Exceptions
// other than TUserError pass through and fail the test. The default of 100000 frames is about 43
// and a half minutes, so later indexes need a larger count.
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
    // There are three INDEX lines but two tracks: INDEX 00 starts none, just INDEX 01 does.
    ASSERT_EQ(sheet.Tracks.size(), 2u);
    EXPECT_EQ(sheet.Tracks[0].Name, "01 One.mp3");
    EXPECT_EQ(sheet.Tracks[0].StartFrame, 0);
    // The question mark becomes a blank, which stays before the extension. The performer is in
    // this name because the track has its own; the first track has none and gets number and title
    // alone.
    EXPECT_EQ(sheet.Tracks[1].Name, "02 C - Two .mp3");
    // With no unit given the third field counts hundredths, so 03:05:50 is 185.50 seconds.
    EXPECT_EQ(sheet.Tracks[1].StartFrame, static_cast<int32_t>(MsToFrames(First, 185500)));

    // Any line end; ".wav" names for a wrapped output; a byte-order mark.
    const TCueSheet lf = ParseCueSheet("\xEF\xBB\xBFPERFORMER \"P\"\nFILE x\r  TRACK 01 AUDIO\n"
                                       "INDEX 01 00:01:00",
                                       First, 100000, true);
    EXPECT_EQ(lf.AlbumPerformer, "P");
    ASSERT_EQ(lf.Tracks.size(), 1u);
    // Without a title the name is the number alone, and the last argument, true, changes the
    // extension to ".wav".
    EXPECT_EQ(lf.Tracks[0].Name, "01.wav");
    // One second is 38.28 frames, and the track starts at whole frame 38. This INDEX line also has
    // no line end after it.
    EXPECT_EQ(lf.Tracks[0].StartFrame, 38);
}

TEST(ParseCueSheet, MinutesOfAnyLengthReadBack) {
    // 100 and 1000 minutes: what the writer puts in the sheet of a long file.
    const std::vector<int32_t> starts{0, static_cast<int32_t>(SecondsToFrames(First, 100 * 60)),
                                      static_cast<int32_t>(SecondsToFrames(First, 1000 * 60))};
    const std::string text = CueSheetText("long.mp3", First, starts);
    // The last digit is left out of the search, since a frame need not start exactly on a whole
    // second.
    EXPECT_NE(text.find("INDEX 01 100:00:0"), std::string::npos);
    EXPECT_NE(text.find("INDEX 01 1000:00:0"), std::string::npos);
    // The file is taken to end ten frames after the last start; otherwise that index would be out
    // of range.
    const TCueSheet sheet = ParseCueSheet(text, First, starts.back() + 10, false);
    ASSERT_EQ(sheet.Tracks.size(), 3u);
    for (size_t i = 0; i < starts.size(); ++i) {
        // A time in hundredths is finer than a frame of 26 ms, so reading it back may land one
        // frame early at most, and never late.
        EXPECT_LE(sheet.Tracks[i].StartFrame, starts[i]);
        EXPECT_GE(sheet.Tracks[i].StartFrame, starts[i] - 1);
    }
}

TEST(ParseCueSheet, InvalidSheets) {
    // 99 tracks, one minute apart, are the most a sheet may have. The row below adds one at 200
    // minutes, which still lies within the million frames used here, so that the number of tracks
    // is what fails.
    std::string ninetyNine = "FILE x\r\n";
    for (int i = 0; i < 99; ++i) ninetyNine += "INDEX 01 " + std::to_string(i + 1) + ":00:00\r\n";
    // Indexes must rise strictly and leave at least one frame for the last track. A million frames
    // last 26122.449 s, or 435:22.449, so 435:22:45 falls on frame 1000000, one past the last
    // frame, 999999.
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
        {"field not a number", "FILE x\nINDEX 01 00:x5:00\n", "“x5”不是有效的整数值"},
        {"missing fields", "FILE x\nINDEX 01 00\n", "“”不是有效的整数值"},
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

// The same INDEX line counted in hundredths and in CD frames (1/75 s).
TEST(ParseCueSheet, ThirdFieldInHundredthsOrCDFrames) {
    // 50 hundredths are 500 ms, while 50 CD frames are 50/75 s, or 666 ms with the fraction
    // dropped. In the same way 74 CD frames give 986 ms. When the third field is zero the unit
    // makes no difference.
    const struct {
        const char* Time;
        int PerSecond;
        int64_t Ms; // the time the line stands for
    } cases[] = {
        {"03:05:50", CueHundredths, 185500}, {"03:05:50", CueCDFrames, 185666},
        {"00:01:74", CueCDFrames, 1986},     {"00:01:74", CueHundredths, 1740},
        {"100:00:00", CueCDFrames, 6000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Time) + " / " + std::to_string(c.PerSecond));
        const TCueSheet sheet = ParseCueSheet(std::string("FILE x\nINDEX 01 ") + c.Time + "\n",
                                              First, 1000000, false, c.PerSecond);
        ASSERT_EQ(sheet.Tracks.size(), 1u);
        EXPECT_EQ(sheet.Tracks[0].StartFrame,
                  static_cast<int32_t>(MsToFrames(First, static_cast<uint32_t>(c.Ms))));
    }
    // Written in either unit, every frame start reads back as the same frame.
    for (const int perSecond : {CueHundredths, CueCDFrames}) {
        // 99 starts, as many as a sheet may hold, 37 frames apart. That step is about 0.967 s, so
        // the third field takes many different values instead of repeating one.
        std::vector<int32_t> starts;
        for (int32_t f = 0; f < 99 * 37; f += 37) starts.push_back(f);
        const TCueSheet sheet = ParseCueSheet(CueSheetText("a.mp3", First, starts, perSecond),
                                              First, 100000, false, perSecond);
        ASSERT_EQ(sheet.Tracks.size(), starts.size());
        for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(sheet.Tracks[i].StartFrame, starts[i]);
    }
}

TEST(ParseCueSheet, SheetsThatSeemToCountTheOtherUnit) {
    // Builds n tracks at 1, 2, 3... minutes that all have the same third field, so a case controls
    // just the number of tracks and that field.
    const auto indexes = [](int n, int third) {
        std::string text = "FILE x\n";
        for (int i = 0; i < n; ++i) {
            char line[40];
            std::snprintf(line, sizeof line, "INDEX 01 %02d:00:%02d\n", i + 1, third);
            text += line;
        }
        return text;
    };
    // CD frames run from 0 to 74, so a single 75 rules them out. Without such a field the hint
    // needs ten tracks with something other than zeros, or the comment of a ripper, which is
    // enough even with one track. The hint is given only when it differs from the unit the sheet
    // was read in.
    const struct {
        const char* Name;
        std::string Text;
        int PerSecond;
        TCueTimeHint Hint;
    } cases[] = {
        {"ten tracks, no field above 74", indexes(10, 74), CueHundredths,
         TCueTimeHint::LooksLikeCDFrames},
        {"nine tracks are not many", indexes(9, 74), CueHundredths, TCueTimeHint::None},
        {"a field above 74", indexes(9, 74) + "INDEX 01 20:00:75\n", CueHundredths,
         TCueTimeHint::None},
        {"whole seconds tell nothing", indexes(12, 0), CueHundredths, TCueTimeHint::None},
        {"a ripper's comment", "REM COMMENT \"ExactAudioCopy v1.6\"\n" + indexes(2, 10),
         CueHundredths, TCueTimeHint::LooksLikeCDFrames},
        {"another ripper", "REM COMMENT \"XLD\"\n" + indexes(1, 10), CueHundredths,
         TCueTimeHint::LooksLikeCDFrames},
        {"other comments", "REM COMMENT \"made by hand\"\n" + indexes(2, 10), CueHundredths,
         TCueTimeHint::None},
        {"read as CD frames already", "REM COMMENT \"EAC\"\n" + indexes(10, 74), CueCDFrames,
         TCueTimeHint::None},
        {"CD frames, yet a field above 74", indexes(2, 80), CueCDFrames,
         TCueTimeHint::LooksLikeHundredths},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ParseCueSheet(c.Text, First, 10000000, false, c.PerSecond).TimeHint, c.Hint);
    }
}

TEST(ParseCueSheet, TextsForTheTags) {
    const std::string text = "REM GENRE \"Jazz Rock\"\r\nREM DATE 1999-05-01\r\n"
                             "PERFORMER \"Ann\"\r\nTITLE Unquoted Album\r\nFILE \"a.mp3\" MP3\r\n"
                             "TRACK 01 AUDIO\r\nTITLE \"Say \"Hi\"\"\r\nINDEX 01 00:00:00\r\n"
                             "TRACK 02 AUDIO\r\nTITLE \"a\x01\x1b[31mb\"\r\nPERFORMER \"Bob\"\r\n"
                             "INDEX 01 00:10:00\r\n";
    const TCueSheet sheet = ParseCueSheet(text, First, 100000, false);
    EXPECT_EQ(sheet.Genre, "Jazz Rock");
    EXPECT_EQ(sheet.Year, "1999-05-01");
    EXPECT_EQ(sheet.AlbumPerformerText, "Ann");
    EXPECT_EQ(sheet.AlbumTitleText, "Unquoted Album");
    ASSERT_EQ(sheet.Tracks.size(), 2u);
    // Just the outer pair of quotes is taken off; the quotes inside belong to the title.
    EXPECT_EQ(sheet.Tracks[0].Title, "Say \"Hi\"");
    // A track without a performer keeps an empty text here. The album's performer is not filled in
    // by the parser.
    EXPECT_EQ(sheet.Tracks[0].Performer, "");
    // Control characters never reach a tag: a terminal's escapes neither.
    EXPECT_EQ(sheet.Tracks[1].Title, "a  [31mb");
    EXPECT_EQ(sheet.Tracks[1].Performer, "Bob");
    // Long texts end on a whole character.
    const std::string longTitle(MaxCueTagText - 1, 'x');
    EXPECT_EQ(MakeTagTextSafe(longTitle + "名"), longTitle);
    EXPECT_EQ(MakeTagTextSafe(" \t名\n"), "名");
}

TEST(ReadCueSheet, MissingFileIsAnError) {
    EXPECT_THROW(ReadCueSheet("/nonexistent/x.cue", First, 10, false, TMessageTable()), TUserError);
}

TEST(MakeFileNameSafe, ReplacesWhatNamesCannotHold) {
    // Each forbidden character has a replacement that keeps the name readable, and a double quote
    // becomes two apostrophes, so the name may grow.
    EXPECT_EQ(MakeFileNameSafe("a\"b*c/d\\e:f?g|h<i>j.mp3"), "a''bxc-d-e f g h[i]j.mp3");
    // The dots may stay: without separators they are part of one name and cannot lead out of a
    // folder.
    EXPECT_EQ(MakeFileNameSafe("../../etc/passwd"), "..-..-etc-passwd");
    // The length is given because a string made from the literal alone would end at its zero byte.
    EXPECT_EQ(MakeFileNameSafe(std::string("a\0b\nc", 5)), "a b c");
    EXPECT_EQ(MakeFileNameSafe("Ünïcødé 名字"), "Ünïcødé 名字");
}

// Only what follows the last dot is replaced, so "album.v1.mp3" keeps its "v1". A name without an
// extension gets ".cue" added.
TEST(CuePathOf, ReplacesTheExtension) {
    EXPECT_EQ(CuePathOf("/music/album.mp3"), "/music/album.cue");
    EXPECT_EQ(CuePathOf("/music/album"), "/music/album.cue");
    EXPECT_EQ(CuePathOf("/mu.sic/album.v1.mp3"), "/mu.sic/album.v1.cue");
}

} // namespace
} // namespace mivelo
