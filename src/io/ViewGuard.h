// A mapped view whose file is cut short by another program would kill the
// process on the first read past the new end (SIGBUS). The guard catches that
// signal for the views it watches: the missing pages are replaced by zero
// bytes, which every reader already handles as damaged data, and the view is
// marked; the operation then ends with an error instead of a crash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mivelo {

// Installs the handler (once per process) and ignores SIGXFSZ, so that a
// write beyond the file-size limit fails with EFBIG and its text instead of
// ending the process.
void PrepareFileSignals();

// One watched view; unwatched by its destructor.
class TViewWatch {
public:
    TViewWatch() = default;
    TViewWatch(const void* begin, size_t size);
    ~TViewWatch();
    TViewWatch(TViewWatch&& other) noexcept;
    TViewWatch& operator=(TViewWatch&& other) noexcept;
    TViewWatch(const TViewWatch&) = delete;
    TViewWatch& operator=(const TViewWatch&) = delete;

    // A page of the view could not be read from the file (cut short or
    // unreadable since the view was made).
    bool Damaged() const;

private:
    void Release();
    int slot_ = -1;
};

} // namespace mivelo
