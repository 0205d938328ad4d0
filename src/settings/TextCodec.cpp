#include "settings/TextCodec.h"

#include <cstdint>

#include "tags/TextEncoding.h"

namespace mivelo {

namespace {

// The length of the valid UTF-8 sequence at i, or 0.
size_t ValidSequenceLength(std::string_view s, size_t i) {
    return Utf8SequenceLength(reinterpret_cast<const uint8_t*>(s.data()) + i, s.size() - i);
}

// Windows-1252 0x80..0x9F; the five unassigned codes map to the C1 controls
// of the same number, as the system's own conversion does.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

std::string DecodeUtf8OrWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        if (const size_t length = ValidSequenceLength(bytes, i)) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        const auto b = static_cast<uint8_t>(bytes[i++]);
        AppendUtf8(out, b >= 0x80 && b <= 0x9F ? uint32_t{Windows1252High[b - 0x80]} : uint32_t{b});
    }
    return out;
}

std::string FirstCharacters(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t n = 0; n < count && i < text.size(); ++n) {
        const size_t length = ValidSequenceLength(text, i);
        i += length ? length : 1;
    }
    return std::string(text.substr(0, i));
}

} // namespace mivelo
