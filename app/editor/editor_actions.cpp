#include "app/editor/editor_actions.h"

#include <QPointer>

#include <functional>
#include <string>
#include <utility>

#include "app/editor/editor.h"
#include "app/keys/binding_rows.h"

namespace pimo::editor {

namespace {

// An action either always acts (a command) or may decline, passing the key on to
// the next handler out (a query: Copy with nothing selected, Undo with no history).
using Command = void (Editor::*)();
using Query = bool (Editor::*)();

struct Action {
    std::string_view name;
    Command command = nullptr;
    Query query = nullptr;
};

// What each action runs, once per action in the order of its first key binding
// (keys/binding_rows.cpp); the application's actions at the end are ones the editor
// takes over without a key binding of its own.
constexpr Action actions[] = {
    {"editor::Backspace", &Editor::backspace},
    {"editor::Delete", &Editor::delete_forward},
    {"editor::DeleteWordLeft", &Editor::delete_word_left},
    {"editor::DeleteToLineStart", &Editor::delete_to_line_start},
    {"editor::Left", &Editor::left},
    {"editor::Right", &Editor::right},
    {"editor::Up", &Editor::up},
    {"editor::Down", &Editor::down},
    {"editor::SelectLeft", &Editor::select_left},
    {"editor::SelectRight", &Editor::select_right},
    {"editor::SelectUp", &Editor::select_up},
    {"editor::SelectDown", &Editor::select_down},
    {"editor::WordLeft", &Editor::word_left},
    {"editor::WordRight", &Editor::word_right},
    {"editor::SelectWordLeft", &Editor::select_word_left},
    {"editor::SelectWordRight", &Editor::select_word_right},
    {"editor::LineStart", &Editor::line_start_action},
    {"editor::LineEnd", &Editor::line_end_action},
    {"editor::SelectLineStart", &Editor::select_line_start},
    {"editor::SelectLineEnd", &Editor::select_line_end},
    {"editor::DocStart", &Editor::doc_start},
    {"editor::DocEnd", &Editor::doc_end},
    {"editor::SelectDocStart", &Editor::select_doc_start},
    {"editor::SelectDocEnd", &Editor::select_doc_end},
    {"editor::SelectAll", &Editor::select_all},
    {"editor::Newline", &Editor::newline},
    {"editor::SoftNewline", &Editor::soft_newline},
    {"editor::Indent", &Editor::indent},
    {"editor::Outdent", &Editor::outdent},
    {"editor::Copy", nullptr, &Editor::copy},
    {"editor::Cut", nullptr, &Editor::cut},
    {"editor::Paste", nullptr, &Editor::paste},
    {"editor::Escape", &Editor::escape},
    {"editor::DeleteWordRight", &Editor::delete_word_right},
    {"pimo::CopyNote", nullptr, &Editor::copy},
    {"pimo::CutNote", nullptr, &Editor::cut},
    {"pimo::PasteNote", nullptr, &Editor::paste},
    {"pimo::Undo", nullptr, &Editor::undo_by_key},
    {"pimo::Redo", nullptr, &Editor::redo_by_key},
};

}  // namespace

std::vector<std::string_view> action_names() {
    std::vector<std::string_view> names;
    for (const Action& action : actions) {
        if (action.name.starts_with("editor::")) names.push_back(action.name);
    }
    return names;
}

std::vector<keymap::KeyBinding> key_bindings() {
    std::vector<keymap::KeyBinding> bindings;
    for (const keys::BindingRow& row : keys::editor_rows()) {
        bindings.push_back({std::string(row.keystroke), std::string(row.action), std::string(row.context)});
    }
    return bindings;
}

void bind_actions(QWidget* view, Editor& editor) {
    // The view may outlive its editor; an action then passes the editor by.
    const QPointer<Editor> target(&editor);
    for (const Action& action : actions) {
        keymap::on_action(view, action.name, [target, command = action.command, query = action.query] {
            if (!target) return false;
            if (query) return (target->*query)();
            (target->*command)();
            return true;
        });
    }
}

}  // namespace pimo::editor
