#include "app/workbench/handlers.h"

#include "app/workbench/note_commands.h"
#include "app/workbench/pending_operations.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

Result<void> handle(Workbench& workbench, Cmd command, const model::OptText& acting, const model::OptText& target) {
    if (auto done = note_command(workbench, command, acting, target)) return *done;
    return std::unexpected(pending::not_available());
}

}  // namespace pimo::workbench
