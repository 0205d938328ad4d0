/*
 * Builds synthetic MPEG audio frames byte by byte. Header fields become a packed word, the
 * program's own decoder turns that word into sizes and offsets, and MakeFrame lays side
 * information, main data and fill at those offsets. The CRC goes in last, because it is computed
 * from bytes already in the frame.
 */
#include "support/FrameBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "mpeg/FrameCrc.h"

namespace mivelo::test {

uint32_t BuildHeaderWord(const THeaderFields& f) {
    // The word holds the frame's first byte in its lowest bits: 0xE0FF is the sync FF E0, and
    // bitrate index 9 shifted by 20 makes the third byte 0x90.
    uint32_t w = 0xE0FF;
    w |= uint32_t(f.Version & 3) << 11;
    w |= uint32_t(f.Layer & 3) << 9;
    // The protection bit is inverted: 0 announces a CRC.
    w |= uint32_t(f.HasCRC ? 0 : 1) << 8;
    w |= uint32_t(f.BitrateIndex & 15) << 20;
    w |= uint32_t(f.SampleRateIndex & 3) << 18;
    w |= uint32_t(f.Padding ? 1 : 0) << 17;
    w |= uint32_t(f.Private ? 1 : 0) << 16;
    w |= uint32_t(f.Mode & 3) << 30;
    w |= uint32_t(f.ModeExtension & 3) << 28;
    w |= uint32_t(f.Copyright ? 1 : 0) << 27;
    w |= uint32_t(f.Original ? 1 : 0) << 26;
    w |= uint32_t(f.Emphasis & 3) << 24;
    return w;
}

TFrameHeader DecodeFields(const THeaderFields& fields) {
    TFrameHeader H;
    if (!DecodeFrameHeader(H, BuildHeaderWord(fields)))
        throw std::invalid_argument("FrameBuilder: the header fields are invalid");
    return H;
}

std::vector<uint8_t> MakeFrame(const THeaderFields& fields, const TFrameContent& content) {
    const TFrameHeader H = DecodeFields(fields);
    const size_t used = H.SideInfoOffset + content.SideInfo.size() + content.MainData.size();
    if (used > H.FrameSize)
        throw std::invalid_argument(
            "FrameBuilder: side information and main data exceed the frame");
    std::vector<uint8_t> frame(H.FrameSize, content.Fill);
    WriteWord(frame.data(), H.Header);
    // Cleared even when Fill is not 0, so a frame made with WriteCRC false holds a CRC field of 0.
    if (H.HasCRC) frame[4] = frame[5] = 0;
    auto out = std::copy(content.SideInfo.begin(), content.SideInfo.end(),
                         frame.begin() + H.SideInfoOffset);
    std::copy(content.MainData.begin(), content.MainData.end(), out);
    if (H.HasCRC && content.WriteCRC) WriteFrameCRC(frame);
    return frame;
}

void WriteFrameCRC(std::span<uint8_t> frame) {
    TFrameHeader H;
    // The size is tested first, since the header takes four bytes and the CRC field ends at byte
    // 6.
    if (frame.size() < 6 || !DecodeFrameHeader(H, ReadWord(frame.data())) || !H.HasCRC)
        throw std::invalid_argument("FrameBuilder: not a frame with a CRC field");
    const uint16_t crc = FrameCRC(H, frame.data(), static_cast<uint32_t>(frame.size()));
    // Copied as it lies in memory, so FrameCRC's value must already be in stored byte order.
    std::memcpy(frame.data() + 4, &crc, 2);
}

std::vector<uint8_t> Concat(std::initializer_list<std::span<const uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<uint8_t> ConcatAll(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<uint8_t> Repeat(std::span<const uint8_t> frame, uint32_t count) {
    std::vector<uint8_t> out;
    out.reserve(frame.size() * count);
    for (uint32_t i = 0; i < count; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

} // namespace mivelo::test
