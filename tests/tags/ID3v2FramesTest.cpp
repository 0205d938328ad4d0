/*
 * Tests the functions that take a tag apart into frames in version 3 form and build a new tag from
 * such frames. Local helpers assemble tags of version 3 or 4, and the cases compare the converted
 * frames byte for byte. Further tests cut a tag at each length, and read a built tag back through
 * both TID3v2 and ReadID3v2Frames.
 */
#include "tags/ID3v2Frames.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tags/Id3v2Tag.h"

namespace mivelo {
namespace {

using TBytes = std::vector<uint8_t>;

TBytes Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A frame of the version: sizes plain (3) or syncsafe (4).
std::string Frame(int version, const char* id, const std::string& body, uint8_t status = 0,
                  uint8_t format = 0) {
    // Takes four characters of the ID, so a shorter one must not be passed. A body of 200 bytes
    // gets the size bytes 0, 0, 0, 200 in version 3 and 0, 0, 1, 72 in version 4.
    std::string frame(id, 4);
    const auto n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        frame += static_cast<char>(version == 3 ? (n >> (24 - 8 * i)) & 0xFF
                                                : (n >> (21 - 7 * i)) & 0x7F);
    frame += static_cast<char>(status);
    frame += static_cast<char>(format);
    return frame + body;
}

TBytes Tag(int version, const std::string& frames, uint8_t flags = 0) {
    // Ten bytes of header come before the frames. The size below leaves them out and is syncsafe
    // in both versions, unlike the sizes of version 3 frames.
    TBytes tag(10 + frames.size());
    const uint8_t head[] = {'I', 'D', '3', static_cast<uint8_t>(version), 0, flags};
    std::copy(std::begin(head), std::end(head), tag.begin());
    std::copy(frames.begin(), frames.end(), tag.begin() + 10);
    const auto body = static_cast<uint32_t>(frames.size());
    for (int i = 0; i < 4; ++i) tag[6 + i] = static_cast<uint8_t>((body >> (21 - 7 * i)) & 0x7F);
    return tag;
}

std::vector<TID3v2Frame> Read(const TBytes& tag) {
    return ReadID3v2Frames(tag.data(), static_cast<uint32_t>(tag.size()));
}

// Kept as a string because a zero inside a plain literal would end the text when it is converted.
// At the start of a text frame it is the encoding byte for ISO-8859-1.
const std::string Z(1, '\0');

TEST(ReadID3v2Frames, FramesAsVersion3HoldsThem) {
    // Encoding byte 1, the little-endian mark FF FE, then "Hi" in two-byte units. The lengths are
    // given because of the zeros.
    const std::string utf16Bom = std::string("\x01\xFF\xFE", 3) + std::string("H\0i\0", 4);
    // Literals are split after \x03 where a hex digit follows, since "\x03A" would be read as one
    // escape. The same status bit differs between versions: 0x20 marks a read-only frame in
    // version 3, which is kept with its flags cleared, but in version 4 a frame to discard when
    // the file changes, as 0x40 does in version 3.
    const struct {
        const char* Name;
        TBytes Tag;
        std::vector<TID3v2Frame> Frames;
    } cases[] = {
        {"version 3 frames as they are, flags of their format kept",
         Tag(3, Frame(3, "TSSE", Z + "LAME") + Frame(3, "TIT2", utf16Bom, 0, 0) +
                    Frame(3, "PRIV", "x" + Z + "\x01\x02", 0x20, 0x00)),
         {{"TSSE", {0, 0}, Bytes(Z + "LAME")},
          {"TIT2", {0, 0}, Bytes(utf16Bom)},
          {"PRIV", {0, 0}, Bytes("x" + Z + "\x01\x02")}}},
        {"to be discarded when the file changes", Tag(3, Frame(3, "TLEN", Z + "1000", 0x40)), {}},
        {"padding ends the frames",
         Tag(3, Frame(3, "TSSE", Z + "a") + std::string(20, '\0')),
         {{"TSSE", {0, 0}, Bytes(Z + "a")}}},
        {"version 4 UTF-8 text in UTF-16",
         Tag(4, Frame(4, "TPE1", "\x03Motörhead")),
         {ID3v2TextFrame("TPE1", "Motörhead")}},
        {"version 4 values joined",
         Tag(4, Frame(4, "TPE1",
                      "\x03"
                      "A" +
                          Z + "B")),
         {ID3v2TextFrame("TPE1", "A/B")}},
        {"version 4 UTF-16BE",
         Tag(4, Frame(4, "TIT2", std::string("\x02\x00h\x00\xe9", 5))),
         {ID3v2TextFrame("TIT2", "hé")}},
        {"version 4 plain text as it is",
         Tag(4, Frame(4, "TALB", Z + "Album")),
         {{"TALB", {0, 0}, Bytes(Z + "Album")}}},
        {"TDRC becomes TYER",
         Tag(4, Frame(4, "TDRC",
                      "\x03"
                      "1999-05-01")),
         {ID3v2TextFrame("TYER", "1999")}},
        {"a time that is no year",
         Tag(4, Frame(4, "TDRC",
                      "\x03"
                      "May")),
         {}},
        {"data length indicator and unsynchronisation undone",
         Tag(4, Frame(4, "PRIV",
                      std::string("\0\0\0\x03"
                                  "a\xFF\0b",
                                  8),
                      0, 0x03)),
         {{"PRIV",
           {0, 0},
           Bytes("a\xFF"
                 "b")}}},
        {"compressed, encrypted or grouped version 4 frames",
         Tag(4, Frame(4, "PRIV", "a", 0, 0x08) + Frame(4, "PRIV", "b", 0, 0x04) +
                    Frame(4, "PRIV", "c", 0, 0x40) + Frame(4, "PRIV", "d", 0x20, 0)),
         {}},
        {"positions in the old audio", Tag(4, Frame(4, "SEEK", "\0\0\0\x10")), {}},
        {"a comment in UTF-8",
         Tag(4, Frame(4, "COMM",
                      "\x03"
                      "eng"
                      "désc" +
                          Z + "text")),
         {{"COMM",
           {0, 0},
           [] {
               // Encoding 3 has become 1, so the description and the text are both UTF-16 now,
               // each with its own mark FF FE, and the description ends in two zeros.
               TBytes b{1, 'e', 'n', 'g',  0xFF, 0xFE, 'd', 0,   0xE9, 0,   's', 0,   'c',
                        0, 0,   0,   0xFF, 0xFE, 't',  0,   'e', 0,    'x', 0,   't', 0};
               return b;
           }()}}},
        {"a picture's description converted, its data kept",
         Tag(4, Frame(4, "APIC",
                      "\x03image/png" + Z +
                          "\x03"
                          "é" +
                          Z + std::string("\x89PNG\0\xFF", 6))),
         {{"APIC",
           {0, 0},
           [] {
               // The picture's type name stays in single bytes whatever the encoding. After its
               // zero come the picture type 3, the description as FF FE E9 00 with two zeros, and
               // the six data bytes, among them a zero that must not end anything.
               std::string b = "\x01image/png";
               b += std::string("\0\x03\xFF\xFE\xE9\0\0\0\x89PNG\0\xFF", 14);
               return TBytes(b.begin(), b.end());
           }()}}},
        {"an unknown encoding", Tag(4, Frame(4, "TIT2", "\x07x")), {}},
        {"version 2 tags are not read", Tag(2, "TT2\0\0\x02\0a"), {}},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, since the loop runs them all from one line.
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Read(c.Tag), c.Frames);
    }
}

TEST(ReadID3v2Frames, WholeTagUnsynchronisationAndExtendedHeader) {
    // Version 3: the whole tag unsynchronised, after an extended header.
    // The frame's size counts its real bytes (2); in the tag they are 3.
    const std::string frames = std::string("\0\0\0\x06", 4) + std::string(6, '\0') + "PRIV" +
                               std::string("\0\0\0\x02\0\0\xFF\0\xE0", 9);
    // 0x80 marks the unsynchronised tag and 0x40 the extended header. That header's size of 6
    // leaves out its own four bytes, so the first frame starts ten bytes after the tag header.
    const TBytes tag = Tag(3, frames, 0x80 | 0x40);
    const auto read = Read(tag);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].Body, (TBytes{0xFF, 0xE0}));
}

// No input reads outside its bytes or crashes: every cut of a tag.
TEST(ReadID3v2Frames, EveryCutOfATagIsRead) {
    // Three frames in three encodings, so that the cuts fall inside headers, descriptions,
    // terminators and two-byte units.
    const TBytes tag = Tag(4, Frame(4, "TPE1", "\x03Motörhead") +
                                  Frame(4, "APIC",
                                        "\x03image/png" + Z +
                                            "\x03"
                                            "é" +
                                            Z + "data") +
                                  Frame(4, "COMM",
                                        "\x02"
                                        "eng" +
                                            std::string("\0a\0\0\0b", 6)));
    for (size_t n = 0; n <= tag.size(); ++n) {
        // A fresh copy of just n bytes lets a memory checker notice a read past the cut, which a
        // shorter length over the full tag would hide.
        const TBytes cut(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(n));
        const auto frames =
            ReadID3v2Frames(cut.empty() ? nullptr : cut.data(), static_cast<uint32_t>(n));
        // A cut may lose frames but must not invent any beyond the three put in.
        EXPECT_LE(frames.size(), 3u);
    }
    // A null pointer gives no frames even when the length claims bytes.
    EXPECT_TRUE(ReadID3v2Frames(nullptr, 100).empty());
}

TEST(BuildID3v2Tag, TheProgramsOwnReaderReadsItBack) {
    const TBytes tag =
        BuildID3v2Tag({ID3v2TextFrame("TIT2", "Twö 名"), ID3v2TextFrame("TPE1", "Ann"),
                       ID3v2TextFrame("TALB", "😀 album"), ID3v2TextFrame("TYER", "1999")});
    TID3v2 read;
    read.ReadTag(tag.data(), static_cast<uint32_t>(tag.size()));
    // Size covers the whole tag with its header, so nothing is left over after it.
    EXPECT_EQ(read.Size, static_cast<int32_t>(tag.size()));
    EXPECT_EQ(read.Version, 3);
    EXPECT_EQ(read.Title, "Twö 名");
    EXPECT_EQ(read.Artist, "Ann");
    EXPECT_EQ(read.Album, "😀 album");
    EXPECT_EQ(read.Year, "1999");
    // Plain ASCII stays one byte a character; other texts UTF-16 with a mark.
    EXPECT_EQ(ID3v2TextFrame("TPE1", "Ann").Body, Bytes(Z + "Ann"));
    EXPECT_EQ(ID3v2TextFrame("TPE1", "é").Body, (TBytes{1, 0xFF, 0xFE, 0xE9, 0}));
    // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, stored as FD FF.
    EXPECT_EQ(ID3v2TextFrame("TPE1", "\xFF").Body, (TBytes{1, 0xFF, 0xFE, 0xFD, 0xFF}));
    // Without frames there is no tag at all, not an empty header.
    EXPECT_TRUE(BuildID3v2Tag({}).empty());
    // Read back as frames: the same.
    EXPECT_EQ(Read(tag).size(), 4u);
}

} // namespace
} // namespace mivelo
