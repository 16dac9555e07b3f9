#include "app/workbench/requests.h"

#include "app/workbench/workbench.h"

namespace pimo::workbench {

ViewAccess::ViewAccess(Workbench& workbench) : state(workbench), requests(workbench) {}

}  // namespace pimo::workbench
