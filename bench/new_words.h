#pragma once

#include <cstdint>
#include <string>

// Words no cache has seen, one after another: six letters each, from a counter
// through a step coprime with 26^6, so no word comes twice in a run. Typing them
// measures a key as a user types it, not a text the caches already hold.
class NewWords {
public:
    std::string next() {
        std::uint64_t v = (count_++ * 7919 + 12345) % 308915776;  // 26^6
        std::string w;
        for (int i = 0; i < 6; ++i, v /= 26) w.push_back(static_cast<char>('a' + v % 26));
        return w;
    }

private:
    std::uint64_t count_ = 0;
};
