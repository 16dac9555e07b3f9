#pragma once
// Operations of the window's neighbouring parts that have not landed yet. Each
// fails with "Not available yet." so the gap shows in the window instead of a
// command doing nothing; the part that brings an operation replaces it here.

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

}  // namespace pending
}  // namespace pimo::workbench
