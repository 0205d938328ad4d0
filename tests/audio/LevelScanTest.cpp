#include "audio/LevelScan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/Caller.h"
#include "session/OpenFile.h"

namespace mivelo {
namespace {

const std::string Data = MIVELO_TEST_DATA;

// Runs a scan to its end and keeps every frame's level and the order in
// which ranges arrived.
struct TScanned {
    std::vector<float> Levels;
    std::vector<float> Peaks;
    std::vector<int32_t> Arrivals;
    bool Complete = false;

    TScanned(const TFileModel& m, int columns, unsigned threads) {
        Levels.assign(static_cast<size_t>(m.FrameCount), UnknownLevel);
        Peaks.assign(static_cast<size_t>(m.FrameCount), -1.0f);
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        {
            TLevelScan scan(
                m.Path, m, columns, threads,
                [&](int32_t first, std::vector<float> levels, std::vector<float> peaks) {
                    const std::lock_guard lock(mutex);
                    Arrivals.push_back(first);
                    std::copy(levels.begin(), levels.end(), Levels.begin() + first);
                    std::copy(peaks.begin(), peaks.end(), Peaks.begin() + first);
                },
                [&](bool complete) {
                    const std::lock_guard lock(mutex);
                    Complete = complete;
                    finished = true;
                    done.notify_one();
                });
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return finished; });
        }
    }
};

TEST(LevelScan, ColumnsShowTheToneBetweenTheSilences) {
    const TFileModel m =
        OpenFile(Data + "/silence-tone-silence-lame-64k-mono.mp3", {}, QuietCaller());
    TScanned scan(m, 0, 0);
    ASSERT_TRUE(scan.Complete);
    for (float level : scan.Levels) EXPECT_GT(level, UnknownLevel);
    const auto columns =
        ColumnLevels(scan.Levels, SilentFlags(m.Frames, m.FrameCount), {}, 0, m.FrameCount, 5);
    ASSERT_EQ(columns.size(), 5u);
    for (const auto& c : columns) EXPECT_TRUE(c.Known);
    EXPECT_LT(columns[0].PeakDb, -60) << "silence at the start";
    EXPECT_GT(columns[2].PeakDb, -30) << "the tone in the middle";
    EXPECT_LT(columns[4].PeakDb, -60) << "silence at the end";
    EXPECT_LE(columns[2].MeanDb, columns[2].PeakDb);
}

TEST(LevelScan, AToneOfMinus9dBReadsAsItsPower) {
    // A sine peaking at -9 dB of full scale has a power of -12 dB.
    const TFileModel m = OpenFile(Data + "/tone-1k-m9db-44k-mono.mp3", {}, QuietCaller());
    TScanned scan(m, 0, 2);
    const auto columns =
        ColumnLevels(scan.Levels, SilentFlags(m.Frames, m.FrameCount), {}, 0, m.FrameCount, 1);
    EXPECT_NEAR(columns[0].PeakDb, -12.0, 1.5);
    // Its samples reach -9 dB of full scale, a share of 0.355, in every frame
    // that is not silent once the encoder's start is past.
    ASSERT_GT(scan.Peaks.size(), 20u);
    int sounding = 0;
    for (size_t j = 5; j + 5 < scan.Peaks.size(); ++j) {
        if (scan.Levels[j] <= SilenceLevel) {
            EXPECT_LT(scan.Peaks[j], 0.01f) << "frame " << j;
            continue;
        }
        ++sounding;
        EXPECT_NEAR(scan.Peaks[j], 0.355f, 0.03f) << "frame " << j;
    }
    EXPECT_GT(sounding, 30);
}

TEST(LevelScan, PeaksAreNothingInSilenceAndFullScaleAtMost) {
    const TFileModel m =
        OpenFile(Data + "/silence-tone-silence-lame-64k-mono.mp3", {}, QuietCaller());
    TScanned scan(m, 0, 3);
    ASSERT_TRUE(scan.Complete);
    EXPECT_LT(scan.Peaks[1], 0.001f);
    EXPECT_LT(scan.Peaks[scan.Peaks.size() - 2], 0.001f);
    EXPECT_GT(scan.Peaks[scan.Peaks.size() / 2], 0.1f);
    for (const auto& [lowered, share] : std::vector<std::pair<uint16_t, float>>{
             {0, 0.0f}, {8231, 1.0f}, {32768, 1.0f}, {2058, 0.25f}})
        EXPECT_NEAR(FramePeak(lowered), share, 0.001f) << lowered;
}

TEST(LevelScan, ColumnsMarkDamageAndSilence) {
    const std::vector<uint8_t> silent{0, 0, 0, 0, 1, 1, 1, 1};
    const std::vector<float> levels{-10, -20, UnknownLevel, -30, -90, -95, -90, -100};
    const std::vector<uint8_t> damaged{0, 0, 0, 1, 0, 0, 0, 0};
    const auto columns = ColumnLevels(levels, silent, damaged, 0, 8, 2);
    EXPECT_TRUE(columns[0].Damaged);
    EXPECT_FALSE(columns[0].Silent);
    EXPECT_FLOAT_EQ(columns[0].PeakDb, -10);
    EXPECT_TRUE(columns[1].Silent);
    EXPECT_FALSE(columns[1].Damaged);
    // More columns than frames: each frame fills the columns it covers.
    const auto wide = ColumnLevels(levels, silent, damaged, 0, 2, 4);
    EXPECT_FLOAT_EQ(wide[0].PeakDb, -10);
    EXPECT_FLOAT_EQ(wide[3].PeakDb, -20);
    EXPECT_FALSE(ColumnLevels(levels, silent, damaged, 2, 3, 1)[0].Known);
}

// A stop lets the piece being delivered end and measures nothing after it:
// no delivery follows, and the scan reports once that it is incomplete.
TEST(LevelScan, StoppingEndsAtOnce) {
    const TFileModel m =
        OpenFile(Data + "/silence-tone-silence-lame-64k-mono.mp3", {}, QuietCaller());
    // One column and one thread: a sampled piece, then the whole file, one
    // after the other. The first delivery waits until the scan is stopped.
    std::mutex mutex;
    std::condition_variable changed;
    bool delivering = false, stopped = false;
    int deliveries = 0, finishes = 0;
    bool complete = true;
    {
        TLevelScan scan(
            m.Path, m, 1, 1,
            [&](int32_t, std::vector<float>, std::vector<float>) {
                std::unique_lock lock(mutex);
                ++deliveries;
                delivering = true;
                changed.notify_all();
                changed.wait(lock, [&] { return stopped; });
            },
            [&](bool c) {
                const std::lock_guard lock(mutex);
                ++finishes;
                complete = c;
            });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return delivering; });
        scan.Stop();
        stopped = true;
        changed.notify_all();
    } // the destructor joins the workers
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(complete);

    // Stopped at once, over and over: each scan ends and says so once.
    for (int i = 0; i < 20; ++i) {
        std::atomic<int> ended{0};
        {
            TLevelScan scan(
                m.Path, m, 8, 4, [](int32_t, std::vector<float>, std::vector<float>) {},
                [&](bool) { ++ended; });
            scan.Stop();
        }
        EXPECT_EQ(ended, 1) << i;
    }
}

TEST(LevelScan, AFileThatIsGoneLeavesTheLevelsUnknown) {
    TFileModel m = OpenFile(Data + "/tone-1k-m9db-44k-mono.mp3", {}, QuietCaller());
    m.Path = "/nonexistent/tone.mp3";
    TScanned scan(m, 0, 2);
    EXPECT_FALSE(scan.Complete);
}

} // namespace
} // namespace mivelo
