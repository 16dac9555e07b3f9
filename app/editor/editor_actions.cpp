#include "app/editor/editor_actions.h"

#include <QPointer>

#include <functional>
#include <string>
#include <utility>

#include "app/editor/editor.h"

namespace pimo::editor {

namespace {

// An action either always acts (a command) or may decline, passing the key on to
// the next handler out (a query: Copy with nothing selected, Undo with no history).
using Command = void (Editor::*)();
using Query = bool (Editor::*)();

struct Action {
    // Empty for the application's actions that the editor takes over without a key
    // binding of its own.
    std::string_view keystroke;
    std::string_view name;
    Command command = nullptr;
    Query query = nullptr;
};

// The one table: bindings in their order, each with the operation its action runs.
// An action bound to several keys appears once per key. The keys are the ones
// text fields on this desktop use (Ctrl moves and deletes by word, Home and End
// go to the line's ends, Ctrl+Home and Ctrl+End to the text's); the Alt word moves
// and Meta+A, Meta+E stay as second keys.
constexpr Action actions[] = {
    {"backspace", "editor::Backspace", &Editor::backspace},
    {"shift-backspace", "editor::Backspace", &Editor::backspace},
    {"delete", "editor::Delete", &Editor::delete_forward},
    {"cmd-backspace", "editor::DeleteWordLeft", &Editor::delete_word_left},
    {"alt-backspace", "editor::DeleteWordLeft", &Editor::delete_word_left},
    {"cmd-shift-backspace", "editor::DeleteToLineStart", &Editor::delete_to_line_start},
    {"left", "editor::Left", &Editor::left},
    {"right", "editor::Right", &Editor::right},
    {"up", "editor::Up", &Editor::up},
    {"down", "editor::Down", &Editor::down},
    {"shift-left", "editor::SelectLeft", &Editor::select_left},
    {"shift-right", "editor::SelectRight", &Editor::select_right},
    {"shift-up", "editor::SelectUp", &Editor::select_up},
    {"shift-down", "editor::SelectDown", &Editor::select_down},
    {"cmd-left", "editor::WordLeft", &Editor::word_left},
    {"cmd-right", "editor::WordRight", &Editor::word_right},
    {"alt-left", "editor::WordLeft", &Editor::word_left},
    {"alt-right", "editor::WordRight", &Editor::word_right},
    {"cmd-shift-left", "editor::SelectWordLeft", &Editor::select_word_left},
    {"cmd-shift-right", "editor::SelectWordRight", &Editor::select_word_right},
    {"alt-shift-left", "editor::SelectWordLeft", &Editor::select_word_left},
    {"alt-shift-right", "editor::SelectWordRight", &Editor::select_word_right},
    {"home", "editor::LineStart", &Editor::line_start_action},
    {"end", "editor::LineEnd", &Editor::line_end_action},
    {"ctrl-a", "editor::LineStart", &Editor::line_start_action},
    {"ctrl-e", "editor::LineEnd", &Editor::line_end_action},
    {"shift-home", "editor::SelectLineStart", &Editor::select_line_start},
    {"shift-end", "editor::SelectLineEnd", &Editor::select_line_end},
    {"cmd-home", "editor::DocStart", &Editor::doc_start},
    {"cmd-end", "editor::DocEnd", &Editor::doc_end},
    {"cmd-shift-home", "editor::SelectDocStart", &Editor::select_doc_start},
    {"cmd-shift-end", "editor::SelectDocEnd", &Editor::select_doc_end},
    {"cmd-a", "editor::SelectAll", &Editor::select_all},
    {"enter", "editor::Newline", &Editor::newline},
    {"shift-enter", "editor::SoftNewline", &Editor::soft_newline},
    {"tab", "editor::Indent", &Editor::indent},
    {"shift-tab", "editor::Outdent", &Editor::outdent},
    {"cmd-c", "editor::Copy", nullptr, &Editor::copy},
    {"cmd-x", "editor::Cut", nullptr, &Editor::cut},
    {"cmd-v", "editor::Paste", nullptr, &Editor::paste},
    {"escape", "editor::Escape", &Editor::escape},
    // The word after the caret: Ctrl+Delete's partner of Ctrl+Backspace.
    {"cmd-delete", "editor::DeleteWordRight", &Editor::delete_word_right},
    {"", "pimo::CopyNote", nullptr, &Editor::copy},
    {"", "pimo::CutNote", nullptr, &Editor::cut},
    {"", "pimo::PasteNote", nullptr, &Editor::paste},
    {"", "pimo::Undo", nullptr, &Editor::undo},
    {"", "pimo::Redo", nullptr, &Editor::redo},
};

// Each action once, in the order of its first row.
template <typename Visit>
void each_action(Visit&& visit) {
    for (std::size_t i = 0; i < std::size(actions); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j) seen = actions[j].name == actions[i].name;
        if (!seen) visit(actions[i]);
    }
}

}  // namespace

std::vector<std::string_view> action_names() {
    std::vector<std::string_view> names;
    each_action([&](const Action& action) {
        if (action.name.starts_with("editor::")) names.push_back(action.name);
    });
    return names;
}

std::vector<keymap::KeyBinding> key_bindings() {
    std::vector<keymap::KeyBinding> bindings;
    for (const Action& action : actions) {
        if (action.keystroke.empty()) continue;
        bindings.push_back({std::string(action.keystroke), std::string(action.name), std::string(key_context)});
    }
    return bindings;
}

void bind_actions(QWidget* view, Editor& editor) {
    // The view may outlive its editor; an action then passes the editor by.
    const QPointer<Editor> target(&editor);
    each_action([&](const Action& action) {
        keymap::on_action(view, action.name, [target, command = action.command, query = action.query] {
            if (!target) return false;
            if (query) return (target->*query)();
            (target->*command)();
            return true;
        });
    });
}

}  // namespace pimo::editor
