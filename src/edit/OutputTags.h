// The two tags that describe a track in the output: the ID3v1 record, kept,
// removed or made from the file name, and the ID3v2 tag, kept byte for byte
// but for the text of its TLEN (length) frame.
#pragma once

#include <cstdint>
#include <string>

#include "tags/Id3v2Tag.h"
#include "tags/TrailingTags.h"

namespace mivelo {

struct TSettings;

// The ID3v1 length before the preparation: 0 when the ID3 mode is 0
// (remove), else the source's tag size times tagsEnabled.
uint32_t ID3v1OutputLength(const TSettings& settings, uint32_t id3v1Size, int tagsEnabled);

// The ID3v1 length as written: what the preparation returns (128 whenever
// mode 2 creates a tag), 0 without withID3v1.
uint32_t ID3v1WrittenLength(const TSettings& settings, uint32_t id3v1Size, int tagsEnabled,
                            bool withID3v1);

// The ID3v2 tag's length in the output: the source's tag (size bytes) when it
// is kept and the tags count (in a WAV-wrapped output as its id3 chunk); none
// in the memory image.
uint32_t ID3v2OutputLength(int32_t size, bool keep, int tagsEnabled, bool toMemory);

// Prepares the record for the output by the ID3 settings and returns the new
// output length (raised to 128 when mode 2 creates a tag). editName: the
// open file's name without folder.
uint32_t PrepareID3v1Tag(TID3v1Tag& tag, uint32_t outputLength, const TSettings& settings,
                         const std::string& editName);

// Fills text (length bytes) with the new TLEN digits for an output of ms
// milliseconds: right-aligned, padded on the left with '0'. Returns false,
// leaving text alone, when the frame is to stay as it is: its encoding is not
// one of single-byte digits (0 and 3), or its text is not a number. A number
// with more digits than the field becomes an empty text (zero bytes), never a
// truncated number.
bool NewTLENText(uint8_t* text, int32_t length, uint8_t encoding, uint32_t ms);

// Rewrites the TLEN text of a tag that lies in memory (tagSize bytes from tag).
void RewriteTLEN(uint8_t* tag, uint32_t tagSize, const TID3v2& id3, uint32_t ms);

} // namespace mivelo
