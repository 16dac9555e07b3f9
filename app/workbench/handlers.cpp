#include "app/workbench/handlers.h"

#include "app/workbench/pending_operations.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

Result<void> handle(Workbench&, Cmd, const model::OptText&, const model::OptText&) {
    return std::unexpected(pending::not_available());
}

}  // namespace pimo::workbench
