// The two kinds of failure every operation raises: a text for the user, and
// an internal inconsistency that names the check that failed.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mivelo {

// An error whose text is shown to the user as it stands.
class TUserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An internal inconsistency: the operation stops, the text names the check.
class TAssertionError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] void AssertionFailed(const char* unit, const char* what);

// A field of outside input as an error text quotes it: at most
// MaxQuotedCharacters characters (then "..."), control characters shown as
// escapes (\n, \r, \t, \xNN), so that a NUL cannot cut the message short
// and a huge line cannot make it huge.
constexpr size_t MaxQuotedCharacters = 80;
std::string QuotedField(std::string_view field);

} // namespace mivelo
