#include "text/TextCodec.h"

#include <cstdint>

#include "text/TextEncoding.h"

namespace mivelo {

namespace {

// The length of the valid UTF-8 sequence at i, or 0.
size_t ValidSequenceLength(std::string_view s, size_t i) {
    return Utf8SequenceLength(reinterpret_cast<const uint8_t*>(s.data()) + i, s.size() - i);
}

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
        out += DecodeWindows1252(bytes.substr(i++, 1));
    }
    return out;
}

TFileEncoding DetectFileEncoding(std::string_view bytes, TCodePage legacy) {
    if (bytes.starts_with("\xEF\xBB\xBF") || IsValidUtf8(bytes)) return {};
    return {false, legacy};
}

std::string DecodeFileText(std::string_view bytes, const TFileEncoding& encoding) {
    return encoding.Utf8 ? DecodeUtf8OrWindows1252(bytes) : DecodeLenient(bytes, encoding.CodePage);
}

std::optional<std::string> EncodeFileText(std::string_view text, const TFileEncoding& encoding) {
    if (encoding.Utf8) return std::string(text);
    return EncodeStrict(text, encoding.CodePage);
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
