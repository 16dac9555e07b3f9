#pragma once
// A bounded memo with near-LRU eviction at O(1) cost: entries live in a young
// and an old generation; a hit in the old one moves the entry to the young one,
// and when the young one is full it becomes the old one and the former old
// generation is dropped. What was used recently survives, the rest goes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pimo {

template <class Key, class Value, class Hash, class Equal>
class GenerationCache {
public:
    explicit GenerationCache(std::size_t generation_size) : limit_(generation_size) {}

    // The value stored for a key equal to `key` (any type the hash and equality
    // accept), or null. The pointer is valid until the next insertion.
    template <class K>
    const Value* find(const K& key) {
        if (auto it = young_.find(key); it != young_.end()) return &it->second;
        auto it = old_.find(key);
        if (it == old_.end()) return nullptr;
        auto node = old_.extract(it);
        rotate_if_full();
        return &young_.insert(std::move(node)).position->second;
    }

    void insert(Key key, Value value) {
        rotate_if_full();
        young_.insert_or_assign(std::move(key), std::move(value));
    }

    void clear() {
        young_.clear();
        old_.clear();
    }

    std::size_t size() const { return young_.size() + old_.size(); }

private:
    void rotate_if_full() {
        if (young_.size() < limit_) return;
        old_ = std::move(young_);
        young_ = Map();
    }

    using Map = std::unordered_map<Key, Value, Hash, Equal>;
    Map young_;
    Map old_;
    std::size_t limit_;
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
