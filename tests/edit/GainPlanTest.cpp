/*
 * Checks gain changes on MP3 frames from the single bit field up to the whole frame. A header
 * yields a layout (how many gain fields, the bit of the first, the distance between them), the
 * layout steers the in-place change of the side information, and the frame-level call also renews
 * the CRC. Side buffers are written and read back through two local bit helpers, so results don't
 * depend on the code under test. The later tests cover the steps per frame that fades and
 * amplification give, the texts and click positions for them, and the scrambling of a preview
 * file.
 */
#include "edit/GainPlan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "mpeg/FrameCrc.h"
#include "support/FrameBuilder.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using test::THeaderFields;

// Reads / writes an 8-bit field at bit p of a side-information buffer.
int GainAt(const std::vector<uint8_t>& s, int p) {
    // A field may straddle two bytes, so both are joined high byte first and shifted down: p = 41
    // starts at bit 1 of byte 5, giving a shift of 7. Byte p / 8 + 1 is read even when p is a
    // multiple of 8, so it must exist.
    const uint32_t word = (uint32_t{s[p / 8]} << 8) | s[p / 8 + 1];
    return static_cast<int>((word >> (8 - p % 8)) & 0xFF);
}
// Clears the eight bits and ors in g, leaving the other eight of the two bytes as they were. g
// must be 0 to 255: it isn't masked, so a larger value would spill into the bits before the field.
void SetGainAt(std::vector<uint8_t>& s, int p, int g) {
    uint32_t word = (uint32_t{s[p / 8]} << 8) | s[p / 8 + 1];
    const int shift = 8 - p % 8;
    word = (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(g) << shift);
    s[p / 8] = static_cast<uint8_t>(word >> 8);
    s[p / 8 + 1] = static_cast<uint8_t>(word);
}

// Fields left out keep the builder's defaults, which give MPEG-1 with two channels at 44.1 kHz;
// the bit positions and fade lengths below count on that.
TFrameHeader Header(const THeaderFields& f) {
    return test::DecodeFields(f);
}

TEST(GainPlan, StereoMpeg1GainsShiftAndClamp) {
    const TFrameHeader h = Header({});
    const TGainLayout layout = GainLayout(h);
    ASSERT_EQ(layout.Fields, 4);
    struct {
        // For +8 steps, 3 becomes 11, 250 stops at 255 and 128 becomes 136; for -8, 3 stops at 0.
        // A gain of 0 stays 0 even when raised.
        int steps;
        std::vector<int> expected;
    } cases[] = {{8, {0, 11, 255, 136}}, {-8, {0, 0, 242, 120}}, {0, {0, 3, 250, 128}}};
    for (const auto& c : cases) {
        std::vector<uint8_t> side(32, 0xA5); // neighbouring bits set, to catch spills
        const int start[4] = {0, 3, 250, 128};
        for (int f = 0; f < 4; ++f) SetGainAt(side, 41 + 59 * f, start[f]);
        std::vector<uint8_t> before = side;
        AdjustGlobalGain(side.data(), static_cast<uint32_t>(side.size()), layout, c.steps);
        for (int f = 0; f < 4; ++f) {
            EXPECT_EQ(GainAt(side, 41 + 59 * f), c.expected[f]) << c.steps << " field " << f;
            // Putting the start value back once a field is checked leaves only unwanted changes to
            // differ, so one comparison with the earlier copy covers every bit outside the four
            // fields.
            SetGainAt(side, 41 + 59 * f, start[f]);
        }
        EXPECT_EQ(side, before) << "bits outside the gain fields changed";
    }
}

TEST(GainPlan, LayoutsByVersionAndMode) {
    struct {
        uint8_t version, mode;
        // In the order field count, first bit, distance. Dual channel and joint stereo count as
        // two channels, and a reserved version has no gain fields at all.
        TGainLayout expected;
    } cases[] = {
        {VersionMpeg1, ModeStereo, {4, 41, 59}}, {VersionMpeg1, ModeDualChannel, {4, 41, 59}},
        {VersionMpeg1, ModeMono, {2, 39, 59}},   {VersionMpeg2, ModeJointStereo, {2, 31, 63}},
        {VersionMpeg2, ModeMono, {1, 30, 63}},   {VersionMpeg25, ModeStereo, {2, 31, 63}},
        {VersionMpeg25, ModeMono, {1, 30, 63}},  {VersionReserved, ModeStereo, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        TFrameHeader h;
        h.Version = c.version;
        h.Mode = c.mode;
        const TGainLayout l = GainLayout(h);
        EXPECT_EQ(l.Fields, c.expected.Fields);
        EXPECT_EQ(l.FirstBit, c.expected.FirstBit);
        EXPECT_EQ(l.Distance, c.expected.Distance);
    }
}

// Goes through the overload that takes a header and finds the layout itself. A second field 63
// bits on would start at bit 93, beyond the 72 bits of this side information.
TEST(GainPlan, Mpeg2MonoChangesOnlyItsOneField) {
    TFrameHeader h;
    h.Version = VersionMpeg2;
    h.Mode = ModeMono;
    std::vector<uint8_t> side(9, 0xFF);
    SetGainAt(side, 30, 100);
    std::vector<uint8_t> expected = side;
    SetGainAt(expected, 30, 103);
    AdjustGlobalGain(side.data(), 9, h, 3);
    EXPECT_EQ(side, expected);
}

TEST(GainPlan, FieldPastTheAvailableBytesIsLeftAlone) {
    const TFrameHeader h = Header({});
    std::vector<uint8_t> side(32, 0);
    for (int f = 0; f < 4; ++f) SetGainAt(side, 41 + 59 * f, 100);
    // Only the first two fields (bits 41..48 and 100..107) lie in 14 bytes.
    AdjustGlobalGain(side.data(), 14, h, 5);
    // The buffer really has 32 bytes, so the third field, at bits 159 to 166, can still be read
    // here to show that the stated size of 14 is what stops the change.
    EXPECT_EQ(GainAt(side, 41), 105);
    EXPECT_EQ(GainAt(side, 100), 105);
    EXPECT_EQ(GainAt(side, 159), 100);
}

// A Layer III frame with a CRC and non-zero gains.
std::vector<uint8_t> CRCFrame() {
    THeaderFields f;
    f.HasCRC = true;
    const TFrameHeader h = Header(f);
    test::TFrameContent content;
    // The side information runs from its own offset to the main data, so its size follows the
    // header instead of being fixed here.
    content.SideInfo.assign(h.MainDataOffset - h.SideInfoOffset, 0);
    for (int field = 0; field < 4; ++field) SetGainAt(content.SideInfo, 41 + 59 * field, 150);
    content.Fill = 0x33;
    return test::MakeFrame(f, content);
}

TEST(GainPlan, CRCRenewedOnlyWhereItWasCorrect) {
    THeaderFields f;
    f.HasCRC = true;
    const TFrameHeader h = Header(f);

    std::vector<uint8_t> good = CRCFrame();
    // Taken before any gain changes, since the frame's CRC covers the side information. It also
    // serves for the other two frames below, because CRCFrame builds the same bytes each time.
    const uint16_t recorded = FrameCRC(h, good.data(), static_cast<uint32_t>(good.size()));
    ASSERT_EQ(StoredCRC(good.data()), recorded);
    EXPECT_TRUE(
        ChangeFrameGain(good.data(), static_cast<uint32_t>(good.size()), 6, recorded, h, 4));
    // Side information starts at byte 6, after the 4 header bytes and the 2 of the CRC, and is 32
    // bytes long here.
    std::vector<uint8_t> side(good.begin() + 6, good.begin() + 38);
    EXPECT_EQ(GainAt(side, 41), 154);
    EXPECT_EQ(StoredCRC(good.data()), FrameCRC(h, good.data(), static_cast<uint32_t>(good.size())));

    std::vector<uint8_t> bad = CRCFrame();
    // The stored CRC no longer equals the recorded one. The gains must still change, but the call
    // returns false and leaves the wrong CRC bytes as they are.
    bad[4] ^= 0x5A;
    const uint8_t crcBytes[2] = {bad[4], bad[5]};
    EXPECT_FALSE(ChangeFrameGain(bad.data(), static_cast<uint32_t>(bad.size()), 6, recorded, h, 4));
    EXPECT_EQ(bad[4], crcBytes[0]);
    EXPECT_EQ(bad[5], crcBytes[1]);
    std::vector<uint8_t> badSide(bad.begin() + 6, bad.begin() + 38);
    EXPECT_EQ(GainAt(badSide, 41), 154);

    // Zero steps must leave every byte alone and still report a correct CRC.
    std::vector<uint8_t> same = CRCFrame();
    const std::vector<uint8_t> copy = same;
    EXPECT_TRUE(
        ChangeFrameGain(same.data(), static_cast<uint32_t>(same.size()), 6, recorded, h, 0));
    EXPECT_EQ(same, copy);
}

// A stream may switch between mono and stereo frame by frame: each frame's
// gains (and CRC) are where its own header puts them, whatever the first
// frame's mode.
TEST(GainPlan, EachFrameByItsOwnMode) {
    // The last three numbers are the layout of the frame itself, not of the first one. Layer II
    // has no such gain fields, so there the frame must come back unchanged with its CRC still
    // correct.
    struct {
        const char* name;
        THeaderFields first, frame;
        int fields, firstBit, distance;
    } cases[] = {
        {"mono in a stereo stream", {}, {.HasCRC = true, .Mode = ModeMono}, 2, 39, 59},
        {"stereo in a mono stream", {.Mode = ModeMono}, {.HasCRC = true}, 4, 41, 59},
        {"MPEG-2 mono in a stereo stream",
         {.Version = VersionMpeg2, .BitrateIndex = 8},
         {.Version = VersionMpeg2, .BitrateIndex = 8, .HasCRC = true, .Mode = ModeMono},
         1,
         30,
         63},
        {"Layer II in a Layer III stream", {}, {.Layer = Layer2, .HasCRC = true}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const TFrameHeader first = Header(c.first);
        const TFrameHeader own = Header(c.frame);
        test::TFrameContent content;
        content.SideInfo.assign(32, 0x5A);
        for (int field = 0; field < c.fields; ++field)
            SetGainAt(content.SideInfo, c.firstBit + c.distance * field, 150);
        content.Fill = 0x33;
        std::vector<uint8_t> frame = test::MakeFrame(c.frame, content);
        const auto size = static_cast<uint32_t>(frame.size());
        const uint16_t recorded = FrameCRC(own, frame.data(), size);
        std::vector<uint8_t> expected = frame;
        // The expected frame is made by hand, each gain going from 150 to 152. Its CRC bytes go
        // stale this way, so the comparison below starts at byte 6 and the CRC is checked
        // separately.
        for (int field = 0; field < c.fields; ++field) {
            std::vector<uint8_t> side(expected.begin() + 6, expected.end());
            SetGainAt(side, c.firstBit + c.distance * field, 152);
            std::copy(side.begin(), side.end(), expected.begin() + 6);
        }
        EXPECT_TRUE(ChangeFrameGain(frame.data(), size, 6, recorded, first, 2)) << c.name;
        EXPECT_TRUE(std::equal(frame.begin() + 6, frame.end(), expected.begin() + 6)) << c.name;
        EXPECT_EQ(StoredCRC(frame.data()), FrameCRC(own, frame.data(), size)) << c.name;
    }
}

// Milliseconds for fade positions 0 to 32, rising in ever longer steps from no fade to 20 seconds.
TEST(GainPlan, FadeTimesTable) {
    const uint32_t expected[33] = {0,     111,   242,   385,   540,   710,  895,  1097,  1317,
                                   1557,  1819,  2105,  2417,  2757,  3128, 3533, 3975,  4457,
                                   4983,  5556,  6182,  6864,  7608,  8420, 9306, 10273, 11327,
                                   12477, 13732, 15101, 16594, 18223, 20000};
    for (int i = 0; i <= 32; ++i) EXPECT_EQ(FadeTimes[i], expected[i]) << i;
}

TEST(GainPlan, FrameGainStepsAlongTheFades) {
    const TFrameHeader h = Header({}); // MPEG-1 44.1 kHz: 2105 ms are 80 frames
    // At depth 1 a fade gives (i - 80) * 10 / 40, rounded toward zero: frame 1 gives -790 / 40 =
    // -19 and frame 77 gives -30 / 40 = 0. A range of 100 caps the fade at 50 frames but keeps the
    // divisor, so frame 0 gets -500 / 40 = -12. Depth 3 halves the divisor, hence -40.
    // Amplification is added on top, and the fade-out counts the frames remaining, 1 for the last.
    struct {
        int32_t i, frameCount, range;
        int fadeIn, fadeOut, amp, depth;
        int expected;
    } cases[] = {
        {0, 1000, 1000, 11, 0, 0, 1, -20},   {1, 1000, 1000, 11, 0, 0, 1, -19},
        {40, 1000, 1000, 11, 0, 0, 1, -10},  {76, 1000, 1000, 11, 0, 0, 1, -1},
        {77, 1000, 1000, 11, 0, 0, 1, 0},    {79, 1000, 1000, 11, 0, 0, 1, 0},
        {0, 100, 100, 11, 0, 0, 1, -12}, // capped at half the range
        {0, 1000, 1000, 11, 0, 2, 1, -18},   {500, 1000, 1000, 11, 11, 2, 1, 2},
        {999, 1000, 1000, 0, 11, 0, 1, -19}, // rem 1: (1 - 80) * 10 / 40
        {920, 1000, 1000, 0, 11, 0, 1, 0},   // rem 80: outside the fade
        {0, 1000, 1000, 11, 0, 0, 3, -40},   // depth -60 dB
        {0, 1000, 1000, 0, 0, -3, 1, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            FrameGainSteps(h, c.i, c.frameCount, c.range, c.fadeIn, c.fadeOut, c.amp, c.depth),
            c.expected)
            << "frame " << c.i << " of " << c.frameCount;
}

TEST(GainPlan, FadeShorterThanTheDepthDivisorStaysWithinTheDepth) {
    // 111 ms at 8 kHz MPEG-2.5 is one frame; at depth item 3 the divisor would be 0.
    THeaderFields f;
    f.Version = VersionMpeg25;
    f.SampleRateIndex = 2;
    f.BitrateIndex = 1;
    const TFrameHeader h = Header(f);
    // A frame here is 576 samples, 72 ms at 8 kHz, so 111 ms rounds down to one frame.
    ASSERT_EQ(MsToFrames(h, FadeTimes[1]), 1u);
    // Only the bounds are checked: the frame must be lowered, but by no more than the 40 steps of
    // depth 3.
    const int first = FrameGainSteps(h, 0, 100, 100, 1, 1, 0, 3);
    EXPECT_LT(first, 0);
    EXPECT_GE(first, -40);
    EXPECT_EQ(FrameGainSteps(h, 1, 100, 100, 1, 1, 0, 3), 0);
    const int last = FrameGainSteps(h, 99, 100, 100, 1, 1, 0, 3);
    EXPECT_EQ(last, 0); // rem 1 is not below a one-frame fade's cap
}

// One step is 1.5 dB, and only positive values get a plus sign.
TEST(GainPlan, AmplificationTextAndFadeHints) {
    const std::pair<int, const char*> amps[] = {{-8, "-12.0dB"}, {-3, "-4.5dB"}, {-1, "-1.5dB"},
                                                {0, "0.0dB"},    {1, "+1.5dB"},  {7, "+10.5dB"},
                                                {8, "+12.0dB"}};
    for (const auto& [p, text] : amps) EXPECT_EQ(AmplificationText(p), text) << p;
    EXPECT_EQ(FadeHint(11), "2.1s");
    EXPECT_EQ(FadeHint(0), "0.0s");
    EXPECT_EQ(FadeHint(32), "20.0s");
    // These clicks fit rounding down to a multiple of 11 with a limit of 32: 25 gives 22, and 42
    // would give 33 but stops at 32.
    const std::pair<int, int> clicks[] = {{0, 0}, {10, 0}, {11, 11}, {25, 22}, {42, 32}};
    for (const auto& [y, position] : clicks) EXPECT_EQ(FadePositionFromY(y), position) << y;
}

TEST(GainPlan, PreviewScramblingXorsTheFirst14Bytes) {
    test::TTempDir dir;
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    const std::string path = dir.Write("preview.mp3", bytes);
    ScramblePreviewFile(path);
    const auto after = test::ReadFileBytes(path);
    ASSERT_EQ(after.size(), bytes.size());
    // Bytes 0 to 12 are combined with the key; from byte 13 on the file stays as written.
    for (size_t i = 0; i < 13; ++i)
        EXPECT_EQ(after[i], bytes[i] ^ static_cast<uint8_t>(PreviewScrambleKey[i]));
    for (size_t i = 13; i < bytes.size(); ++i) EXPECT_EQ(after[i], bytes[i]);
    // A zero in the key would leave its byte unscrambled, and the comparison above would still
    // pass.
    for (int i = 0; i < 13; ++i) EXPECT_NE(PreviewScrambleKey[i], 0);

    // A file shorter than the key is scrambled as far as it goes.
    const std::string shortPath = dir.Write("short.mp3", {1, 2, 3});
    ScramblePreviewFile(shortPath);
    EXPECT_EQ(test::ReadFileBytes(shortPath)[2], 3 ^ static_cast<uint8_t>(PreviewScrambleKey[2]));
    ScramblePreviewFile((dir.Path() / "missing.mp3").string()); // nothing happens
}

} // namespace
} // namespace mivelo
