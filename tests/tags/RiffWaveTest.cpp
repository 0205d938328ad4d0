/*
 * Checks the search for the first audio byte in a RIFF/WAVE region and the functions that write
 * RIFF, MP3 and PCM format headers. The search tests build small files in memory, pass them
 * through Find and compare the returned offset, where 0 means no usable data chunk. The header
 * tests fill fixed arrays and read fields back as little-endian numbers. One test joins both
 * halves by searching a header just written, and the last runs the search on corpus files from
 * disk.
 */
#include "tags/RiffWave.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/Caller.h"
#include "support/CorpusFiles.h"

namespace mivelo {
namespace {

using TBytes = std::vector<uint8_t>;

// Starts at the highest byte, so the result doesn't depend on the host's byte order: 44 AC gives
// 0xAC44 = 44100. At most 4 bytes fit.
uint32_t Le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void PutLe(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

// "RIFF" size "WAVE", then the given chunks, then enough audio to pass the minimum.
TBytes Wave(const std::vector<std::pair<const char*, size_t>>& chunks) {
    std::string f = "RIFF";
    // The RIFF size stays 0, yet the tests expect valid offsets, so the search must not depend on
    // this field.
    PutLe(f, 0);
    f += "WAVE";
    for (const auto& [id, size] : chunks) {
        // Ids need exactly four characters, hence the trailing space in "fmt "; another length
        // would shift every later offset.
        f += id;
        PutLe(f, static_cast<uint32_t>(size));
        // No pad byte follows an odd size, so a test that needs one inserts it itself. A data
        // chunk gets only its header, as the filler below serves as its audio.
        if (std::strcmp(id, "data") != 0) f.append(size, '\1');
    }
    f.append(100, '\xAA');
    return TBytes(f.begin(), f.end());
}

// A file whose format chunk claims another size than it has.
TBytes WithFormatSize(uint32_t size) {
    TBytes f = Wave({{"fmt ", 30}, {"data", 0}});
    // The first chunk's id is at 12 and its size at 16, after the 12-byte RIFF header.
    for (int i = 0; i < 4; ++i) f[16 + i] = static_cast<uint8_t>(size >> (8 * i));
    return f;
}

uint32_t Find(const TBytes& f) {
    return FindRIFFData(f.data(), static_cast<uint32_t>(f.size()));
}

// The shape other writers use (ffmpeg: "fmt ", "fact", "LIST", "data"): the
// chunks before the data are walked, each size checked against the region.
TBytes ManyChunks(int count) {
    std::vector<std::pair<const char*, size_t>> chunks = {{"fmt ", 30}};
    for (int i = 0; i < count; ++i) chunks.push_back({"JUNK", 2});
    chunks.push_back({"data", 0});
    return Wave(chunks);
}

// Expected offsets are sums: 12 for the RIFF header, 8 plus the body for each chunk, and 8 for the
// data header. A 30-byte format gives 12 + 38 + 8 = 58. Near 4 GB, a 32-bit sum would wrap: 20 +
// 0xFFFFFFF0 becomes 4, which looks as if it were inside the region.
TEST(FindRIFFData, ChunksBeforeTheDataAreWalked) {
    struct {
        const char* name;
        TBytes file;
        uint32_t expected;
    } const cases[] = {
        {"MPEG Layer-3 format of 30 bytes", Wave({{"fmt ", 30}, {"data", 0}}), 58},
        {"plain PCM is recognised too", Wave({{"fmt ", 16}, {"data", 0}}), 44},
        {"fact chunk between", Wave({{"fmt ", 30}, {"fact", 4}, {"data", 0}}), 70},
        {"fact and LIST chunks between",
         Wave({{"fmt ", 30}, {"fact", 4}, {"LIST", 26}, {"data", 0}}), 104},
        {"no data chunk", Wave({{"fmt ", 30}, {"LIST", 5}}), 0},
        {"62 chunks between", ManyChunks(62), 58 + 62 * 10},
        {"more chunks than are walked", ManyChunks(70), 0},
        {"no format chunk first", Wave({{"LIST", 30}, {"data", 0}}), 0},
        {"format size past the region", WithFormatSize(100000), 0},
        {"format size near 4 GB", WithFormatSize(0xFFFFFFF0u), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Find(c.file), c.expected) << c.name;

    // The pad byte of an odd chunk is stepped over.
    TBytes odd = Wave({{"fmt ", 30}, {"LIST", 5}});
    const std::string rest = std::string(1, '\0') + "data" + std::string(4, '\0');
    // The LIST body starts at 58 and ends at 63, so the pad goes there and "data" begins at 64.
    odd.insert(odd.begin() + 58 + 5, rest.begin(), rest.end());
    EXPECT_EQ(Find(odd), 58u + 5 + 1 + 8);
    // A chunk that claims more than the region holds ends the walk.
    TBytes tooLong = Wave({{"fmt ", 30}, {"LIST", 4}, {"data", 0}});
    // The LIST size field is at 54 to 57; changing its lowest and highest bytes turns 4 into
    // 0x7F0000FF.
    tooLong[50 + 4] = 0xFF;
    tooLong[50 + 7] = 0x7F;
    EXPECT_EQ(Find(tooLong), 0u);

    TBytes notWave = Wave({{"fmt ", 30}, {"data", 0}});
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    EXPECT_EQ(Find(notWave), 0u);
    TBytes lower = Wave({{"fmt ", 30}, {"data", 0}});
    std::memcpy(lower.data(), "riff", 4);
    EXPECT_EQ(Find(lower), 0u);
}

TEST(FindRIFFData, RegionLimits) {
    // The data header must lie inside the region: f + 28 bytes at least.
    TBytes exact = Wave({{"fmt ", 50}, {"data", 0}});
    // 12 + 58 + 8 = 78, so the region ends right after the data header and the result equals its
    // length. One byte less cuts that header.
    EXPECT_EQ(FindRIFFData(exact.data(), 78), 78u);
    EXPECT_EQ(FindRIFFData(exact.data(), 77), 0u);
    // Under 70 bytes nothing is looked at.
    const TBytes small(exact.begin(), exact.begin() + 69);
    EXPECT_EQ(Find(small), 0u);
    EXPECT_EQ(FindRIFFData(exact.data(), 0), 0u);
}

// The RIFF size leaves out its own first 8 bytes: 417000 + 58 - 8 = 417050. The byte rate is
// rounded down: 417000 * 1000 / 26122 = 15963.5 gives 15963. The block size is the mean frame,
// 417000 / 1000 = 417.
TEST(BuildRIFFHeader, FieldsOfTheWrittenHeader) {
    std::array<uint8_t, RIFFHeaderLength> h{};
    BuildRIFFHeader(h.data(), true, 44100, 417000, 1000, 26122);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(Le(&h[4], 4), 417050u);
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le(&h[16], 4), 30u);
    EXPECT_EQ(std::string(h.begin() + 50, h.begin() + 54), "data");
    EXPECT_EQ(Le(&h[54], 4), 417000u);

    const uint8_t* w = &h[20];
    struct {
        int offset, bytes;
        uint32_t value;
    } const fields[] = {
        {0, 2, 0x55}, {2, 2, 2},  {4, 4, 44100}, {8, 4, 15963}, {12, 2, 1}, {14, 2, 0},
        {16, 2, 12},  {18, 2, 1}, {20, 4, 2},    {24, 2, 417},  {26, 2, 1}, {28, 2, 0},
    };
    for (const auto& f : fields) EXPECT_EQ(Le(w + f.offset, f.bytes), f.value) << f.offset;

    // The program recognises what it writes.
    TBytes file(h.begin(), h.end());
    // The header alone is 58 bytes, below the 70-byte minimum, so a frame's worth of filler must
    // follow before the search will look at it.
    file.resize(file.size() + 417, 0xFF);
    EXPECT_EQ(Find(file), RIFFHeaderLength);
}

TEST(BuildMP3WaveFormat, OneFrameMonoAndLargeFrames) {
    std::array<uint8_t, MP3WaveFormatLength> r{};
    // The volume analysis: one frame, its size and its duration.
    BuildMP3WaveFormat(r.data(), false, 32000, 144, 1, 36);
    // 144 bytes in 36 ms make 144 * 1000 / 36 = 4000 bytes per second.
    EXPECT_EQ(Le(&r[2], 2), 1u);
    EXPECT_EQ(Le(&r[4], 4), 32000u);
    EXPECT_EQ(Le(&r[8], 4), 4000u);
    EXPECT_EQ(Le(&r[24], 2), 144u);
    // The block size field holds 16 bits.
    BuildMP3WaveFormat(r.data(), true, 44100, 200000, 2, 52);
    // 200000 / 2 = 100000 is capped at the field's maximum; plain truncation would leave 34464.
    EXPECT_EQ(Le(&r[24], 2), 65535u);
}

// Each case zeroes one of frames, duration and rate, and both builders must throw. The first call
// uses try/catch instead of EXPECT_THROW because the message is also checked for the source file
// name.
TEST(BuildRIFFHeader, ZeroCountsAreInternalErrors) {
    std::array<uint8_t, RIFFHeaderLength> h{};
    std::array<uint8_t, MP3WaveFormatLength> r{};
    struct {
        uint32_t rate, frames, ms;
    } const cases[] = {{44100, 0, 26}, {44100, 1, 0}, {0, 1, 26}};
    for (const auto& c : cases) {
        try {
            BuildRIFFHeader(h.data(), true, c.rate, 417, c.frames, c.ms);
            ADD_FAILURE() << "no assertion for " << c.rate << "/" << c.frames << "/" << c.ms;
        } catch (const TAssertionError& e) {
            EXPECT_NE(std::string(e.what()).find("RiffWave.cpp:"), std::string::npos);
        }
        EXPECT_THROW(BuildMP3WaveFormat(r.data(), true, c.rate, 417, c.frames, c.ms),
                     TAssertionError);
    }
}

TEST(BuildPCMWaveFormat, SixteenBitOutput) {
    std::array<uint8_t, PCMWaveFormatLength> r{};
    BuildPCMWaveFormat(r.data(), true, 44100);
    // Derived values: a stereo block is 2 * 2 = 4 bytes, and 44100 * 4 = 176400 bytes per second.
    // Mono at 22050 halves the block to 2, giving 44100.
    const uint32_t stereo[] = {1, 2, 44100, 176400, 4, 16, 0};
    const int offsets[] = {0, 2, 4, 8, 12, 14, 16};
    const int sizes[] = {2, 2, 4, 4, 2, 2, 2};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Le(&r[offsets[i]], sizes[i]), stereo[i]) << i;
    BuildPCMWaveFormat(r.data(), false, 22050);
    EXPECT_EQ(Le(&r[2], 2), 1u);
    EXPECT_EQ(Le(&r[8], 4), 44100u);
    EXPECT_EQ(Le(&r[12], 2), 2u);
}

TEST(FindRIFFData, CorpusFiles) {
    struct {
        const char* file;
        uint32_t expected;
    } const cases[] = {
        {"mutagen/silence-2s-PCM-44100-16-ID3v23.wav", 44},
        {"taglib/uint8we.wav", 68}, // a 40-byte format chunk
        {"taglib/alaw.wav", 58},    // "fact" between format and data
        {"taglib/segfault.wav", 0}, // 30 bytes
        {"taglib/invalid-chunk.wav", 0},
        {"taglib/rf64.wav", 0},
        {"mutagen/lame.mp3", 0},
    };
    MIVELO_SKIP_WITHOUT(test::CorpusFilesOf(cases));
    for (const auto& c : cases) {
        std::ifstream in(test::CorpusDir() / c.file, std::ios::binary);
        // A file that can't be opened is passed over, so a partial corpus still tests the rest.
        if (!in) continue;
        // Stream buffer iterators copy raw bytes; formatted reads with >> would drop whitespace
        // values and shift the offsets.
        const TBytes file{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(Find(file), c.expected) << c.file;
    }
}

} // namespace
} // namespace mivelo
