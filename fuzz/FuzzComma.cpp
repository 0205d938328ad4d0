// Fuzz target: arbitrary bytes as a comma text. Whatever was read is written
// and read back unchanged, bare and in its further pair of quotes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "lang/CommaText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mivelo;
    const std::vector<std::string> items =
        ReadCommaText(std::string_view(reinterpret_cast<const char*>(data), size));
    // A NUL ends a text, so items holding one cannot come back.
    for (const std::string& item : items)
        if (item.find('\0') != std::string::npos) return 0;
    const std::string written = WriteCommaText(items);
    if (ReadCommaText(written) != items) {
        std::fprintf(stderr, "comma text not read back: %s\n", written.c_str());
        std::abort();
    }
    const std::string quoted = QuotedCommaText(items);
    if (quoted.size() < 2 || ReadCommaText(quoted.substr(1, quoted.size() - 2)) != items)
        std::abort();
    return 0;
}
