// The two kinds of failure every operation raises: a text for the user, and
// an internal inconsistency that names the check that failed.
#pragma once

#include <cstddef>
#if __has_include(<source_location>)
#include <source_location>
#endif
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/Texts.h"

namespace mivelo {

// An error for the user: a text as it stands, or texts of the message table
// with their arguments, made in the language of the place that shows them
// (UserText); what() gives them in the built-in texts.
class TUserError : public std::runtime_error {
public:
    explicit TUserError(const std::string& text) : std::runtime_error(text) {}
    explicit TUserError(const char* text) : std::runtime_error(text) {}
    TUserError(TText id, std::vector<std::string> args = {});
    // The parts are joined as they stand (each brings its own separators).
    explicit TUserError(std::vector<TTextRef> parts);
    // Empty for an error made of a text as it stands.
    const std::vector<TTextRef>& Parts() const { return parts_; }

private:
    std::vector<TTextRef> parts_;
};

class TMessageTable;
// The text of an error as messages make it: a TUserError's parts in that
// language, any other error's what().
std::string UserText(const std::exception& error, const TMessageTable& messages);

// An internal inconsistency: the operation stops, the text names the check.
class TAssertionError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Where a check stands in the source. Clang 14 with GCC 12's library (the
// fuzz build) has no std::source_location; the compiler's builtins give it
// the same.
#if defined(__cpp_lib_source_location)
using TSourcePlace = std::source_location;
#else
struct TSourcePlace {
    static constexpr TSourcePlace current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) noexcept {
        return {file, line};
    }
    constexpr const char* file_name() const noexcept { return File; }
    constexpr unsigned line() const noexcept { return Line; }
    const char* File;
    unsigned Line;
};
#endif

[[noreturn]] void AssertionFailed(const char* what, TSourcePlace where = TSourcePlace::current());

// A field of outside input as an error text quotes it: at most
// MaxQuotedCharacters characters (then "..."), control characters shown as
// escapes (\n, \r, \t, \xNN), so that a NUL cannot cut the message short
// and a huge line cannot make it huge.
constexpr size_t MaxQuotedCharacters = 80;
std::string QuotedField(std::string_view field);

} // namespace mivelo
