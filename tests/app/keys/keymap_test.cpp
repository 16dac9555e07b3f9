/*
 * Tests the path from a key press to the action it runs. Keystroke reads notations and Qt key
 * events into one comparable form, KeyMap::make() builds a map from bindings, resolve() picks an
 * action from the contexts around a widget, and dispatch() offers an action to handlers from the
 * widget outwards. KeyDispatcher joins these steps as an event filter on the application. The
 * early tests take the steps one at a time; the Dispatcher tests need a shown, active window
 * because they send presses through Qt.
 */
#include "app/keys/keymap.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

#include "app/editor/editor_actions.h"

namespace pimo::keymap {
namespace {

struct ParseCase {
    const char* notation;
    int key;
    Qt::KeyboardModifiers modifiers;
};

// The instantiated suite runs as Keystrokes/Parsing, so the plain TEST cases named Parsing further
// down are separate and take no parameter.
class Parsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, ReadsTheNotationWithThisPlatformsModifiers) {
    const ParseCase& c = GetParam();
    const std::optional<Keystroke> parsed = Keystroke::parse(c.notation);
    ASSERT_TRUE(parsed) << c.notation;
    EXPECT_EQ(parsed->key, c.key) << c.notation;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.notation;
    // Writing the keystroke out and reading it again must give an equal value. The comparison is
    // between keystrokes, so notation() may spell the text differently from the table.
    EXPECT_EQ(Keystroke::parse(parsed->notation()), parsed) << c.notation;
}

INSTANTIATE_TEST_SUITE_P(
    Keystrokes, Parsing,
    ::testing::Values(ParseCase{"cmd-shift-z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
                      ParseCase{"ctrl-a", Qt::Key_A, Qt::MetaModifier},
                      ParseCase{"alt-shift-left", Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier},
                      ParseCase{"cmd-alt-shift-n", Qt::Key_N,
                                Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier},
                      ParseCase{"cmd--", Qt::Key_Minus, Qt::ControlModifier},
                      ParseCase{"cmd-=", Qt::Key_Equal, Qt::ControlModifier},
                      ParseCase{"cmd-+", Qt::Key_Plus, Qt::ControlModifier},
                      ParseCase{"cmd-/", Qt::Key_Slash, Qt::ControlModifier},
                      ParseCase{"cmd-0", Qt::Key_0, Qt::ControlModifier},
                      ParseCase{"f6", Qt::Key_F6, {}},
                      ParseCase{"enter", Qt::Key_Return, {}},
                      ParseCase{"shift-tab", Qt::Key_Tab, Qt::ShiftModifier},
                      ParseCase{"escape", Qt::Key_Escape, {}},
                      ParseCase{"-", Qt::Key_Minus, {}}));

TEST(Parsing, RefusesWhatIsNotAKeystroke) {
    // The reasons differ: no key at all, a modifier with nothing after it, an unknown key, cmd
    // given twice, an unknown modifier, text after a hyphen key, and an upper-case letter. shift-+
    // is refused although cmd-+ and shift-tab are accepted.
    for (const char* text : {"", "cmd-", "foo", "cmd-cmd-a", "hyper-a", "cmd--x", "shift-+", "A"}) {
        EXPECT_FALSE(Keystroke::parse(text)) << text;
    }
}

TEST(Parsing, KeyEventsBecomeKeystrokes) {
    const auto of = [](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return Keystroke::from_event(event);
    };
    // Qt reports Shift+Tab as its own key, Backtab, which has to fold back to Tab with Shift or a
    // shift-tab binding would not match.
    EXPECT_EQ(of(Qt::Key_Backtab, Qt::ShiftModifier), Keystroke::parse("shift-tab"));
    // The keypad's Enter becomes the main Return key and loses the keypad modifier.
    EXPECT_EQ(of(Qt::Key_Enter, Qt::KeypadModifier), Keystroke::parse("enter"));
    // Shift is dropped for a plus sign, as many layouts need it to type the character, but kept
    // for the letter Z below. Ctrl+Shift+Plus therefore equals cmd-+, while Ctrl+Shift+Z stays
    // cmd-shift-z.
    EXPECT_EQ(of(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier), Keystroke::parse("cmd-+"));
    EXPECT_EQ(of(Qt::Key_A, Qt::MetaModifier), Keystroke::parse("ctrl-a"));
    EXPECT_EQ(of(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), Keystroke::parse("cmd-shift-z"));
    // A modifier pressed alone yields no keystroke, so holding Ctrl before the letter cannot
    // resolve to a binding.
    EXPECT_FALSE(of(Qt::Key_Shift, Qt::ShiftModifier));
    EXPECT_FALSE(of(Qt::Key_Control, Qt::ControlModifier));
}

TEST(EditorBindings, TheThirtyThreeActionsInTheirOrderThenDeleteWordRightAllInTheEditorContext) {
    const std::vector<KeyBinding> bindings = editor::key_bindings();
    const Result<KeyMap> map = KeyMap::make(bindings);
    ASSERT_TRUE(map) << map.error().message;
    // A set, because several keys may run one action: both Ctrl+Left and Alt+Left give
    // editor::WordLeft.
    std::set<std::string> actions;
    for (const KeyBinding& binding : bindings) {
        EXPECT_EQ(binding.context, "Editor");
        actions.insert(binding.action);
    }
    const auto names = editor::action_names();
    // Equality works in both directions: a binding to an unlisted action fails, and so does a
    // listed action without a binding.
    EXPECT_EQ(actions, std::set<std::string>(names.begin(), names.end()));
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{
                  "editor::Backspace",       "editor::Delete",         "editor::DeleteWordLeft",
                  "editor::DeleteToLineStart", "editor::Left",         "editor::Right",
                  "editor::Up",              "editor::Down",           "editor::SelectLeft",
                  "editor::SelectRight",     "editor::SelectUp",       "editor::SelectDown",
                  "editor::WordLeft",        "editor::WordRight",      "editor::SelectWordLeft",
                  "editor::SelectWordRight", "editor::LineStart",      "editor::LineEnd",
                  "editor::SelectLineStart", "editor::SelectLineEnd",  "editor::DocStart",
                  "editor::DocEnd",          "editor::SelectDocStart", "editor::SelectDocEnd",
                  "editor::SelectAll",       "editor::Newline",        "editor::SoftNewline",
                  "editor::Indent",          "editor::Outdent",        "editor::Copy",
                  "editor::Cut",             "editor::Paste",          "editor::Escape",
                  "editor::DeleteWordRight",
              }));
    EXPECT_EQ(bindings.front(), (KeyBinding{"backspace", "editor::Backspace", "Editor"}));
}

// Keystroke (as a user presses it on this desktop) -> the editor action it runs.
struct EditorKeyCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* action;
};

TEST(EditorBindings, TextEditingKeysOfThisDesktop) {
    const KeyMap map = *KeyMap::make(editor::key_bindings());
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    // Ctrl and Alt both work as the word modifier for the left and right arrows and Backspace, but
    // Delete takes Ctrl alone; alt-delete is among the unbound keys further down. Meta with A or E
    // moves to the line ends.
    const EditorKeyCase cases[] = {
        {Qt::Key_Backspace, {}, "editor::Backspace"},
        {Qt::Key_Backspace, shift, "editor::Backspace"},
        {Qt::Key_Delete, {}, "editor::Delete"},
        {Qt::Key_Backspace, ctrl, "editor::DeleteWordLeft"},
        {Qt::Key_Backspace, alt, "editor::DeleteWordLeft"},
        {Qt::Key_Delete, ctrl, "editor::DeleteWordRight"},
        {Qt::Key_Backspace, ctrl | shift, "editor::DeleteToLineStart"},
        {Qt::Key_Left, {}, "editor::Left"},
        {Qt::Key_Right, {}, "editor::Right"},
        {Qt::Key_Up, {}, "editor::Up"},
        {Qt::Key_Down, {}, "editor::Down"},
        {Qt::Key_Left, shift, "editor::SelectLeft"},
        {Qt::Key_Right, shift, "editor::SelectRight"},
        {Qt::Key_Up, shift, "editor::SelectUp"},
        {Qt::Key_Down, shift, "editor::SelectDown"},
        {Qt::Key_Left, ctrl, "editor::WordLeft"},
        {Qt::Key_Right, ctrl, "editor::WordRight"},
        {Qt::Key_Left, alt, "editor::WordLeft"},
        {Qt::Key_Right, alt, "editor::WordRight"},
        {Qt::Key_Left, ctrl | shift, "editor::SelectWordLeft"},
        {Qt::Key_Right, ctrl | shift, "editor::SelectWordRight"},
        {Qt::Key_Left, alt | shift, "editor::SelectWordLeft"},
        {Qt::Key_Right, alt | shift, "editor::SelectWordRight"},
        {Qt::Key_Home, {}, "editor::LineStart"},
        {Qt::Key_End, {}, "editor::LineEnd"},
        {Qt::Key_A, Qt::MetaModifier, "editor::LineStart"},
        {Qt::Key_E, Qt::MetaModifier, "editor::LineEnd"},
        {Qt::Key_Home, shift, "editor::SelectLineStart"},
        {Qt::Key_End, shift, "editor::SelectLineEnd"},
        {Qt::Key_Home, ctrl, "editor::DocStart"},
        {Qt::Key_End, ctrl, "editor::DocEnd"},
        {Qt::Key_Home, ctrl | shift, "editor::SelectDocStart"},
        {Qt::Key_End, ctrl | shift, "editor::SelectDocEnd"},
        {Qt::Key_A, ctrl, "editor::SelectAll"},
        {Qt::Key_Return, {}, "editor::Newline"},
        {Qt::Key_Enter, Qt::KeypadModifier, "editor::Newline"},
        {Qt::Key_Return, shift, "editor::SoftNewline"},
        {Qt::Key_Tab, {}, "editor::Indent"},
        {Qt::Key_Backtab, shift, "editor::Outdent"},
        {Qt::Key_C, ctrl, "editor::Copy"},
        {Qt::Key_X, ctrl, "editor::Cut"},
        {Qt::Key_V, ctrl, "editor::Paste"},
        {Qt::Key_Escape, {}, "editor::Escape"},
    };
    QWidget widget;
    set_context(&widget, "Editor");
    for (const EditorKeyCase& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        const std::optional<Keystroke> keystroke = Keystroke::from_event(event);
        ASSERT_TRUE(keystroke) << c.action;
        EXPECT_EQ(map.resolve(&widget, *keystroke), std::optional<std::string>(c.action)) << keystroke->notation();
    }
    // The platform's other keys stay free: Page Up and Down belong to the view,
    // Ctrl+Up and Down and Alt+Delete do nothing here.
    for (const char* unbound : {"pageup", "pagedown", "shift-pageup", "cmd-up", "cmd-down", "alt-delete", "ctrl-k"}) {
        EXPECT_FALSE(map.resolve(&widget, *Keystroke::parse(unbound))) << unbound;
    }
}

TEST(KeyMap, RefusesABindingItCannotRead) {
    // One readable row does not save the map: the unreadable one makes the whole call fail, and
    // the message quotes its notation.
    const Result<KeyMap> map = KeyMap::make({{"cmd-q", "pimo::Quit", ""}, {"cmd-nope", "pimo::X", ""}});
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error().message, "The key binding \"cmd-nope\" cannot be read.");
}

// A window > surface > editor > inner chain with contexts on three levels.
struct Tree {
    // Contexts are set on three of the four widgets. inner has none, so a lookup from it starts
    // without a match of its own.
    Tree() : surface(&window), editor(&surface), inner(&editor) {
        set_context(&window, "Workbench");
        set_context(&surface, "Surface");
        set_context(&editor, "Editor");
    }
    // The declaration order matters. Members are built from the top, so a parent exists before its
    // child, and destroyed from the bottom, so a child leaves its parent before that parent's
    // destructor would delete it. Reordering them could make Qt delete an object that is not on
    // the heap.
    QWidget window;
    QWidget surface;
    QWidget editor;
    QWidget inner;
};

// Built on first use and kept until the program ends, so the tests can hold references to it.
// escape is bound in three nested contexts and cmd-c in two, which gives the lookups something to
// choose between; Modal is set on no widget here.
const KeyMap& shared_map() {
    static const KeyMap map = *KeyMap::make({
        {"cmd-z", "pimo::Undo", ""},
        {"escape", "pimo::Dismiss", "Workbench"},
        {"escape", "pimo::Deselect", "Surface"},
        {"enter", "pimo::EditSelection", "Surface"},
        {"up", "pimo::ModalUp", "Modal"},
        {"escape", "editor::Escape", "Editor"},
        {"cmd-c", "pimo::CopyNote", "Surface"},
        {"cmd-c", "editor::Copy", "Editor"},
    });
    return map;
}

TEST(KeyMap, TheInnermostContextWins) {
    Tree tree;
    const KeyMap& map = shared_map();
    const Keystroke escape = *Keystroke::parse("escape");
    // inner has no context, so the search moves to its parent and finds Editor. From surface the
    // Editor binding is out of reach, because the search goes outwards and not down to children.
    EXPECT_EQ(map.resolve(&tree.inner, escape), "editor::Escape");
    EXPECT_EQ(map.resolve(&tree.editor, escape), "editor::Escape");
    EXPECT_EQ(map.resolve(&tree.surface, escape), "pimo::Deselect");
    EXPECT_EQ(map.resolve(&tree.window, escape), "pimo::Dismiss");
    EXPECT_EQ(map.resolve(&tree.inner, *Keystroke::parse("cmd-c")), "editor::Copy");
    EXPECT_EQ(map.resolve(&tree.surface, *Keystroke::parse("cmd-c")), "pimo::CopyNote");
    // A binding of an enclosing context applies when the inner ones have none.
    EXPECT_EQ(map.resolve(&tree.inner, *Keystroke::parse("enter")), "pimo::EditSelection");
    // Bindings without a context apply anywhere; those of absent contexts nowhere.
    EXPECT_EQ(map.resolve(&tree.inner, *Keystroke::parse("cmd-z")), "pimo::Undo");
    EXPECT_FALSE(map.resolve(&tree.inner, *Keystroke::parse("up")));
}

TEST(KeyMap, ALaterBindingInTheSameContextCounts) {
    Tree tree;
    // Both rows have the same key and context, so depth cannot decide and the later row wins over
    // the first.
    const KeyMap map = *KeyMap::make({{"f2", "first", "Surface"}, {"f2", "second", "Surface"}});
    EXPECT_EQ(map.resolve(&tree.inner, *Keystroke::parse("f2")), "second");
}

TEST(Dispatch, AnActionBubblesOutwardsPastHandlersThatDecline) {
    Tree tree;
    std::vector<std::string> calls;
    on_action(&tree.editor, "pimo::Undo", [&] {
        calls.push_back("editor");
        return false;  // empty history: the page's undo should run
    });
    on_action(&tree.window, "pimo::Undo", [&] {
        calls.push_back("window");
        return true;
    });
    on_action(&tree.surface, "pimo::Other", [&] {
        calls.push_back("surface");
        return true;
    });
    EXPECT_TRUE(dispatch(&tree.inner, "pimo::Undo"));
    EXPECT_EQ(calls, (std::vector<std::string>{"editor", "window"}));
    calls.clear();
    EXPECT_FALSE(dispatch(&tree.inner, "pimo::Missing"));
    EXPECT_TRUE(dispatch(&tree.window, "pimo::Undo"));
    EXPECT_EQ(calls, (std::vector<std::string>{"window"}));
}

TEST(Dispatch, AHandlerMayCloseItsOwnWidget) {
    QWidget window;
    auto* child = new QWidget(&window);
    on_action(child, "pimo::Close", [child] {
        // The widget is gone before the handler returns, so dispatch() cannot ask it for its
        // parent afterwards.
        delete child;
        return false;
    });
    bool reached = false;
    on_action(&window, "pimo::Close", [&] { return reached = true; });
    // A declined action would normally go on to the window. Once the widget has been deleted the
    // walk ends instead, so the window's handler is not run and the result is false.
    EXPECT_FALSE(dispatch(child, "pimo::Close"));
    EXPECT_FALSE(reached);
}

// A widget that records the key presses that reach it, other than presses of
// modifier keys alone.
class KeyRecorder : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // QTest sends presses of Ctrl and Shift themselves for a click with those modifiers;
        // leaving them out keeps the list to the keys under test.
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift) keys.push_back(event->key());
        // An ignored press is offered to the parent widget, which passes it through the
        // application's event filters again.
        event->ignore();
    }
};

TEST(Dispatcher, KeyPressesBecomeActionsBeforeTheWidgetSeesThem) {
    QWidget window;
    set_context(&window, "Workbench");
    auto* surface = new QWidget(&window);
    set_context(surface, "Surface");
    auto* field = new KeyRecorder(surface);
    set_context(field, "Editor");
    field->setFocusPolicy(Qt::StrongFocus);

    std::vector<std::string> calls;
    on_action(field, "editor::Escape", [&] {
        calls.push_back("editor::Escape");
        return true;
    });
    on_action(field, "editor::Copy", [&] {
        calls.push_back("editor::Copy declined");
        return false;
    });
    on_action(surface, "pimo::CopyNote", [&] {
        calls.push_back("pimo::CopyNote");
        return true;
    });
    on_action(&window, "editor::Copy", [&] {
        calls.push_back("window took editor::Copy");
        return true;
    });

    KeyDispatcher dispatcher(shared_map());
    // A filter on the application sees an event before the widget it is meant for, which is what
    // lets a binding take the key away from the field.
    qApp->installEventFilter(&dispatcher);
    window.show();
    field->setFocus();
    // Focus takes effect once the window is active, so both are confirmed before the first key is
    // sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), field);

    QTest::keyClick(field, Qt::Key_Escape);
    // The innermost binding of cmd-c is editor::Copy; its handler declines, and the
    // action (not another binding) travels outwards to the window.
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_X);  // bound nowhere: reaches the widget
    qApp->removeEventFilter(&dispatcher);

    EXPECT_EQ(calls, (std::vector<std::string>{"editor::Escape", "editor::Copy declined", "window took editor::Copy"}));
    EXPECT_EQ(field->keys, std::vector<int>{Qt::Key_X});
}

TEST(Dispatcher, AnActionNobodyTakesLeavesTheKeyToTheWidget) {
    QWidget window;
    auto* field = new KeyRecorder(&window);
    // The window has no context here, so escape can resolve to nothing but editor::Escape in
    // shared_map().
    set_context(field, "Editor");
    field->setFocusPolicy(Qt::StrongFocus);
    int declined = 0;
    on_action(field, "editor::Escape", [&] {
        ++declined;
        return false;
    });
    KeyDispatcher dispatcher(shared_map());
    qApp->installEventFilter(&dispatcher);
    window.show();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(field, Qt::Key_Escape);
    qApp->removeEventFilter(&dispatcher);
    EXPECT_EQ(declined, 1);  // once, although the key then travels to the window
    // A refusal all the way out hands the press back, so the field's own key handling still runs.
    EXPECT_EQ(field->keys, std::vector<int>{Qt::Key_Escape});
}

}  // namespace
}  // namespace pimo::keymap
