#pragma once
// Exports of the whole workspace and of the selected page: what is written and
// the file name offered for it.

#include <string>
#include <string_view>

#include "app/workbench/records.h"
#include "core/error.h"
#include "core/timestamp.h"

namespace pimo::workbench {

class Workbench;

// "Pimo-{}.kestrelia" with the local date of `now` as "%Y-%m-%d".
std::string backup_file_name(const model::Timestamp& now);
// The file name stem of a page: its title made safe for file names and short
// enough to take the extension (".md", ".html" or ".png"), "Pimo page" when
// nothing is left of it.
std::string export_stem(std::string_view title, std::string_view extension);

// The backup of the whole workspace, offered for saving.
Result<void> export_backup(Workbench& workbench);
// The selected page as Markdown, HTML or a picture (ExportMarkdown, ExportHtml,
// ExportPng). The target and the acting page do not matter: it is always the
// page on the surface.
Result<void> export_page(Workbench& workbench, Cmd command);

}  // namespace pimo::workbench
