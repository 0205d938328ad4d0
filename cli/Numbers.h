// Whole numbers from the command line.
#pragma once

#include <cstdint>
#include <string>

namespace mivelo::cli {

// text as a decimal number from min to max; a usage error naming option
// otherwise.
int64_t WholeNumber(const std::string& option, const std::string& text, int64_t min, int64_t max);

// A time as people write it: SS, SS.xx, MM:SS(.xx) or HH:MM:SS(.xx), with up
// to three decimals; in milliseconds.
int64_t TimeMs(const std::string& option, const std::string& text);

} // namespace mivelo::cli
