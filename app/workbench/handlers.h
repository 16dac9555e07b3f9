#pragma once
// The effect of every command that is neither a drawing tool nor a change of the
// notebook structure.

#include "app/workbench/records.h"
#include "core/error.h"
#include "core/model.h"
#include "core/table.h"

namespace pimo::workbench {

class Workbench;

// Runs the command's handler. `acting_page` is the target when it names a live
// page, else the selected page; `target` is what the command's source named.
Result<void> handle(Workbench& workbench, Cmd command, const model::OptText& acting_page,
                    const model::OptText& target);

// After a table command changed the selected table's grid: the cell it acted on,
// clamped into the grid as it is now, becomes the active cell, so a deleted last
// row or column leaves it on the new last one.
void keep_active_cell(Workbench& workbench, table::Cell cell);

}  // namespace pimo::workbench
