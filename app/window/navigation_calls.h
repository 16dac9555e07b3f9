#pragma once
// How the views open a page or a section, walk the page list and undo through
// the notice bar: each view calls these instead of reaching into the workbench's
// navigation directly, so the views agree on one way of doing it.

#include <cstdint>
#include <string>
#include <vector>

#include "app/workbench/workbench.h"

namespace pimo::window {

inline void open_page(workbench::Workbench& workbench, const std::string& page_id) { workbench.navigate(page_id); }
inline void open_section(workbench::Workbench& workbench, const std::string& section_id) {
    workbench.select_section(section_id);
}
using PageRow = workbench::PageRow;
inline std::vector<PageRow> page_rows(const workbench::Workbench& workbench) { return workbench.visible_pages(); }
inline void step_page(workbench::Workbench& workbench, int delta) { workbench.step_page(static_cast<std::int32_t>(delta)); }
inline void page_left(workbench::Workbench& workbench) { workbench.page_left(); }
inline void page_right(workbench::Workbench& workbench) { workbench.page_right(); }
inline void undo_notice(workbench::Workbench& workbench) { workbench.notice_undo(); }

}  // namespace pimo::window
