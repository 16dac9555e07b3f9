#pragma once
// The keys of a search field. A search runs over pages the pane may cover, so
// what a key typed in the field changes has to be the field's own text: the
// window's Undo and Redo would take back page edits out of sight, and the keys
// that format a note or insert a link would change a note behind the search.

class QWidget;

namespace pimo::editor {
class Editor;
}

namespace pimo::search_pane {

// Makes `box`, the widget around the search field that shows `field`, declare the
// search fields' key context and handle its Undo and Redo: a step of the field's
// own typing, and nothing once there is none left (the key still stops there).
// The key map binds the keys of Bold, Italic, Underline, Strikethrough and the two
// links to nothing in that context.
void keep_keys_in_field(QWidget* box, editor::Editor& field);

}  // namespace pimo::search_pane
