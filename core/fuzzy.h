#pragma once
// Fuzzy matching of a short typed query against a title or command name: the
// query's characters must appear in order; matches at word starts, in runs and
// near the front score higher.

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Candidates decoded once for many queries: each character's key and what a
// match there earns for starting a word, so that scoring them again for every
// typed character decodes and allocates nothing per candidate. Scores and
// positions are those of `score` on the same text.
class Prepared {
public:
    Prepared() = default;
    explicit Prepared(std::span<const std::string_view> candidates);

    std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }

private:
    friend class Matcher;
    std::vector<char32_t> keys_;         // of every candidate, one after another
    std::vector<std::uint8_t> bonuses_;  // beside the keys
    std::vector<std::size_t> starts_;    // where each candidate's keys begin, and the end
};

// One query scored against prepared candidates, reusing its buffers between them.
class Matcher {
public:
    explicit Matcher(std::string_view query);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    std::optional<Scored> score(const Prepared& candidates, std::size_t index);
    // The score alone, without working out the matched positions.
    std::optional<std::int32_t> score_only(const Prepared& candidates, std::size_t index);
    // The matching candidates, best first, equal scores in the candidates' order; at most `limit`.
    std::vector<Ranked> rank(const Prepared& candidates, std::size_t limit = SIZE_MAX);

private:
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace pimo::fuzzy
