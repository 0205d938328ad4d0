#include "mpeg/TimeFormats.h"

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
    EXPECT_EQ(FormatCueTime(Mp3, FramesFor(6000) + 1), "100:00:03") << "minutes past 99";

    EXPECT_EQ(FormatDuration(Mp3, 7093), "3:05");
    EXPECT_EQ(FormatDuration(Mp3, FramesFor(3599)), "59:59");
    EXPECT_EQ(FormatDuration(Mp3, FramesFor(3600 + 35 * 60)), "1h35");
    EXPECT_EQ(FormatDuration(Mp3, 0), "0:00");
}

} // namespace
} // namespace mivelo
