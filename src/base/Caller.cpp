/*
 * Hands out one built-in message table and one silent caller, built on first use.
 */
#include "base/Caller.h"

#include <string>

namespace mivelo {

const TMessageTable& TCaller::Messages() const {
    static const TMessageTable builtIn;
    return builtIn;
}

TCaller& QuietCaller() {
    static TCaller quiet;
    return quiet;
}

} // namespace mivelo
