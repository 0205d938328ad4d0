#include "settings/SettingsStore.h"

#include <charconv>

namespace mivelo {

bool ParseDecimal(const std::string& text, int& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    // from_chars takes a minus but no plus; a sign on its own or "+-1" is no number.
    if (first != last && *first == '+') return false;
    int parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed, 10);
    if (error != std::errc() || end != last) return false;
    value = parsed;
    return true;
}

} // namespace mivelo
