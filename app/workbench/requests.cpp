/*
 * Binds the one workbench to the state reference and each request interface of ViewAccess.
 */
#include "app/workbench/requests.h"

#include "app/workbench/workbench.h"

namespace pimo::workbench {

ViewAccess::ViewAccess(Workbench& workbench) : state(workbench),
      frame(workbench),
      dialogs(workbench),
      search(workbench),
      surface(workbench),
      timeline(workbench) {}

}  // namespace pimo::workbench
