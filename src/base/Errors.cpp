#include "base/Errors.h"

#include <string>

namespace mivelo {

void AssertionFailed(const char* unit, const char* what) {
    throw TAssertionError(std::string("Assertion failed (") + unit + "): " + what);
}

} // namespace mivelo
