#pragma once
// Operations of the window's neighbouring parts that have not landed yet. Each
// fails with "Not available yet." so the gap shows in the window instead of a
// command doing nothing; the part that brings an operation replaces it here.

#include <cstddef>
#include <string>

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

// A new page from one of the four page templates.
Result<void> apply_template(Workbench& workbench, std::size_t index);

// Loads the table's cell into the shared editor; the table editing of the page surface brings it.
void begin_edit_cell(Workbench& workbench, const std::string& table_id, std::size_t row, std::size_t column);
// Commits the edited cell and moves the edit to the next one.
void move_table_cell(Workbench& workbench, bool backwards, bool down);

}  // namespace pending
}  // namespace pimo::workbench
