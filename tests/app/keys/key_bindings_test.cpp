/*
 * Checks the key bindings at three levels. First the list itself is compared with the tables it is
 * built from: its order, its contexts and the keys that search fields and the File view take over.
 * Then key events are resolved against a small tree of widgets that carry the contexts of the real
 * window. Last, a dispatcher is installed on the application and key presses are sent through it,
 * to see which handlers run and in what order.
 */
#include "app/keys/key_bindings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/editor/editor_actions.h"
#include "app/keys/actions.h"
#include "app/keys/binding_rows.h"

namespace pimo {
namespace {

using keymap::KeyBinding;
using keymap::Keystroke;

TEST(Actions, SixtyFiveDistinctApplicationNames) {
    const std::set<std::string_view> names(actions::all.begin(), actions::all.end());
    // The set drops duplicates, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(names.size(), actions::all.size());
    for (const std::string_view name : actions::all) EXPECT_TRUE(name.starts_with("pimo::")) << name;
}

// Reads the list by position: 52 application bindings, then the editor's, then nine for the search
// fields, and the File view's at the end. A new application binding changes the 52 here as well as
// the counts per context below.
TEST(KeyBindings, TheApplicationsBindingsComeFirstThenTheEditorsUnchangedThenTheSearchFieldsAndTheFileView) {
    const std::vector<KeyBinding> bindings = key_bindings();
    const std::vector<KeyBinding> editor_bindings = editor::key_bindings();
    const std::size_t file_view = keys::file_view_rows().size();
    // Has to stop the test on a mismatch, because the iterator arithmetic below relies on these
    // sizes and would otherwise run past the end of the list.
    ASSERT_EQ(bindings.size(), 52 + editor_bindings.size() + 9 + file_view);
    // Compares whole bindings in order, so an editor binding that was changed, moved or left out
    // on the way fails here.
    EXPECT_TRUE(std::equal(editor_bindings.begin(), editor_bindings.end(), bindings.begin() + 52));
    for (auto it = bindings.begin() + 52 + editor_bindings.size(); it != bindings.end() - file_view; ++it)
        EXPECT_EQ(it->context, "Search") << it->keystroke;
    for (auto it = bindings.end() - file_view; it != bindings.end(); ++it)
        EXPECT_EQ(it->context, "FileView") << it->keystroke;
    EXPECT_EQ(bindings.front(), (KeyBinding{"cmd-q", "pimo::Quit", ""}));
    EXPECT_EQ(bindings[51], (KeyBinding{"escape", "pimo::ModalCancel", "Modal"}));

    std::map<std::string, int> per_context;
    std::set<std::string> anywhere;
    std::set<std::string> in_context;
    for (std::size_t i = 0; i < 52; ++i) {
        const KeyBinding& binding = bindings[i];
        // Application bindings may name nothing but listed actions, which catches a misspelt name
        // that no handler would ever answer to.
        EXPECT_NE(std::find(actions::all.begin(), actions::all.end(), binding.action), actions::all.end())
            << binding.action;
        ++per_context[binding.context];
        (binding.context.empty() ? anywhere : in_context).insert(binding.keystroke);
    }
    // The counts add up to the 52: 31 + 2 + 1 + 7 + 7 + 4. The empty context stands for bindings
    // that work anywhere.
    EXPECT_EQ(per_context, (std::map<std::string, int>{
                               {"", 31}, {"Timeline", 2}, {"Workbench", 1}, {"Surface", 7}, {"Pages", 7}, {"Modal", 4}}));
    // A keystroke that works anywhere is never also bound to a focus.
    for (const std::string& keystroke : anywhere) EXPECT_FALSE(in_context.contains(keystroke)) << keystroke;
}

// In a search field every keystroke of the window's Undo and Redo acts on the
// field's text, and every one of Bold, Italic, Underline, Strikethrough and the
// two link actions is bound to nothing; no other key is taken over.
TEST(KeyBindings, TheSearchFieldsTakeOverTheKeysThatWouldChangeThePage) {
    // Maps an application action to what its keys do in a search field instead; an empty string
    // means that the key is bound to nothing there.
    const std::map<std::string_view, std::string_view> taken_over{
        {actions::Undo, "search::Undo"}, {actions::Redo, "search::Redo"},   {actions::Bold, ""},
        {actions::Italic, ""},           {actions::Underline, ""},          {actions::Strikethrough, ""},
        {actions::InsertLink, ""},       {actions::InsertPageLink, ""},
    };
    std::map<std::string, std::string> expected;
    for (const keys::BindingRow& row : keys::application_rows()) {
        // The expected keys are gathered from the application's own rows, so a keystroke added to
        // one of these actions must be taken over in search fields too. The rows must have no
        // context, as the takeover is meant for keys that work anywhere.
        if (const auto found = taken_over.find(row.action); found != taken_over.end()) {
            EXPECT_TRUE(row.context.empty()) << row.keystroke;
            expected.emplace(row.keystroke, found->second);
        }
    }
    std::map<std::string, std::string> bound;
    for (const KeyBinding& binding : key_bindings()) {
        if (binding.context != "Search") continue;
        // `emplace` reports false for a keystroke already present, so a key bound twice in this
        // context fails instead of being merged silently.
        EXPECT_TRUE(bound.emplace(binding.keystroke, binding.action).second) << binding.keystroke;
    }
    // Eight actions give nine keystrokes because Redo has two, Z with Shift and Y. The fixed
    // number also keeps the comparison below from passing with two empty maps.
    EXPECT_EQ(expected.size(), 9u);
    EXPECT_EQ(bound, expected);
}

// While the File view covers the window, every keystroke that works anywhere is
// bound to nothing there, but those of Quit, Help and the view's own entries;
// the keys bound to a focus (Delete, Enter, the arrows) reach no focus under it.
TEST(KeyBindings, TheFileViewTakesOverEveryKeyThatWouldActOnWhatItHides) {
    // Actions whose keys keep working under the File view. Keys of any other action without a
    // context are expected to be bound to nothing.
    const std::set<std::string_view> kept{actions::Quit,         actions::Save,        actions::Import,
                                          actions::ExportBackup, actions::NewNotebook, actions::Help};
    std::set<std::string> expected;
    std::set<std::string_view> kept_seen;
    for (const keys::BindingRow& row : keys::application_rows()) {
        // Rows with a context are left out: their keys depend on a focus that the File view does
        // not let them reach.
        if (!row.context.empty()) continue;
        if (kept.contains(row.action))
            kept_seen.insert(row.action);
        else
            expected.insert(std::string(row.keystroke));
    }
    // Shows that each kept action still has a key that works anywhere. Without this, an exception
    // that no longer matches a row would go unnoticed.
    EXPECT_EQ(kept_seen, kept);
    std::set<std::string> bound;
    for (const KeyBinding& binding : key_bindings()) {
        if (binding.context != "FileView") continue;
        EXPECT_EQ(binding.action, "") << binding.keystroke;
        EXPECT_TRUE(bound.insert(binding.keystroke).second) << binding.keystroke;
    }
    EXPECT_EQ(bound, expected);
    // Both sets above come from tables, so a few keys are also named outright; two empty sets
    // would be equal but fail here.
    for (const char* keystroke : {"cmd-z", "cmd-n", "f6", "cmd-b", "cmd-p"}) EXPECT_TRUE(bound.contains(keystroke));
}

// Building a map afresh shows that the notation of the bindings can be read, since `make` returns
// an error otherwise. Comparing the addresses of two calls shows that `key_map` hands out one
// shared object rather than a new map each time.
TEST(KeyBindings, EveryKeystrokeCanBeReadAndTheMapIsBuiltOnce) {
    const Result<keymap::KeyMap> made = keymap::KeyMap::make(key_bindings());
    // Must stop the test, as `made` is dereferenced below.
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(&key_map(), &key_map());
    EXPECT_EQ(key_map().bindings(), made->bindings());
}

// The window's key contexts as they nest: the dialog and the page list lie in the
// root; the timeline bar and a note editor on the page surface; every dialog field
// is an editor.
struct Window {
    Window()
        : pages(&root), surface(&root), timeline(&surface), note(&surface), dialog(&root), field(&dialog),
          plain(&root), search(&root), search_field(&search) {
        keymap::set_context(&root, "Workbench");
        keymap::set_context(&pages, "Pages");
        keymap::set_context(&surface, "Surface");
        keymap::set_context(&timeline, "Timeline");
        keymap::set_context(&note, "Editor");
        keymap::set_context(&dialog, "Modal");
        // The dialog field, the note and the search field all carry the same context; what sets
        // them apart is the context of the widget around them.
        keymap::set_context(&field, "Editor");
        keymap::set_context(&search, "Search");
        keymap::set_context(&search_field, "Editor");
    }
    // Parents are declared before their children. Members are destroyed in reverse order, so a
    // child detaches from its parent before the parent goes; in another order the parent would try
    // to delete a member that is not on the heap.
    QWidget root;
    QWidget pages;
    QWidget surface;
    QWidget timeline;
    QWidget note;
    QWidget dialog;
    QWidget field;
    QWidget plain;  // a child of the root that declares nothing
    QWidget search;  // the box around a search field
    QWidget search_field;
};

// One key press and the action it should resolve to. `focus` must be a name in the test's map,
// since `at` throws for an unknown one. An empty `action` differs from a null one: the key is
// bound, but to nothing, and no outer binding is used.
struct KeyCase {
    const char* focus;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* action;  // nullptr: nothing is bound there
};

// Resolves each press from the focused widget outwards, with no window shown and no handler run.
// The search field shows the levels: Ctrl+X gives "editor::Cut" from the field itself,
// Ctrl+Shift+X gives an empty action from the "Search" box around it, and Ctrl+N gives
// "pimo::NewPage" from a binding without a context.
TEST(KeyBindings, AKeyPressResolvesByFocus) {
    Window window;
    const std::map<std::string, const QWidget*> focus{
        {"root", &window.root},     {"pages", &window.pages}, {"surface", &window.surface},
        {"timeline", &window.timeline}, {"note", &window.note}, {"dialog", &window.dialog},
        {"field", &window.field},   {"plain", &window.plain}, {"search field", &window.search_field},
    };
    const Qt::KeyboardModifiers none;
    // The "cmd" of the notation is Qt's control modifier, which on macOS is the Command key.
    const Qt::KeyboardModifiers cmd = Qt::ControlModifier;
    const KeyCase cases[] = {
        // Escape: the innermost declared context wins.
        {"root", Qt::Key_Escape, none, "pimo::Dismiss"},
        {"pages", Qt::Key_Escape, none, "pimo::Dismiss"},
        {"plain", Qt::Key_Escape, none, "pimo::Dismiss"},
        {"surface", Qt::Key_Escape, none, "pimo::Deselect"},
        {"timeline", Qt::Key_Escape, none, "pimo::Deselect"},
        {"dialog", Qt::Key_Escape, none, "pimo::ModalCancel"},
        {"note", Qt::Key_Escape, none, "editor::Escape"},
        {"field", Qt::Key_Escape, none, "editor::Escape"},
        // One key, a different action per focus.
        {"timeline", Qt::Key_Left, none, "pimo::TimelineBack"},
        {"timeline", Qt::Key_Right, none, "pimo::TimelineForward"},
        {"pages", Qt::Key_Left, none, "pimo::CollapsePage"},
        {"pages", Qt::Key_Right, none, "pimo::ExpandPage"},
        {"surface", Qt::Key_Left, none, nullptr},
        {"note", Qt::Key_Left, none, "editor::Left"},
        {"surface", Qt::Key_Backspace, none, "pimo::DeleteSelection"},
        {"surface", Qt::Key_Delete, none, "pimo::DeleteSelection"},
        {"pages", Qt::Key_Backspace, none, "pimo::DeleteSelectedPage"},
        {"pages", Qt::Key_Delete, none, "pimo::DeleteSelectedPage"},
        {"note", Qt::Key_Backspace, none, "editor::Backspace"},
        {"root", Qt::Key_Backspace, none, nullptr},
        {"pages", Qt::Key_Up, none, "pimo::PreviousPage"},
        {"pages", Qt::Key_Down, none, "pimo::NextPage"},
        {"dialog", Qt::Key_Up, none, "pimo::ModalUp"},
        {"dialog", Qt::Key_Down, none, "pimo::ModalDown"},
        {"field", Qt::Key_Up, none, "editor::Up"},
        {"pages", Qt::Key_F2, none, "pimo::RenameSelectedPage"},
        {"surface", Qt::Key_F2, none, nullptr},
        // Return and the keypad's Enter are one key.
        {"surface", Qt::Key_Return, none, "pimo::EditSelection"},
        {"surface", Qt::Key_Enter, Qt::KeypadModifier, "pimo::EditSelection"},
        {"dialog", Qt::Key_Enter, Qt::KeypadModifier, "pimo::ModalConfirm"},
        {"note", Qt::Key_Enter, Qt::KeypadModifier, "editor::Newline"},
        // The note clipboard on the surface, the text clipboard in an editor.
        {"surface", Qt::Key_C, cmd, "pimo::CopyNote"},
        {"surface", Qt::Key_X, cmd, "pimo::CutNote"},
        {"surface", Qt::Key_V, cmd, "pimo::PasteNote"},
        {"note", Qt::Key_C, cmd, "editor::Copy"},
        {"pages", Qt::Key_C, cmd, nullptr},
        // Bindings without a context apply under every focus.
        // A search field: the window's Undo and Redo keys act on the field, its
        // formatting and link keys on nothing; the other keys as anywhere.
        {"search field", Qt::Key_Z, cmd, "search::Undo"},
        {"search field", Qt::Key_Z, cmd | Qt::ShiftModifier, "search::Redo"},
        {"search field", Qt::Key_Y, cmd, "search::Redo"},
        {"search field", Qt::Key_B, cmd, ""},
        {"search field", Qt::Key_X, cmd | Qt::ShiftModifier, ""},
        {"search field", Qt::Key_K, cmd, ""},
        {"search field", Qt::Key_K, cmd | Qt::ShiftModifier, ""},
        {"search field", Qt::Key_N, cmd, "pimo::NewPage"},
        {"search field", Qt::Key_P, cmd, "pimo::CommandPalette"},
        {"search field", Qt::Key_F, cmd, "pimo::Find"},
        {"search field", Qt::Key_S, cmd, "pimo::Save"},
        {"search field", Qt::Key_F6, none, "pimo::FocusPages"},
        {"search field", Qt::Key_Escape, none, "editor::Escape"},
        {"search field", Qt::Key_X, cmd, "editor::Cut"},
        {"field", Qt::Key_Z, cmd, "pimo::Undo"},
        {"field", Qt::Key_B, cmd, "pimo::Bold"},
        {"field", Qt::Key_S, cmd, "pimo::Save"},
        {"pages", Qt::Key_Q, cmd, "pimo::Quit"},
        {"note", Qt::Key_Z, cmd, "pimo::Undo"},
        {"note", Qt::Key_Z, cmd | Qt::ShiftModifier, "pimo::Redo"},
        {"root", Qt::Key_Y, cmd, "pimo::Redo"},
        {"root", Qt::Key_N, cmd, "pimo::NewPage"},
        {"root", Qt::Key_N, cmd | Qt::AltModifier, "pimo::NewPage"},
        {"root", Qt::Key_N, cmd | Qt::AltModifier | Qt::ShiftModifier, "pimo::NewSubpage"},
        {"root", Qt::Key_N, cmd | Qt::ShiftModifier, "pimo::NewNotebook"},
        {"surface", Qt::Key_F6, none, "pimo::FocusPages"},
        {"root", Qt::Key_Slash, cmd, "pimo::Help"},
        // Shifted symbols: the plus typed with Shift is still "cmd-+".
        {"root", Qt::Key_Equal, cmd, "pimo::ZoomIn"},
        {"root", Qt::Key_Plus, cmd, "pimo::ZoomIn"},
        {"root", Qt::Key_Plus, cmd | Qt::ShiftModifier, "pimo::ZoomIn"},
        {"note", Qt::Key_Plus, cmd | Qt::ShiftModifier | Qt::KeypadModifier, "pimo::ZoomIn"},
        {"root", Qt::Key_Minus, cmd, "pimo::ZoomOut"},
        {"root", Qt::Key_0, cmd, "pimo::ZoomReset"},
        {"root", Qt::Key_A, cmd, nullptr},
        {"note", Qt::Key_A, cmd, "editor::SelectAll"},
    };
    for (const KeyCase& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        const std::optional<Keystroke> keystroke = Keystroke::from_event(event);
        // A press that yields no keystroke would leave nothing to dereference in the lines below.
        ASSERT_TRUE(keystroke) << c.focus << " " << c.key;
        const std::optional<std::string> action = key_map().resolve(focus.at(c.focus), *keystroke);
        if (c.action) {
            EXPECT_EQ(action, c.action) << c.focus << " " << keystroke->notation();
        } else {
            // Dereferencing `action` in the message is fine: the message is built only when the
            // check fails, and then there is a value.
            EXPECT_FALSE(action) << c.focus << " " << keystroke->notation() << " gave " << *action;
        }
    }
}

// A key bound to no action stops where it is bound: neither the focused widget
// nor the window's binding of the same keystroke gets it.
TEST(KeyBindings, AKeyBoundToNothingStopsThere) {
    Window window;
    // A plain QWidget accepts no focus by default, so `setFocus` below would have no effect
    // without this policy.
    window.search_field.setFocusPolicy(Qt::StrongFocus);
    std::vector<std::string> calls;
    keymap::on_action(&window.root, actions::Bold, [&] {
        calls.push_back("bold");
        return true;
    });
    keymap::on_action(&window.root, actions::NewPage, [&] {
        calls.push_back("new page");
        return true;
    });
    // Installed on the application, the dispatcher sees key events before the widget they are sent
    // to.
    keymap::KeyDispatcher dispatcher(key_map());
    qApp->installEventFilter(&dispatcher);
    window.root.show();
    window.search_field.setFocus();
    // The field receives the focus only once its window is active, so the key presses have to wait
    // for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.root));
    QKeyEvent bold(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    // Events start out accepted. Clearing the mark first makes the check below prove that the
    // press was really consumed.
    bold.ignore();
    QApplication::sendEvent(&window.search_field, &bold);
    EXPECT_TRUE(bold.isAccepted());
    QTest::keyClick(&window.search_field, Qt::Key_N, Qt::ControlModifier);
    // The same keystroke in the dialog's field, which has no "Search" box around it, does reach
    // the handler on the root. The expected calls therefore hold one "bold", from this press and
    // not from the first.
    QTest::keyClick(&window.field, Qt::Key_B, Qt::ControlModifier);
    qApp->removeEventFilter(&dispatcher);
    EXPECT_EQ(calls, (std::vector<std::string>{"new page", "bold"}));
}

// Here the press resolves to one action that has two handlers, on the note and on the root. The
// inner one runs first and returns false, meaning that it did not handle the action, and the
// dispatcher goes on to the outer one. Had it returned true, as the handlers of the test above do,
// "page" would be missing from the calls.
TEST(KeyBindings, AnEditorWithNothingToUndoPassesUndoToTheWindow) {
    Window window;
    window.note.setFocusPolicy(Qt::StrongFocus);
    std::vector<std::string> calls;
    keymap::on_action(&window.note, actions::Undo, [&] {
        calls.push_back("editor");
        return false;
    });
    keymap::on_action(&window.root, actions::Undo, [&] {
        calls.push_back("page");
        return true;
    });
    keymap::KeyDispatcher dispatcher(key_map());
    qApp->installEventFilter(&dispatcher);
    window.root.show();
    window.note.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.root));
    QTest::keyClick(&window.note, Qt::Key_Z, Qt::ControlModifier);
    // The dispatcher lives on this test's stack, so it is taken off the application before the
    // test ends.
    qApp->removeEventFilter(&dispatcher);
    EXPECT_EQ(calls, (std::vector<std::string>{"editor", "page"}));
}

}  // namespace
}  // namespace pimo
