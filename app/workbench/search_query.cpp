// The request a search or a replacement runs: the chosen scope resolved to an id.

#include "app/search/search_pane.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

Query Workbench::search_query(std::string text, SearchScope scope, ContentFilter filter, bool match_case,
                              bool whole_words) const {
    Query query;
    query.text = std::move(text);
    query.limit = search_pane::kHitLimit;
    query.match_case = match_case;
    query.whole_words = whole_words;
    query.include_titles = true;
    query.scope = scope;
    query.filter = filter;
    // A scope with nothing to name searches an id no item has, so it finds nothing.
    const auto or_missing = [](std::optional<std::string> id) {
        return id ? std::move(*id) : std::string(search_pane::kMissingScope);
    };
    switch (scope) {
        case SearchScope::AllNotebooks:
            query.scope_id = std::nullopt;
            break;
        case SearchScope::ThisNotebook: {
            std::optional<std::string> id;
            if (const auto index = current_notebook_index(); index && *index < workspace().notebooks.size())
                id = workspace().notebooks[*index].id;
            query.scope_id = or_missing(std::move(id));
            break;
        }
        case SearchScope::ThisSection:
            query.scope_id = or_missing(current_section_id());
            break;
        default:
            query.scope = SearchScope::ThisPage;
            query.scope_id = or_missing(session.selected_page_id());
            break;
    }
    return query;
}

}  // namespace pimo::workbench
