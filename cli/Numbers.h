// Whole numbers from the command line.
#pragma once

#include <cstdint>
#include <string>

namespace mivelo::cli {

// text as a decimal number from min to max; a usage error naming option
// otherwise.
int64_t WholeNumber(const std::string& option, const std::string& text, int64_t min, int64_t max);

} // namespace mivelo::cli
