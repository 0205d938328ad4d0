/*
 * Throws assertion errors and supplies two shared objects, created on first use: the built-in
 * message table and a do-nothing caller.
 */
#include "mpeg/Caller.h"

#include <string>

namespace mivelo {

void AssertionFailed(const char* unit, const char* what) {
    throw TAssertionError(std::string("Assertion failed (") + unit + "): " + what);
}

const TMessageTable& TCaller::Messages() const {
    static const TMessageTable builtIn;
    return builtIn;
}

TCaller& QuietCaller() {
    static TCaller quiet;
    return quiet;
}

} // namespace mivelo
