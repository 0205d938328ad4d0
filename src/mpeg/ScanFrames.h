// The frame scanner: one pass over the audio region that finds every frame.
#pragma once

#include <cstdint>

#include "base/Caller.h"
#include "mpeg/FileModel.h"
#include "text/CodePage.h"

namespace mivelo {

// The settings the analysis reads.
struct TAnalysisOptions {
    bool AllowPatchedStreams = false;        // CheckBoxAllowPatchedStreams
    bool FastSilenceDetection = true;        // CheckBoxFastSilenceDetection
    int TrimAggressivity = 0;                // RadioGroupTrimAggressivity: 0 precise, 1, 2 very
    bool SmartCBR = true;                    // CheckBoxSmartCBR
    TCodePage TagCodePage = BuiltInCodePage; // for the ID3v2 texts in encoding 0
    // The ending's loudness (EndingAbrupt, the last frames' energies and
    // peaks), a decode of the last 105 frames that is most of a song's
    // opening: a command that shows neither may go without it. At the very
    // aggressive trim level it also marks the quiet last frames silent, so
    // it is measured there whatever this says.
    bool EndingLoudness = true;
};

// No frame header in the first megabyte of the region.
class TNoValidHeader : public TUserError {
public:
    using TUserError::TUserError;
};

// Scans [start, start + length). forcedBitrate 1..14 accepts only frames of
// that bitrate index; 0 accepts any. Frame offsets are relative to start.
void ScanFrames(TScanResult& scan, const uint8_t* start, uint32_t length, int forcedBitrate,
                const TAnalysisOptions& options, TCaller& caller);

// The main data holds one value repeated on the word positions tested.
bool IsConstantFill(const uint8_t* d, uint32_t n, uint32_t v);
// The share of the most frequent byte value among n bytes, in 256ths.
uint32_t DominantByteShare(const uint8_t* d, uint32_t n);

} // namespace mivelo
