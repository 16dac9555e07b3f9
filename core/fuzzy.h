#pragma once
// Fuzzy matching of a short typed query against a title or command name: the
// query's characters must appear in order; matches at word starts, in runs and
// near the front score higher.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pimo::fuzzy {

// The character used for comparison: lowercased, then folded to a base Latin
// letter where it carries an accent (É -> e, ß -> s, Ł -> l).
char32_t key(char32_t c);

struct Scored {
    std::int32_t score = 0;
    // Matched candidate positions in characters (scalar values), ascending.
    std::vector<std::size_t> positions;

    friend bool operator==(const Scored&, const Scored&) = default;
};

// None when the candidate does not hold the query's non-blank characters in
// order; a blank query scores 0 with no positions against any candidate.
std::optional<Scored> score(std::string_view query, std::string_view candidate);

struct Ranked {
    std::size_t index = 0;  // into the candidates
    std::int32_t score = 0;
    std::vector<std::size_t> positions;

    friend bool operator==(const Ranked&, const Ranked&) = default;
};

// Scores every candidate and returns the matching ones, best first; equal scores
// keep the candidates' order. At most `limit` rows.
std::vector<Ranked> rank(std::string_view query, std::span<const std::string_view> candidates,
                         std::size_t limit = SIZE_MAX);

}  // namespace pimo::fuzzy
