#pragma once
// The effect of every command that is neither a drawing tool nor a change of the
// notebook structure.

#include "app/workbench/records.h"
#include "core/error.h"
#include "core/model.h"

namespace pimo::workbench {

class Workbench;

// Runs the command's handler. `acting_page` is the target when it names a live
// page, else the selected page; `target` is what the command's source named.
Result<void> handle(Workbench& workbench, Cmd command, const model::OptText& acting_page,
                    const model::OptText& target);

}  // namespace pimo::workbench
