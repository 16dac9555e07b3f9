/*
 * Flattens the hits into the rows the result list draws, and supplies the text shown for a to-do
 * whose snippet is blank.
 */
#include "app/search/result_rows.h"

#include <algorithm>

#include "app/search/search_pane.h"
#include "core/text.h"

namespace pimo::search_pane {

std::vector<ResultRow> result_rows(const std::vector<Hit>& hits, ContentFilter filter) {
    const std::size_t count = std::min(hits.size(), kMaxRows);
    const bool to_dos = to_do_filter(filter);
    std::vector<ResultRow> rows;
    // When each hit is on a page of its own, each needs a header too, so 200 to-dos can make 400
    // rows.
    rows.reserve(to_dos ? 2 * count : count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!to_dos) {
            rows.push_back({ResultRow::Kind::Hit, i, i, false});
            continue;
        }
        // Only neighbours are compared, so the hits of one page share a header only when they are
        // adjacent.
        if (i == 0 || hits[i].page_id != hits[i - 1].page_id) rows.push_back({ResultRow::Kind::Header, i, 0, i == 0});
        rows.push_back({ResultRow::Kind::ToDo, i, i, false});
    }
    return rows;
}

bool blank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size())
        if (!text::is_white_space(text::next_code_point(text, i))) return false;
    return true;
}

std::string to_do_text(const Hit& hit) { return blank(hit.snippet) ? std::string(kEmptyToDo) : hit.snippet; }

}  // namespace pimo::search_pane
