// The proof of one save, made alongside it: before the write, a digest of
// every source frame the save keeps (its bytes with the CRC and global_gain
// fields masked, and its gains); after it, the written file analysed again,
// every frame read back and paired with the source frame it must be. Reading
// the source only once and the output once keeps it cheaper than the save,
// and it works for a save in place, where the source is gone afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/Caller.h"
#include "base/MessageTable.h"
#include "edit/ProofTags.h"
#include "mpeg/FileModel.h"
#include "mpeg/GlobalGain.h"

namespace mivelo {

struct TFrameDigest {
    uint64_t Masked = 0; // hash of the bytes with CRC and gains masked
    uint32_t Size = 0;
    uint16_t StoredCRC = 0; // bytes 4-5, 0 without a CRC
    bool HasCRC = false;
    uint8_t GainCount = 0;
    uint8_t Gains[MaxGainFields] = {};
};

struct TSourceDigest {
    int32_t First = 0; // source frame of Frames[0]
    std::vector<TFrameDigest> Frames;
    // What the source carried, to compare the output's tags with.
    int32_t ID3v2Size = 0;
    // Valid frames of the source that its frame table leaves out: no cut
    // asked for them, so no save may lose them.
    int32_t LeftOutFrames = 0;
    uint64_t LeftOutMicroseconds = 0;
    uint32_t ID3v1Size = 0, APESize = 0, Lyrics3Size = 0, RIFFListSize = 0;
    bool LameTag = false; // its seek frame carries the encoder's gapless counts
    // The source's tags by the proof's own walk, and what the save was asked
    // to keep of them.
    std::vector<TFoundTag> FoundTags;
    TTagRules TagRules;
};

// Frames first .. last of the source (model over view), and its tags.
TSourceDigest DigestSource(const TFileModel& model, std::span<const uint8_t> view, int32_t first,
                           int32_t last, const TTagRules& tagRules = {});

struct TSaveProof {
    int32_t Frames = 0; // audio frames of the output
    int32_t Identical = 0;
    int32_t GainShifted = 0;
    int Steps = 0; // of the gain-shifted frames; when they differ, the largest
    bool StepsVary = false;
    int32_t Silence = 0;
    int32_t Other = 0; // none of these: not proven
    bool SeekFrame = false;
    bool SeekFrameTrue = true;     // its frame count describes the output
    std::vector<std::string> Tags; // "ID3v2 保留" and the like, in the built-in texts
    // The same as the tag's name and the text of what became of it.
    std::vector<std::pair<std::string, TText>> TagChanges;
    // Valid source frames the output lacks beyond the asked cuts.
    int32_t Lacking = 0;
    uint64_t LackingMicroseconds = 0;
    // The source's LAME tag, with the delay and padding gapless players cut,
    // is not in the output.
    bool GaplessLost = false;
    // Source tags the output lacks, or holds otherwise than the save was asked.
    std::vector<TTagLoss> TagsLost;
    bool Lossless() const {
        return Other == 0 && SeekFrameTrue && Lacking == 0 && !GaplessLost && TagsLost.empty();
    }
    // One line for the window, and the whole report.
    // In the built-in texts, or in those of messages.
    std::string Summary() const;
    std::string Report() const;
    std::string Summary(const TMessageTable& messages) const;
    std::string Report(const TMessageTable& messages) const;
};

// Reads the written file back and pairs its frames with the digest in order,
// silence frames allowed before and after them.
TSaveProof ProveSave(const TSourceDigest& source, const std::string& outputPath, TCaller& caller);

} // namespace mivelo
