#pragma once
// The key bindings as plain data: the application's own in precedence order, the
// text fields' editor actions by name, and the search fields' own. The key map puts
// the editor's after the application's, and the search fields' last; texts that
// name a key read them here. Only names: what an action does is bound by the
// widget that handles it (the editor binds its own).

#include <span>
#include <string_view>

#include "app/keys/actions.h"

namespace pimo::keys {

struct BindingRow {
    std::string_view keystroke;  // binding notation
    std::string_view action;
    std::string_view context;  // empty: anywhere in the window
};

std::span<const BindingRow> application_rows();

// The key context every editor view declares.
inline constexpr std::string_view editor_context = "Editor";

// The editor's bindings, all in `editor_context`, an action bound to several keys
// once per key: the keys text fields on this desktop use.
std::span<const BindingRow> editor_rows();

// The key context the box around each search field declares, and the two actions
// the box handles: Undo and Redo of the field's own text, which stop in the field
// even with nothing left to take back.
inline constexpr std::string_view search_context = "Search";
inline constexpr std::string_view search_undo = "search::Undo";
inline constexpr std::string_view search_redo = "search::Redo";

// The search fields' bindings, all in `search_context`. What a search field's keys
// change must be in sight: the window's Undo and Redo keys act on the field's text
// only, and its keys that format a note or insert a link (bound to no action) do
// nothing there. The menu items of the same actions still act on the page.
std::span<const BindingRow> search_rows();

// The key context of the File view, which covers the window. What it covers
// never changes on a key while it shows: each keystroke bound anywhere is bound
// to nothing there, but those of Quit and of the view's own entries (Save,
// Import, Export notebook, New notebook) and Help's. Escape closes the view as
// the window's root has it.
inline constexpr std::string_view file_view_context = "FileView";
std::span<const BindingRow> file_view_rows();

// The actions that run with the File view left shown, by key or from the menu
// bar: none of them changes what the view hides. Every other one closes the view
// before it runs, as the view's entries do, so its change happens in sight: New
// notebook shows the notebook it makes, Open / Import may replace the workspace.
constexpr bool keeps_the_file_view(std::string_view action) {
    return action == actions::Quit || action == actions::Save || action == actions::ExportBackup ||
           action == actions::Help;
}

// The actions whose keys act while the File view shows: those above, and two
// of the view's own entries, which close it first.
constexpr bool acts_over_the_file_view(std::string_view action) {
    return keeps_the_file_view(action) || action == actions::Import || action == actions::NewNotebook;
}

}  // namespace pimo::keys
