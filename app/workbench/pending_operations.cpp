/*
 * Supplies one fixed error message for callers to return or show.
 */
#include "app/workbench/pending_operations.h"

#include "app/workbench/workbench.h"

namespace pimo::workbench::pending {

Error not_available() { return Error{"Not available yet."}; }

}  // namespace pimo::workbench::pending
