#include "app/text/block_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace pimo::layout::block_memory {

namespace {

// A huge page on x86-64 and most 64-bit ARM systems.
constexpr std::size_t area_bytes = 2 * 1024 * 1024;
constexpr std::size_t blocks_per_area = area_bytes / block_bytes;
static_assert(blocks_per_area * block_bytes == area_bytes);
// Blocks given back are kept for the next layout up to this much, about what
// the heap keeps free at its top; beyond it, areas none of whose blocks are out
// go back to the system.
constexpr std::size_t kept_free_bytes = 64 * 1024 * 1024;

// Blocks given back are out of bounds for the address sanitizer until taken again.
void seal(void* memory, std::size_t bytes = block_bytes) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(memory, bytes);
#else
    (void)memory;
    (void)bytes;
#endif
}

void unseal(void* memory, std::size_t bytes = block_bytes) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#else
    (void)memory;
    (void)bytes;
#endif
}

struct Pool {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::size_t> areas;  // an area's start: its blocks out
    std::vector<void*> free;
};

// Blocks are given back by layouts that caches of other threads may still hold
// while the program ends: the pool lives as long as the process.
Pool& pool() {
    static Pool* const pool = new Pool;
    return *pool;
}

std::uintptr_t area_of(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) & ~static_cast<std::uintptr_t>(area_bytes - 1);
}

// Adds an area's blocks to the free ones; `touched` writes to every page of it
// first, so that the system backs it now rather than at the first write.
void add_area(Pool& p, bool touched) {
    // From the heap, so that what the blocks point to is seen by leak checks.
    void* area = std::aligned_alloc(area_bytes, area_bytes);
    if (!area) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // A hint: where the system has no huge page to give, small pages back it.
    madvise(area, area_bytes, MADV_HUGEPAGE);
#endif
    if (touched) {
        for (std::size_t at = 0; at < area_bytes; at += 4096) static_cast<volatile char*>(area)[at] = 0;
    }
    p.areas.emplace(reinterpret_cast<std::uintptr_t>(area), 0);
    for (std::size_t k = blocks_per_area; k-- > 0;) {
        void* block = static_cast<char*>(area) + k * block_bytes;
        seal(block);
        p.free.push_back(block);
    }
}

}  // namespace

void keep_ready(std::size_t blocks) {
    Pool& p = pool();
    const std::lock_guard lock(p.mutex);
    blocks = std::min(blocks, kept_free_bytes / block_bytes);
    while (p.free.size() < blocks) add_area(p, true);
}

void* take() {
    Pool& p = pool();
    const std::lock_guard lock(p.mutex);
    if (p.free.empty()) add_area(p, false);
    void* block = p.free.back();
    p.free.pop_back();
    ++p.areas.at(area_of(block));
    unseal(block);
    return block;
}

void give_back(void* block) {
    if (!block) return;
    Pool& p = pool();
    const std::lock_guard lock(p.mutex);
    const std::uintptr_t area = area_of(block);
    std::size_t& out = p.areas.at(area);
    --out;
    seal(block);
    p.free.push_back(block);
    if (out == 0 && p.free.size() * block_bytes > kept_free_bytes) {
        std::erase_if(p.free, [&](void* b) { return area_of(b) == area; });
        p.areas.erase(area);
        unseal(reinterpret_cast<void*>(area), area_bytes);
        std::free(reinterpret_cast<void*>(area));
    }
}

Usage usage() {
    Pool& p = pool();
    const std::lock_guard lock(p.mutex);
    Usage u;
    u.areas = p.areas.size();
    u.blocks_out = p.areas.size() * blocks_per_area - p.free.size();
    return u;
}

}  // namespace pimo::layout::block_memory
