/*
 * Splits arguments into options, values and operands. A command steps through them with
 * TArgReader, which keeps a reference to the arguments, so they must outlive it and stay unchanged
 * meanwhile; TakeOption instead removes one option from the list itself. Misuse is thrown as
 * TUsageError.
 */
#include "ArgReader.h"

#include <algorithm>

namespace mivelo::cli {

// "--" passes too, so Next compares with EndOfOptions first.
bool LooksLikeOption(const std::string& text) {
    return text.size() > 1 && text[0] == '-';
}

bool TArgReader::Next() {
    while (next_ < args_.size()) {
        const std::string& arg = args_[next_++];
        // Only the first "--" is a marker; a second one is an operand.
        if (!ended_ && arg == EndOfOptions) {
            ended_ = true;
            continue;
        }
        option_ = !ended_ && LooksLikeOption(arg);
        attached_.reset();
        const size_t equals = arg.find('=');
        // Split at the first "=": "--a=b=c" has the value "b=c". A short "-x=5" is not split and
        // stays a name as a whole.
        if (option_ && arg.starts_with("--") && equals != std::string::npos) {
            name_ = arg.substr(0, equals);
            attached_ = arg.substr(equals + 1);
        } else {
            name_ = arg;
        }
        return true;
    }
    return false;
}

std::string TArgReader::Value(const char* what) {
    if (attached_) return *attached_;
    // "--" is not taken as a value, but anything else is, even with a dash: "--gain -1" gives
    // "-1".
    if (next_ >= args_.size() || (!ended_ && args_[next_] == EndOfOptions))
        throw TUsageError{name_ + " needs " + what};
    return args_[next_++];
}

void TArgReader::Flag() const {
    if (attached_) throw TUsageError{name_ + " takes no value"};
}

void TArgReader::Unknown() const {
    throw TUsageError{"unknown option " + name_};
}

std::optional<std::string> TakeOption(TArgs& args, const std::string& option,
                                      const char* valueName) {
    const auto end = std::find(args.begin(), args.end(), EndOfOptions);
    const auto matches = [&](const std::string& arg) {
        return arg == option || arg.starts_with(option + "=");
    };
    const auto at = std::find_if(args.begin(), end, matches);
    if (at == end) return std::nullopt;
    std::string value;
    if (*at != option) {
        value = at->substr(option.size() + 1);
        // Erasing invalidates at and end, which is why the search for a second option looks for
        // the end anew.
        args.erase(at);
    } else {
        // True at the end of the arguments as well as right before "--".
        if (at + 1 == end) throw TUsageError{option + " needs " + valueName};
        value = *(at + 1);
        args.erase(at, at + 2);
    }
    if (std::find_if(args.begin(), std::find(args.begin(), args.end(), EndOfOptions), matches) !=
        std::find(args.begin(), args.end(), EndOfOptions))
        throw TUsageError{option + " given twice"};
    return value;
}

bool AsksForHelp(const TArgs& args) {
    const auto end = std::find(args.begin(), args.end(), EndOfOptions);
    return std::any_of(args.begin(), end,
                       [](const std::string& arg) { return arg == "--help" || arg == "-h"; });
}

} // namespace mivelo::cli
