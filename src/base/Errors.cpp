/*
 * Builds error texts twice over: in the built-in texts when a TUserError is constructed, for
 * what(), and again in UserText from the stored parts, in the language of the table it is given.
 * Also words failed assertions and quotes outside input for messages.
 */
#include "base/Errors.h"

#include <string>

#include "base/MessageTable.h"

namespace mivelo {

namespace {

std::string BuiltInParts(const std::vector<TTextRef>& parts) {
    std::string text;
    for (const TTextRef& part : parts) text += FormatText(BuiltInText(part.Id), part.Args);
    return text;
}

} // namespace

TUserError::TUserError(TText id, std::vector<std::string> args)
    : TUserError(std::vector<TTextRef>{{id, std::move(args)}}) {}

// The base class is initialized before parts_, so the parts are read before they are moved away.
TUserError::TUserError(std::vector<TTextRef> parts)
    : std::runtime_error(BuiltInParts(parts)), parts_(std::move(parts)) {}

std::string UserText(const std::exception& error, const TMessageTable& messages) {
    const auto* user = dynamic_cast<const TUserError*>(&error);
    if (!user || user->Parts().empty()) return error.what();
    std::string text;
    for (const TTextRef& part : user->Parts()) text += messages.Make(part);
    return text;
}

void AssertionFailed(const char* what, TSourcePlace where) {
    // The file without its folders and the line: enough to find the check.
    std::string_view file = where.file_name();
    // Without a slash, npos + 1 wraps to 0 and the whole name stays.
    file = file.substr(file.find_last_of('/') + 1);
    std::string text = "Assertion failed (";
    ((((text += file) += ':') += std::to_string(where.line())) += "): ") += what;
    throw TAssertionError(text);
}

// The limit counts characters of the input, not of the output: an escape such as \x1B counts as
// one, and the 81st character is replaced by "...". Bytes from 0x80 on are copied unchanged, so
// UTF-8 text stays readable.
std::string QuotedField(std::string_view field) {
    std::string out;
    size_t characters = 0;
    for (size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        // A character starts at every byte that does not continue a UTF-8 sequence.
        if ((c & 0xC0) != 0x80 && characters++ == MaxQuotedCharacters) {
            out += "...";
            break;
        }
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static const char hex[] = "0123456789ABCDEF";
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

} // namespace mivelo
