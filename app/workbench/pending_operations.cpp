#include "app/workbench/pending_operations.h"

#include <algorithm>

#include "app/workbench/workbench.h"
#include "core/outline.h"

namespace pimo::workbench::pending {

Error not_available() { return Error{"Not available yet."}; }

Result<void> organize(Workbench&, Cmd, const model::OptText&, const model::OptText&) {
    return std::unexpected(not_available());
}

void navigate(Workbench& workbench, std::string_view page_id) {
    if (!workbench.session.select_page(page_id)) return;
    workbench.sync_section();
    workbench.reveal_selection();
    workbench.repaint(area::All);
}

void select_section(Workbench& workbench, std::string_view section_id) {
    workbench.nav_section = std::string(section_id);
    workbench.reveal_selection();
    workbench.repaint(area::All);
}

std::vector<PageRow> visible_pages(const Workbench& workbench) {
    std::vector<PageRow> rows;
    const auto id = workbench.current_section_id();
    if (!id) return rows;
    const auto* section = workbench.session.section(*id);
    if (!section) return rows;
    const auto& pages = section->pages;
    if (workbench.recent_order) {
        std::vector<const model::NotePage*> order;
        for (const auto& page : pages) order.push_back(&*page);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto* a, const auto* b) { return a->modified > b->modified; });
        for (const auto* page : order) rows.push_back({page->id, 0, false});
        return rows;
    }
    const auto entries = outline::build(pages);
    for (const auto& entry : outline::visible(pages, entries, workbench.session.selected_page_id()))
        rows.push_back({pages[entry.index]->id, entry.level, entry.has_subpages()});
    return rows;
}

void notice_undo(Workbench& workbench) {
    if (!workbench.notice) return;
    const auto revision = workbench.notice->revision;
    if (workbench.workspace().revision == revision && !workbench.session.undo_entries().empty()) {
        workbench.notice.reset();
        workbench.run(Cmd::Undo);
        return;
    }
    workbench.notice = Notice{"The document has changed. Use the regular Undo command to review newer edits first.",
                              revision, false};
    workbench.repaint(area::Notices);
}

}  // namespace pimo::workbench::pending
