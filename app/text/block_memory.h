#pragma once
// Memory for the full blocks of pieces of laid-out paragraphs.
//
// A long paragraph laid out again after a change near its start (a key at the
// start of a long word) makes a new block for nearly every block of its last
// layout, which lives on until the new one is made. The first time that is
// fresh memory, and fresh memory taken a small page at a time costs a fault for
// every 4 KiB: on a virtual machine that can be tens of microseconds each,
// some 30 ms for the blocks of a megabyte-long word. Here blocks come from
// areas of 2 MiB that the system may back with huge pages (one fault each), and
// blocks given back are kept for the next layout, up to a bound.

#include <cstddef>
#include <memory>

namespace pimo::layout::block_memory {

// The size of every block handed out.
inline constexpr std::size_t block_bytes = 128 * 1024;

// A block of `block_bytes`, aligned for any piece.
void* take();
void give_back(void* block);

// Makes sure this many blocks are kept free, in memory the system has backed
// already (up to the bound on blocks kept free). A long paragraph laid out for
// the first time asks for as many as it took: laying it out again after the
// first change takes as many more while it lives, and that key should not wait
// for fresh memory.
void keep_ready(std::size_t blocks);

// What the blocks kept hold now, for tests: the areas mapped and the blocks
// handed out.
struct Usage {
    std::size_t areas = 0;
    std::size_t blocks_out = 0;
};
Usage usage();

// Allocates a vector's storage from the blocks when it asks for exactly `Full`
// elements (a full block of pieces), and from the heap otherwise.
template <class T, std::size_t Full>
struct Allocator {
    static_assert(Full * sizeof(T) <= block_bytes);
    using value_type = T;

    Allocator() = default;
    template <class U>
    explicit Allocator(const Allocator<U, Full>&) {}
    template <class U>
    struct rebind {
        using other = Allocator<U, Full>;
    };

    T* allocate(std::size_t n) {
        if (n == Full) return static_cast<T*>(take());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        if (n == Full) {
            give_back(p);
        } else {
            std::allocator<T>().deallocate(p, n);
        }
    }

    friend bool operator==(const Allocator&, const Allocator&) { return true; }
};

}  // namespace pimo::layout::block_memory
