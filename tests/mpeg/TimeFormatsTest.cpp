/*
 * Checks how frame counts turn into times as text and back, mainly with a header of 1152 samples
 * at 44100 Hz, so about 26.12 ms a frame. The plain formatters cut the remainder off: 383 frames
 * last 10.0049 s and print as 10.004s. The cue time of a frame is rounded up instead, so that
 * MsToFrames reads it back as the same frame.
 */
#include "mpeg/TimeFormats.h"

#include <cstdio>
#include <gtest/gtest.h>

#include "support/FrameBuilder.h"

namespace mivelo {
namespace {

const TFrameHeader Mp3 = test::DecodeFields({}); // 1152 samples at 44100 Hz

uint32_t FramesFor(uint32_t seconds) {
    return SecondsToFrames(Mp3, seconds);
}

TEST(TimeFormats, Examples) {
    EXPECT_EQ(FormatSeconds(Mp3, 383, 2), "10.00s");
    EXPECT_EQ(FormatSeconds(Mp3, 383, 3), "10.004s");
    EXPECT_EQ(FormatSeconds(Mp3, 383, 1), "10.0s");
    EXPECT_EQ(FormatSeconds(Mp3, 383, 0), "10s");
    EXPECT_EQ(FormatSeconds(Mp3, 38, 2), "0.99s");

    // 7092 frames give 185261 ms.
    EXPECT_EQ(FormatMinSecHundredths(Mp3, 7092), "3:05.26");
    EXPECT_EQ(FormatCueTime(Mp3, 7092), "03:05:26");
    EXPECT_EQ(FormatCueTime(Mp3, 0), "00:00:00");
    // 6000 s are 229687.5 frames and FramesFor gives 229688; the frame after that starts at
    // 6000.039 s, printed as :03.
    EXPECT_EQ(FormatCueTime(Mp3, FramesFor(6000) + 1), "100:00:03") << "minutes past 99";

    EXPECT_EQ(FormatDuration(Mp3, 7093), "3:05");
    EXPECT_EQ(FormatDuration(Mp3, FramesFor(3599)), "59:59");
    EXPECT_EQ(FormatDuration(Mp3, FramesFor(3600 + 35 * 60)), "1h35");
    EXPECT_EQ(FormatDuration(Mp3, 0), "0:00");
}

TEST(TimeFormats, CueTimeOfAFrameReadsBackAsThatFrame) {
    for (const auto& fields : {test::THeaderFields{}, test::THeaderFields{.SampleRateIndex = 1},
                               test::THeaderFields{.SampleRateIndex = 2},
                               test::THeaderFields{.Version = VersionMpeg2, .BitrateIndex = 8},
                               test::THeaderFields{.Version = VersionMpeg25, .BitrateIndex = 8},
                               test::THeaderFields{.Layer = Layer2, .BitrateIndex = 8}}) {
        const TFrameHeader h = test::DecodeFields(fields);
        for (uint32_t frame = 0; frame < 300000; frame += 7) {
            unsigned mm, ss, hh;
            const std::string text = FormatCueTimeOfFrame(h, frame);
            ASSERT_EQ(std::sscanf(text.c_str(), "%u:%u:%u", &mm, &ss, &hh), 3);
            // Rounding up to a hundredth adds less than 10 ms, and the shortest frame here lasts
            // 24 ms (1152 samples at 48000 Hz), so the text still falls inside its own frame.
            ASSERT_EQ(MsToFrames(h, mm * 60000 + ss * 1000 + hh * 10), frame) << text;
        }
    }
    EXPECT_EQ(FormatCueTimeOfFrame(Mp3, 0), "00:00:00");
    EXPECT_EQ(FormatCueTimeOfFrame(Mp3, 7092), "03:05:27") << "truncated: 03:05:26";
}

} // namespace
} // namespace mivelo
