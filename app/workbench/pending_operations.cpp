#include "app/workbench/pending_operations.h"

namespace pimo::workbench::pending {

Error not_available() { return Error{"Not available yet."}; }

Result<void> organize(Workbench&, Cmd, const model::OptText&, const model::OptText&) {
    return std::unexpected(not_available());
}

}  // namespace pimo::workbench::pending
