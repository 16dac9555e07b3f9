/*
 * Fetches the backlinks overlay's rows by passing the request to the workbench.
 */
#include "app/workbench/backlink_rows.h"

#include "app/workbench/workbench.h"

namespace pimo::workbench {

std::vector<links::Backlink> WorkbenchBacklinks::current_backlinks() { return workbench_.current_backlinks(); }

}  // namespace pimo::workbench
