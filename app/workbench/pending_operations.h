#pragma once
// Operations of the window's neighbouring parts that have not landed yet. Each
// fails with "Not available yet." so the gap shows in the window instead of a
// command doing nothing; the part that brings an operation replaces it here.

#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/records.h"
#include "core/error.h"
#include "core/model.h"

namespace pimo::workbench {

class Workbench;

namespace pending {

// The error of an operation that is not there yet.
Error not_available();

// Creates, renames, moves and deletes notebooks, sections, section groups and pages.
Result<void> organize(Workbench& workbench, Cmd command, const model::OptText& target,
                      const model::OptText& acting_page);

// Navigation stand-ins for the window views until the navigation operations land:
// opening a page, choosing a section, the page list's rows and the notice's Undo.
void navigate(Workbench& workbench, std::string_view page_id);
void select_section(Workbench& workbench, std::string_view section_id);

struct PageRow {
    std::string page;
    std::int32_t level = 0;
    bool has_subpages = false;
    friend bool operator==(const PageRow&, const PageRow&) = default;
};
std::vector<PageRow> visible_pages(const Workbench& workbench);
void notice_undo(Workbench& workbench);

}  // namespace pending
}  // namespace pimo::workbench
