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

namespace pimo::workbench {

class Workbench;

namespace pending {

// The error of an operation that is not there yet.
Error not_available();

// Creates, renames, moves and deletes notebooks, sections, section groups and pages.
Result<void> organize(Workbench& workbench, Cmd command, const model::OptText& target,
                      const model::OptText& acting_page);

// The page surface's neighbours: the note editing bridge and navigation.
void begin_edit(Workbench& workbench, const std::string& note);
void begin_edit_title(Workbench& workbench);
Result<void> new_text(Workbench& workbench, std::optional<surface::Point> at);
Result<void> insert_block(Workbench& workbench, model::NoteBlock note, bool start_edit);
Result<void> follow_link(Workbench& workbench, const std::string& link);
void open_block_menu(Workbench& workbench, model::OptText note, Point position);
bool navigate(Workbench& workbench, const std::string& page, model::OptText note);
// The shared editor's look for a cell of the row.
editor::EditorLook cell_look(const Workbench& workbench, std::size_t row);

}  // namespace pending
}  // namespace pimo::workbench
