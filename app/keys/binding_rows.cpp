/*
 * Holds the key map as constant tables of keystroke, action and context, and hands them out as
 * spans; nothing is registered here. The application, editor and search tables are written by
 * hand. The file view's table is worked out from the application rows at compile time, so a change
 * to those rows carries over to it, while the search table has to be kept in step by hand. The
 * spans point at static storage and stay valid for the life of the program.
 */
#include "app/keys/binding_rows.h"

#include <array>

#include "app/keys/actions.h"

namespace pimo::keys {

namespace {

// The key contexts widgets declare (the editor declares its own).
constexpr std::string_view workbench = "Workbench";
// A context that shares left and right with the timeline, and up and down with dialogs and the
// editor.
constexpr std::string_view pages = "Pages";
constexpr std::string_view surface = "Surface";
constexpr std::string_view timeline = "Timeline";
// Takes up, down, enter and escape, each of which has another meaning in some other context.
constexpr std::string_view modal = "Modal";
// Besides marking rows that need no focus, this is the value taken_over_in_file_view compares
// with, so such rows must use it for the file view to consider them.
constexpr std::string_view anywhere = "";

// No keystroke without a context is also bound in a context, so the bindings that
// apply anywhere never compete with the ones that depend on focus (the search
// fields' rows below are the one exception, made to take keys over).
constexpr BindingRow rows[] = {
    {"cmd-q", actions::Quit, anywhere},
    {"cmd-s", actions::Save, anywhere},
    {"cmd-o", actions::Import, anywhere},
    {"cmd-shift-e", actions::ExportBackup, anywhere},
    {"cmd-f", actions::Find, anywhere},
    {"cmd-alt-f", actions::Replace, anywhere},
    {"cmd-z", actions::Undo, anywhere},
    {"cmd-shift-z", actions::Redo, anywhere},
    {"cmd-y", actions::Redo, anywhere},
    {"cmd-b", actions::Bold, anywhere},
    {"cmd-i", actions::Italic, anywhere},
    {"cmd-u", actions::Underline, anywhere},
    {"cmd-shift-x", actions::Strikethrough, anywhere},
    {"cmd-n", actions::NewPage, anywhere},
    {"cmd-alt-n", actions::NewPage, anywhere},
    {"cmd-alt-shift-n", actions::NewSubpage, anywhere},
    {"cmd-alt-g", actions::NewSectionGroup, anywhere},
    {"cmd-shift-n", actions::NewNotebook, anywhere},
    {"cmd-k", actions::InsertLink, anywhere},
    {"cmd-shift-k", actions::InsertPageLink, anywhere},
    {"cmd-p", actions::CommandPalette, anywhere},
    {"cmd-shift-t", actions::ShowToDos, anywhere},
    {"cmd-shift-h", actions::ShowTimeline, anywhere},
    {"left", actions::TimelineBack, timeline},
    {"right", actions::TimelineForward, timeline},
    {"f6", actions::FocusPages, anywhere},
    {"cmd-=", actions::ZoomIn, anywhere},
    {"cmd-+", actions::ZoomIn, anywhere},
    {"cmd--", actions::ZoomOut, anywhere},
    {"cmd-0", actions::ZoomReset, anywhere},
    {"cmd-shift-f", actions::ToggleFullPage, anywhere},
    {"cmd-alt-s", actions::ToggleNavigation, anywhere},
    {"cmd-/", actions::Help, anywhere},
    {"escape", actions::Dismiss, workbench},
    {"backspace", actions::DeleteSelection, surface},
    {"delete", actions::DeleteSelection, surface},
    {"enter", actions::EditSelection, surface},
    {"escape", actions::Deselect, surface},
    {"cmd-c", actions::CopyNote, surface},
    {"cmd-x", actions::CutNote, surface},
    {"cmd-v", actions::PasteNote, surface},
    {"up", actions::PreviousPage, pages},
    {"down", actions::NextPage, pages},
    {"left", actions::CollapsePage, pages},
    {"right", actions::ExpandPage, pages},
    {"f2", actions::RenameSelectedPage, pages},
    {"backspace", actions::DeleteSelectedPage, pages},
    {"delete", actions::DeleteSelectedPage, pages},
    {"up", actions::ModalUp, modal},
    {"down", actions::ModalDown, modal},
    {"enter", actions::ModalConfirm, modal},
    {"escape", actions::ModalCancel, modal},
};

// The editor's keys. Ctrl moves and deletes by word, Home and End go to the
// line's ends, Ctrl+Home and Ctrl+End to the text's; the Alt word moves and
// Meta+A, Meta+E stay as second keys.
constexpr BindingRow editor_bindings[] = {
    {"backspace", "editor::Backspace", editor_context},
    {"shift-backspace", "editor::Backspace", editor_context},
    {"delete", "editor::Delete", editor_context},
    {"cmd-backspace", "editor::DeleteWordLeft", editor_context},
    {"alt-backspace", "editor::DeleteWordLeft", editor_context},
    {"cmd-shift-backspace", "editor::DeleteToLineStart", editor_context},
    {"left", "editor::Left", editor_context},
    {"right", "editor::Right", editor_context},
    {"up", "editor::Up", editor_context},
    {"down", "editor::Down", editor_context},
    {"shift-left", "editor::SelectLeft", editor_context},
    {"shift-right", "editor::SelectRight", editor_context},
    {"shift-up", "editor::SelectUp", editor_context},
    {"shift-down", "editor::SelectDown", editor_context},
    {"cmd-left", "editor::WordLeft", editor_context},
    {"cmd-right", "editor::WordRight", editor_context},
    {"alt-left", "editor::WordLeft", editor_context},
    {"alt-right", "editor::WordRight", editor_context},
    {"cmd-shift-left", "editor::SelectWordLeft", editor_context},
    {"cmd-shift-right", "editor::SelectWordRight", editor_context},
    {"alt-shift-left", "editor::SelectWordLeft", editor_context},
    {"alt-shift-right", "editor::SelectWordRight", editor_context},
    {"home", "editor::LineStart", editor_context},
    {"end", "editor::LineEnd", editor_context},
    {"ctrl-a", "editor::LineStart", editor_context},
    {"ctrl-e", "editor::LineEnd", editor_context},
    {"shift-home", "editor::SelectLineStart", editor_context},
    {"shift-end", "editor::SelectLineEnd", editor_context},
    {"cmd-home", "editor::DocStart", editor_context},
    {"cmd-end", "editor::DocEnd", editor_context},
    {"cmd-shift-home", "editor::SelectDocStart", editor_context},
    {"cmd-shift-end", "editor::SelectDocEnd", editor_context},
    {"cmd-a", "editor::SelectAll", editor_context},
    {"enter", "editor::Newline", editor_context},
    {"shift-enter", "editor::SoftNewline", editor_context},
    {"tab", "editor::Indent", editor_context},
    {"shift-tab", "editor::Outdent", editor_context},
    {"cmd-c", "editor::Copy", editor_context},
    {"cmd-x", "editor::Cut", editor_context},
    {"cmd-v", "editor::Paste", editor_context},
    {"escape", "editor::Escape", editor_context},
    // The word after the caret: Ctrl+Delete's partner of Ctrl+Backspace.
    {"cmd-delete", "editor::DeleteWordRight", editor_context},
};

// Each keystroke of the window's Undo, Redo, Bold, Italic, Underline,
// Strikethrough, Insert Link and Insert Page Link, taken over in the search fields.
constexpr std::string_view nothing = "";
// Undo and redo go to the search fields' own actions, the other keystrokes to none, so that typing
// cmd-b in a search field does not reach the window's Bold. When one of these actions gets another
// keystroke in the application rows, it needs a row here as well; Redo already has two.
constexpr BindingRow search_bindings[] = {
    {"cmd-z", search_undo, search_context},
    {"cmd-shift-z", search_redo, search_context},
    {"cmd-y", search_redo, search_context},
    {"cmd-b", nothing, search_context},
    {"cmd-i", nothing, search_context},
    {"cmd-u", nothing, search_context},
    {"cmd-shift-x", nothing, search_context},
    {"cmd-k", nothing, search_context},
    {"cmd-shift-k", nothing, search_context},
};

// Tells whether the file view must take a keystroke away from the window. Rows bound in a context
// are left out before the action is looked at: escape for Dismiss belongs to Workbench and is
// never taken over. This runs at compile time, so acts_over_the_file_view has to be usable in a
// constant expression.
constexpr bool taken_over_in_file_view(const BindingRow& row) {
    return row.context == anywhere && !acts_over_the_file_view(row.action);
}

// Counts first because the size of a std::array must be known before it can be filled. It uses the
// same test as the loop that fills the table, so the two agree on the number of rows.
constexpr std::size_t file_view_count() {
    std::size_t count = 0;
    for (const BindingRow& row : rows)
        if (taken_over_in_file_view(row)) ++count;
    return count;
}

// Built by a lambda that is called on the spot during compilation. Each row taken over keeps its
// keystroke but loses its action and gets the file view's context: if Save does not act over the
// file view, cmd-s for Save anywhere becomes cmd-s for nothing in file_view_context. An action
// with two keystrokes, such as ZoomIn, is handled row by row, so both are covered.
constexpr auto file_view_bindings = [] {
    std::array<BindingRow, file_view_count()> taken{};
    // Moves on only when a row is taken, so the table has no gaps and ends exactly at
    // file_view_count().
    std::size_t next = 0;
    for (const BindingRow& row : rows)
        if (taken_over_in_file_view(row)) taken[next++] = {row.keystroke, nothing, file_view_context};
    return taken;
}();

}  // namespace

// The span takes its length from the array, so a row added to the table needs no other change
// here.
std::span<const BindingRow> application_rows() { return rows; }

std::span<const BindingRow> editor_rows() { return editor_bindings; }

// These rows reuse keystrokes that application_rows binds anywhere, so they have an effect only if
// the search context wins over rows without one.
std::span<const BindingRow> search_rows() { return search_bindings; }

// Like the search rows, these compete on purpose with rows bound anywhere; every action in them is
// nothing.
std::span<const BindingRow> file_view_rows() { return file_view_bindings; }

}  // namespace pimo::keys
