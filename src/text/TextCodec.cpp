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
        // The text up to the next byte that starts no valid sequence, taken
        // whole: every line of every language file passes here at start-up.
        size_t end = i;
        while (end < bytes.size()) {
            if (static_cast<uint8_t>(bytes[end]) < 0x80) {
                ++end;
                continue;
            }
            const size_t length = ValidSequenceLength(bytes, end);
            if (length == 0) break;
            end += length;
        }
        out.append(bytes.substr(i, end - i));
        if (end < bytes.size()) out += DecodeWindows1252(bytes.substr(end++, 1));
        i = end;
    }
    return out;
}

namespace {

// Well-formed UTF-8 in which no character takes more than two bytes.
bool OnlyTwoByteUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = ValidSequenceLength(bytes, i);
        if (length == 0 || length > 2) return false;
        i += length;
    }
    return true;
}

// The legacy-text rules read the bytes as the code page's characters.
bool ReadsAs(std::string_view bytes, TCodePage codePage) {
    const std::optional<std::string> strict = DecodeStrict(bytes, codePage);
    return strict && DecodeLegacyText(bytes, codePage) == *strict;
}

} // namespace

TFileEncoding DetectFileEncoding(std::string_view bytes, TCodePage legacy) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return {};
    if (!IsValidUtf8(bytes)) return {false, legacy};
    if (IsDoubleByteCodePage(legacy) && !IsPlainAscii(bytes) && OnlyTwoByteUtf8(bytes) &&
        ReadsAs(bytes, legacy))
        return {false, legacy};
    return {};
}

TCodePage LikelyFileCodePage(std::string_view bytes, TCodePage interfacePage) {
    for (const TCodePage candidate : {interfacePage, BuiltInCodePage})
        if (IsDoubleByteCodePage(candidate) && ReadsAs(bytes, candidate)) return candidate;
    // Bytes no double-byte page takes are Latin-1 words or signs.
    return IsDoubleByteCodePage(interfacePage) ? TCodePage::Western : interfacePage;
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
