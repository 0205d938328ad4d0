/*
 * Makes the byte streams that tests feed to the program: loud and silent Layer III frames, Xing
 * frames, and ID3v2, APE, Lyrics3 and ID3v1 tags. Frames are put together by MakeFrame, tags
 * directly in byte vectors. Two more functions read or blank the gain fields, both using GainBits
 * for the positions, and TTempDir gives tests a folder for their files.
 */
#include "support/StreamFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mivelo::test {

std::vector<uint8_t> LoudFrame(const THeaderFields& fields, uint8_t seed) {
    const TFrameHeader h = DecodeFields(fields);
    TFrameContent content;
    content.SideInfo.assign(h.MainDataOffset - h.SideInfoOffset, 0);
    // Non-zero part2_3_length in every granule and channel of every layout.
    for (auto& b : content.SideInfo) b = 0x5A;
    // Byte 0 holds the low-numbered bits of main_data_begin; with MPEG-1 the field has nine bits,
    // so its last one is the top bit of byte 1, which the mask below keeps clear.
    content.SideInfo[0] = 0; // main_data_begin 0: no reservoir
    content.SideInfo[1] &= 0x7F;
    const uint32_t mainBytes = h.FrameSize > h.MainDataOffset ? h.FrameSize - h.MainDataOffset : 0;
    // The step 37 is odd, so the byte values repeat only after 256 bytes. With seed 0 they start
    // 1, 38, 75; another seed shifts them all.
    for (uint32_t i = 0; i < mainBytes; ++i)
        content.MainData.push_back(static_cast<uint8_t>(i * 37 + seed * 11 + 1));
    return MakeFrame(fields, content);
}

std::vector<uint8_t> QuietFrame(const THeaderFields& fields) {
    return MakeFrame(fields, TFrameContent{});
}

std::vector<uint8_t> LoudStream(uint32_t n, const THeaderFields& fields) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < n; ++i) {
        // The seed wraps at 256, so frame 256 is equal to frame 0.
        const auto frame = LoudFrame(fields, static_cast<uint8_t>(i));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

namespace {

// Bit positions of the gain fields from the side-information start.
std::vector<uint32_t> GainBits(const TFrameHeader& h) {
    const bool mono = h.Mode == ModeMono;
    const uint32_t channels = mono ? 1 : 2;
    const bool mpeg1 = h.Version == VersionMpeg1;
    // main_data_begin, private_bits, scfsi
    uint32_t bit = mpeg1 ? 9 + (mono ? 5 : 3) + 4 * channels : 8 + (mono ? 1 : 2);
    // The length in bits of one granule's side information for one channel. For MPEG-1 stereo the
    // units start at bit 20 and end at 20 + 4 * 59 = 256, the 32 bytes of the layout.
    const uint32_t block = mpeg1 ? 59 : 63;
    std::vector<uint32_t> bits;
    // MPEG-1 has two granules a frame, the later versions one. In MPEG-1 stereo the gains start at
    // bits 41, 100, 159 and 218.
    for (uint32_t unit = 0; unit < (mpeg1 ? 2 : 1) * channels; ++unit, bit += block)
        bits.push_back(bit + 12 + 9); // after part2_3_length and big_values
    return bits;
}

bool OwnHeader(const uint8_t* frame, uint32_t size, TFrameHeader& h) {
    // The bytes may be fewer than FrameSize, but must reach the main data, so that the gain fields
    // lie within them.
    return size >= 4 && DecodeFrameHeader(h, ReadWord(frame)) && h.Layer == Layer3 &&
           h.MainDataOffset <= size;
}

} // namespace

std::vector<int> FrameGains(const uint8_t* frame, uint32_t size) {
    TFrameHeader h;
    // An empty result means no readable Layer III header, not a frame without gain.
    if (!OwnHeader(frame, size, h)) return {};
    std::vector<int> gains;
    const uint8_t* side = frame + h.SideInfoOffset;
    for (const uint32_t bit : GainBits(h)) {
        int g = 0;
        // The eight bits are gathered one by one, highest first, because a gain may straddle
        // bytes: the one at bit 41 ends in the next byte, at bit 48.
        for (uint32_t b = bit; b < bit + 8; ++b) g = (g << 1) | ((side[b / 8] >> (7 - b % 8)) & 1);
        gains.push_back(g);
    }
    return gains;
}

std::vector<uint8_t> WithoutGainsAndCRC(const uint8_t* frame, uint32_t size) {
    std::vector<uint8_t> copy(frame, frame + size);
    TFrameHeader h;
    // Bytes that are no Layer III frame come back unchanged, so comparing two such copies compares
    // all their bytes.
    if (!OwnHeader(frame, size, h)) return copy;
    if (h.HasCRC) copy[4] = copy[5] = 0;
    uint8_t* side = copy.data() + h.SideInfoOffset;
    for (const uint32_t bit : GainBits(h))
        for (uint32_t b = bit; b < bit + 8; ++b)
            side[b / 8] &= static_cast<uint8_t>(~(0x80 >> (b % 8)));
    return copy;
}

std::vector<uint8_t> XingFrame(const THeaderFields& fields, const char* tag) {
    const TFrameHeader h = DecodeFields(fields);
    TFrameContent content;
    content.SideInfo.assign(h.MainDataOffset - h.SideInfoOffset, 0);
    // Exactly four characters are taken, so the tag must have at least that many. What follows
    // stays 0, so the flags announce no further fields.
    content.MainData.assign(tag, tag + 4);
    return MakeFrame(fields, content);
}

std::vector<uint8_t> ID3v2Tag(const std::string& title, uint32_t size) {
    std::vector<uint8_t> tag(size, 0);
    // The tag's size leaves out its own ten-byte header and is written seven bits a byte: 300
    // bytes in all give 290, stored as 0, 0, 2, 34.
    const uint32_t body = size - 10;
    std::memcpy(tag.data(), "ID3\x03\x00\x00", 6);
    tag[6] = (body >> 21) & 0x7F;
    tag[7] = (body >> 14) & 0x7F;
    tag[8] = (body >> 7) & 0x7F;
    tag[9] = body & 0x7F;
    // One more than the title for the encoding byte; "Journal" gives 8. Version 2.3 stores a
    // frame's size as a plain big-endian number.
    const uint32_t frameSize = static_cast<uint32_t>(title.size()) + 1;
    if (20 + title.size() > size) throw std::invalid_argument("ID3v2 tag too small");
    std::memcpy(tag.data() + 10, "TIT2", 4);
    tag[14] = static_cast<uint8_t>(frameSize >> 24);
    tag[15] = static_cast<uint8_t>(frameSize >> 16);
    tag[16] = static_cast<uint8_t>(frameSize >> 8);
    tag[17] = static_cast<uint8_t>(frameSize);
    tag[20] = 0; // ISO-8859-1
    std::memcpy(tag.data() + 21, title.data(), title.size());
    return tag;
}

namespace {

void PutText(std::vector<uint8_t>& to, const std::string& text) {
    to.insert(to.end(), text.begin(), text.end());
}

void PutLittle32(std::vector<uint8_t>& to, uint32_t v) {
    for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

std::vector<uint8_t> APETag(uint32_t version, bool header, const std::vector<uint32_t>& valueSizes,
                            int countError) {
    std::vector<uint8_t> items;
    int n = 0;
    for (const uint32_t size : valueSizes) {
        // An item is its value size, its flags, its key with a closing zero, then the value: a
        // value of 10 bytes under "Key0" takes 4 + 4 + 5 + 10 = 23 bytes.
        PutLittle32(items, size);
        PutLittle32(items, 0);
        PutText(items, "Key" + std::to_string(n++));
        items.push_back(0);
        // n has already moved on, so the first value is filled with 'b'.
        items.resize(items.size() + size, static_cast<uint8_t>('a' + n % 26));
    }
    const auto block = [&](bool isHeader) {
        std::vector<uint8_t> b;
        PutText(b, "APETAGEX");
        PutLittle32(b, version);
        // The size counts the items and the 32-byte footer but not the header, and is the same in
        // both blocks.
        PutLittle32(b, static_cast<uint32_t>(items.size()) + 32);
        // Added as signed numbers, so countError may also lower the count.
        PutLittle32(b, static_cast<uint32_t>(static_cast<int>(valueSizes.size()) + countError));
        // The top bit says that the tag has a header; the other marks the block that is the
        // header.
        PutLittle32(b, (header ? 0x80000000u : 0) | (isHeader ? 0x20000000u : 0));
        // The fields above take 24 bytes; the last eight are reserved zeros.
        b.resize(32, 0);
        return b;
    };
    std::vector<uint8_t> tag;
    if (header) tag = block(true);
    tag.insert(tag.end(), items.begin(), items.end());
    const std::vector<uint8_t> footer = block(false);
    tag.insert(tag.end(), footer.begin(), footer.end());
    return tag;
}

std::vector<uint8_t> Lyrics3v2(const std::string& fields) {
    const std::string begin = "LYRICSBEGIN" + fields;
    char size[8];
    // The size counts LYRICSBEGIN and the fields, but not itself or the end mark: without fields
    // it reads 000011.
    std::snprintf(size, sizeof size, "%06zu", begin.size());
    const std::string block = begin + size + "LYRICS200";
    return {block.begin(), block.end()};
}

std::vector<uint8_t> ID3v1Tag(const std::string& title, uint8_t genre) {
    std::vector<uint8_t> tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    // A longer title is cut at 30 bytes; a shorter one keeps the zeros behind it.
    std::memcpy(tag.data() + 3, title.data(), std::min<size_t>(title.size(), 30));
    tag[127] = genre;
    return tag;
}

TTempDir::TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mivelo-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X characters, so the string must be writable and
    // is stored only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // Tests may leave read-only files behind; make them removable first.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// Replaces a file of that name. Folders within the name must exist already.
std::string TTempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file.string();
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

} // namespace mivelo::test
