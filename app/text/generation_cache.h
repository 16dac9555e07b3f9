#pragma once
// A bounded memo with near-LRU eviction at O(1) cost: entries live in a young
// and an old generation; a hit in the old one moves the entry to the young one,
// and when the young one is full it becomes the old one and the former old
// generation is dropped. What was used recently survives, the rest goes.
//
// Every entry is charged the bytes it holds, and the text caches all follow one
// policy (cache_budget.h): a generation is full at half the cache's byte budget
// (or at its entry limit), so the whole cache never holds more than its budget;
// an entry above the cache's largest entry (a thirty-second of the budget unless
// the cache says otherwise) is not kept at all, so one huge paragraph cannot push
// out everything else.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pimo {

template <class Key, class Value, class Hash, class Equal>
class GenerationCache {
public:
    static constexpr std::size_t no_entry_limit = std::numeric_limits<std::size_t>::max();

    // `byte_budget`: the most the two generations hold together; `entry_limit`:
    // the most entries one generation holds, whatever their size.
    // the most entries one generation holds, whatever their size; `largest_entry`:
    // the most one entry may be charged (at most half the budget).
    explicit GenerationCache(std::size_t byte_budget, std::size_t entry_limit = no_entry_limit,
                             std::size_t largest_entry = 0)
        : budget_(byte_budget),
          entry_limit_(entry_limit),
          largest_(largest_entry == 0 ? byte_budget / 32 : std::min(largest_entry, byte_budget / 2)) {}

    // The value stored for a key equal to `key` (any type the hash and equality
    // accept), or null.
    //
    // The pointer is valid only until the next call that may change the cache:
    // `insert`, `clear` and `find` itself. A hit in the old generation moves the
    // entry into the young one, and when that is full the generations turn over
    // and every entry the old generation held is dropped, so a pointer from an
    // earlier `find` may be left dangling by a later one. Callers copy the value
    // (a shared pointer here) before they touch the cache again.
    template <class K>
    const Value* find(const K& key) {
        if (auto it = young_.find(key); it != young_.end()) return &it->second.value;
        auto it = old_.find(key);
        if (it == old_.end()) return nullptr;
        auto node = old_.extract(it);
        old_bytes_ -= node.mapped().bytes;
        rotate_if_full(node.mapped().bytes);
        young_bytes_ += node.mapped().bytes;
        return &young_.insert(std::move(node)).position->second.value;
    }

    // Whether an entry charged `bytes` is kept at all.
    bool admits(std::size_t bytes) const { return bytes <= largest_; }

    // Keeps the value, charged `bytes`; false (and nothing kept) when it is too
    // large for this cache.
    bool insert(Key key, Value value, std::size_t bytes) {
        if (!admits(bytes)) return false;
        if (auto it = young_.find(key); it != young_.end()) {
            young_bytes_ -= it->second.bytes;
            young_.erase(it);
        }
        rotate_if_full(bytes);
        young_bytes_ += bytes;
        young_.insert_or_assign(std::move(key), Entry{std::move(value), bytes});
        return true;
    }

    void clear() {
        young_.clear();
        old_.clear();
        young_bytes_ = old_bytes_ = 0;
    }

    std::size_t size() const { return young_.size() + old_.size(); }
    // The bytes the entries are charged, together; never above the budget.
    std::size_t bytes() const { return young_bytes_ + old_bytes_; }
    std::size_t budget() const { return budget_; }

private:
    struct Entry {
        Value value;
        std::size_t bytes = 0;
    };

    // Makes room in the young generation for an entry of `incoming` bytes.
    void rotate_if_full(std::size_t incoming) {
        if (young_.size() < entry_limit_ && young_bytes_ + incoming <= budget_ / 2) return;
        old_ = std::move(young_);
        old_bytes_ = young_bytes_;
        young_ = Map();
        young_bytes_ = 0;
    }

    using Map = std::unordered_map<Key, Entry, Hash, Equal>;
    Map young_;
    Map old_;
    std::size_t young_bytes_ = 0;
    std::size_t old_bytes_ = 0;
    std::size_t budget_;
    std::size_t entry_limit_;
    std::size_t largest_;
};

// A float for a hash: equal values hash alike (0 and −0 included) without a
// call into the library's byte hash.
inline std::size_t hash_float(float v) { return v == 0.0f ? 0u : std::bit_cast<std::uint32_t>(v); }

// Mixes a value into a running 64-bit hash.
inline std::size_t hash_mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A fast hash of bytes for cache keys: whole notes are hashed on every lookup,
// so it reads 32 bytes a step in four independent lanes. Equal keys are still
// compared in full, so its only duty is to spread.
inline std::size_t hash_bytes(std::string_view s) {
    constexpr std::uint64_t k1 = 0x9e3779b97f4a7c15ULL, k2 = 0xff51afd7ed558ccdULL;
    std::uint64_t lane[4] = {k1, k2, k1 ^ s.size(), k2 + s.size()};
    const char* p = s.data();
    std::size_t n = s.size();
    auto word = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, 8);
        return w;
    };
    for (; n >= 32; p += 32, n -= 32) {
        for (int i = 0; i < 4; ++i) {
            lane[i] = (lane[i] ^ word(p + 8 * i)) * k2;
            lane[i] ^= lane[i] >> 29;
        }
    }
    std::uint64_t tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, p, n);
    std::uint64_t h = s.size();
    for (int i = 0; i < 4; ++i) {
        h = (h ^ lane[i] ^ tail[i]) * k1;
        h ^= h >> 32;
    }
    return static_cast<std::size_t>(h);
}

}  // namespace pimo
