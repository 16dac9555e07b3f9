#pragma once
// Operations of the window's neighbouring parts that have not landed yet. Each
// fails with "Not available yet." so the gap shows in the window instead of a
// command doing nothing; the part that brings an operation replaces it here.

#include "core/error.h"

namespace pimo::workbench {

class Workbench;

namespace pending {

// The error of an operation that is not there yet.
Error not_available();

// --- Search -----------------------------------------------------------------------------
// Focuses the search field and searches: at once over the open to-dos with the field
// emptied when `open_to_dos` is set, else after the typing pause.
Result<void> focus_search(Workbench& workbench, bool open_to_dos);
// The chooser of every tagged note.
Result<void> find_tags(Workbench& workbench);

}  // namespace pending
}  // namespace pimo::workbench
