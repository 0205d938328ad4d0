#include "audio/PreviewPlayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/FakeAudioOutput.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

// MPEG-1 Layer III at 44.1 kHz: 5 seconds are 192 frames, 1 second 39.
const TFrameHeader Header44k = test::DecodeFields({});

struct TRangeCase {
    const char* Name;
    bool EndButton;
    bool CutPart;
    TPreviewTrim Trim;
    int32_t N;
    TPreviewRange Expected;
};

class PreviewRanges : public ::testing::TestWithParam<TRangeCase> {};

TEST_P(PreviewRanges, PlayTheFramesAtTheTrimPoint) {
    const TRangeCase& c = GetParam();
    // Added silence 7 and 9 frames, fades 3 and 4: heard only with the result.
    const TPreviewRange r = c.EndButton ? EndPreviewRange(c.Trim, c.N, c.CutPart, 9, 4)
                                        : BeginPreviewRange(c.Trim, c.N, c.CutPart, 7, 3);
    EXPECT_EQ(r, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, PreviewRanges,
    ::testing::Values(
        // The first seconds of a short file: only the frames it has.
        TRangeCase{"BeginOfShortFile", false, false, {0, 0, 100}, 192, {0, 100, 7, 0, 3, 0, true}},
        TRangeCase{"BeginOfResult", false, false, {10, 20, 1000}, 192, {10, 192, 7, 0, 3, 0, true}},
        // Not past the end point.
        TRangeCase{
            "BeginUpToEndPoint", false, false, {500, 450, 1000}, 192, {500, 50, 7, 0, 3, 0, true}},
        TRangeCase{"BeginWithNothingKept",
                   false,
                   false,
                   {600, 400, 1000},
                   192,
                   {600, 0, 7, 0, 3, 0, true}},
        TRangeCase{
            "CutBeforeBegin", false, true, {500, 0, 1000}, 192, {308, 192, 0, 0, 0, 0, false}},
        TRangeCase{
            "CutBeforeBeginShort", false, true, {50, 0, 1000}, 192, {0, 50, 0, 0, 0, 0, false}},
        TRangeCase{"NothingCutAtBegin", false, true, {0, 5, 1000}, 192, {0, 0, 0, 0, 0, 0, false}},
        TRangeCase{"EndOfResult", true, false, {0, 100, 1000}, 192, {708, 192, 0, 9, 0, 4, false}},
        // Only 50 frames between the points: from the begin point.
        TRangeCase{
            "EndFromBeginPoint", true, false, {500, 450, 1000}, 192, {500, 50, 0, 9, 0, 4, false}},
        TRangeCase{"EndOfShortFile", true, false, {0, 0, 100}, 192, {0, 100, 0, 9, 0, 4, false}},
        TRangeCase{"CutAfterEnd", true, true, {0, 300, 1000}, 192, {700, 192, 0, 0, 0, 0, true}},
        TRangeCase{
            "CutAfterEndShort", true, true, {0, 100, 1000}, 192, {900, 100, 0, 0, 0, 0, true}},
        TRangeCase{"NothingCutAtEnd", true, true, {5, 0, 1000}, 192, {1000, 0, 0, 0, 0, 0, true}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Preview, LengthAndLoudness) {
    EXPECT_EQ(PreviewLengthFrames(Header44k, 5, false), 192);
    // Shift: one second, rounded up to whole frames (38.3).
    EXPECT_EQ(PreviewLengthFrames(Header44k, 5, true), 39);
    EXPECT_EQ(PreviewLengthFrames(Header44k, 10, false), 383);
    EXPECT_EQ(PreviewGainSteps(2, true, false), 2);
    EXPECT_EQ(PreviewGainSteps(2, true, true), 10);
    EXPECT_EQ(PreviewGainSteps(-3, true, true), 5);
    // Files whose amplification control is off are heard as they are.
    EXPECT_EQ(PreviewGainSteps(2, false, true), 0);
}

TEST(Preview, FileNamesAndTheirRemoval) {
    test::TTempDir dir;
    const std::string base = PreviewPathIn(dir.Path().string());
    EXPECT_EQ(std::filesystem::path(base).filename(), "Mivelo.preview.mp3");
    const std::string folder = dir.Path().string() + "/";
    EXPECT_EQ(PreviewFileName(base, false, false), folder + "Mivelo.preview.mp3");
    EXPECT_EQ(PreviewFileName(base, true, false), folder + "Mivelo.preview.alt.mp3");
    EXPECT_EQ(PreviewFileName(base, false, true), folder + "Mivelo.preview.trim.mp3");
    EXPECT_EQ(PreviewFileName(base, true, true), folder + "Mivelo.preview.trim.alt.mp3");
    for (const bool alt : {false, true})
        for (const bool cut : {false, true}) std::ofstream(PreviewFileName(base, alt, cut)) << "x";
    std::ofstream(folder + "other.mp3") << "x";
    DeletePreviewFiles(base);
    DeletePreviewFiles(base); // nothing left to delete: no failure
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TPcmClip Clip() {
    TPcmClip clip;
    clip.Format = {44100, 2};
    clip.Samples.assign(44100 * 2, 0);
    return clip;
}

TEST(PreviewPlayer, OnlyTheLastDoneNoticeEndsPlayback) {
    TFakeAudioOutput device;
    TPreviewPlayer player(device);
    int ended = 0;
    player.Ended = [&] { ++ended; };
    ASSERT_TRUE(player.StartInternalPlayback(Clip()));
    EXPECT_TRUE(player.Playing());
    // A second preview stops the first; its notice arrives after the start.
    ASSERT_TRUE(player.StartInternalPlayback(Clip()));
    EXPECT_EQ(player.PendingBuffers(), 2u);
    EXPECT_EQ(device.DeliverDone(), 1);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(player.Playing());
    device.FinishClip();
    device.DeliverDone();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(player.Playing());
    EXPECT_FALSE(device.IsOpen());

    // A refused start leaves nothing pending.
    device.Refuse = true;
    EXPECT_FALSE(player.StartInternalPlayback(Clip()));
    EXPECT_EQ(player.PendingBuffers(), 0u);
    // Stopping with nothing open does nothing.
    const int stops = device.Stops;
    player.StopPreview();
    EXPECT_EQ(device.Stops, stops);
}

TEST(PreviewPlayer, DecodesEveryFrameOfTheImage) {
    // Two frames of a real file and a torn third: two frames of samples.
    const auto bytes = test::ReadFileBytes(MIVELO_TEST_DATA "/tone-1k-m9db-44k-mono.mp3");
    TMessageTable messages;
    // Skip to the first frame header (the fixture may start with a tag).
    size_t at = 0;
    TFrameHeader h;
    auto word = [&](size_t i) {
        return uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 | uint32_t{bytes[i + 2]} << 16 |
               uint32_t{bytes[i + 3]} << 24;
    };
    while (at + 4 < bytes.size() && !(bytes[at] == 0xFF && DecodeFrameHeader(h, word(at)))) ++at;
    ASSERT_LT(at + 4, bytes.size());
    std::vector<uint8_t> data;
    size_t p = at;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(DecodeFrameHeader(h, word(p)));
        data.insert(data.end(), bytes.begin() + p, bytes.begin() + p + h.FrameSize);
        p += h.FrameSize;
    }
    data.resize(data.size() - 10);
    const TPcmClip clip = DecodePreviewFrames(data, {h.SampleRate, 1}, messages);
    EXPECT_EQ(clip.Samples.size(), 2u * 1152);
    EXPECT_EQ(clip.DurationUs(), 2u * 1152 * 1000000 / h.SampleRate);
    // Nothing at all is no clip, and no crash.
    EXPECT_TRUE(DecodePreviewFrames({}, {h.SampleRate, 1}, messages).Samples.empty());
}

} // namespace
} // namespace mivelo
