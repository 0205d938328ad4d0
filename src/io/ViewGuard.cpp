/*
 * Shares a fixed table of atomic slots between TViewWatch objects, which enter an address range
 * there, and a SIGBUS handler, which looks up the faulting address. On a match the handler maps
 * zero pages from the fault to the end of the view, marks the slot and returns, so that the
 * interrupted read runs again and Damaged() turns true. Any other SIGBUS goes to the action that
 * was installed before. A watch owns at most one slot, and a move hands it on.
 */
#include "io/ViewGuard.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace mivelo {

namespace {

constexpr int SlotCount = 64;

// Atomic, since the handler can interrupt a thread at any point and must not wait for a lock.
struct TSlot {
    std::atomic<uintptr_t> Begin{0};
    std::atomic<uintptr_t> End{0};
    std::atomic<bool> Used{false};
    std::atomic<bool> Damaged{false};
};

TSlot slots[SlotCount];
struct sigaction previous {};

// Straight to the kernel: a sanitizer's wrapper must not run inside the handler.
bool MapZeroPages(uintptr_t begin, uintptr_t end) {
    // MAP_FIXED puts the zero pages in place of the view's own, at the same addresses.
    const long result = ::syscall(SYS_mmap, begin, end - begin, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    return result != -1;
}

void PassOn(int signal, siginfo_t* info, void* context) {
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) return previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        return previous.sa_handler(signal);
    }
    // The default action: returning makes the access fault again, now fatally.
    ::signal(signal, SIG_DFL);
}

extern "C" void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (TSlot& slot : slots) {
        if (!slot.Used.load()) continue;
        const uintptr_t begin = slot.Begin.load();
        const uintptr_t end = slot.End.load();
        if (address < begin || address >= end) continue;
        // A file cut short loses everything from here to the end of the view.
        const uintptr_t from = address & ~(page - 1);
        // Rounded up to a whole page: with 4096-byte pages a view ending at 10000 is replaced up
        // to 12288.
        const uintptr_t to = (end + page - 1) & ~(page - 1);
        if (!MapZeroPages(from, to)) break;
        slot.Damaged.store(true);
        return;
    }
    PassOn(signal, info, context);
}

} // namespace

void PrepareFileSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previous);
        ::signal(SIGXFSZ, SIG_IGN);
    });
}

TViewWatch::TViewWatch(const void* begin, size_t size) {
    PrepareFileSignals();
    for (int i = 0; i < SlotCount; ++i) {
        bool expected = false;
        if (!slots[i].Used.compare_exchange_strong(expected, true)) continue;
        slots[i].Damaged.store(false);
        // The range stays empty until Begin is in: the handler already sees the slot as used.
        slots[i].End.store(0);
        slots[i].Begin.store(reinterpret_cast<uintptr_t>(begin));
        slots[i].End.store(reinterpret_cast<uintptr_t>(begin) + size);
        slot_ = i;
        return;
    }
    // Without a free slot the view is simply not watched.
}

TViewWatch::~TViewWatch() {
    Release();
}

TViewWatch::TViewWatch(TViewWatch&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

TViewWatch& TViewWatch::operator=(TViewWatch&& other) noexcept {
    if (this != &other) {
        Release();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

bool TViewWatch::Damaged() const {
    return slot_ >= 0 && slots[slot_].Damaged.load();
}

void TViewWatch::Release() {
    if (slot_ < 0) return;
    slots[slot_].Begin.store(0);
    slots[slot_].End.store(0);
    // Cleared last, because from here on another TViewWatch may claim the slot.
    slots[slot_].Used.store(false);
    slot_ = -1;
}

} // namespace mivelo
