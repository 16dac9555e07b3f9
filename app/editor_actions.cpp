/*
 * Connects key presses to an editor's operations through action names. One table matches a
 * keystroke to a name such as "editor::Left", and a second matches that name to a member function
 * of `Editor`, so the string is the link between the two halves and must be spelled alike in both.
 * Handlers are attached to the view's widget and report whether they dealt with the action. They
 * hold a guarded pointer to the editor, so the widget may still receive actions after the editor
 * is destroyed.
 */
#include "app/editor_actions.h"

#include <QPointer>

#include <functional>
#include <string>
#include <utility>

#include "app/editor.h"

namespace pimo::editor {

// The length is part of the type, so a new name needs the count raised too: too many initializers
// do not compile, and too few leave empty names at the end. The "pimo::" actions that
// `bind_actions` also handles are not listed here.
const std::array<std::string_view, 33> action_names{
    "editor::Backspace",      "editor::Delete",          "editor::DeleteWordLeft",  "editor::DeleteToLineStart",
    "editor::Left",           "editor::Right",           "editor::Up",              "editor::Down",
    "editor::SelectLeft",     "editor::SelectRight",     "editor::SelectUp",        "editor::SelectDown",
    "editor::WordLeft",       "editor::WordRight",       "editor::SelectWordLeft",  "editor::SelectWordRight",
    "editor::LineStart",      "editor::LineEnd",         "editor::SelectLineStart", "editor::SelectLineEnd",
    "editor::DocStart",       "editor::DocEnd",          "editor::SelectDocStart",  "editor::SelectDocEnd",
    "editor::SelectAll",      "editor::Newline",         "editor::SoftNewline",     "editor::Indent",
    "editor::Outdent",        "editor::Copy",            "editor::Cut",             "editor::Paste",
    "editor::Escape",
};

// Several keystrokes may lead to one action: "cmd-left", "home" and "ctrl-a" all give
// "editor::LineStart". An action named here needs an entry of the same name in `bind_actions` to
// reach the editor.
std::vector<keymap::KeyBinding> key_bindings() {
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"backspace", "editor::Backspace"},
        {"shift-backspace", "editor::Backspace"},
        {"delete", "editor::Delete"},
        {"alt-backspace", "editor::DeleteWordLeft"},
        {"cmd-backspace", "editor::DeleteToLineStart"},
        {"left", "editor::Left"},
        {"right", "editor::Right"},
        {"up", "editor::Up"},
        {"down", "editor::Down"},
        {"shift-left", "editor::SelectLeft"},
        {"shift-right", "editor::SelectRight"},
        {"shift-up", "editor::SelectUp"},
        {"shift-down", "editor::SelectDown"},
        {"alt-left", "editor::WordLeft"},
        {"alt-right", "editor::WordRight"},
        {"alt-shift-left", "editor::SelectWordLeft"},
        {"alt-shift-right", "editor::SelectWordRight"},
        {"cmd-left", "editor::LineStart"},
        {"cmd-right", "editor::LineEnd"},
        {"home", "editor::LineStart"},
        {"end", "editor::LineEnd"},
        {"ctrl-a", "editor::LineStart"},
        {"ctrl-e", "editor::LineEnd"},
        {"cmd-shift-left", "editor::SelectLineStart"},
        {"cmd-shift-right", "editor::SelectLineEnd"},
        {"cmd-up", "editor::DocStart"},
        {"cmd-down", "editor::DocEnd"},
        {"cmd-shift-up", "editor::SelectDocStart"},
        {"cmd-shift-down", "editor::SelectDocEnd"},
        {"cmd-a", "editor::SelectAll"},
        {"enter", "editor::Newline"},
        {"shift-enter", "editor::SoftNewline"},
        {"tab", "editor::Indent"},
        {"shift-tab", "editor::Outdent"},
        {"cmd-c", "editor::Copy"},
        {"cmd-x", "editor::Cut"},
        {"cmd-v", "editor::Paste"},
        {"escape", "editor::Escape"},
    };
    std::vector<keymap::KeyBinding> bindings;
    bindings.reserve(std::size(table));
    for (const auto& [keystroke, action] : table) {
        // The views are copied into strings that the binding owns. The key context limits plain
        // keys such as Tab and Enter to where that context applies.
        bindings.push_back({std::string(keystroke), std::string(action), std::string(key_context)});
    }
    return bindings;
}

void bind_actions(QWidget* view, Editor& editor) {
    // The view may outlive its editor; an action then passes the editor by.
    const QPointer<Editor> target(&editor);
    // Wraps an operation without a result. The handler returns true even when the operation had
    // nothing to do, such as Left at the start of the text, and false only once the editor is
    // gone. The pointer is captured by value because the handler outlives this call.
    const auto command = [target](void (Editor::*operation)()) -> keymap::ActionHandler {
        return [target, operation] {
            if (!target) return false;
            (target->*operation)();
            return true;
        };
    };
    // Wraps an operation that itself says whether it did anything, and passes that answer on, so a
    // copy or undo that returns false counts as not handled. The null test comes first, so a
    // missing editor also gives false without a call.
    const auto query = [target](bool (Editor::*operation)()) -> keymap::ActionHandler {
        return [target, operation] { return target && (target->*operation)(); };
    };
    // Copy, cut and paste appear under two names each, one for the editor's own keys and one for
    // the "pimo::" action, and both run the same method. "pimo::Undo" and "pimo::Redo" have no
    // keystroke in `key_bindings`.
    const std::pair<std::string_view, keymap::ActionHandler> listeners[] = {
        {"editor::Backspace", command(&Editor::backspace)},
        {"editor::Delete", command(&Editor::delete_forward)},
        {"editor::DeleteWordLeft", command(&Editor::delete_word_left)},
        {"editor::DeleteToLineStart", command(&Editor::delete_to_line_start)},
        {"editor::Left", command(&Editor::left)},
        {"editor::Right", command(&Editor::right)},
        {"editor::Up", command(&Editor::up)},
        {"editor::Down", command(&Editor::down)},
        {"editor::SelectLeft", command(&Editor::select_left)},
        {"editor::SelectRight", command(&Editor::select_right)},
        {"editor::SelectUp", command(&Editor::select_up)},
        {"editor::SelectDown", command(&Editor::select_down)},
        {"editor::WordLeft", command(&Editor::word_left)},
        {"editor::WordRight", command(&Editor::word_right)},
        {"editor::SelectWordLeft", command(&Editor::select_word_left)},
        {"editor::SelectWordRight", command(&Editor::select_word_right)},
        {"editor::LineStart", command(&Editor::line_start_action)},
        {"editor::LineEnd", command(&Editor::line_end_action)},
        {"editor::SelectLineStart", command(&Editor::select_line_start)},
        {"editor::SelectLineEnd", command(&Editor::select_line_end)},
        {"editor::DocStart", command(&Editor::doc_start)},
        {"editor::DocEnd", command(&Editor::doc_end)},
        {"editor::SelectDocStart", command(&Editor::select_doc_start)},
        {"editor::SelectDocEnd", command(&Editor::select_doc_end)},
        {"editor::SelectAll", command(&Editor::select_all)},
        {"editor::Newline", command(&Editor::newline)},
        {"editor::SoftNewline", command(&Editor::soft_newline)},
        {"editor::Indent", command(&Editor::indent)},
        {"editor::Outdent", command(&Editor::outdent)},
        {"editor::Copy", query(&Editor::copy)},
        {"editor::Cut", query(&Editor::cut)},
        {"editor::Paste", query(&Editor::paste)},
        {"pimo::CopyNote", query(&Editor::copy)},
        {"pimo::CutNote", query(&Editor::cut)},
        {"pimo::PasteNote", query(&Editor::paste)},
        {"pimo::Undo", query(&Editor::undo)},
        {"pimo::Redo", query(&Editor::redo)},
        {"editor::Escape", command(&Editor::escape)},
    };
    for (const auto& [action, handler] : listeners) keymap::on_action(view, action, handler);
}

}  // namespace pimo::editor
