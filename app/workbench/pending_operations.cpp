#include "app/workbench/pending_operations.h"

namespace pimo::workbench::pending {

Error not_available() { return Error{"Not available yet."}; }

Result<void> organize(Workbench&, Cmd, const model::OptText&, const model::OptText&) {
    return std::unexpected(not_available());
}

Result<void> apply_template(Workbench&, std::size_t) { return std::unexpected(not_available()); }

void begin_edit_cell(Workbench&, const std::string&, std::size_t, std::size_t) {}

void move_table_cell(Workbench&, bool, bool) {}

}  // namespace pimo::workbench::pending
