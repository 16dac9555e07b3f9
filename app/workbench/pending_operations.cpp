#include "app/workbench/pending_operations.h"

#include "app/workbench/workbench.h"

namespace pimo::workbench::pending {

Error not_available() { return Error{"Not available yet."}; }

namespace {
std::unexpected<Error> missing() { return std::unexpected(not_available()); }
}  // namespace

Result<void> organize(Workbench&, Cmd, const model::OptText&, const model::OptText&) { return missing(); }
Result<void> apply_template(Workbench&, std::size_t) { return missing(); }
Result<void> versions(Workbench&, const model::OptText&) { return missing(); }
Result<void> recycle_bin(Workbench&) { return missing(); }
Result<void> open_timeline(Workbench&) { return missing(); }

Result<void> save_file(Workbench&, std::string, std::string) { return missing(); }
Result<void> export_png(Workbench&, const model::NotePage&, std::string) { return missing(); }
Result<void> import(Workbench&) { return missing(); }
Result<void> insert_file(Workbench&, bool) { return missing(); }
Result<void> save_attachment(Workbench&, const std::string&) { return missing(); }

Result<void> copy_picture_text(Workbench&, const std::string&) { return missing(); }

Result<void> check_for_updates(Workbench&, bool) { return missing(); }

}  // namespace pimo::workbench::pending
