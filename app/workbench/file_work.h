#pragma once
// The commands that work with files: Open / Import, the four exports, insert
// picture and attachment, save a copy. Their work is done by `Workbench`
// members (file_work.cpp); this is how the dispatcher reaches them, and the
// file names they suggest.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/records.h"
#include "core/error.h"
#include "core/model.h"
#include "core/timestamp.h"

namespace pimo::workbench {

class Workbench;

inline constexpr std::string_view kExportingPicture = "Exporting picture…";

// Export, Import, InsertImage, InsertAttachment and SaveCopy.
bool is_file_command(Cmd command);
Result<void> run_file_command(Workbench& workbench, Cmd command, const model::OptText& target);

// The PNG export back on the window's thread with what rasterising the page made:
// the picture goes to the save panel as `file_name`, or the error is shown. The
// status reads "Exporting picture…" until a file is written; when none is, the
// status `previous` comes back, unless another has been shown since.
void picture_made(Workbench& workbench, std::string file_name, std::string previous,
                  std::expected<std::vector<std::uint8_t>, std::string> made);

// "{title}{extension}" with the title made safe for a file name; "Pimo page" when nothing is left.
std::string export_file_name(const model::NotePage& page, std::string_view extension);
// "Pimo-{}.kestrelia" with the local date of `now` as "%Y-%m-%d".
std::string backup_file_name(const model::Timestamp& now);
// The stored file name of an attachment made safe for a file name; "attachment" when nothing is left.
std::string attachment_file_name(std::string_view stored);

}  // namespace pimo::workbench
