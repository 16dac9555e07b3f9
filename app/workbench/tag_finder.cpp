// The backlinks overlay's data and the tag finder: ways to reach notes without typing.

#include <utility>

#include "app/search/backlinks.h"
#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

// Lists the pages that link here and the notes that carry tags, and jumps to the one picked. Both
// choosers build the visible rows and their destinations in the same order. The callback owns the
// destinations and gets back an index, so row 2 leads to entry 2 of that list.
const std::vector<links::Backlink>& Workbench::current_backlinks() const {
    return finding.backlinks.current(workspace(), session.selected_page_id());
}

// Titles are copied into the rows because the pages themselves move into the callback, which needs
// their ids later.
void Workbench::choose_backlink(std::vector<links::Backlink> pages) {
    std::vector<dialogs::ChooseItem> rows;
    rows.reserve(pages.size());
    for (const auto& page : pages) rows.push_back(dialogs::ChooseItem{page.page_title, std::nullopt, {}});
    choose(std::string(search_pane::kBacklinksTitle), std::string(search_pane::kBacklinksAccept), std::move(rows),
           [pages = std::move(pages)](Workbench& workbench, std::size_t index) -> Result<void> {
               if (index < pages.size()) workbench.navigate(pages[index].page_id);
               return {};
           });
}

void Workbench::find_tags() {
    Batch batch(*this);
    auto found = search_pane::tag_rows(workspace());
    if (found.empty()) {
        message(std::string(search_pane::kTagsPrompt), std::string(search_pane::kTagsPromptDetail));
        return;
    }
    std::vector<std::pair<std::string, std::string>> places;
    std::vector<dialogs::ChooseItem> rows;
    places.reserve(found.size());
    rows.reserve(found.size());
    for (auto& row : found) {
        places.emplace_back(std::move(row.page_id), std::move(row.block_id));
        rows.push_back(dialogs::ChooseItem{std::move(row.title), std::move(row.detail), {}});
    }
    choose(std::string(search_pane::kTagsTitle), std::string(search_pane::kTagsAccept), std::move(rows),
           [places = std::move(places)](Workbench& workbench, std::size_t index) -> Result<void> {
               // An index outside the list goes nowhere and still counts as success.
               if (index < places.size()) workbench.navigate(places[index].first, places[index].second);
               return {};
           });
}

}  // namespace pimo::workbench
