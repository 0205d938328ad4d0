// A small JSON writer for the machine-readable output of the commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mivelo::cli {

class TJson {
public:
    TJson& BeginObject(const char* key = nullptr);
    TJson& EndObject();
    TJson& BeginArray(const char* key = nullptr);
    TJson& EndArray();
    TJson& String(const char* key, const std::string& value);
    TJson& Number(const char* key, int64_t value);
    TJson& Number(const char* key, double value);
    TJson& Bool(const char* key, bool value);
    TJson& Null(const char* key);
    TJson& Value(int64_t value); // an array element
    // An array element written elsewhere as JSON text.
    TJson& Raw(const std::string& json);
    const std::string& Text() const { return out_; }

private:
    void Separate(const char* key);
    std::string out_;
    std::vector<bool> first_; // per open container: nothing written yet
};

// The string as a JSON literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonQuote(const std::string& text);

} // namespace mivelo::cli

namespace mivelo::cli {

// The object of a file that could not be processed: {"path", "error"}.
std::string ErrorJson(const std::string& path, const std::string& error);

} // namespace mivelo::cli
