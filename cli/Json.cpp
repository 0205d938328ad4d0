/*
 * Builds JSON text by appending to one string. Separate runs ahead of each value to write the
 * comma and the key, and the value follows. A Begin call pushes an entry on first_ and its End
 * call pops it, so the two must pair up. The calls return the writer itself, so they chain, as in
 * ErrorJson, until Text hands out the result.
 */
#include "Json.h"

#include <cstdio>

#include "text/TextEncoding.h"

namespace mivelo::cli {

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n =
            Utf8SequenceLength(reinterpret_cast<const uint8_t*>(text.data()) + i, text.size() - i);
        // A length of 0 means no valid sequence starts here. Only one byte is given up, so a good
        // character right after it is kept.
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text, i, n);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
        i += n;
    }
    return out + "\"";
}

void TJson::Separate(const char* key) {
    // At top level there is no entry and so no comma. Inside an array, 1 then 2 gives "1, 2": the
    // first value finds true and clears it, the second finds false and writes the comma.
    if (!first_.empty()) {
        if (!first_.back()) out_ += ", ";
        first_.back() = false;
    }
    if (key) out_ += JsonQuote(key) + ": ";
}

TJson& TJson::Raw(const std::string& json) {
    Separate(nullptr);
    out_ += json;
    return *this;
}

TJson& TJson::BeginObject(const char* key) {
    Separate(key);
    // The comma belongs to the outer container, so Separate has to run before the new entry is
    // pushed.
    out_ += "{";
    first_.push_back(true);
    return *this;
}

TJson& TJson::EndObject() {
    out_ += "}";
    first_.pop_back();
    return *this;
}

TJson& TJson::BeginArray(const char* key) {
    Separate(key);
    out_ += "[";
    first_.push_back(true);
    return *this;
}

TJson& TJson::EndArray() {
    out_ += "]";
    first_.pop_back();
    return *this;
}

TJson& TJson::String(const char* key, const std::string& value) {
    Separate(key);
    out_ += JsonQuote(value);
    return *this;
}

TJson& TJson::Number(const char* key, int64_t value) {
    Separate(key);
    out_ += std::to_string(value);
    return *this;
}

TJson& TJson::Number(const char* key, double value) {
    Separate(key);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    out_ += text;
    return *this;
}

TJson& TJson::Bool(const char* key, bool value) {
    Separate(key);
    out_ += value ? "true" : "false";
    return *this;
}

TJson& TJson::Null(const char* key) {
    Separate(key);
    out_ += "null";
    return *this;
}

TJson& TJson::Value(int64_t value) {
    return Number(nullptr, value);
}

} // namespace mivelo::cli

namespace mivelo::cli {

std::string ErrorJson(const std::string& path, const std::string& error) {
    TJson json;
    json.BeginObject().String("path", path).String("error", error).EndObject();
    return json.Text();
}

} // namespace mivelo::cli
