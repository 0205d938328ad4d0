/*
 * Converts between a list of strings and its one-line comma form. The reader walks the text with
 * one position that the quoted-item helper advances too; the writer quotes just the items that the
 * reader would otherwise split or alter.
 */
#include "lang/CommaText.h"

namespace mivelo {

namespace {

bool IsBlank(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

bool EndsBareItem(char c) {
    return static_cast<unsigned char>(c) <= 32 || c == ',';
}

// A quoted item without its closing quote runs to the end of the text.
std::string ReadQuotedItem(std::string_view text, size_t& p) {
    // p comes in on the opening quote and leaves just past the closing one; "a""b" gives a"b.
    std::string item;
    for (++p; p < text.size(); ++p) {
        if (text[p] != '"') {
            item += text[p];
        } else if (p + 1 < text.size() && text[p + 1] == '"') {
            item += '"';
            ++p;
        } else {
            ++p;
            break;
        }
    }
    return item;
}

} // namespace

std::vector<std::string> ReadCommaText(std::string_view text) {
    // Needed for the loop below to end: a NUL stops a bare item but is neither a blank nor a
    // comma, so p would stay on it.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> items;
    size_t p = 0;
    const auto skipBlanks = [&] {
        while (p < text.size() && IsBlank(text[p])) ++p;
    };
    skipBlanks();
    while (p < text.size()) {
        if (text[p] == '"') {
            items.push_back(ReadQuotedItem(text, p));
        } else {
            const size_t start = p;
            while (p < text.size() && !EndsBareItem(text[p])) ++p;
            items.emplace_back(text.substr(start, p - start));
        }
        skipBlanks();
        if (p < text.size() && text[p] == ',') {
            // A comma as the last character stands before an empty item: "a," gives "a" and "".
            if (p + 1 == text.size()) items.emplace_back();
            ++p;
            skipBlanks();
        }
    }
    return items;
}

std::string WriteCommaText(const std::vector<std::string>& items) {
    // Without the quotes this list would read back as one with no items.
    if (items.size() == 1 && items[0].empty()) return "\"\"";
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        if (i > 0) text += ',';
        bool quote = false;
        for (const char c : item)
            if (static_cast<unsigned char>(c) <= 32 || c == '"' || c == ',') quote = true;
        if (!quote) {
            text += item;
            continue;
        }
        text += '"';
        for (const char c : item) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

std::string QuotedCommaText(const std::vector<std::string>& items) {
    return '"' + WriteCommaText(items) + '"';
}

} // namespace mivelo
