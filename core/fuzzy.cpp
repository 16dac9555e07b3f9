/*
 * Ranks texts by how well a query's characters appear in them in order. Characters are first
 * reduced to keys that ignore case and common accents, and each candidate character also gets a
 * bonus if it starts a word. A cheap subsequence test rejects candidates before the Aligner fills
 * its score table. There are two routes to that table: Scorer keys a candidate's text on each
 * call, while Prepared keys a whole list once for a Matcher to search. Both rankings end in
 * best_first, which orders and cuts the results.
 */
#include "core/fuzzy.h"

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/uchar.h>

#include "core/text.h"

namespace pimo::fuzzy {

namespace {

// Real scores can fall below zero through long gaps, so zero could not mark an empty cell.
constexpr std::int32_t kNone = -1'073'741'824;  // a cell without an alignment
constexpr std::int32_t kBoundaryBonus = 10;
constexpr std::int32_t kFirstAtStart = 22;
constexpr std::int32_t kFirstElsewhere = 16;
constexpr std::int32_t kFrontPenaltyCap = 10;
constexpr std::int32_t kMatch = 16;
constexpr std::int32_t kConsecutive = 8;

struct Fold {
    char32_t base;
    std::u32string_view from;
};

// Only small letters are listed because compute_key lowercases before it looks here: É becomes é
// and then e.
constexpr Fold kFolds[] = {
    {U'a', U"àáâãäåæāăą"}, {U'c', U"çćč"},     {U'd', U"ďđ"},        {U'e', U"èéêëēėęě"},
    {U'i', U"ìíîïīį"},     {U'l', U"ľł"},      {U'n', U"ñńň"},       {U'o', U"òóôõöøōő"},
    {U'r', U"ř"},          {U's', U"ßśš"},     {U't', U"ť"},         {U'u', U"ùúûüūůű"},
    {U'y', U"ýÿ"},         {U'z', U"źżž"},
};

char32_t compute_key(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
    if (c < 0xC0) return c;
    // Lowercasing may give several characters, but only the first is used. One key per character
    // keeps matched positions in step with the candidate's characters.
    const std::u32string lower = text::to_lower_full(c);
    const char32_t l = lower.empty() ? c : lower.front();
    for (const Fold& f : kFolds)
        if (f.from.find(l) != std::u32string_view::npos) return f.base;
    return l;
}

// Keys of the Basic Multilingual Plane, worked out once.
struct KeyTable {
    std::array<char32_t, 0x10000> keys{};
    KeyTable() {
        // Surrogates are no characters of their own, so they map to themselves without a case
        // lookup.
        for (char32_t c = 0; c < 0x10000; ++c) keys[c] = (c >= 0xD800 && c <= 0xDFFF) ? c : compute_key(c);
    }
};

const KeyTable& key_table() {
    // Built on the first call and kept for the life of the program; the language makes this
    // initialisation happen once even when threads race. The 256 KiB of keys live on the heap.
    static const auto table = std::make_unique<KeyTable>();
    return *table;
}

inline char32_t key_of(char32_t c) {
    // ASCII is answered without the table, so purely ASCII text never causes it to be built.
    if (c < 0x80) return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
    if (c < 0x10000) return key_table().keys[c];
    // Above the Basic Multilingual Plane no lowercase mapping has more than one
    // character and no character folds, so the simple mapping is the key.
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// The query prepared once: white space removed, every character keyed.
std::u32string query_keys(std::string_view query) {
    std::u32string q;
    std::size_t i = 0;
    while (i < query.size()) {
        const char32_t c = text::next_code_point(query, i);
        // The query "new page" is matched as "newpage". Candidates keep their spaces, which count
        // as skipped characters. A query of white space alone ends up empty.
        if (!text::is_white_space(c)) q.push_back(key_of(c));
    }
    return q;
}

// Titles and command names are mostly ASCII and otherwise mostly two- and
// three-byte characters: decode those here and leave the rest to the full decoder.
inline char32_t next_char(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    const auto continuation = [&](std::size_t k) {
        return k < s.size() && text::is_continuation(s[k]);
    };
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, so they go to the full decoder.
    // For the bytes C3 A9 the result is 0x03 << 6 | 0x29 = 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF && continuation(i + 1)) {
        const char32_t c = (char32_t{b0} & 0x1F) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
        i += 2;
        return c;
    }
    // E0 and ED are left out because their second byte has a narrower range, which rules out
    // overlong forms and surrogates; the test here checks only for a continuation byte.
    if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && continuation(i + 1) && continuation(i + 2)) {
        const char32_t c = (char32_t{b0} & 0x0F) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6 |
                           (static_cast<unsigned char>(s[i + 2]) & 0x3F);
        i += 3;
        return c;
    }
    // Through a copy, so that the caller's position can stay in a register.
    std::size_t k = i;
    const char32_t c = text::next_code_point(s, k);
    i = k;
    return c;
}

// What a match at a character earns for starting a word: at the front, after a
// character that is not a letter or digit, or at a capital after a small letter.
std::uint8_t word_start(const char32_t* before, char32_t at) {
    if (!before || !text::is_alphanumeric(*before)) return kBoundaryBonus;
    // In "noteBook" the B earns the bonus. In "v2Beta" it does not, since a digit is alphanumeric
    // but not a small letter.
    if (text::is_lowercase(*before) && text::is_uppercase(at)) return kBoundaryBonus;
    return 0;
}

// The best alignment of one keyed query in keyed candidates, reusing its
// buffers between candidates.
class Aligner {
public:
    explicit Aligner(std::u32string query) : q_(std::move(query)) {}

    const std::u32string& query() const { return q_; }

    // The subsequence test: most candidates fail it, and those are rejected
    // before anything is scored.
    bool holds_query(std::span<const char32_t> keys) const {
        // Taking the earliest match for each query character is enough to decide whether any
        // alignment exists. The query must not be empty, as q_[0] is read at once; callers test
        // for that first.
        std::size_t matched = 0;
        for (const char32_t k : keys) {
            if (k != q_[matched]) continue;
            if (++matched == q_.size()) return true;
        }
        return false;
    }

    // The best alignment's score and, when `positions` is set, its matched positions.
    std::optional<std::int32_t> align(std::span<const char32_t> keys, std::span<const std::uint8_t> bonuses,
                                      std::vector<std::size_t>* positions) {
        const std::size_t m = q_.size();
        const std::size_t n = keys.size();
        // Cell (i, j) holds the best score with query character i matched at column j. Only the
        // scores are cleared: a from_ cell is read only where the score beside it was set, and
        // both are written together.
        value_.assign(m * n, kNone);
        from_.resize(m * n);
        const auto at = [n](std::size_t row, std::size_t col) { return row * n + col; };

        for (std::size_t j = 0; j < n; ++j) {
            if (keys[j] != q_[0]) continue;
            // Starting late costs a point per skipped character, up to ten: before the bonus, a
            // first match at column 3 is worth 13 and one at column 12 is worth 6.
            const auto front = static_cast<std::int32_t>(std::min<std::size_t>(j, kFrontPenaltyCap));
            value_[at(0, j)] = bonuses[j] + (j == 0 ? kFirstAtStart : kFirstElsewhere - front);
        }
        for (std::size_t i = 1; i < m; ++i) {
            // A gap from column k to j costs j - 1 - k, so the best predecessor is the one with
            // the largest value + k, whatever j is. Carrying that maximum along the row avoids
            // searching all earlier columns for every cell.
            bool have_best = false;
            std::int64_t best = 0;  // value + column of the best gap predecessor
            std::size_t best_col = 0;
            for (std::size_t j = i; j < n; ++j) {
                if (j >= 2) {
                    // Column j - 1 is the consecutive case handled below, so a gap predecessor
                    // lies at least two columns back.
                    const std::size_t k = j - 2;
                    const std::int32_t v = value_[at(i - 1, k)];
                    if (v != kNone && (!have_best || v + static_cast<std::int64_t>(k) > best)) {
                        have_best = true;
                        best = v + static_cast<std::int64_t>(k);
                        best_col = k;
                    }
                }
                if (keys[j] != q_[i]) continue;
                bool have = false;
                std::int32_t v = 0;
                std::size_t col = 0;
                const std::int32_t prev = value_[at(i - 1, j - 1)];
                if (prev != kNone) {
                    have = true;
                    v = prev + kConsecutive;
                    col = j - 1;
                }
                if (have_best) {
                    const auto skipped = static_cast<std::int32_t>(j - 1 - best_col);
                    const std::int32_t gap = value_[at(i - 1, best_col)] - skipped;
                    // On a tie the gap wins. Word starts can outweigh adjacency: for the query
                    // "ab", the candidate "a b" scores 32 - 1 + 16 + 10 = 57, while "ab" scores 32
                    // + 8 + 16 = 56.
                    if (!have || gap >= v) {
                        have = true;
                        v = gap;
                        col = best_col;
                    }
                }
                if (!have) continue;
                value_[at(i, j)] = v + kMatch + bonuses[j];
                from_[at(i, j)] = col;
            }
        }

        std::size_t end = 0;
        // With equal scores the later end is taken, which decides the positions reported. Column 0
        // is read without a check, so the candidate must not be empty; passing holds_query ensures
        // that.
        for (std::size_t j = 1; j < n; ++j)
            if (value_[at(m - 1, j)] >= value_[at(m - 1, end)]) end = j;
        if (value_[at(m - 1, end)] == kNone) return std::nullopt;
        if (positions) {
            positions->resize(m);
            std::size_t col = end;
            // Follows the stored predecessors from the last query character back to the first, so
            // the positions come out in ascending order.
            for (std::size_t i = m; i-- > 0;) {
                (*positions)[i] = col;
                if (i > 0) col = from_[at(i, col)];
            }
        }
        return value_[at(m - 1, end)];
    }

    std::optional<Scored> scored(std::span<const char32_t> keys, std::span<const std::uint8_t> bonuses) {
        Scored out;
        const auto score = align(keys, bonuses, &out.positions);
        if (!score) return std::nullopt;
        out.score = *score;
        return out;
    }

private:
    std::u32string q_;
    std::vector<std::int32_t> value_;
    std::vector<std::size_t> from_;
};

// Scores text candidates against one keyed query, reusing its buffers between calls.
class Scorer {
public:
    explicit Scorer(std::u32string query) : aligner_(std::move(query)) {}

    std::optional<Scored> score(std::string_view candidate) {
        // An empty query matches every candidate with score 0 and no positions, so a ranking keeps
        // the input order.
        if (aligner_.query().empty()) return Scored{};
        // Candidates that pass are decoded a second time below; those that fail cost no buffer
        // writes.
        if (!holds_query(candidate)) return std::nullopt;
        keys_.clear();
        bonuses_.clear();
        char32_t before = 0;
        for (std::size_t i = 0; i < candidate.size();) {
            const char32_t c = next_char(candidate, i);
            keys_.push_back(key_of(c));
            // The key was pushed just before, so a size of 1 means this is the first character.
            bonuses_.push_back(word_start(keys_.size() == 1 ? nullptr : &before, c));
            before = c;
        }
        return aligner_.scored(keys_, bonuses_);
    }

private:
    // The subsequence test on the bytes, before anything is stored.
    bool holds_query(std::string_view candidate) const {
        const std::u32string& q = aligner_.query();
        std::size_t matched = 0;
        char32_t wanted = q[0];
        for (std::size_t i = 0; i < candidate.size();) {
            if (key_of(next_char(candidate, i)) != wanted) continue;
            if (++matched == q.size()) return true;
            wanted = q[matched];
        }
        return false;
    }

    Aligner aligner_;
    std::vector<char32_t> keys_;
    std::vector<std::uint8_t> bonuses_;
};

// The scored candidates best first, equal scores in their order, at most `limit`.
std::vector<Ranked> best_first(std::vector<Ranked> scored, std::size_t limit) {
    // Sort light (score, row) pairs rather than the rows with their positions.
    struct Order {
        std::int32_t score;
        std::uint32_t row;
    };
    std::vector<Order> order;
    order.reserve(scored.size());
    for (std::size_t k = 0; k < scored.size(); ++k) order.push_back({scored[k].score, static_cast<std::uint32_t>(k)});
    const std::size_t keep = std::min(limit, order.size());
    // Stability is what keeps equal scores in input order. Everything is sorted, and the limit
    // only cuts what is moved out afterwards.
    std::stable_sort(order.begin(), order.end(), [](const Order& a, const Order& b) { return a.score > b.score; });

    std::vector<Ranked> out;
    out.reserve(keep);
    for (std::size_t k = 0; k < keep; ++k) out.push_back(std::move(scored[order[k].row]));
    return out;
}

}  // namespace

char32_t key(char32_t c) { return key_of(c); }

std::optional<Scored> score(std::string_view query, std::string_view candidate) {
    // Sets up a fresh Scorer for a single candidate; `rank` shares one across its whole list.
    return Scorer(query_keys(query)).score(candidate);
}

std::vector<Ranked> rank(std::string_view query, std::span<const std::string_view> candidates, std::size_t limit) {
    Scorer scorer(query_keys(query));
    std::vector<Ranked> scored;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (auto s = scorer.score(candidates[i])) scored.push_back({i, s->score, std::move(s->positions)});
    }
    return best_first(std::move(scored), limit);
}

Prepared::Prepared(std::span<const std::string_view> candidates) {
    // A character takes at least one byte, so the byte total is an upper bound for the keys and
    // the loop never has to reallocate.
    std::size_t bytes = 0;
    for (const std::string_view c : candidates) bytes += c.size();
    keys_.reserve(bytes);
    bonuses_.reserve(bytes);
    starts_.reserve(candidates.size() + 1);
    for (const std::string_view candidate : candidates) {
        starts_.push_back(keys_.size());
        char32_t before = 0;
        bool first = true;
        for (std::size_t i = 0; i < candidate.size();) {
            const char32_t c = next_char(candidate, i);
            keys_.push_back(key_of(c));
            bonuses_.push_back(word_start(first ? nullptr : &before, c));
            before = c;
            first = false;
        }
    }
    // The closing entry gives the last candidate an end as well. The list "ab", "", "c" yields
    // starts 0, 2, 2, 3, so candidate i spans starts_[i] to starts_[i + 1].
    starts_.push_back(keys_.size());
}

struct Matcher::Buffers {
    explicit Buffers(std::u32string query) : aligner(std::move(query)) {}
    Aligner aligner;
};

Matcher::Matcher(std::string_view query) : buffers_(std::make_unique<Buffers>(query_keys(query))) {}

// Defaulted here, where Buffers is complete, because the unique_ptr must be able to delete it.
Matcher::~Matcher() = default;

std::optional<Scored> Matcher::score(const Prepared& candidates, std::size_t index) {
    Aligner& aligner = buffers_->aligner;
    if (aligner.query().empty()) return Scored{};
    // `index` must be below the number of prepared candidates, as nothing checks it. Scoring
    // writes to the shared aligner, so one Matcher must not be used by two threads at once.
    const std::size_t from = candidates.starts_[index], to = candidates.starts_[index + 1];
    const std::span<const char32_t> keys(candidates.keys_.data() + from, to - from);
    if (!aligner.holds_query(keys)) return std::nullopt;
    return aligner.scored(keys, std::span<const std::uint8_t>(candidates.bonuses_.data() + from, to - from));
}

std::optional<std::int32_t> Matcher::score_only(const Prepared& candidates, std::size_t index) {
    Aligner& aligner = buffers_->aligner;
    if (aligner.query().empty()) return 0;
    const std::size_t from = candidates.starts_[index], to = candidates.starts_[index + 1];
    const std::span<const char32_t> keys(candidates.keys_.data() + from, to - from);
    if (!aligner.holds_query(keys)) return std::nullopt;
    // Gives the same number as `score` but passes no positions vector, which skips the walk back.
    return aligner.align(keys, std::span<const std::uint8_t>(candidates.bonuses_.data() + from, to - from), nullptr);
}

std::vector<Ranked> Matcher::rank(const Prepared& candidates, std::size_t limit) {
    std::vector<Ranked> scored;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // The index i is stored with each match because best_first reorders the rows.
        if (auto s = score(candidates, i)) scored.push_back({i, s->score, std::move(s->positions)});
    }
    return best_first(std::move(scored), limit);
}

}  // namespace pimo::fuzzy
