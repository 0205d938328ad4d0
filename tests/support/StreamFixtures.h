// Streams for tests of the scanner, the analysis and the writer: frames that
// carry audio (non-zero part2_3_length, varied main data) or silence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FrameBuilder.h"

namespace mivelo::test {

// A frame whose side information announces audio and whose main data varies.
std::vector<uint8_t> LoudFrame(const THeaderFields& fields = {}, uint8_t seed = 0);
// A frame with all-zero side information: no audio.
std::vector<uint8_t> QuietFrame(const THeaderFields& fields = {});
// n loud frames with the given header fields.
std::vector<uint8_t> LoudStream(uint32_t n, const THeaderFields& fields = {});
// A Xing (or "Info") header frame of the fields' layout.
std::vector<uint8_t> XingFrame(const THeaderFields& fields = {}, const char* tag = "Xing");

// The global_gain values of a Layer III frame where its own header puts them
// (ISO/IEC 11172-3 and 13818-3 side-information layout), in stream order.
std::vector<int> FrameGains(const uint8_t* frame, uint32_t size);
// A copy of the frame with its CRC field and gain fields zeroed: two frames
// that differ only in gains and CRC give equal copies.
std::vector<uint8_t> WithoutGainsAndCRC(const uint8_t* frame, uint32_t size);

// An ID3v2.3 tag with one TIT2 frame, padded to `size` bytes in all.
std::vector<uint8_t> ID3v2Tag(const std::string& title, uint32_t size = 64);
// An APE tag laid out as taggers write it (APEv2: version 2000, with a
// header when asked; APEv1: 1000, footer only), items of the given value
// sizes; its item count off by countError.
std::vector<uint8_t> APETag(uint32_t version, bool header, const std::vector<uint32_t>& valueSizes,
                            int countError = 0);
// A Lyrics3 v2.00 block of the given fields, its size field counted.
std::vector<uint8_t> Lyrics3v2(const std::string& fields);
// A 128-byte ID3v1 tag.
std::vector<uint8_t> ID3v1Tag(const std::string& title, uint8_t genre = 255);

// A file in a fresh temporary folder, removed with it.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path path_;
};

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

} // namespace mivelo::test
