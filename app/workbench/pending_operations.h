#pragma once
// Operations of the window's neighbouring parts that have not landed yet. Each
// fails with "Not available yet." so the gap shows in the window instead of a
// command doing nothing; the part that brings an operation replaces it here.

#include <cstddef>
#include <optional>
#include <string>

#include "app/editor/editor.h"
#include "app/surface/surface.h"
#include "app/workbench/records.h"
#include "core/error.h"
#include "core/model.h"
#include "core/table.h"

namespace pimo::workbench {

class Workbench;

namespace pending {

// The error of an operation that is not there yet.
Error not_available();

// --- Dialogs, organizing and history ----------------------------------------------
// Creates, renames, moves and deletes notebooks, sections, section groups and pages.
Result<void> organize(Workbench& workbench, Cmd command, const model::OptText& target,
                      const model::OptText& acting_page);
// A new page in the current section from built-in template 0..3.
Result<void> apply_template(Workbench& workbench, std::size_t index);
// The chooser of the page's saved versions.
Result<void> versions(Workbench& workbench, const model::OptText& page_id);
// The chooser of the recycle bin.
Result<void> recycle_bin(Workbench& workbench);

// --- Search -----------------------------------------------------------------------------
// Focuses the search field and searches: at once over the open to-dos with the field
// emptied when `open_to_dos` is set, else after the typing pause.
Result<void> focus_search(Workbench& workbench, bool open_to_dos);
// The chooser of every tagged note.
Result<void> find_tags(Workbench& workbench);

}  // namespace pending
}  // namespace pimo::workbench
