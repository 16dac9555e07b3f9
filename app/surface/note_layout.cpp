/*
 * Fills the text layout parameters from a note and a zoom; the width and insets stay unzoomed, and
 * the zoom travels beside them for the layout.
 */
#include "app/surface/note_layout.h"

namespace pimo::surface {

layout::LayoutParams note_layout(const model::NoteBlock& note, std::span<const rich_text::ByteRun> runs, float zoom) {
    layout::LayoutParams params;
    params.text = note.text;
    params.format = note.format;
    params.marks = runs;
    params.width = note.width;
    params.inset_x = note_inset;
    params.inset_y = note_inset;
    params.zoom = zoom;
    params.todo = note.kind == model::BlockKind::Checklist;
    return params;
}

}  // namespace pimo::surface
