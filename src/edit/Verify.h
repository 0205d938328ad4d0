// The proof that an output is a lossless edit of its source: every audio
// frame of the output paired with a frame of the source (byte for byte, or
// differing only in its global_gain fields and CRC), or recognised as added
// silence; the seek frame checked against the output it heads; the tags
// compared. Outputs of other programs are checked by the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Caller.h"
#include "edit/ProofTags.h"

namespace mivelo {

enum class TFrameMatch {
    Identical,   // byte for byte the source frame
    GainShifted, // only global_gain fields (all by Steps) and the CRC differ
    Silence,     // a frame without audio that the source does not have there
    Other,       // none of these: not proven lossless
};

// Output frames OutputFirst .. OutputFirst + Count - 1, paired with source
// frames SourceFirst .. (SourceFirst -1 for silence and other frames).
struct TFrameRun {
    TFrameMatch Match = TFrameMatch::Other;
    int32_t OutputFirst = 0;
    int32_t SourceFirst = -1;
    int32_t Count = 0;
    int Steps = 0;
};

enum class TTagState { Absent, Kept, Changed, Dropped, Added };

struct TTagCheck {
    const char* Name =
        ""; // "RIFF", "RIFF LIST", "ID3v2", "Lyrics3", "APE", "ID3v2 appended", "ID3v1"
    TTagState State = TTagState::Absent;
    uint32_t SourceSize = 0;
    uint32_t OutputSize = 0;
};

struct TSeekCheck {
    bool SourceHas = false;
    bool SourceLame = false; // the source's seek frame carried a LAME tag
    bool Present = false;
    bool Kept = false; // the source's own frame, brought up to date
    std::string Tag;   // "Xing" or "Info"
    bool HasFrameCount = false, FrameCountTrue = false;
    uint32_t FrameCount = 0;
    bool HasByteCount = false, ByteCountTrue = false;
    uint32_t ByteCount = 0;
    bool HasTable = false, TableTrue = false;
    // Its LAME tag.
    bool HasLame = false;
    std::string Encoder;
    bool LameCRCTrue = false, MusicLengthTrue = false, MusicCRCTrue = false;
    int32_t Delay = 0, Padding = 0;
    // What the delay and padding should be after the cuts the pairing shows,
    // when the source had a LAME tag (a kept tag must hold these).
    bool HasExpectedGapless = false;
    int32_t ExpectedDelay = 0, ExpectedPadding = 0;
};

struct TVerifyReport {
    int32_t SourceFrames = 0;
    int32_t OutputFrames = 0;
    int32_t Identical = 0, GainShifted = 0, Silence = 0, Other = 0;
    std::vector<TFrameRun> Runs; // in output order
    TSeekCheck Seek;
    std::vector<TTagCheck> Tags;
    // Tags of the source (by the proof's own walk) the output lacks, where no
    // save is asked to drop them.
    std::vector<TTagLoss> TagsLost;
    // Bytes of the output that are neither frames, seek frame nor tags.
    uint64_t BytesOutsideFrames = 0;
    // Valid source frames (found without the analysis' damage rules) that
    // the output lacks beyond its cuts at the start and the end.
    int32_t LackingFrames = 0;
    uint64_t LackingMicroseconds = 0;
    // Everything that keeps the output from being proven a lossless edit.
    std::vector<std::string> Problems;
    bool Lossless() const { return Problems.empty(); }
};

// Analyses both files (the scanner's defaults) and compares them. Errors of
// opening or analysing either file are thrown.
TVerifyReport VerifyOutput(const std::string& sourcePath, const std::string& outputPath,
                           TCaller& caller);

// A Layer III frame whose side information is all zero: it decodes to
// silence, as the frames a save adds do.
bool IsSilenceFrame(const uint8_t* frame, uint32_t size);

const char* FrameMatchName(TFrameMatch match);
const char* TagStateName(TTagState state);

} // namespace mivelo
