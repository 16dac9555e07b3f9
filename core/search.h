#pragma once
// Text matching over UTF-16 code units, the units in which stored text positions
// are counted, so a match can become an editor selection or a mark unchanged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model.h"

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

namespace pimo {

// Workspace search and replacement, as the session runs them.

// What bounds a workspace search.
enum class SearchScope : std::uint8_t { AllNotebooks = 0, ThisNotebook = 1, ThisSection = 2, ThisPage = 3 };

// Which content a workspace search looks at.
enum class ContentFilter : std::uint8_t { AllContent = 0, TagsOnly = 1, OpenToDos = 2, CompletedToDos = 3 };

// One workspace search or replacement request. The text is matched as UTF-16 units.
struct Query {
    std::string text;
    // The notebook, section or page of a scope other than AllNotebooks.
    model::OptText scope_id;
    // The search stops once it holds this many hits.
    std::size_t limit = 201;
    bool match_case = false;
    bool whole_words = false;
    // Titles are searched under AllContent only.
    bool include_titles = true;
    SearchScope scope = SearchScope::AllNotebooks;
    ContentFilter filter = ContentFilter::AllContent;

    friend bool operator==(const Query&, const Query&) = default;
};

// One search result. Positions count UTF-16 units of the text that was searched:
// the title, the container's text or the cell's text.
struct Hit {
    std::string page_id;
    std::string page_title;
    std::string notebook_id;
    std::string section_id;
    // "<notebook title> / <section title>"
    std::string location;
    // None for a title hit and for handwriting.
    model::OptText block_id;
    // (row, column) of a hit in a table cell.
    std::optional<std::pair<std::size_t, std::size_t>> cell;
    // None when the hit has no selectable position (tags, recognised text).
    std::optional<std::size_t> start;
    std::size_t length = 0;
    std::string snippet;

    friend bool operator==(const Hit&, const Hit&) = default;
};

// What a workspace-wide replacement did.
struct ReplaceCounts {
    std::size_t matches = 0;
    // Text containers and table cells whose text changed.
    std::size_t places = 0;
    std::size_t pages = 0;

    friend bool operator==(const ReplaceCounts&, const ReplaceCounts&) = default;
};

// The text recognised in a picture ("picture:<container id>") or in a page's
// handwriting ("ink:<page id>"), when there is any.
using RecognizedText = std::function<std::optional<std::string>(std::string_view key)>;
// The display height of a note container.
using ContainerHeight = std::function<float(const model::NoteBlock&)>;

}  // namespace pimo
