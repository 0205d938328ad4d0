// A limit on the size of files this process writes: growing past it fails
// as a full disk does, without root. Undone when it goes.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace mivelo::test {

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r = old_;
        r.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, signal_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    struct rlimit old_ {};
    void (*signal_)(int) = SIG_DFL;
};

} // namespace mivelo::test
