#pragma once
// Text matching over UTF-16 code units, the units in which stored text positions
// are counted, so a match can become an editor selection or a mark unchanged.

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pimo::search {

// One match: its first unit and its length in units (always the needle's length,
// because case folding maps one unit to one unit).
struct Match {
    std::size_t start = 0;
    std::size_t length = 0;

    friend bool operator==(const Match&, const Match&) = default;
};

inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

// Non-overlapping matches in ascending order, at most `limit` of them. Without
// match case, units compare through text::fold_upper_unit. With whole word, a
// match touching a word character on either side is refused. An empty needle or
// one longer than the text finds nothing.
std::vector<Match> find_units(std::u16string_view text, std::u16string_view needle, bool match_case,
                              bool whole_word, std::size_t limit);

// Every match of the needle in the text.
std::vector<Match> find(std::string_view text, std::string_view needle, bool match_case, bool whole_word);

// The first match, or none (an empty needle finds none).
std::optional<Match> find_first(std::string_view text, std::string_view needle, bool match_case,
                                bool whole_word);

// The text with each match's units replaced by the replacement. The matches must
// lie inside the text, ascend and not overlap, as find_units gives them; a match
// that breaks this is a caller error (it stops debug builds and is skipped in
// release builds, so nothing outside the text is ever read).
std::string replace_plain(std::string_view text, std::span<const Match> matches, std::string_view replacement);

// An excerpt of about 140 units starting 30 units before `start`, with line feeds
// as spaces and "…" where the text was cut. A start past the end counts as the end.
std::string snippet(std::string_view text, std::optional<std::size_t> start);

// True when the character at the index (a surrogate pair read as one) is a word
// character: alphabetic, numeric, a common combining mark or connector punctuation.
bool word_at(std::u16string_view units, std::size_t index);

}  // namespace pimo::search
