/*
 * Finds the page rectangle an in-place editor covers for a title, note or table cell, and maps
 * page rectangles onto the surface element through scroll and zoom.
 */
#include "app/surface/overlays.h"

#include <algorithm>

#include "app/surface/tables.h"
#include "core/blocks.h"
#include "core/table.h"

namespace pimo::surface {

std::optional<EditorBox> editor_box(const model::NotePage* page, const Target& target) {
    if (target.is<Target::Title>()) return EditorBox{{38.0f, 23.0f, 672.0f, 61.0f}, false};
    if (!page) return std::nullopt;
    // The title has already returned, so each target reaching this dereference has to carry a note
    // id.
    const model::NoteBlock* found = model::find_block(*page, *target.note_id());
    if (!found) return std::nullopt;
    const model::NoteBlock& note = *found;
    if (target.is<Target::Note>()) return EditorBox{{note.x, note.y, note.width, note.height}, true};
    const auto& cell = *target.get_if<Target::Cell>();
    if (note.cells.empty()) return EditorBox{{note.x, note.y, note.width, table::row_height}, false};
    const Cell at = clamp_cell(note, cell.row, cell.column);
    const float colw = note.width / static_cast<float>(table_columns(note));
    // In a table at x 100, 300 wide with 3 columns, colw is 100, so column 2 starts at x 300.
    return EditorBox{{note.x + static_cast<float>(at.column) * colw, note.y + static_cast<float>(at.row) * table::row_height,
                      colw, table::row_height},
                     false};
}

model::Rect to_element(const model::Rect& r, const Surface& surface) {
    const float z = surface.zoom;
    return {z * (r.x - surface.scroll.x), z * (r.y - surface.scroll.y), z * r.width, z * r.height};
}

}  // namespace pimo::surface
