/*
 * Passes on the workbench's current backlinks as they come, without filtering or reordering.
 */
#include "app/surface/backlinks.h"

#include "app/workbench/workbench.h"

namespace pimo::surface {

std::vector<links::Backlink> WorkbenchBacklinks::current_backlinks() { return workbench_.current_backlinks(); }

}  // namespace pimo::surface
