/*
 * Checks the way from MPEG frames to a volume proposal: MeasureLevels passes a lowered copy of
 * each frame to a decoder, writes energies into the frame table and returns levels, from which
 * ProposeVolume derives text, peak and track bar position. The first tests replace the decoder
 * through hooks with one that plays scripted samples and records what it received, over streams
 * built by hand. A second fake without shared state serves the runs on several threads, and the
 * closing tests decode real files. ApplyEndingLoudness is tested on energies set directly in the
 * table.
 */
#include "audio/EndingLoudness.h"
#include "audio/LevelMeter.h"
#include "audio/VolumeProposal.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "edit/GainPlan.h"
#include "mpeg/FrameCrc.h"
#include "session/OpenFile.h"
#include "settings/SettingsModel.h"
#include "support/CorpusFiles.h"
#include "support/RecordingCaller.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::LoudFrame;
using test::THeaderFields;

// Hands out scripted samples per frame, in the order frames arrive, and keeps
// what it was given.
struct TScript {
    std::map<int, std::vector<int16_t>> Samples; // by call number; others: +-400
    // Call numbers at which Decode refuses. The frame is recorded all the same, so later calls
    // keep their numbers.
    std::set<int> Refused;
    int ShortBy = 0; // report this many bytes fewer as used
    // Copies of the bytes as the decoder got them. Their count is also the next call number, so a
    // script used for a second run needs this cleared.
    std::vector<std::vector<uint8_t>> Frames;
    int Opened = 0;
    int Closed = 0;
};

// Keeps its records in the script, which the test can still read once the measurement is done with
// the decoder. The script must outlive it, and as nothing is locked it serves one decoder at a
// time.
class TFakeDecoder : public TFrameDecoder {
public:
    explicit TFakeDecoder(TScript& script) : script_(script) {}
    TDecodeResult Decode(const uint8_t* frame, uint32_t size, TDecodedFrame& out) override {
        // Taken before the frame is added, so the first call is number 0.
        const int call = static_cast<int>(script_.Frames.size());
        script_.Frames.emplace_back(frame, frame + size);
        if (script_.Refused.count(call)) return TDecodeResult::Refused;
        auto it = script_.Samples.find(call);
        // The samples live in a member because the caller reads them through a pointer after
        // Decode has returned; they hold until the next call. The default pair is sound, not
        // silence: 2 * 400 * 400 / 65536 gives an energy of 4.
        samples_ = it != script_.Samples.end() ? it->second : std::vector<int16_t>{400, -400};
        out.Samples = samples_.data();
        out.SampleCount = static_cast<uint32_t>(samples_.size());
        out.BytesUsed = size - script_.ShortBy;
        return TDecodeResult::Ok;
    }
    void Close() override { ++script_.Closed; }

private:
    TScript& script_;
    std::vector<int16_t> samples_;
};

// The hook captures the script by reference, so the script has to live as long as the hooks are
// used. The thread count keeps its default.
TMeasureHooks FakeHooks(TScript& script) {
    TMeasureHooks hooks;
    hooks.OpenDecoder = [&script](const TDecoderFormat&) {
        ++script.Opened;
        return std::make_unique<TFakeDecoder>(script);
    };
    return hooks;
}

// n frames one after another, described by hand, so the tests do not lean on
// the scanner.
struct TStream {
    std::vector<uint8_t> Bytes;
    TScanResult Model;
};

TStream MakeStream(int n, const THeaderFields& fields = {}) {
    TStream s;
    s.Model.FirstHeader = test::DecodeFields(fields);
    for (int j = 0; j < n; ++j) {
        const auto frame = LoudFrame(fields, static_cast<uint8_t>(j));
        TFrameInfo info;
        // Read before the frame's bytes are appended, when the length so far is where the frame
        // starts.
        info.Offset = static_cast<uint32_t>(s.Bytes.size());
        info.Size = static_cast<uint32_t>(frame.size());
        info.SideInfoOffset = static_cast<uint16_t>(s.Model.FirstHeader.SideInfoOffset);
        s.Model.Frames.push_back(info);
        s.Bytes.insert(s.Bytes.end(), frame.begin(), frame.end());
    }
    // The entry after the last frame holds the offset where the stream ends, and an empty one
    // follows it. FrameCount counts neither, so n frames make n + 2 entries.
    s.Model.Frames.push_back({static_cast<uint32_t>(s.Bytes.size())});
    s.Model.Frames.push_back({});
    s.Model.FrameCount = n;
    return s;
}

TSettings Settings(int normalizeAt, int clipping, bool incOnly = false) {
    TSettings settings;
    settings.ComboBoxNormlizeAt = normalizeAt;
    settings.ComboBoxNormalizeClippingThreshold = clipping;
    settings.CheckBoxNormalizationIncOnly = incOnly;
    return settings;
}

// Measures the whole stream, then proposes from the levels. The settings matter in the second step
// alone; the stream is not const because the energies are written into its table.
TVolumeProposal Propose(TStream& s, TScript& script, const TSettings& settings,
                        TCaller& caller = QuietCaller()) {
    const TVolumeLevels levels =
        MeasureLevels(s.Bytes, s.Model, 0, s.Model.FrameCount, caller, FakeHooks(script));
    return ProposeVolume(levels, s.Model.FirstHeader.Layer, settings);
}

// Gives the message of what f throws, or an empty text when it throws nothing, so a comparison
// with an expected message also fails if no error came.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

struct TPeakCase {
    int16_t Largest;
    int NormalizeAt;
    bool IncOnly;
    const char* Text;
    int Position;
    bool Marker;
};

TEST(ProposeVolume, PeakAndPositionFromTheLargestSample) {
    // The decoder hears frames 12 dB lower, 8 steps of 1.5 dB, which the proposal takes back. For
    // 4096: 32768 / 4097 is 18.06 dB, less 12 leaves +6.1 dB, and 4 steps make 6 dB. Positions end
    // at 8, so +18.3 dB stays there. With increases only, a reduction turns into "-0dB" without a
    // marker.
    const TPeakCase cases[] = {
        {4096, 0, false, "+6.1dB", 4, true},     {4096, 1, false, "+3.1dB", 2, true},
        {8192, 0, false, "+0.0dB", 0, true},     {16384, 0, false, "-6.0dB", -4, true},
        {16384, 0, true, "-0dB", 0, false},      {999, 0, false, "+18.3dB", 8, true},
        {-32768, 0, false, "-12.0dB", -8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Largest);
        TStream s = MakeStream(20);
        TScript script;
        // One frame in the middle carries the largest sample; the others give +-400, below the
        // smallest case of 999.
        script.Samples[7] = {1, -2, c.Largest, 3};
        const TVolumeProposal p = Propose(s, script, Settings(c.NormalizeAt, 0, c.IncOnly));
        EXPECT_EQ(p.Text, c.Text);
        EXPECT_EQ(p.Position, c.Position);
        EXPECT_EQ(p.MarkerVisible, c.Marker);
        // The peak is the largest magnitude plus one: 4096 gives 4097, and -32768 gives 32769,
        // which no longer fits 16 bits signed.
        EXPECT_EQ(p.Peak, static_cast<uint32_t>(std::abs(int{c.Largest})) + 1);
    }
}

TEST(ProposeVolume, ClippingThresholdWalksDownToTheShare) {
    // 10000 samples, 10 of them at +-5000, the rest smaller: 1 per mille.
    TStream s = MakeStream(10);
    TScript script;
    for (int f = 0; f < 10; ++f) {
        std::vector<int16_t> samples(1000, static_cast<int16_t>(f % 2 ? 300 : -300));
        // One loud sample per frame, at a different place and with alternating sign, so both signs
        // must count towards the same magnitude.
        samples[f * 7] = f % 2 ? 5000 : -5000;
        script.Samples[f] = samples;
    }
    EXPECT_EQ(Propose(s, script, Settings(1, 1)).Peak, 5001u);
    TScript again = script;
    // Without this the second run would start at call 10, find no scripted samples and measure a
    // peak of 401 from the default pair. With it, the ten samples at 5000 fall within the larger
    // share and the peak drops to 300 + 1.
    again.Frames.clear();
    EXPECT_EQ(Propose(s, again, Settings(1, 2)).Peak, 301u);
}

TEST(ProposeVolume, NothingMeasuredAndRefusedFrames) {
    {
        TStream s = MakeStream(5);
        TScript script;
        // Frames that decode to zeros leave no peak to work from, which is reported as an error
        // rather than as an endless gain.
        for (int f = 0; f < 5; ++f) script.Samples[f] = {0, 0};
        EXPECT_EQ(ErrorOf([&] { Propose(s, script, Settings(1, 1)); }),
                  "无法测定音量 (MP3 解码器无法解码此文件吗？)");
    }
    {
        TStream s = MakeStream(5);
        TScript script;
        // One refused frame in five is tolerated and keeps an energy of 0. Two in five, even when
        // not neighbours, end the measurement below.
        script.Refused = {2};
        EXPECT_NO_THROW(Propose(s, script, Settings(1, 1)));
        EXPECT_EQ(s.Model.Frames[2].Energy, 0);
    }
    {
        TStream s = MakeStream(5);
        TScript script;
        script.Refused = {1, 3};
        EXPECT_EQ(ErrorOf([&] { Propose(s, script, Settings(1, 1)); }), "MP3 解码器无法解码此文件");
    }
}

// A stream that switches between mono and the stereo modes: every frame is
// lowered where its own mode puts its gains, and its CRC fits the result.
TEST(MeasureLevels, EachFrameLoweredByItsOwnMode) {
    const std::string path = std::string(MIVELO_TEST_DATA) + "/layer3-mode-switch-crc-44k.mp3";
    const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
    TFileModel m = OpenFile(path, {}, QuietCaller());
    TScript script;
    // The fake decoder is used on a real file here to catch the bytes on their way to decoding.
    MeasureLevels(bytes, m, 0, m.FrameCount, QuietCaller(), FakeHooks(script));
    ASSERT_EQ(script.Frames.size(), static_cast<size_t>(m.FrameCount));
    for (int32_t j = 0; j < m.FrameCount; ++j) {
        const uint8_t* source = bytes.data() + m.Frames[j].Offset;
        const std::vector<uint8_t>& got = script.Frames[j];
        const auto size = static_cast<uint32_t>(got.size());
        std::vector<int> expected = test::FrameGains(source, size);
        // Gains stop at 0 instead of wrapping: 210 becomes 202, 5 becomes 0.
        for (int& g : expected) g = g == 0 ? 0 : std::max(g - 8, 0);
        EXPECT_EQ(test::FrameGains(got.data(), size), expected) << "frame " << j;
        EXPECT_EQ(test::WithoutGainsAndCRC(got.data(), size),
                  test::WithoutGainsAndCRC(source, size))
            << "frame " << j;
        // The CRC is checked with the frame's own header, because the side information it covers
        // is shorter in mono than in stereo; the first header of the file would give the wrong
        // length for some frames.
        TFrameHeader own;
        ASSERT_TRUE(DecodeFrameHeader(own, ReadWord(got.data())));
        EXPECT_EQ(StoredCRC(got.data()), FrameCRC(own, got.data(), size)) << "frame " << j;
    }
}

TEST(MeasureLevels, FramesReachTheDecoderLoweredBy8StepsWithRenewedCRC) {
    THeaderFields crc;
    crc.HasCRC = true;
    TStream s = MakeStream(3, crc);
    TScript script;
    MeasureLevels(s.Bytes, s.Model, 0, 3, QuietCaller(), FakeHooks(script));
    ASSERT_EQ(script.Frames.size(), 3u);
    const TFrameHeader& H = s.Model.FirstHeader;
    for (int j = 0; j < 3; ++j) {
        std::vector<uint8_t> expected(s.Bytes.begin() + s.Model.Frames[j].Offset,
                                      s.Bytes.begin() + s.Model.Frames[j].Offset +
                                          s.Model.Frames[j].Size);
        // The gains go down before the CRC is computed, since the CRC covers the side information
        // they are stored in. It then replaces the two bytes right behind the 4 byte header.
        AdjustGlobalGain(expected.data() + H.SideInfoOffset,
                         static_cast<uint32_t>(expected.size()) - H.SideInfoOffset, H, -8);
        const uint16_t crcWord = FrameCRC(H, expected.data(), H.FrameSize);
        std::memcpy(expected.data() + 4, &crcWord, 2);
        EXPECT_EQ(script.Frames[j], expected);
        // Makes sure that lowering changed something; otherwise a step that does nothing on both
        // sides would pass.
        EXPECT_NE(script.Frames[j],
                  std::vector<uint8_t>(s.Bytes.begin() + s.Model.Frames[j].Offset,
                                       s.Bytes.begin() + s.Model.Frames[j].Offset +
                                           s.Model.Frames[j].Size));
    }
    // The source bytes are never changed.
    EXPECT_EQ(s.Bytes, MakeStream(3, crc).Bytes);
}

TEST(MeasureLevels, EnergyIsTheSumOfSquaresOver65536) {
    TStream s = MakeStream(3);
    TScript script;
    script.Samples[0] = {256, -256};
    // The squares add up to 2148418113, just above what 32 bits signed can hold, so the sum needs
    // 64 bits before the division brings it to 32782. The expected value uses LL for the same
    // reason.
    script.Samples[1] = {32767, -32768, 1000};
    script.Samples[2] = {255};
    const TVolumeLevels levels =
        MeasureLevels(s.Bytes, s.Model, 0, 3, QuietCaller(), FakeHooks(script));
    // 2 * 256 * 256 is 131072, exactly 2 * 65536. In the third frame 255 * 255 is 65025, which the
    // integer division takes to 0.
    EXPECT_EQ(s.Model.Frames[0].Energy, 2);
    EXPECT_EQ(s.Model.Frames[1].Energy, (32767LL * 32767 + 32768LL * 32768 + 1000000) / 65536);
    EXPECT_EQ(s.Model.Frames[2].Energy, 0);
    EXPECT_EQ(levels.MaxEnergy, s.Model.Frames[1].Energy);
    EXPECT_EQ(levels.TotalSamples, 6u);
    // The histogram is indexed by magnitude, so it needs a place for 32768, and 256 and -256 land
    // in the same one.
    EXPECT_EQ(levels.Histogram[32768], 1u);
    EXPECT_EQ(levels.Histogram[256], 2u);
    EXPECT_EQ(script.Closed, 1);
}

TEST(MeasureLevels, DecoderNotTakingTheWholeFrameIsAnInternalError) {
    TStream s = MakeStream(3);
    TScript script;
    script.ShortBy = 1;
    EXPECT_THROW(MeasureLevels(s.Bytes, s.Model, 0, 3, QuietCaller(), FakeHooks(script)),
                 TAssertionError);
}

using TCountingCaller = test::TRecordingCaller;

TEST(MeasureLevels, ProgressFrom1000FramesAndMessagesEvery128) {
    TStream s = MakeStream(1000, THeaderFields{.BitrateIndex = 1});
    {
        TScript script;
        TCountingCaller caller;
        // Starting at frame 1 leaves 999 frames, one short of what brings up the progress bar.
        // Messages go by frame index, and the next after 895 would be 1023, beyond the range.
        MeasureLevels(s.Bytes, s.Model, 1, 1000, caller, FakeHooks(script));
        EXPECT_EQ(caller.Bars.size(), 0u);
        EXPECT_EQ(caller.Pumps, 7); // frames 127, 255, ..., 895
    }
    {
        TScript script;
        TCountingCaller caller;
        // One decoder shows every position; chunks show them as they finish.
        TMeasureHooks hooks = FakeHooks(script);
        hooks.Threads = 1;
        MeasureLevels(s.Bytes, s.Model, 0, 1000, caller, hooks);
        EXPECT_EQ(caller.Bars.size(), 63u); // 0..62
    }
}

TEST(MeasureLevels, StopRequestEndsTheMeasurement) {
    TStream s = MakeStream(600, THeaderFields{.BitrateIndex = 1});
    TScript script;
    TCountingCaller caller;
    caller.StopAfterPumps = 2;
    EXPECT_EQ(ErrorOf([&] { MeasureLevels(s.Bytes, s.Model, 0, 600, caller, FakeHooks(script)); }),
              BuiltInText(TText::StopRequested));
    // The stop is noticed when messages are handled, after frames 127 and 255, so 256 of the 600
    // frames have reached the decoder.
    EXPECT_EQ(script.Frames.size(), 256u);
}

TEST(MeasureLevels, FramesBeyondTheFileFailAsARead) {
    TStream s = MakeStream(3);
    // The last frame now starts 10 bytes before the end and runs past it. Measuring from memory,
    // from a file with the same bytes and from a missing file must fail with the same kind of
    // error.
    s.Model.Frames[2].Offset = static_cast<uint32_t>(s.Bytes.size()) - 10;
    TScript script;
    EXPECT_THROW(MeasureLevels(s.Bytes, s.Model, 0, 3, QuietCaller(), FakeHooks(script)),
                 TUserError);
    test::TTempDir dir;
    const std::string path = dir.Write("short.mp3", s.Bytes);
    EXPECT_THROW(MeasureLevels(path, s.Model, 0, 3, QuietCaller(), FakeHooks(script)), TUserError);
    EXPECT_THROW(
        MeasureLevels(dir.Path() / "missing.mp3", s.Model, 0, 3, QuietCaller(), FakeHooks(script)),
        TUserError);
}

// Samples taken from the frame's own bytes, so any number of them can work
// at once and every frame gives the same samples wherever it is decoded.
class TByteDecoder : public TFrameDecoder {
public:
    TDecodeResult Decode(const uint8_t* frame, uint32_t size, TDecodedFrame& out) override {
        // Bytes 40 to 47 become samples from (0 - 128) * 37 = -4736 to (255 - 128) * 37 = 4699, so
        // they fit 16 bits. Frames need at least 48 bytes.
        for (int i = 0; i < 8; ++i) samples_[i] = static_cast<int16_t>((frame[40 + i] - 128) * 37);
        out.Samples = samples_;
        out.SampleCount = 8;
        out.BytesUsed = size;
        return TDecodeResult::Ok;
    }

private:
    int16_t samples_[8] = {};
};

// Opens a new decoder per call with nothing shared between them, so the hooks can serve several
// threads.
TMeasureHooks ByteHooks(unsigned threads) {
    TMeasureHooks hooks;
    hooks.Threads = threads;
    hooks.OpenDecoder = [](const TDecoderFormat&) { return std::make_unique<TByteDecoder>(); };
    return hooks;
}

TEST(MeasureLevels, ChunksOnSeveralDecodersMeasureWhatOneDoes) {
    TStream s = MakeStream(20000, THeaderFields{.BitrateIndex = 1});
    const TVolumeLevels one =
        MeasureLevels(s.Bytes, s.Model, 5, 19990, QuietCaller(), ByteHooks(1));
    std::vector<int32_t> energies;
    for (const auto& f : s.Model.Frames) energies.push_back(f.Energy);
    // -1 cannot come from a sum of squares, so a frame the second run skipped would show, and
    // frames 4 and 19990 just outside the range must still hold it afterwards.
    for (auto& f : s.Model.Frames) f.Energy = -1;
    TCountingCaller caller;
    const TVolumeLevels four = MeasureLevels(s.Bytes, s.Model, 5, 19990, caller, ByteHooks(4));
    EXPECT_EQ(four.Histogram, one.Histogram);
    EXPECT_EQ(four.TotalSamples, one.TotalSamples);
    EXPECT_EQ(four.MaxEnergy, one.MaxEnergy);
    for (int32_t j = 5; j < 19990; ++j) ASSERT_EQ(s.Model.Frames[j].Energy, energies[j]) << j;
    EXPECT_EQ(s.Model.Frames[4].Energy, -1);
    EXPECT_EQ(s.Model.Frames[19990].Energy, -1);
    EXPECT_GE(caller.Bars.size(), 2u); // from 0, as often as the chunks get on
    EXPECT_EQ(caller.Bars.back(), TProgress::BarRange);
}

TEST(MeasureLevels, ChunksStopAndFailLikeOneDecoder) {
    TStream s = MakeStream(20000, THeaderFields{.BitrateIndex = 1});
    TCountingCaller stopping;
    stopping.StopAfterPumps = 0;
    EXPECT_EQ(ErrorOf([&] { MeasureLevels(s.Bytes, s.Model, 0, 20000, stopping, ByteHooks(4)); }),
              BuiltInText(TText::StopRequested));
    // This frame starts where the bytes end. The failure, deep inside the range, has to reach the
    // calling thread as the same exception one decoder would raise.
    s.Model.Frames[15000].Offset = static_cast<uint32_t>(s.Bytes.size());
    EXPECT_THROW(MeasureLevels(s.Bytes, s.Model, 0, 20000, QuietCaller(), ByteHooks(4)),
                 TUserError);
}

TEST(VolumeControls, TrackBarStepAndMarker) {
    // 4097 is the peak of a largest sample of 4096, giving 4 as in the proposal test. The next two
    // show the limits: full scale stops at -8, a peak of 1 at 8.
    EXPECT_EQ(TrackBarAmplificationStep(4097, 0), 4);
    EXPECT_EQ(TrackBarAmplificationStep(32769, 4), -8);
    EXPECT_EQ(TrackBarAmplificationStep(1, 0), 8);
    // Track bar at 100 px, 200 px wide: 11 px in, 176 px of travel.
    EXPECT_EQ(NormalizationMarkerLeft(100, 200, -8), 111);
    EXPECT_EQ(NormalizationMarkerLeft(100, 200, 0), 199);
    EXPECT_EQ(NormalizationMarkerLeft(100, 200, 8), 287);
    // Step 3 is 11 of the 16 steps above -8, so 176 * 11 / 16 = 121 px of travel and a left edge
    // of 232.
    EXPECT_EQ(NormalizationMarkerLeft(100, 200, 3), 100 + 11 + 176 * 11 / 16);
}

TEST(ApplyEndingLoudness, AbruptEndingAndVeryAggressiveRefinement) {
    TFileModel m;
    m.FirstHeader = test::DecodeFields({});
    m.FrameCount = 600;
    // 600 frames and the two entries that follow the last one, as in MakeStream.
    m.Frames.resize(602);
    for (auto& f : m.Frames) f.Energy = 5000;
    ApplyEndingLoudness(m, 0);
    EXPECT_TRUE(m.EndingAbrupt);

    // The last 50 frames turn quiet, so the ending is no longer abrupt. At level 0 they are not
    // marked silent; level 2 marks frames 550 to 599.
    for (int j = 550; j < 600; ++j) m.Frames[j].Energy = 11;
    // The last 500 of 600 frames begin at 100, so frame 90 must stay unmarked even with an energy
    // of 0.
    m.Frames[90].Energy = 0; // outside the last 500: untouched
    ApplyEndingLoudness(m, 0);
    EXPECT_FALSE(m.EndingAbrupt);
    EXPECT_FALSE(m.Frames[599].Silent);
    ApplyEndingLoudness(m, 2);
    for (int j = 0; j < 600; ++j) ASSERT_EQ(m.Frames[j].Silent, j >= 550) << j;

    // Only Layer III decodes: a Layer II file's zero energies are not quiet.
    TFileModel layer2 = m;
    layer2.FirstHeader = test::DecodeFields({.Layer = Layer2});
    // Clears the energies and also the silent flags copied from m, so a flag found afterwards
    // could come from this call alone.
    for (auto& f : layer2.Frames) f = TFrameInfo{};
    ApplyEndingLoudness(layer2, 2);
    for (int j = 0; j < 600; ++j) ASSERT_FALSE(layer2.Frames[j].Silent);
    EXPECT_FALSE(layer2.EndingAbrupt);
}

// Real decoding: a 1 kHz tone whose peak lies 9.4 dB below full scale,
// between 0.3 s of digital silence at either end (MPEG-1 Layer III, 44.1 kHz,
// mono, 32 kbit/s).
const std::string ToneFixture = std::string(MIVELO_TEST_DATA) + "/tone-1k-m9db-44k-mono.mp3";

TEST(MeasureVolume, RealDecodeOfAToneGivesItsLevel) {
    TFileModel m = OpenFile(ToneFixture, {}, QuietCaller());
    ASSERT_GT(m.FrameCount, 50);
    // Peak 9.4 dB below full scale, the -3 dB target: +6.4 dB, position 4
    // (+6 dB) keeps the peak below full scale, position 5 (+7.5 dB) would not.
    for (int clipping : {0, 1}) {
        const auto p = MeasureVolume(ToneFixture, m, 0, false, m.FrameCount, Settings(1, clipping),
                                     QuietCaller());
        ASSERT_TRUE(p);
        // PeakDb is the level of the lowered samples, about -21.4 dB; adding back the 12 dB gives
        // the tone's own level.
        EXPECT_NEAR(p->PeakDb + 12, -9.4, 0.2);
        EXPECT_NEAR(p->GainDb, 6.4, 0.2);
        EXPECT_EQ(p->Position, 4);
    }
    // The silent ends decode to nothing, the tone to energy.
    EXPECT_EQ(m.Frames[2].Energy, 0);
    EXPECT_GT(m.Frames[m.FrameCount / 2].Energy, 1000);
}

TEST(MeasureVolume, RealDecodeInChunksIsExact) {
    // 140 copies of the tone: 8820 small frames whose main data reaches back
    // over several frames, so every chunk needs its warm frames.
    const auto tone = test::ReadFileBytes(ToneFixture);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 140; ++i) bytes.insert(bytes.end(), tone.begin(), tone.end());
    test::TTempDir dir;
    const std::string path = dir.Write("long.mp3", bytes);
    TFileModel m = OpenFile(path, {}, QuietCaller());
    ASSERT_GE(m.FrameCount, 8192);
    TMeasureHooks one;
    one.Threads = 1;
    const TVolumeLevels a = MeasureLevels(path, m, 0, m.FrameCount, QuietCaller(), one);
    // Both runs write into the same frame table, so the energies of the first are copied out
    // before the second replaces them.
    std::vector<int32_t> energies;
    for (int32_t j = 0; j < m.FrameCount; ++j) energies.push_back(m.Frames[j].Energy);
    TMeasureHooks three;
    three.Threads = 3;
    const TVolumeLevels b = MeasureLevels(path, m, 0, m.FrameCount, QuietCaller(), three);
    EXPECT_EQ(a.Histogram, b.Histogram);
    for (int32_t j = 0; j < m.FrameCount; ++j) ASSERT_EQ(m.Frames[j].Energy, energies[j]) << j;
}

TEST(MeasureVolume, EnergiesWithoutTheHistogramAreTheSame) {
    TFileModel m = OpenFile(ToneFixture, {}, QuietCaller());
    ASSERT_GT(m.FrameCount, 50);
    const TVolumeLevels counted = MeasureLevels(ToneFixture, m, 0, m.FrameCount, QuietCaller());
    const TFrameTable measured = m.Frames;
    // Overwrites the results of the first run, so that matching values afterwards must have been
    // written by the run without a histogram.
    for (auto& f : m.Frames) f.Energy = -1, f.Peak = 1;
    TMeasureHooks plain;
    plain.Histogram = false;
    const TVolumeLevels alone =
        MeasureLevels(ToneFixture, m, 0, m.FrameCount, QuietCaller(), plain);
    EXPECT_TRUE(alone.Histogram.empty());
    EXPECT_EQ(alone.TotalSamples, counted.TotalSamples);
    EXPECT_EQ(alone.MaxEnergy, counted.MaxEnergy);
    for (int32_t j = 0; j < m.FrameCount; ++j) {
        ASSERT_EQ(m.Frames[j].Energy, measured[j].Energy) << j;
        ASSERT_EQ(m.Frames[j].Peak, measured[j].Peak) << j;
    }
    // Two runs that both measured nothing would agree as well; this shows there was sound to
    // compare.
    EXPECT_GT(counted.MaxEnergy, 1000);
}

TEST(MeasureVolume, LayerIIDecodesNothing) {
    const std::string path = std::string(MIVELO_TEST_DATA) + "/layer2_crc_44k_joint_mixed.mp2";
    TFileModel m = OpenFile(path, {}, QuietCaller());
    EXPECT_FALSE(m.EndingAbrupt);
    // The layer is reported as the reason, with a text of its own, not as a decoder that failed.
    EXPECT_EQ(ErrorOf([&] {
                  MeasureVolume(path, m, 0, false, m.FrameCount, Settings(1, 1), QuietCaller());
              }),
              "无法测定音量 (文件必须是 MPEG layer III)");
}

TEST(MeasureVolume, CorpusFilesDecodeWithoutInternalErrors) {
    const test::TCorpusFiles files = test::CorpusFilesWith({".mp3"});
    MIVELO_SKIP_WITHOUT(files);
    int measured = 0;
    for (const auto& path : files.Paths) {
        SCOPED_TRACE(path.string());
        TFileModel m;
        try {
            m = OpenFile(path, {}, QuietCaller());
        } catch (const TUserError&) {
            continue; // not an MPEG file the analysis accepts
        }
        // Kept apart from opening the file so that both steps may end in a user error. Other
        // exceptions are not caught and fail the test.
        try {
            MeasureVolume(path, m, 0, false, m.FrameCount, Settings(1, 1), QuietCaller());
            ++measured;
        } catch (const TUserError&) {
            // silence or undecodable: the user's message, never an internal error
        }
    }
    // Skipped files do not count, so a corpus in which nearly nothing could be measured does not
    // pass as a success.
    EXPECT_GT(measured, 5);
}

} // namespace
} // namespace mivelo
