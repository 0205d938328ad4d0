// The ID3v2 tag at the start of the audio region: its size, so the scanner can
// skip it, and the few frames the program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/CodePage.h"

namespace mivelo {

class TID3v2 {
public:
    int32_t Size = 0;       // whole tag, 10-byte header included; 0 = no usable tag
    int32_t GEOBOffset = 0; // embedded object's data, from the first byte of the tag
    int32_t GEOBSize = 0;
    uint8_t Version = 0;
    // UTF-8 text, from any of the four ID3v2 text encodings; several values
    // of a frame are joined by " / ". TIT2, TPE1 and
    // TALB outrank TIT1, TOPE and TOAL; a COMM without a description outranks
    // one with (iTunNORM and the like); otherwise the last frame wins.
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Year;  // TYER, or the first four characters of TDRC
    std::string Genre; // TCON with ID3v1 genre numbers turned into names
    std::string Comment;
    int32_t TLENOffset = 0;   // TLEN text (after its encoding byte), from the tag start
    int32_t TLENLength = 0;   // 0 when there is no TLEN frame
    uint8_t TLENEncoding = 0; // the TLEN frame's encoding byte; digits fit only encodings 0 and 3

    // data: first byte of the region that may start with a tag; length: bytes
    // available from there. Never reads outside them. codePage: the legacy
    // tag code page, for texts in encoding 0 (DecodeLegacyText).
    void ReadTag(const uint8_t* data, uint32_t length, TCodePage codePage = BuiltInCodePage);

private:
    void Clear();
};

// The bytes of an unsynchronised tag as they were before the 0x00 after each
// 0xFF was put in.
std::vector<uint8_t> RemoveUnsync(const uint8_t* p, size_t n);

} // namespace mivelo
