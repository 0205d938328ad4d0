/*
 * Turns the frames of an ID3v2 tag into version 2.3 frames and writes such frames out as a new
 * tag. ReadID3v2Frames cuts the tag into frames and sends those of version 2.4 through ToVersion3,
 * which drops them, keeps their body or passes it to ConvertTexts. Text conversion goes through
 * UTF-8: TakeString decodes from the body, AppendUtf16 encodes into the new one. BuildID3v2Tag
 * copies ids, flags and bodies as they are, so the bodies must already be in version 2.3 form. The
 * functions share no state beyond the frames passed between them.
 */
#include "tags/ID3v2Frames.h"

#include <algorithm>
#include <cstring>

#include "tags/Id3v2Format.h"
#include "tags/Id3v2Tag.h"
#include "text/TextEncoding.h"

namespace mivelo {

namespace {

using namespace id3v2;

// The tag header and each frame header are both this long; BuildID3v2Tag's size check relies on
// that.
constexpr uint32_t HeaderSize = 10;
constexpr uint32_t MaxTagBody = 0x0FFFFFFF; // 28 bits of a syncsafe size

// Status bytes: the frame is to be discarded when the audio changes, which a
// split always does.
constexpr uint8_t V3FileAlter = 0x40;
constexpr uint8_t V4FileAlter = 0x20;

using TBytes = std::vector<uint8_t>;

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool IsFrameIdChar(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One string of the encoding from body[pos], up to its terminator or the end;
// pos moves past the terminator.
std::string TakeString(uint8_t encoding, const TBytes& body, size_t& pos) {
    const size_t n = body.size();
    const uint8_t* p = body.data();
    if (pos >= n) return {};
    const bool wide = encoding == EncodingUtf16 || encoding == EncodingUtf16BE;
    size_t end = pos;
    // Steps in pairs from pos, so only a zero pair on a unit boundary ends the string. In 41 00 00
    // 01 the two zeros belong to different units and are passed over.
    if (wide) {
        while (end + 1 < n && (p[end] != 0 || p[end + 1] != 0)) end += 2;
        if (end + 1 >= n) end = n;
    } else {
        while (end < n && p[end] != 0) ++end;
    }
    std::string text;
    const size_t length = end - pos;
    if (encoding == EncodingLatin1) {
        text = Latin1ToUtf8(p + pos, length);
    } else if (encoding == EncodingUtf8) {
        text = CheckedUtf8(p + pos, length);
    } else {
        // Each string is judged by its own mark. Encoding 1 without a mark is read as
        // little-endian, and only encoding 1 has its mark skipped.
        const bool bigEndian =
            encoding == EncodingUtf16BE || (length >= 2 && p[pos] == 0xFE && p[pos + 1] == 0xFF);
        const size_t skip = encoding == EncodingUtf16 && length >= 2 &&
                                    ((p[pos] == 0xFF && p[pos + 1] == 0xFE) ||
                                     (p[pos] == 0xFE && p[pos + 1] == 0xFF))
                                ? 2
                                : 0;
        text = Utf16ToUtf8(p + pos + skip, length - skip, bigEndian);
    }
    // Without a terminator, end is already n, and the minimum keeps pos from passing the body.
    // Since pos moves by at least one byte here, callers can loop until the body is used up.
    pos = std::min(n, end + (wide ? 2 : 1));
    return text;
}

// Code point of the well-formed sequence at p of length len.
uint32_t CodePointAt(const uint8_t* p, size_t len) {
    if (len == 1) return p[0];
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // E2 82 AC gives 2, then 0x82, then 0x20AC.
    uint32_t c = p[0] & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) c = (c << 6) | (p[i] & 0x3F);
    return c;
}

// Writes the mark on every call, even for empty text, and no terminator; a caller that puts
// another string after it must add two zero bytes.
void AppendUtf16(TBytes& out, std::string_view utf8) {
    out.push_back(0xFF);
    out.push_back(0xFE);
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const size_t n = utf8.size();
    const auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (size_t i = 0; i < n;) {
        const size_t len = Utf8SequenceLength(p + i, n - i);
        const uint32_t c = len == 0 ? 0xFFFD : CodePointAt(p + i, len);
        // A malformed byte is passed singly, so each one yields its own U+FFFD.
        i += len == 0 ? 1 : len;
        // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, which gives D83D and
        // DE00, stored as 3D D8 00 DE.
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
}

// The rest of the body from pos: every string, joined as version 2.3
// readers show several values.
std::string TakeAllStrings(uint8_t encoding, const TBytes& body, size_t pos) {
    std::string text;
    while (pos < body.size()) {
        std::string part = TakeString(encoding, body, pos);
        // Empty strings add no separator, so "Rock", an empty string and "Pop" become "Rock/Pop",
        // and a final terminator leaves no trailing slash.
        if (part.empty()) continue;
        text += (text.empty() ? "" : "/") + part;
    }
    return text;
}

bool StartsWithEncoding(const std::string& id) {
    static const char* const ids[] = {"COMM", "USLT", "APIC", "SYLT", "USER",
                                      "OWNE", "COMR", "GEOB", "IPLS"};
    return id[0] == 'T' || std::any_of(std::begin(ids), std::end(ids),
                                       [&](const char* known) { return id == known; });
}

// A version 2.4 frame whose texts are UTF-8 or UTF-16BE, in UTF-16 with a
// byte-order mark; false when the frame cannot be given so.
bool ConvertTexts(TID3v2Frame& frame) {
    // A reference into the frame, so the result is gathered in out and moved in only at the end; a
    // false return leaves the body unchanged. The body must not be empty, which ToVersion3 checks
    // first.
    const TBytes& body = frame.Body;
    const uint8_t encoding = body[0];
    TBytes out{EncodingUtf16};
    size_t pos = 1;
    if (frame.Id == "TXXX") {
        AppendUtf16(out, TakeString(encoding, body, pos));
        out.insert(out.end(), {0, 0});
        AppendUtf16(out, TakeAllStrings(encoding, body, pos));
    } else if (frame.Id[0] == 'T') {
        frame = ID3v2TextFrame(frame.Id, TakeAllStrings(encoding, body, pos));
        return true;
    } else if (frame.Id == "COMM" || frame.Id == "USLT") {
        if (body.size() < 4) return false;
        // The three language bytes are not encoded text and are copied as they stand.
        out.insert(out.end(), body.begin() + 1, body.begin() + 4);
        pos = 4;
        AppendUtf16(out, TakeString(encoding, body, pos));
        out.insert(out.end(), {0, 0});
        AppendUtf16(out, TakeAllStrings(encoding, body, pos));
    } else if (frame.Id == "APIC") {
        // The MIME type ends at a single zero byte whatever the encoding, and the picture type
        // must follow it.
        const auto mimeEnd = std::find(body.begin() + 1, body.end(), uint8_t{0});
        if (mimeEnd == body.end() || mimeEnd + 1 == body.end()) return false;
        out.insert(out.end(), body.begin() + 1, mimeEnd + 2); // MIME type, its zero, picture type
        pos = static_cast<size_t>(mimeEnd + 2 - body.begin());
        AppendUtf16(out, TakeString(encoding, body, pos));
        out.insert(out.end(), {0, 0});
        // After the description comes the picture itself, copied byte for byte.
        out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(pos), body.end());
    } else {
        return false;
    }
    frame.Body = std::move(out);
    return true;
}

// A version 2.4 frame as version 2.3 has it, or false to leave it out.
bool ToVersion3(TID3v2Frame& frame, uint8_t status, uint8_t format, bool tagUnsync) {
    if ((status & V4FileAlter) || (format & (V4Grouped | V4Compressed | V4Encrypted))) return false;
    // One pass serves both flags. A second would eat real data: FF 00 00 becomes FF 00, and then
    // FF.
    if ((format & V4Unsync) || tagUnsync)
        frame.Body = RemoveUnsync(frame.Body.data(), frame.Body.size());
    if (format & V4DataLength) {
        if (frame.Body.size() < 4) return false;
        frame.Body.erase(frame.Body.begin(), frame.Body.begin() + 4);
    }
    frame.Flags = {0, 0};
    // Places in the audio, which a new tag's audio does not have.
    if (frame.Id == "SEEK" || frame.Id == "ASPI") return false;
    if (frame.Id == "TDRC") {
        if (frame.Body.empty()) return false;
        size_t pos = 1;
        const std::string time = TakeString(frame.Body[0], frame.Body, pos);
        // Only the year is kept: "2004-05-12" becomes TYER "2004". A time that does not begin with
        // four digits drops the frame.
        if (time.size() < 4 || !std::all_of(time.begin(), time.begin() + 4,
                                            [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        frame = ID3v2TextFrame("TYER", time.substr(0, 4));
        return true;
    }
    if (!StartsWithEncoding(frame.Id) || frame.Body.empty()) return true;
    const uint8_t encoding = frame.Body[0];
    // Version 2.3 has these two encodings as well, so the body stays as it is.
    if (encoding == EncodingLatin1 || encoding == EncodingUtf16) return true;
    if (encoding != EncodingUtf16BE && encoding != EncodingUtf8) return false;
    return ConvertTexts(frame);
}

} // namespace

std::vector<TID3v2Frame> ReadID3v2Frames(const uint8_t* data, uint32_t size) {
    std::vector<TID3v2Frame> frames;
    if (!data || size < HeaderSize || std::memcmp(data, "ID3", 3) != 0) return frames;
    const uint8_t version = data[3];
    if (version != 3 && version != 4) return frames;
    const uint8_t flags = data[5];
    const uint64_t declared = uint64_t{Syncsafe(data + 6)} + HeaderSize;
    // A cut-off tag is read as far as its bytes go. Both values are at least HeaderSize, so the
    // subtraction below cannot wrap.
    const auto limit = static_cast<uint32_t>(std::min<uint64_t>(size, declared));
    // In version 2.3 unsynchronisation covers the frame headers too, so it must be undone before
    // any size is read. Version 2.4 frame sizes count the bytes as stored, so there ToVersion3
    // undoes it frame by frame.
    TBytes body = version == 3 && (flags & TagFlagUnsync)
                      ? RemoveUnsync(data + HeaderSize, limit - HeaderSize)
                      : TBytes(data + HeaderSize, data + limit);
    size_t pos = 0;
    if ((flags & TagFlagExtended) && body.size() >= 4) {
        const uint64_t extended =
            version == 3 ? uint64_t{BigEndian32(body.data())} + 4 : Syncsafe(body.data());
        // An extended header that claims more than the body leaves pos at its end, and no frames
        // are read.
        pos = static_cast<size_t>(std::min<uint64_t>(extended, body.size()));
    }
    while (pos + HeaderSize <= body.size()) {
        const uint8_t* h = body.data() + pos;
        // Padding is zero bytes, which are no id characters, so it ends the walk.
        if (!std::all_of(h, h + 4, IsFrameIdChar)) break;
        const uint32_t frameSize = version == 3 ? BigEndian32(h + 4) : Syncsafe(h + 4);
        const uint8_t status = h[8];
        const uint8_t format = h[9];
        pos += HeaderSize;
        // Subtracting from the space left avoids the overflow that pos + frameSize could have. The
        // frames already read are kept.
        if (frameSize > body.size() - pos) break;
        TID3v2Frame frame;
        frame.Id.assign(reinterpret_cast<const char*>(h), 4);
        frame.Body.assign(body.begin() + static_cast<std::ptrdiff_t>(pos),
                          body.begin() + static_cast<std::ptrdiff_t>(pos + frameSize));
        pos += frameSize;
        if (version == 3) {
            if (status & V3FileAlter) continue;
            // The format byte describes how the body is stored, so it has to travel with the
            // unchanged body.
            frame.Flags = {0, format};
        } else if (!ToVersion3(frame, status, format, flags & TagFlagUnsync)) {
            continue;
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

TID3v2Frame ID3v2TextFrame(std::string_view id, std::string_view utf8) {
    TID3v2Frame frame;
    frame.Id = std::string(id.substr(0, 4));
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII bytes are the same in Latin-1 and need no conversion. Empty text also comes here and
    // gives a body of just the encoding byte.
    if (ascii) {
        frame.Body.push_back(EncodingLatin1);
        frame.Body.insert(frame.Body.end(), utf8.begin(), utf8.end());
    } else {
        frame.Body.push_back(EncodingUtf16);
        AppendUtf16(frame.Body, utf8);
    }
    return frame;
}

std::string ID3v2FrameDescription(const TID3v2Frame& frame) {
    const TBytes& body = frame.Body;
    // TakeString would read an unknown encoding as UTF-16, so it is refused here.
    if (body.empty() || body[0] > EncodingUtf8) return {};
    // In COMM the language code stands between the encoding byte and the description. A body too
    // short for it gives an empty string.
    size_t pos = frame.Id == "COMM" ? 4 : 1;
    return TakeString(body[0], body, pos);
}

std::vector<uint8_t> BuildID3v2Tag(const std::vector<TID3v2Frame>& frames) {
    TBytes tag{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    for (const TID3v2Frame& frame : frames) {
        // The tag's body with this frame and its header.
        const uint64_t grown = tag.size() + frame.Body.size();
        // The tag header's ten bytes, already in tag, stand in for this frame's header: a first
        // frame with a 5-byte body gives 15. A frame over the limit is passed over alone, and a
        // smaller one after it can still go in.
        if (frame.Id.size() != 4 || grown > MaxTagBody) continue;
        tag.insert(tag.end(), frame.Id.begin(), frame.Id.end());
        const auto n = static_cast<uint32_t>(frame.Body.size());
        // Frame sizes in version 2.3 are plain big-endian numbers; only the tag's own size is
        // syncsafe.
        for (const int shift : {24, 16, 8, 0}) tag.push_back(static_cast<uint8_t>(n >> shift));
        tag.insert(tag.end(), frame.Flags.begin(), frame.Flags.end());
        tag.insert(tag.end(), frame.Body.begin(), frame.Body.end());
    }
    const auto body = static_cast<uint32_t>(tag.size() - HeaderSize);
    if (body == 0) return {};
    // The size leaves out the tag header and is known only now: a body of 300 bytes is written as
    // 0, 0, 2, 44.
    for (int i = 0; i < 4; ++i) tag[6 + i] = static_cast<uint8_t>((body >> (21 - 7 * i)) & 0x7F);
    return tag;
}

} // namespace mivelo
