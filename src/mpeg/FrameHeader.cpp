/*
 * Turns a header word into frame geometry through tables indexed directly by its code fields, and
 * converts frame counts to and from time. Zero table entries mark unusable codes, and decoding
 * stops at them before anything is divided by the sample rate. The time conversions take a decoded
 * header as their reference.
 */
#include "mpeg/FrameHeader.h"

namespace mivelo {

// Rows of zeros for the reserved version and layer codes make such headers invalid.
const uint16_t BitrateTable[4][4][16] = {
    // MPEG-2.5 uses the MPEG-2 rows
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
    {{0}, {0}, {0}, {0}},
    // MPEG-2: Layers II and III share one row
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
    // MPEG-1
    {{0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
};

const uint32_t SampleRateTable[4][4] = {
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

// Columns follow the layer code, so they run reserved, III, II, I.
const uint32_t SamplesPerFrame[4][4] = {
    {0, 576, 1152, 384},
    {0, 0, 0, 0},
    {0, 576, 1152, 384},
    {0, 1152, 1152, 384},
};

const uint32_t SlotSize[4] = {0, 1, 1, 4};

const uint32_t SideInfoSizeTable[4][2] = {{17, 9}, {17, 9}, {17, 9}, {32, 17}};

// On false, H is left partly filled: the fields up to the failing check are already overwritten.
// Bitrate indexes 0 (free format) and 15 both fail through their zero entries.
bool DecodeFrameHeader(TFrameHeader& H, uint32_t word) {
    H.Header = word;
    H.Version = (word >> 11) & 3;
    if (H.Version == VersionReserved) return false;
    H.Layer = (word >> 9) & 3;
    if (H.Layer == LayerReserved) return false;
    H.SampleRate = SampleRateTable[H.Version][SampleRateIndexOf(word)];
    if (H.SampleRate == 0) return false;
    H.Bitrate = BitrateTable[H.Version][H.Layer][BitrateIndexOf(word)];
    if (H.Bitrate == 0) return false;
    H.Mode = (word >> 30) & 3;
    H.HasCRC = ((word >> 8) & 1) == 0;
    const uint32_t slot = SlotSize[H.Layer];
    // 125 is 1000 / 8, from kbit/s to bytes per second. MPEG-1 Layer III at 128 kbit/s and 44100
    // Hz gives 1152 * 128 * 125 / 44100 = 417, or 418 with padding.
    uint32_t size = SamplesPerFrame[H.Version][H.Layer] * H.Bitrate * 125 / H.SampleRate;
    size -= size % slot;
    if (PaddingOf(word)) size += slot;
    H.FrameSize = size;
    H.SideInfoOffset = H.HasCRC ? 6 : 4;
    H.MainDataOffset = H.SideInfoOffset + SideInfoSize(H.Version, H.Mode);
    return true;
}

uint32_t MulDivU(uint32_t a, uint32_t b, uint32_t c) {
    return static_cast<uint32_t>(static_cast<uint64_t>(a) * b / c);
}

uint32_t MulDivUpU(uint32_t a, uint32_t b, uint32_t c) {
    // Adding c - 1 in 64 bits rounds up without overflowing; c must not be zero.
    return static_cast<uint32_t>((static_cast<uint64_t>(a) * b + c - 1) / c);
}

uint32_t SwapBytes32(uint32_t v) {
    return __builtin_bswap32(v);
}

static uint32_t SamplesOf(const TFrameHeader& ref) {
    return SamplesPerFrame[ref.Version & 3][ref.Layer & 3];
}

// Rounds down; ref.SampleRate must not be zero, as it is in a default-constructed header.
uint32_t FramesToSeconds(const TFrameHeader& ref, uint32_t frames) {
    return static_cast<uint32_t>(static_cast<uint64_t>(frames) * SamplesOf(ref) / ref.SampleRate);
}

uint32_t FramesToMs(const TFrameHeader& ref, uint32_t frames) {
    return static_cast<uint32_t>(static_cast<uint64_t>(frames) * SamplesOf(ref) * 1000 /
                                 ref.SampleRate);
}

// Rounds up, unlike MsToFrames: at 44100 Hz and 1152 samples, 1 second gives 39 frames but 1000 ms
// gives 38.
uint32_t SecondsToFrames(const TFrameHeader& ref, uint32_t seconds) {
    const uint32_t spf = SamplesOf(ref);
    if (spf == 0) return 1;
    return MulDivUpU(seconds, ref.SampleRate, spf);
}

uint32_t MsToFrames(const TFrameHeader& ref, uint32_t ms) {
    const uint32_t spf = SamplesOf(ref);
    if (spf == 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(ms) * ref.SampleRate /
                                 (uint64_t{spf} * 1000));
}

} // namespace mivelo
