#pragma once
// What the result list shows for the current hits: a row per hit, at most the
// listed number, and under the to-do filters a header before each run of hits
// on one page. Views draw these; nothing here measures text.

#include <cstddef>
#include <string>
#include <vector>

#include "core/search.h"

namespace pimo::search_pane {

struct ResultRow {
    enum class Kind { Hit, Header, ToDo };
    Kind kind = Kind::Hit;
    // The hit the row shows or, for a header, the first hit of its page.
    std::size_t hit = 0;
    // The row's index among the clickable rows ("hit-i", "to-do-i"); 0 for headers.
    std::size_t index = 0;
    // A header other than the list's first stands further from what is above it.
    bool first = false;

    friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

std::vector<ResultRow> result_rows(const std::vector<Hit>& hits, ContentFilter filter);

// What a to-do row shows: its snippet, or "Empty to-do" when that is blank.
std::string to_do_text(const Hit& hit);
bool blank(std::string_view text);

}  // namespace pimo::search_pane
