#include "Numbers.h"

#include <charconv>

#include "Commands.h"
#include "base/Errors.h"

namespace mivelo::cli {

int64_t WholeNumber(const std::string& option, const std::string& text, int64_t min, int64_t max) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max)
        throw TUsageError{option + " needs a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not '" + QuotedField(text) + "'"};
    return value;
}

} // namespace mivelo::cli
