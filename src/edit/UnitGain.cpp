/*
 * Works out how many gain steps each written frame gets and applies them to the frame's bytes in
 * place. MakeGainPlan turns track-bar positions into frame counts and divisors once per write, and
 * FrameGainSteps reads that plan for every frame. ChangeFrameGain then has AdjustGlobalGain shift
 * the fields that GainLayout locates, and renews the CRC if it was right before. The remaining
 * functions make texts and positions for the controls and alter the start of a preview file.
 */
#include "edit/UnitGain.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "mpeg/FileHandle.h"
#include "mpeg/UnitCRC.h"

namespace mivelo {

namespace {

constexpr std::array<uint32_t, FadePositionMax + 1> BuildFadeTimes() {
    std::array<uint32_t, FadePositionMax + 1> t{};
    t[FadePositionMax] = 20000;
    // Each position is 11/12 of the next one less 110 ms, in whole numbers: 20000 gives 18333 -
    // 110 = 18223. Position 1 is 111; one step further would be 101 - 110, which wraps in
    // uint32_t, so the loop stops there and position 0 is set by hand.
    for (int i = FadePositionMax - 1; i >= 1; --i) t[i] = t[i + 1] * 11 / 12 - 110;
    t[0] = 0;
    return t;
}

// Bits of a granule/channel block before its global_gain: part2_3_length and
// big_values.
constexpr int GainFieldBits = 8;

} // namespace

const std::array<uint32_t, FadePositionMax + 1> FadeTimes = BuildFadeTimes();
static_assert(BuildFadeTimes()[1] == 111 && BuildFadeTimes()[11] == 2105 &&
              BuildFadeTimes()[31] == 18223);

const char PreviewScrambleKey[14] = "MiveloPreview";
static_assert(sizeof PreviewScrambleKey == 14);

// FirstBit counts from the start of the side information: for MPEG-1 mono, 18 bits of frame-wide
// fields plus 21 bits of part2_3_length and big_values give 39. Distance is the length of one
// granule/channel block, Fields the granules times the channels. An unknown version yields 0
// fields, so nothing is changed.
TGainLayout GainLayout(const TFrameHeader& first) {
    const bool mono = first.Mode == ModeMono;
    switch (first.Version) {
    case VersionMpeg1: return mono ? TGainLayout{2, 39, 59} : TGainLayout{4, 41, 59};
    case VersionMpeg2:
    case VersionMpeg25: return mono ? TGainLayout{1, 30, 63} : TGainLayout{2, 31, 63};
    default: return {};
    }
}

void AdjustGlobalGain(uint8_t* sideInfo, uint32_t available, const TGainLayout& layout, int steps) {
    if (steps == 0) return;
    int p = layout.FirstBit;
    for (int field = 0; field < layout.Fields; ++field, p += layout.Distance) {
        const uint32_t byte = static_cast<uint32_t>(p) / 8;
        // Two bytes are read and written even for a field that fills just one. Later fields lie
        // further on, so the first one that does not fit ends the loop.
        if (byte + 2 > available) return;
        // For bit 39 the word starts at byte 4 and the field 7 bits into it, which leaves 16 - 8 -
        // 7 = 1 bit below.
        const int shift = 16 - GainFieldBits - p % 8; // bits below the field in the word
        const uint32_t word = (uint32_t{sideInfo[byte]} << 8) | sideInfo[byte + 1];
        int g = static_cast<int>((word >> shift) & 0xFF);
        // A field that a cut has clamped to 0 is skipped by a later boost, so opposite changes do
        // not always cancel out.
        if (g == 0) continue;
        g = std::clamp(g + steps, 0, 255);
        const uint32_t mask = 0xFFu << shift;
        const uint32_t changed = (word & ~mask) | (static_cast<uint32_t>(g) << shift);
        sideInfo[byte] = static_cast<uint8_t>(changed >> 8);
        sideInfo[byte + 1] = static_cast<uint8_t>(changed & 0xFF);
    }
}

bool ChangeFrameGain(uint8_t* frame, uint32_t size, uint32_t sideInfoOffset, uint16_t recordedCRC,
                     const TFrameHeader& first, const TGainLayout& layout, int steps) {
    if (size < 6) return true;
    const uint32_t word = ReadWord(frame);
    const bool hasCRC = ((word >> 8) & 1) == 0;
    // Must be settled before the gains change, because the stored CRC covers the bytes about to be
    // altered.
    const bool crcWasValid = !hasCRC || StoredCRC(frame) == recordedCRC;
    // The side information follows the header (and CRC); anything else would
    // make the header itself the target.
    if (steps == 0 || sideInfoOffset < 4 || sideInfoOffset >= size) return crcWasValid;
    AdjustGlobalGain(frame + sideInfoOffset, size - sideInfoOffset, layout, steps);
    if (!hasCRC || !crcWasValid) return crcWasValid;
    // The CRC covers the frame's own side information; a frame whose header
    // cannot be decoded is measured by the first frame's.
    TFrameHeader own{};
    const TFrameHeader& ref = DecodeFrameHeader(own, word) ? own : first;
    const uint16_t crc = FrameCRC(ref, frame, size);
    std::memcpy(frame + 4, &crc, 2);
    return true;
}

TGainPlan MakeGainPlan(const TFrameHeader& ref, int32_t frameCount, int32_t rangeLength,
                       int fadeInPos, int fadeOutPos, int amplification, int fadeDepth) {
    TGainPlan plan;
    plan.Amplification = amplification;
    plan.FrameCount = frameCount;
    fadeInPos = std::clamp(fadeInPos, 0, FadePositionMax);
    fadeOutPos = std::clamp(fadeOutPos, 0, FadePositionMax);
    // The divisor sets the depth: with 400 fade frames, item 0 divides by 400 and the fade spans
    // 10 steps, item 3 divides by 100 and it spans 40.
    const int32_t depthDivisor = std::clamp(fadeDepth, 0, FadeDepthItems - 1) + 1;
    plan.FadeInFrames = static_cast<int32_t>(MsToFrames(ref, FadeTimes[fadeInPos]));
    plan.FadeOutFrames = static_cast<int32_t>(MsToFrames(ref, FadeTimes[fadeOutPos]));
    // Each fade gets at most half the range, so the two cannot overlap: with 100 frames, two fades
    // of 80 are capped at 50 each.
    const int32_t half = std::max(rangeLength, 0) / 2;
    plan.CapIn = std::min(half, plan.FadeInFrames);
    plan.CapOut = std::min(half, plan.FadeOutFrames);
    // A fade of fewer frames than the depth divisor would divide by zero: it
    // then falls 10 steps per frame, which never reaches below the depth.
    plan.DivisorIn = std::max(plan.FadeInFrames / depthDivisor, 1);
    plan.DivisorOut = std::max(plan.FadeOutFrames / depthDivisor, 1);
    return plan;
}

// i counts from the first written frame, not from the start of the file. A capped fade keeps its
// slope and so begins less deep: with divisor 100, frame 0 gets -10 steps for a cap of 100 but -5
// for a cap of 50.
int FrameGainSteps(const TGainPlan& plan, int32_t i) {
    int64_t v = 0;
    if (i < plan.CapIn) {
        v = (int64_t{i} - plan.CapIn) * 10 / plan.DivisorIn;
    } else {
        // The last frame has rem 1, so a fade-out of 100 frames with divisor 100 ends at -990 /
        // 100 = -9 steps.
        const int64_t rem = int64_t{plan.FrameCount} - i;
        if (rem < plan.CapOut && plan.FadeOutFrames > 0)
            v = (rem - plan.CapOut) * 10 / plan.DivisorOut;
    }
    return static_cast<int>(v) + plan.Amplification;
}

int FrameGainSteps(const TFrameHeader& ref, int32_t i, int32_t frameCount, int32_t rangeLength,
                   int fadeInPos, int fadeOutPos, int amplification, int fadeDepth) {
    return FrameGainSteps(
        MakeGainPlan(ref, frameCount, rangeLength, fadeInPos, fadeOutPos, amplification, fadeDepth),
        i);
}

std::string AmplificationText(int position) {
    // One position is two gain steps' worth of 0.75 dB; division toward zero keeps both signs
    // alike, so -1 gives -1 and the ".5" added below makes "-1.5dB".
    int a = position * 3 / 2;
    std::string text;
    if (a < 0) {
        text = "-";
        a = -a;
    } else if (a > 0) {
        text = "+";
    }
    if (a > 9) text += static_cast<char>('0' + a / 10 % 10);
    text += static_cast<char>('0' + a % 10);
    text += position % 2 == 0 ? ".0" : ".5";
    return text + "dB";
}

std::string FadeHint(int position) {
    const uint32_t ms = FadeTimes[std::clamp(position, 0, FadePositionMax)];
    // Cut, not rounded: 18223 ms reads "18.2s".
    return std::to_string(ms / 1000) + "." + std::to_string(ms / 100 % 10) + "s";
}

int FadePositionFromY(int y) {
    // Snaps down to multiples of 11 and then to the maximum, so a click lands on 0, 11, 22 or 32:
    // y 25 gives 22, y 40 gives 33 and is capped to 32.
    return std::min(std::max(y, 0) / FadeTrackBarFrequency * FadeTrackBarFrequency,
                    FadePositionMax);
}

void ScramblePreviewFile(const std::string& path) {
    const TFileHandle file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!file.IsOpen()) return;
    uint8_t bytes[sizeof PreviewScrambleKey];
    const ssize_t n = ::pread(file.Get(), bytes, sizeof bytes, 0);
    if (n <= 0) return;
    // A shorter file has just the bytes it holds changed. XOR undoes itself, so a second call on
    // the same file restores them.
    for (ssize_t k = 0; k < n; ++k) bytes[k] ^= static_cast<uint8_t>(PreviewScrambleKey[k]);
    [[maybe_unused]] const ssize_t written = ::pwrite(file.Get(), bytes, static_cast<size_t>(n), 0);
}

} // namespace mivelo
