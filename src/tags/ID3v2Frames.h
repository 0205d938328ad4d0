// The frames of an ID3v2 tag in the form a version 2.3 tag holds them, and a
// version 2.3 tag made of such frames: what a new tag that carries frames of
// an old one is built from.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mivelo {

struct TID3v2Frame {
    std::string Id;                 // four characters
    std::array<uint8_t, 2> Flags{}; // version 2.3 flags; the status byte always 0
    std::vector<uint8_t> Body;

    bool operator==(const TID3v2Frame&) const = default;
};

// The frames of the whole tag in data (header included, at most size bytes
// read), as version 2.3 frames: a version 2.4 frame with its size and flags
// converted, its texts in UTF-8 or UTF-16BE turned into UTF-16 with a
// byte-order mark, TDRC into TYER. Left out: frames to be discarded when the
// file is altered, version 2.4 frames compressed, encrypted or grouped, and
// frames whose text cannot be converted. A version 2.2 tag, or bytes that are
// no tag, give none.
std::vector<TID3v2Frame> ReadID3v2Frames(const uint8_t* data, uint32_t size);

// A text frame: encoding 0 for plain ASCII, otherwise UTF-16 with a
// byte-order mark. Malformed UTF-8 becomes U+FFFD.
TID3v2Frame ID3v2TextFrame(std::string_view id, std::string_view utf8);

// The description that starts a TXXX or COMM frame's body, as UTF-8 (empty
// when the body has none or its encoding is unknown).
std::string ID3v2FrameDescription(const TID3v2Frame& frame);

// A version 2.3 tag of the frames, without padding; none when there are no
// frames, or when they would not fit the 28 bits of a tag's size.
std::vector<uint8_t> BuildID3v2Tag(const std::vector<TID3v2Frame>& frames);

} // namespace mivelo
