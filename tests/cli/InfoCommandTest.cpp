// The info command run as a program, as users and scripts run it.
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

struct TRun {
    int Status = -1;
    std::string Out;
};

TRun RunCli(const std::string& arguments) {
    TRun run;
    const std::string command = std::string(MIVELO_CLI) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.Out.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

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

} // namespace
} // namespace mivelo
