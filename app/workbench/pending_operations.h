#pragma once
// Operations of the window's neighbouring parts that have not landed yet. Each
// fails with "Not available yet." so the gap shows in the window instead of a
// command doing nothing; the part that brings an operation replaces it here.

#include <cstddef>
#include <optional>
#include <string>

#include "app/editor/editor.h"
#include "app/surface/surface.h"
#include "app/workbench/records.h"
#include "core/error.h"
#include "core/model.h"
#include "core/table.h"

namespace pimo::workbench {

class Workbench;

namespace pending {

// The error of an operation that is not there yet.
Error not_available();

// --- Dialogs, organizing and history ----------------------------------------------
// Creates, renames, moves and deletes notebooks, sections, section groups and pages.
Result<void> organize(Workbench& workbench, Cmd command, const model::OptText& target,
                      const model::OptText& acting_page);
// A new page in the current section from built-in template 0..3.
Result<void> apply_template(Workbench& workbench, std::size_t index);
// The chooser of the page's saved versions.
Result<void> versions(Workbench& workbench, const model::OptText& page_id);
// The chooser of the recycle bin.
Result<void> recycle_bin(Workbench& workbench);
// The timeline of the selected page.
Result<void> open_timeline(Workbench& workbench);

// --- Files and exports ----------------------------------------------------------------
// Offers the bytes for saving under the suggested name, starting in the Documents folder.
Result<void> save_file(Workbench& workbench, std::string file_name, std::string bytes);
// Lays the page out as a picture and starts its export under "{stem}.png" in the background.
Result<void> export_png(Workbench& workbench, const model::NotePage& page, std::string stem);
// Imports a chosen backup or text file.
Result<void> import(Workbench& workbench);
// Inserts a chosen picture (or, without the flag, any file as an attachment).
Result<void> insert_file(Workbench& workbench, bool picture);
// Offers the bytes of the attachment or picture note for saving.
Result<void> save_attachment(Workbench& workbench, const std::string& note_id);

// --- Search and text recognition -------------------------------------------------------
// Copies the text recognised in the picture note.
Result<void> copy_picture_text(Workbench& workbench, const std::string& note_id);

// --- Self-update ------------------------------------------------------------------------
Result<void> check_for_updates(Workbench& workbench, bool explicit_check);

}  // namespace pending
}  // namespace pimo::workbench
