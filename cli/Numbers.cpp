/*
 * Turns command line text into checked integers. Both public functions take the whole text or
 * throw a usage error that names the option. TimeMs cuts off the decimals first, then splits the
 * rest at its colons, and lets Digits check each piece.
 */
#include "Numbers.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "base/Errors.h"

namespace mivelo::cli {

int64_t WholeNumber(const std::string& option, const std::string& text, int64_t min, int64_t max) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A parse that stops early, as at the "x" of "12x", leaves end short of the text's end and is
    // refused, like an empty or overflowing number.
    if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max)
        throw TUsageError{option + " needs a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not '" + QuotedField(text) + "'"};
    return value;
}

namespace {

// Digits only, at most `most` of them; nullopt otherwise.
std::optional<int64_t> Digits(std::string_view text, size_t most) {
    // The cap on length also keeps value from overflowing; the callers here ask for 9 digits at
    // most.
    if (text.empty() || text.size() > most) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

int64_t TimeMs(const std::string& option, const std::string& text) {
    const auto bad = [&] {
        return TUsageError{
            option + " needs a time as SS, SS.xx, MM:SS(.xx) or HH:MM:SS(.xx), not '" + text + "'"};
    };
    std::string_view whole = text;
    int64_t fraction = 0;
    if (const size_t dot = whole.find('.'); dot != std::string_view::npos) {
        const std::string_view digits = whole.substr(dot + 1);
        const auto f = Digits(digits, 3);
        if (!f) throw bad();
        // Scales by the number of digits: ".5" is 5 * 100 = 500 ms, ".05" is 5 * 10 = 50 ms,
        // ".005" is 5 ms.
        fraction = *f * (digits.size() == 1 ? 100 : digits.size() == 2 ? 10 : 1);
        whole = whole.substr(0, dot);
    }
    std::vector<int64_t> parts;
    while (true) {
        const size_t colon = whole.find(':');
        // Minutes and seconds after a colon have two digits; the first part any.
        const std::string_view digits = whole.substr(0, colon);
        const auto part = Digits(digits, parts.empty() ? 9 : 2);
        if (!part || (!parts.empty() && digits.size() != 2)) throw bad();
        parts.push_back(*part);
        if (colon == std::string_view::npos) break;
        whole = whole.substr(colon + 1);
    }
    if (parts.size() > 3) throw bad();
    // Starts at 1 because the leading part may exceed 59, so "90:00" is ninety minutes.
    for (size_t i = 1; i < parts.size(); ++i)
        if (parts[i] > 59) throw bad();
    int64_t seconds = 0;
    // "1:02:03.5" runs 1, 62, 3723 seconds, which gives 3723500 ms with the fraction.
    for (int64_t p : parts) seconds = seconds * 60 + p;
    return seconds * 1000 + fraction;
}

} // namespace mivelo::cli
