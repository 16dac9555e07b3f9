#pragma once
// The editor's named actions bound to its operations, and its key bindings (read
// from the key map's rows) in the key context "Editor".

#include <string_view>
#include <vector>

#include "app/keys/binding_rows.h"
#include "app/keys/keymap.h"

class QWidget;

namespace pimo::editor {

class Editor;

// The key context every editor view declares.
inline constexpr std::string_view key_context = keys::editor_context;

// The "editor::" action names, in the order of their first binding: the 33 of
// the editor's text fields, then DeleteWordRight.
std::vector<std::string_view> action_names();

// The editor's key bindings, all in the key context "Editor".
std::vector<keymap::KeyBinding> key_bindings();

// Makes the widget handle the editor's actions and the application's Undo, Redo,
// CutNote, CopyNote and PasteNote on the editor's text. Copy with nothing
// selected, and Undo and Redo with an empty history, decline the action.
void bind_actions(QWidget* view, Editor& editor);

}  // namespace pimo::editor
