#include "audio/PlayerLink.h"

#include <gtest/gtest.h>

#include "support/FrameBuilder.h"

namespace mivelo {
namespace {

const TFrameHeader Header44k = test::DecodeFields({});
using S = TPlaybackStatus;

TEST(PlayerLink, PositionsBecomeTrimCounts) {
    // 1:00.000 of a 44.1 kHz file of 5000 frames.
    EXPECT_EQ(BeginCountAt(Header44k, 5000, 60000), 2296);
    EXPECT_EQ(EndCountAt(Header44k, 5000, 60000), 2704);
    EXPECT_EQ(BeginCountAt(Header44k, 5000, 0), 0);
    EXPECT_EQ(EndCountAt(Header44k, 5000, 0), 5000);
    // Beyond the file: the begin stops at the end, the end count at 0.
    EXPECT_EQ(BeginCountAt(Header44k, 5000, 3600000), 5000);
    EXPECT_EQ(EndCountAt(Header44k, 5000, 3600000), 0);
    EXPECT_EQ(BeginCountAt(Header44k, 5000, int64_t{1} << 40), 5000);
    // A negative answer is ignored.
    EXPECT_FALSE(BeginCountAt(Header44k, 5000, -1));
    EXPECT_FALSE(EndCountAt(Header44k, 5000, -1));
}

std::string Chosen(const TPlayerChoice& c) {
    return c.Playing() ? c.Current()->Name : "-";
}

TEST(PlayerLink, APlayingPlayerBeforeAPausedOneAndTheLatestAmongSeveral) {
    TPlayerChoice c;
    c.Update({});
    EXPECT_EQ(Chosen(c), "-");
    c.Update({{"a", S::Stopped, ""}});
    EXPECT_EQ(Chosen(c), "-");
    c.Update({{"a", S::Paused, "file:///x.mp3"}});
    EXPECT_EQ(Chosen(c), "a");
    EXPECT_EQ(c.Current()->Url, "file:///x.mp3");
    c.Update({{"a", S::Paused, ""}, {"b", S::Playing, ""}});
    EXPECT_EQ(Chosen(c), "b");
    // c starts while b plays: the one just started counts.
    c.Update({{"a", S::Paused, ""}, {"b", S::Playing, ""}, {"c", S::Playing, ""}});
    EXPECT_EQ(Chosen(c), "c");
    c.Update({{"a", S::Paused, ""}, {"b", S::Playing, ""}, {"c", S::Playing, ""}});
    EXPECT_EQ(Chosen(c), "c");
    // Both pause: the one that played last.
    c.Update({{"a", S::Paused, ""}, {"b", S::Playing, ""}, {"c", S::Paused, ""}});
    c.Update({{"a", S::Paused, ""}, {"b", S::Paused, ""}, {"c", S::Paused, ""}});
    EXPECT_EQ(Chosen(c), "b");
    // b leaves the bus (or does not answer in time).
    c.Update({{"a", S::Paused, ""}, {"c", S::Paused, ""}});
    EXPECT_EQ(Chosen(c), "c");
    c.Clear();
    EXPECT_EQ(Chosen(c), "-");
}

} // namespace
} // namespace mivelo
