#include "app/workbench/pending_operations.h"

#include "app/workbench/workbench.h"

namespace pimo::workbench::pending {

Error not_available() { return Error{"Not available yet."}; }

namespace {
std::unexpected<Error> missing() { return std::unexpected(not_available()); }
}  // namespace

Result<void> focus_search(Workbench&, bool) { return missing(); }
Result<void> find_tags(Workbench&) { return missing(); }

}  // namespace pimo::workbench::pending
