// Reading a command's arguments by the conventions of the GNU tools: an
// option's value follows it or is attached with "=" ("--from=5"), "--" ends
// the options (what follows is a file even when it starts with "-"), and "-"
// alone is an operand.
#pragma once

#include <optional>
#include <string>

#include "Commands.h"

namespace mivelo::cli {

inline constexpr const char* EndOfOptions = "--";

// Whether text is written as an option ("-x", "--name", "--name=value").
bool LooksLikeOption(const std::string& text);

class TArgReader {
public:
    explicit TArgReader(const TArgs& args) : args_(args) {}
    // Steps to the next argument; false after the last one.
    bool Next();
    // The current argument is an option (it stands before "--").
    bool IsOption() const { return option_; }
    // The option's name without an attached value, or the operand.
    const std::string& Name() const { return name_; }
    // The option's value: attached, else the next argument (which is taken).
    // A usage error "NAME needs WHAT" when there is none.
    std::string Value(const char* what = "a value");
    // For an option without a value: a usage error when one is attached.
    void Flag() const;
    [[noreturn]] void Unknown() const;

private:
    const TArgs& args_;
    size_t next_ = 0;
    bool ended_ = false; // "--" has been passed
    bool option_ = false;
    std::string name_;
    std::optional<std::string> attached_;
};

// Removes "option VALUE" or "option=VALUE" from the options of args (those
// before "--"): the value, or nothing when the option is absent. A missing
// value or a second option is a usage error.
std::optional<std::string> TakeOption(TArgs& args, const std::string& option,
                                      const char* valueName);

// Whether "--help" or "-h" stands among the options.
bool AsksForHelp(const TArgs& args);

} // namespace mivelo::cli
