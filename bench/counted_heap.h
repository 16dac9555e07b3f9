#pragma once
// The heap a benchmark program uses, counted by replacing the global operator
// new and delete: the bytes in use and their highest mark since it was last set.
// Include it in one source file of a program, as it defines the replacements.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace pimo::bench::heap {

inline std::atomic<std::size_t> live{0};
inline std::atomic<std::size_t> peak{0};

// Starts a new highest mark from the bytes in use now, and gives them.
inline std::size_t mark() {
    const std::size_t now = live.load();
    peak = now;
    return now;
}

inline void note_allocation(void* p) {
    if (!p) return;
    const std::size_t now = live += malloc_usable_size(p);
    std::size_t high = peak.load();
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
}

}  // namespace pimo::bench::heap

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    pimo::bench::heap::note_allocation(p);
    return p;
}
// g++ cannot see that the replaced operator new above is what allocated the pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    if (!p) return;
    pimo::bench::heap::live -= malloc_usable_size(p);
    std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
