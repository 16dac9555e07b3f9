#pragma once
// How the views open a page or a section, and undo through the notice bar. The
// navigation operations are not in the workbench yet: these calls go to their
// stand-ins until they land, and then to the operations themselves.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "app/workbench/pending_operations.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

inline void open_page(workbench::Workbench& workbench, const std::string& page_id) {
    workbench::pending::navigate(workbench, page_id);
}
inline void open_section(workbench::Workbench& workbench, const std::string& section_id) {
    workbench::pending::select_section(workbench, section_id);
}
using PageRow = workbench::pending::PageRow;
inline std::vector<PageRow> page_rows(const workbench::Workbench& workbench) {
    return workbench::pending::visible_pages(workbench);
}
// The page-list keys: Up and Down walk the rows as shown; Left and Right wait
// for the outline's own operations.
inline void step_page(workbench::Workbench& workbench, int delta) {
    const auto rows = page_rows(workbench);
    if (rows.empty()) return;
    const auto selected = workbench.session.selected_page_id();
    std::ptrdiff_t at = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (selected && rows[i].page == *selected) at = static_cast<std::ptrdiff_t>(i);
    const auto last = static_cast<std::ptrdiff_t>(rows.size()) - 1;
    const auto next = at < 0 ? (delta > 0 ? 0 : last) : std::clamp<std::ptrdiff_t>(at + delta, 0, last);
    if (next != at) open_page(workbench, rows[static_cast<std::size_t>(next)].page);
}
inline void page_left(workbench::Workbench&) {}
inline void page_right(workbench::Workbench&) {}
inline void undo_notice(workbench::Workbench& workbench) { workbench::pending::notice_undo(workbench); }

}  // namespace pimo::window
