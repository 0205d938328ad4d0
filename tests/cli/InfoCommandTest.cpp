// The info command run as a program, as users and scripts run it.
#include <array>
#include <cstdio>
#include <gtest/gtest.h>

#include "support/CliRun.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::Quoted;
using test::RunCli;
using test::TRun;

// Builds small MP3 files from generated tags and frames, runs info on them and searches its output
// for fragments, so fields may be added or reordered without breaking a test. The exit status is
// part of the contract checked: 0 when all went well, 1 when a file could not be read, 2 when the
// arguments were wrong. Unless --language is given, the messages are expected in Chinese.
TEST(InfoCommand, JsonForGoodAndBadFiles) {
    test::TTempDir dir;
    const auto good =
        dir.Write("good.mp3", test::Concat({test::ID3v2Tag("Hello", 100), test::LoudStream(50),
                                            test::ID3v1Tag("World", 0)}));
    const auto bad = dir.Write("bad.mp3", std::vector<uint8_t>(3000, 'x'));
    const TRun run = RunCli("info --json " + Quoted(good) + " " + Quoted(bad));
    EXPECT_EQ(run.Status, 1) << "one file failed";
    for (const char* expected :
         {"\"version\": \"1\"", "\"layer\": 3", "\"sample_rate\": 44100",
          "\"mode\": \"joint-stereo\"", "\"first_bitrate_kbps\": 128", "\"frames\": 50",
          "\"first_frame_offset\": 100", "\"audio_end\": 20950", "\"length_ms\": 1306",
          "\"vbr\": false", "\"vbr_header\": null", "\"id3v1_size\": 128", "\"id3v2_size\": 100",
          "\"missing_header_at\": []", "\"title\": \"Hello\"", "\"title\": \"World\"",
          "\"genre\": \"Blues\"",
          "\"error\": \"查找有效的 MPEG 头部失败 - 这不是一个 MP3 文件！\""})
        EXPECT_NE(run.Out.find(expected), std::string::npos) << expected << "\n" << run.Out;
}

// The three calls with status 2 differ in what is wrong: no file, an unknown option beside a good
// file, and an unknown command.
TEST(InfoCommand, TextAndExitStatus) {
    test::TTempDir dir;
    const auto good = dir.Write("good.mp3", test::LoudStream(50));
    const TRun text = RunCli("info " + Quoted(good));
    EXPECT_EQ(text.Status, 0);
    EXPECT_NE(text.Out.find("MPEG 1 layer III 44100Hz - joint-stereo"), std::string::npos);
    EXPECT_NE(text.Out.find("CBR 128Kbps"), std::string::npos);
    EXPECT_EQ(RunCli("info").Status, 2);
    EXPECT_EQ(RunCli("info --bogus " + Quoted(good)).Status, 2);
    EXPECT_EQ(RunCli("nonsense").Status, 2);
}

// Tags written on a Chinese system hold GBK: shown right by default, as
// Latin-1 when the tag code page says so.
TEST(InfoCommand, TagTextsInTheLegacyTagCodePage) {
    test::TTempDir dir;
    // Both tags hold two GBK characters of two bytes each. Read as Latin-1 every byte is a
    // character of its own, so CE D2 B5 C4 turns from 我的 into ÎÒµÄ. The ID3v2 and ID3v1 titles are
    // reported separately, so each decoding is checked.
    const auto file = dir.Write(
        "gbk.mp3", test::Concat({test::ID3v2Tag("\xCE\xD2\xB5\xC4", 100), test::LoudStream(50),
                                 test::ID3v1Tag("\xD6\xD0\xCE\xC4", 0)}));
    const TRun gbk = RunCli("info --json " + Quoted(file));
    EXPECT_EQ(gbk.Status, 0) << gbk.Out;
    for (const char* expected : {"\"title\": \"我的\"", "\"title\": \"中文\""})
        EXPECT_NE(gbk.Out.find(expected), std::string::npos) << expected << "\n" << gbk.Out;
    const TRun latin1 = RunCli("info --json --tag-codepage ISO-8859-1 " + Quoted(file));
    EXPECT_EQ(latin1.Status, 0) << latin1.Out;
    for (const char* expected : {"\"title\": \"ÎÒµÄ\"", "\"title\": \"ÖÐÎÄ\""})
        EXPECT_NE(latin1.Out.find(expected), std::string::npos) << expected << "\n" << latin1.Out;
    // A wrong code page is a usage error although the file is good. The message must list the
    // known pages; the text compared stops after the first, so the rest of the list may change.
    const TRun unknown = RunCli("info --tag-codepage EBCDIC " + Quoted(file), true);
    EXPECT_EQ(unknown.Status, 2);
    EXPECT_NE(unknown.Out.find("unknown code page EBCDIC (known: CP1252,"), std::string::npos)
        << unknown.Out;
}

// The languages of the desktop program: a name of its list from the
// installed files, a language file by its path, an unknown name refused.
TEST(InfoCommand, SpeaksTheChosenLanguage) {
    test::TTempDir dir;
    // The stream carries no tags, so info prints its "no tag" message, and that text shows which
    // language is in use.
    const auto song = dir.Write("song.mp3", test::LoudStream(50));
    const TRun english = RunCli("--language English info " + Quoted(song));
    EXPECT_EQ(english.Status, 0);
    EXPECT_NE(english.Out.find("- No tag found -"), std::string::npos) << english.Out;
    const TRun chinese = RunCli("info " + Quoted(song));
    EXPECT_NE(chinese.Out.find("- 没有找到标签 -"), std::string::npos) << chinese.Out;

    // Replaces a single message, the one shown for a missing tag, so "nada" in the title's place
    // proves that this file was read. The folder is not made current here: the file is found by
    // the path given.
    const std::string ini = "[FormMain]\nMessageStrings2=nada\n";
    const auto own = dir.Write("Mine.Mivelo.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    const TRun file = RunCli("--language " + Quoted(own) + " info " + Quoted(song));
    EXPECT_NE(file.Out.find("Title:   nada"), std::string::npos) << file.Out;

    // An unknown name is a wrong argument and gives 2; a path to a file that does not exist is a
    // failure to read and gives 1. Adding "x" to the existing path makes such a path, and the
    // error is still told in Chinese.
    EXPECT_EQ(RunCli("--language Klingon info " + Quoted(song)).Status, 2);
    const TRun missing = RunCli("--language " + Quoted(own + "x") + " info " + Quoted(song), true);
    EXPECT_EQ(missing.Status, 1);
    EXPECT_NE(missing.Out.find("没有找到"), std::string::npos) << missing.Out;
}

} // namespace
} // namespace mivelo
