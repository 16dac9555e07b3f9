// The editor's widget under the offscreen platform: keys through the key map,
// Tab in each mode, the pointer, the input method and what a paint shows.

#include "app/editor/editor_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/editor/editor_actions.h"
#include "app/keys/keymap.h"
#include "app/kit/render_image.h"
#include "app/kit/theme.h"
#include "app/search/search_pane.h"
#include "app/search/title_search_view.h"
#include "app/text/cache_budget.h"
#include "core/text.h"
#include "tests/app/fakes/fake_clipboard.h"
#include "tests/app/text/same_layout.h"

namespace pimo::editor {
namespace {

constexpr QRgb fallback_caret = 0xFF803AB3;

std::vector<keymap::KeyBinding> test_bindings() {
    std::vector<keymap::KeyBinding> bindings{
        {"cmd-z", "pimo::Undo", ""},
        {"cmd-shift-z", "pimo::Redo", ""},
        {"escape", "pimo::Dismiss", "Workbench"},
    };
    for (keymap::KeyBinding& binding : key_bindings()) bindings.push_back(std::move(binding));
    return bindings;
}

// A window with a focusable widget before and after one editor view, the key
// map installed and the window's own handlers recording what reaches them.
class Window {
public:
    explicit Window(EditorMode mode, EditorLook look = {}, std::string text = {})
        : dispatcher_(*keymap::KeyMap::make(test_bindings())) {
        theme::clear_global();
        qApp->installEventFilter(&dispatcher_);
        root.resize(420, 300);
        keymap::set_context(&root, "Workbench");
        previous = new QWidget(&root);
        previous->setFocusPolicy(Qt::StrongFocus);
        previous->setGeometry(0, 0, 10, 10);
        editor = new Editor(mode, std::move(look), &root);
        editor->set_clipboard(clipboard);
        editor->set_text(std::move(text));
        view = new EditorView(*editor, &root);
        view->setGeometry(20, 20, 300, 120);
        next = new QWidget(&root);
        next->setFocusPolicy(Qt::StrongFocus);
        next->setGeometry(0, 200, 10, 10);
        for (const char* action : {"pimo::Undo", "pimo::Dismiss", "pimo::CopyNote"}) {
            keymap::on_action(&root, action, [this, action] {
                window_actions.push_back(action);
                return true;
            });
        }
        QObject::connect(editor, &Editor::emitted, [this](const EditorEvent& event) { events.push_back(event); });
        root.show();
        view->setFocus();
        ready = QTest::qWaitForWindowActive(&root) && QApplication::focusWidget() == view;
    }
    ~Window() { qApp->removeEventFilter(&dispatcher_); }

    // Paints the view as the screen would and gives the picture.
    QImage paint() { return render_image::render(*view); }

    // The view point at the x of a byte offset, in the middle of its row (needs a paint).
    QPointF point_at(std::size_t offset, float dx = 0.5f) const {
        const layout::TextLayout& laid = *editor->text_layout();
        // A long one-line field lays out a stretch of its text, from this byte on.
        offset -= editor->layout_from();
        const std::size_t row = laid.line_at(offset);
        const layout::Line& line = laid.lines()[row];
        const QPointF in_window = editor->origin() + QPointF(laid.x_in_line(row, offset) + dx, line.y + line.height / 2);
        return view->mapFrom(&root, in_window);
    }

    void send_mouse(QEvent::Type type, QPointF at, ulong time, Qt::KeyboardModifiers modifiers = {},
                    Qt::MouseButtons held = Qt::LeftButton) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view->mapTo(&root, at), view->mapToGlobal(at), button, held, modifiers);
        event.setTimestamp(time);
        QApplication::sendEvent(view, &event);
    }
    void click(QPointF at, ulong time, Qt::KeyboardModifiers modifiers = {}) {
        send_mouse(QEvent::MouseButtonPress, at, time, modifiers);
        send_mouse(QEvent::MouseButtonRelease, at, time, modifiers, Qt::NoButton);
    }

    QWidget root;
    QWidget* previous = nullptr;
    QWidget* next = nullptr;
    Editor* editor = nullptr;
    EditorView* view = nullptr;
    testing::FakeClipboard clipboard;
    std::vector<EditorEvent> events;
    std::vector<std::string> window_actions;
    bool ready = false;

private:
    keymap::KeyDispatcher dispatcher_;
};

// Keys ------------------------------------------------------------------------------------------

TEST(EditorView, TypingAndEditingKeysGoThroughTheKeyMap) {
    Window w(EditorMode::Note);
    ASSERT_TRUE(w.ready);
    QTest::keyClicks(w.view, "hello");
    EXPECT_EQ(w.editor->text(), "hello");
    QTest::keyClick(w.view, Qt::Key_Left);
    QTest::keyClick(w.view, Qt::Key_Backspace);
    EXPECT_EQ(w.editor->text(), "helo");
    QTest::keyClick(w.view, Qt::Key_A, Qt::MetaModifier);  // ctrl-a: line start
    EXPECT_EQ(w.editor->head(), 0u);
    QTest::keyClick(w.view, Qt::Key_End);
    EXPECT_EQ(w.editor->head(), 4u);
    QTest::keyClick(w.view, Qt::Key_Home);
    EXPECT_EQ(w.editor->head(), 0u);
    QTest::keyClick(w.view, Qt::Key_End, Qt::ControlModifier);  // end of the text
    EXPECT_EQ(w.editor->head(), 4u);
    QTest::keyClick(w.view, Qt::Key_Backspace, Qt::ShiftModifier);
    EXPECT_EQ(w.editor->text(), "hel");
    QTest::keyClick(w.view, Qt::Key_Return);
    QTest::keyClicks(w.view, "x y");
    QTest::keyClick(w.view, Qt::Key_Backspace, Qt::AltModifier);  // word left
    EXPECT_EQ(w.editor->text(), "hel\nx ");
    QTest::keyClick(w.view, Qt::Key_A, Qt::ControlModifier);  // cmd-a
    EXPECT_EQ(w.editor->selection(), (Range{0, 6}));
}

struct TabCase {
    const char* name;
    EditorMode mode;
    bool shift;
    const char* text_after;
    const char* focus_after;  // "view", "next" or "previous"
    std::vector<EditorEvent> events;
};

class TabKeys : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabKeys, TabIsTakenWhereTheModeWantsIt) {
    const TabCase& c = GetParam();
    Window w(c.mode, {}, "ab");
    ASSERT_TRUE(w.ready);
    QTest::keyClick(w.view, c.shift ? Qt::Key_Backtab : Qt::Key_Tab, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(w.editor->text(), c.text_after);
    const std::string focus = QApplication::focusWidget() == w.view   ? "view"
                              : QApplication::focusWidget() == w.next ? "next"
                              : QApplication::focusWidget() == w.previous ? "previous"
                                                                          : "elsewhere";
    EXPECT_EQ(focus, c.focus_after);
    std::vector<EditorEvent> others;
    for (const EditorEvent& event : w.events) {
        if (!event.is<EditorEvent::Changed>()) others.push_back(event);
    }
    EXPECT_EQ(others, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TabKeys,
    ::testing::Values(TabCase{"note_tab_indents", EditorMode::Note, false, "ab    ", "view", {}},
                      TabCase{"area_tab_indents", EditorMode::Area, false, "ab    ", "view", {}},
                      TabCase{"field_tab_moves_on", EditorMode::Field, false, "ab", "next", {}},
                      TabCase{"title_tab_moves_on", EditorMode::Title, false, "ab", "next", {}},
                      TabCase{"cell_tab_goes_to_next_cell", EditorMode::Cell, false, "ab", "view",
                              {EditorEvent{EditorEvent::Tab{false}}}},
                      TabCase{"cell_shift_tab_goes_back", EditorMode::Cell, true, "ab", "view",
                              {EditorEvent{EditorEvent::Tab{true}}}},
                      TabCase{"note_shift_tab_moves_back", EditorMode::Note, true, "ab", "previous", {}},
                      TabCase{"field_shift_tab_moves_back", EditorMode::Field, true, "ab", "previous", {}}),
    [](const auto& info) { return info.param.name; });

// Tab or Shift+Tab into a dialog field selects its text, so typing replaces it;
// a click places the caret and keeps the text; other editors keep their caret.
TEST(EditorView, TabbingIntoAFieldSelectsItsText) {
    struct Case {
        EditorMode mode;
        bool backwards;
        const char* after_typing;
    };
    for (const Case& c : {Case{EditorMode::Field, false, "Owner"}, Case{EditorMode::Field, true, "Owner"},
                          Case{EditorMode::Note, false, "Heading 2Owner"}}) {
        Window w(c.mode, {}, "Heading 2");
        ASSERT_TRUE(w.ready);
        w.editor->select_utf16(9, 9);
        QWidget* from = c.backwards ? w.next : w.previous;
        from->setFocus();
        QTest::keyClick(from, c.backwards ? Qt::Key_Backtab : Qt::Key_Tab, c.backwards ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_EQ(QApplication::focusWidget(), w.view);
        QTest::keyClicks(w.view, "Owner");
        EXPECT_EQ(w.editor->text(), c.after_typing) << c.backwards;
    }
    Window w(EditorMode::Field, {}, "Heading 2");
    ASSERT_TRUE(w.ready);
    w.previous->setFocus();
    w.paint();
    w.click(w.point_at(9), 1000);
    ASSERT_EQ(QApplication::focusWidget(), w.view);
    QTest::keyClicks(w.view, "!");
    EXPECT_EQ(w.editor->text(), "Heading 2!");
}

TEST(EditorView, UndoKeyActsOnTheTextThenPassesToTheWindow) {
    Window w(EditorMode::Note);
    ASSERT_TRUE(w.ready);
    QTest::keyClicks(w.view, "ab");
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.editor->text(), "");
    EXPECT_TRUE(w.window_actions.empty());
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.window_actions, std::vector<std::string>{"pimo::Undo"});
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.editor->text(), "ab");
}

TEST(EditorView, EscapeReachesTheEditorNotTheWindow) {
    Window w(EditorMode::Field, {}, "query");
    ASSERT_TRUE(w.ready);
    QTest::keyClick(w.view, Qt::Key_Escape);
    EXPECT_EQ(w.events, std::vector<EditorEvent>{EditorEvent{EditorEvent::Cancel{}}});
    EXPECT_TRUE(w.window_actions.empty());
}

TEST(EditorView, MenuCopyWithNothingSelectedReachesTheWindow) {
    Window w(EditorMode::Note, {}, "some text");
    ASSERT_TRUE(w.ready);
    EXPECT_TRUE(keymap::dispatch(QApplication::focusWidget(), "pimo::CopyNote"));
    EXPECT_EQ(w.window_actions, std::vector<std::string>{"pimo::CopyNote"});
    EXPECT_TRUE(w.clipboard.writes.empty());
    QTest::keyClick(w.view, Qt::Key_Home, Qt::ShiftModifier);  // select to line start
    EXPECT_TRUE(keymap::dispatch(QApplication::focusWidget(), "pimo::CopyNote"));
    EXPECT_EQ(w.clipboard.writes, std::vector<std::string>{"some text"});
    EXPECT_EQ(w.window_actions.size(), 1u);
    QTest::keyClick(w.view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(w.editor->text(), "");
    w.clipboard.contents = "pasted\r\n";
    QTest::keyClick(w.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.editor->text(), "pasted\n");
}

// A caret or selection before a keystroke, and the text and selection after it.
struct DesktopKeyCase {
    std::size_t caret;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::string text;
    std::size_t start;
    std::size_t end;
};

TEST(EditorView, TheDesktopsTextEditingKeysMoveSelectAndDelete) {
    const std::string text = "alpha beta\ngamma delta";
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const DesktopKeyCase cases[] = {
        {8, Qt::Key_Home, {}, text, 0, 0},
        {8, Qt::Key_End, {}, text, 10, 10},
        {8, Qt::Key_Home, shift, text, 0, 8},
        {2, Qt::Key_End, shift, text, 2, 10},
        {8, Qt::Key_Left, ctrl, text, 6, 6},
        {2, Qt::Key_Right, ctrl, text, 5, 5},
        {8, Qt::Key_Left, ctrl | shift, text, 6, 8},
        {6, Qt::Key_Right, ctrl | shift, text, 6, 10},
        {8, Qt::Key_Left, Qt::AltModifier, text, 6, 6},
        {15, Qt::Key_Home, ctrl, text, 0, 0},
        {3, Qt::Key_End, ctrl, text, 22, 22},
        {15, Qt::Key_Home, ctrl | shift, text, 0, 15},
        {3, Qt::Key_End, ctrl | shift, text, 3, 22},
        {8, Qt::Key_Backspace, ctrl, "alpha ta\ngamma delta", 6, 6},
        {6, Qt::Key_Delete, ctrl, "alpha \ngamma delta", 6, 6},
        {8, Qt::Key_Backspace, ctrl | shift, "ta\ngamma delta", 0, 0},
    };
    for (const DesktopKeyCase& c : cases) {
        Window w(EditorMode::Note, {}, text);
        ASSERT_TRUE(w.ready);
        w.paint();
        w.editor->select_utf16(c.caret, c.caret);
        QTest::keyClick(w.view, Qt::Key(c.key), c.modifiers);
        const std::string pressed = QKeySequence(QKeyCombination(c.modifiers, Qt::Key(c.key))).toString().toStdString();
        EXPECT_EQ(w.editor->text(), c.text) << pressed << " at " << c.caret;
        EXPECT_EQ(w.editor->selection_utf16(), std::make_pair(c.start, c.end)) << pressed << " at " << c.caret;
    }
}

TEST(EditorView, DownMovesByVisualRow) {
    EditorLook look;
    look.width = 200.0f;
    std::string text;
    for (int i = 0; i < 20; ++i) text += "wrap" + std::to_string(i) + " ";
    Window w(EditorMode::Note, look, text);
    ASSERT_TRUE(w.ready);
    w.paint();
    ASSERT_GE(w.editor->text_layout()->lines().size(), 3u);
    QTest::keyClick(w.view, Qt::Key_Home, Qt::ControlModifier);  // start of the text
    QTest::keyClick(w.view, Qt::Key_Right);
    QTest::keyClick(w.view, Qt::Key_Down);
    EXPECT_EQ(w.editor->text_layout()->line_at(w.editor->head()), 1u);
    QTest::keyClick(w.view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(w.editor->text_layout()->line_at(w.editor->head()), 2u);
    EXPECT_FALSE(w.editor->selection().empty());
}

TEST(EditorView, PageDownAndPageUpMoveTheCaretByTheHeightOfTheAreaLessOneLine) {
    std::string text;
    for (int i = 0; i < 80; ++i) text += "row " + std::to_string(i) + "\n";
    Window w(EditorMode::Note, {}, text);
    ASSERT_TRUE(w.ready);
    w.paint();
    const layout::TextLayout& laid = *w.editor->text_layout();
    const float row_height = laid.lines()[1].y - laid.lines()[0].y;
    ASSERT_GT(row_height, 0.0f);
    const auto page_rows = static_cast<std::size_t>(std::ceil((w.root.height() - row_height) / row_height));
    w.editor->select_utf16(0, 0);
    QTest::keyClick(w.view, Qt::Key_PageDown);
    EXPECT_EQ(laid.line_at(w.editor->head()), page_rows);
    EXPECT_TRUE(w.editor->selection().empty());
    QTest::keyClick(w.view, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(laid.line_at(w.editor->head()), 2 * page_rows);
    EXPECT_EQ(w.editor->selection().length(), text.find("row " + std::to_string(2 * page_rows)) -
                                                text.find("row " + std::to_string(page_rows)));
    QTest::keyClick(w.view, Qt::Key_PageUp);
    EXPECT_EQ(laid.line_at(w.editor->head()), page_rows);
    EXPECT_TRUE(w.editor->selection().empty());
}

// Pointer ---------------------------------------------------------------------------------------

TEST(EditorView, ClicksPlaceTheCaretDoubleSelectAWordTripleALine) {
    Window w(EditorMode::Note, {}, "first words here\nsecond");
    ASSERT_TRUE(w.ready);
    w.previous->setFocus();
    w.paint();
    w.click(w.point_at(8), 1000);
    EXPECT_EQ(QApplication::focusWidget(), w.view);
    EXPECT_EQ(w.editor->selection(), Range::caret(8));
    w.click(w.point_at(8), 1100);
    EXPECT_EQ(w.editor->selection(), (Range{6, 11}));
    w.click(w.point_at(8), 1200);
    EXPECT_EQ(w.editor->selection(), (Range{0, 16}));
    // A click long after starts counting again.
    w.click(w.point_at(3), 9000);
    EXPECT_EQ(w.editor->selection(), Range::caret(3));
}

TEST(EditorView, DraggingSelectsAndShiftClickExtends) {
    Window w(EditorMode::Note, {}, "alpha beta gamma");
    ASSERT_TRUE(w.ready);
    w.paint();
    w.send_mouse(QEvent::MouseButtonPress, w.point_at(2), 100);
    w.send_mouse(QEvent::MouseMove, w.point_at(9), 110);
    w.send_mouse(QEvent::MouseButtonRelease, w.point_at(9), 120, {}, Qt::NoButton);
    EXPECT_EQ(w.editor->selection(), (Range{2, 9}));
    w.send_mouse(QEvent::MouseMove, w.point_at(12), 130, {}, Qt::NoButton);
    EXPECT_EQ(w.editor->selection(), (Range{2, 9}));
    w.click(w.point_at(14), 5000, Qt::ShiftModifier);
    EXPECT_EQ(w.editor->selection(), (Range{2, 14}));
}

TEST(EditorView, ControlClickOnALinkAsksTheOwnerToFollowIt) {
    Window w(EditorMode::Note);
    w.editor->set_content(EditorMode::Note, "see docs", {{0, 4, {}, std::nullopt}, {4, 8, {}, "https://example.org"}}, {});
    ASSERT_TRUE(w.ready);
    w.paint();
    w.click(w.point_at(6), 100, Qt::ControlModifier);
    EXPECT_EQ(w.events, std::vector<EditorEvent>{EditorEvent{EditorEvent::FollowLink{"https://example.org"}}});
}

// Input method ----------------------------------------------------------------------------------

void compose(QWidget* view, const QString& preedit, int cursor) {
    QInputMethodEvent event(preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor, 1)});
    QApplication::sendEvent(view, &event);
}

void commit(QWidget* view, const QString& text, int replace_from = 0, int replace_length = 0) {
    QInputMethodEvent event;
    event.setCommitString(text, replace_from, replace_length);
    QApplication::sendEvent(view, &event);
}

TEST(EditorView, ACompositionShowsUntilItsCommitWhichIsOneUndoStep) {
    Window w(EditorMode::Note, {}, "ab");
    ASSERT_TRUE(w.ready);
    compose(w.view, "k", 1);
    compose(w.view, "ka", 2);
    EXPECT_EQ(w.editor->text(), "abka");
    EXPECT_EQ(w.editor->marked(), (Range{2, 4}));
    EXPECT_EQ(w.editor->head(), 4u);
    // The input method sees the text as it was before the composition.
    EXPECT_EQ(w.view->inputMethodQuery(Qt::ImSurroundingText).toString(), "ab");
    EXPECT_EQ(w.view->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    commit(w.view, QString::fromUtf8("\xE3\x81\x8B"));  // U+304B
    EXPECT_EQ(w.editor->text(), "ab\xE3\x81\x8B");
    EXPECT_FALSE(w.editor->marked());
    EXPECT_EQ(w.view->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.editor->text(), "ab");
}

void type_at(QWidget* view, char letter, ulong time) {
    const QString text(QChar::fromLatin1(letter));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter - 'a'), Qt::NoModifier, text);
    press.setTimestamp(time);
    QApplication::sendEvent(view, &press);
}

// Keys that waited while the window was busy arrive in one burst: the pauses
// between them are the writer's, read from the keys' own times.
TEST(EditorView, TypingStepsFollowThePausesBetweenTheKeysOwnTimes) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> type;
        std::vector<std::string> after_each_undo;
    };
    const std::vector<Case> cases{
        {"a pause of 1.6 s in a burst begins a step",
         [](QWidget* view) {
             type_at(view, 'a', 1000);
             type_at(view, 'b', 1400);
             type_at(view, 'c', 3000);
             type_at(view, 'd', 3900);
         },
         {"ab", ""}},
        {"the input method's text joins the typing around it",
         [](QWidget* view) {
             type_at(view, 'a', 1000);
             commit(view, "x");
             type_at(view, 'b', 1300);
         },
         {""}},
        {"typing with no time of its own, then a key with one: two steps",
         [](QWidget* view) {
             QTest::keyClicks(view, "ab");
             type_at(view, 'c', 50'000);
         },
         {"ab", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(EditorMode::Note);
        ASSERT_TRUE(w.ready);
        c.type(w.view);
        for (const std::string& text : c.after_each_undo) {
            QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(w.editor->text(), text);
        }
        EXPECT_TRUE(w.window_actions.empty());
        QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w.window_actions, std::vector<std::string>{"pimo::Undo"});
    }
}

TEST(EditorView, ACancelledCompositionLeavesNothing) {
    Window w(EditorMode::Note, {}, "ab");
    ASSERT_TRUE(w.ready);
    compose(w.view, "xyz", 3);
    EXPECT_EQ(w.editor->text(), "abxyz");
    QInputMethodEvent cancel;
    QApplication::sendEvent(w.view, &cancel);
    EXPECT_EQ(w.editor->text(), "ab");
    EXPECT_FALSE(w.editor->marked());
    EXPECT_EQ(w.editor->selection(), Range::caret(2));
}

TEST(EditorView, LeavingTheEditorEndsTheCompositionKeepingItsText) {
    Window w(EditorMode::Note, {}, "ab");
    ASSERT_TRUE(w.ready);
    compose(w.view, "cd", 2);
    w.next->setFocus();
    EXPECT_EQ(w.editor->text(), "abcd");
    EXPECT_FALSE(w.editor->marked());
}

struct ReplacementCase {
    const char* name;
    int from;
    int length;
    const char* after;
};

class InputMethodRanges : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(InputMethodRanges, RangesOutsideTheTextAreLimitedToIt) {
    Window w(EditorMode::Note, {}, "hello");
    ASSERT_TRUE(w.ready);
    commit(w.view, "X", GetParam().from, GetParam().length);
    EXPECT_EQ(w.editor->text(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Replacements, InputMethodRanges,
                         ::testing::Values(ReplacementCase{"before_the_caret", -2, 2, "helX"},
                                           ReplacementCase{"far_before_the_start", -100, 3, "Xlo"},
                                           ReplacementCase{"past_the_end", 50, 2, "helloX"},
                                           ReplacementCase{"longer_than_the_text", -5, 99, "X"}),
                         [](const auto& info) { return info.param.name; });

TEST(EditorView, TheInputMethodGetsTheCaretRectangleInsideTheView) {
    Window w(EditorMode::Note, {}, "hello");
    ASSERT_TRUE(w.ready);
    w.paint();
    const QRectF caret = w.view->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_TRUE(QRectF(w.view->rect()).contains(caret.center())) << caret.x() << "," << caret.y();
    EXPECT_GT(caret.height(), 10.0);
    EXPECT_FLOAT_EQ(caret.left(), w.point_at(5, 0.0f).x());
}

// Painting --------------------------------------------------------------------------------------

bool near(const QColor& color, QRgb expected, int tolerance = 3) {
    return std::abs(color.red() - qRed(expected)) <= tolerance && std::abs(color.green() - qGreen(expected)) <= tolerance &&
           std::abs(color.blue() - qBlue(expected)) <= tolerance;
}

// Whether some nearly opaque pixel of the area has about the colour.
bool shows(const QImage& image, QRgb color, QRect area) {
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() >= 250 && near(pixel, color, 40)) return true;
        }
    }
    return false;
}

// The pixels of one row near x that have exactly the colour.
int count_in_row(const QImage& image, QRgb color, QPoint around) {
    int count = 0;
    for (int x = around.x() - 3; x <= around.x() + 3; ++x) {
        if (image.rect().contains(x, around.y()) && image.pixel(x, around.y()) == color) ++count;
    }
    return count;
}

TEST(EditorPaint, AnEmptyFocusedEditorShowsThePlaceholderAndTheCaret) {
    EditorLook look;
    look.placeholder_color = 0xFF00A000;
    Window w(EditorMode::Field, look);
    ASSERT_TRUE(w.ready);
    w.editor->set_placeholder("Search");
    const QImage image = w.paint();
    EXPECT_TRUE(shows(image, 0xFF00A000, image.rect()));
    const QPoint caret = w.point_at(0, 0.0f).toPoint();
    EXPECT_EQ(count_in_row(image, fallback_caret, caret), 2);  // two pixels wide, at the text's start
    EXPECT_EQ(image.pixel(0, caret.y()), fallback_caret);
}

TEST(EditorPaint, TheCaretTakesThePalettesAccent) {
    Window w(EditorMode::Note, {}, "x");
    ASSERT_TRUE(w.ready);
    const theme::Palette& nord = *theme::find_palette("nord");
    ASSERT_NE(nord.accent, fallback_caret);
    theme::set_global(nord);
    const QImage image = w.paint();
    theme::clear_global();
    EXPECT_EQ(count_in_row(image, nord.accent, w.point_at(1, 0.0f).toPoint()), 2);
    EXPECT_EQ(count_in_row(image, fallback_caret, w.point_at(1, 0.0f).toPoint()), 0);
}

TEST(EditorPaint, ASelectionHidesTheCaretAndGreysOutWithoutFocus) {
    Window w(EditorMode::Note, {}, "hello world");
    ASSERT_TRUE(w.ready);
    QTest::keyClick(w.view, Qt::Key_A, Qt::ControlModifier);
    QImage image = w.paint();
    EXPECT_EQ(count_in_row(image, fallback_caret, w.point_at(11, 0.0f).toPoint()), 0);
    const layout::Line& line = w.editor->text_layout()->lines().front();
    // Just inside the selection's top left corner, above the letters.
    const QPoint corner = w.point_at(0, 1.0f).toPoint() - QPoint(0, static_cast<int>(line.height / 2) - 1);
    const QColor tinted = image.pixelColor(corner);
    EXPECT_NEAR(tinted.alphaF(), 0.28, 0.01);
    EXPECT_TRUE(near(tinted, fallback_caret)) << std::hex << tinted.rgb();
    w.next->setFocus();
    image = w.paint();
    const QColor grey = image.pixelColor(corner);
    EXPECT_NEAR(grey.alphaF(), 0.2, 0.01);
    EXPECT_TRUE(near(grey, 0xFF888888)) << std::hex << grey.rgb();
}

// A one-line look scrolls sideways to keep the caret 12 pixels inside its right
// edge, and no further than its text's end needs: a text that fits again, or a
// short one typed over it, shows from its inset. Each case starts with a line
// typed past the edge, the caret at its end.
TEST(EditorPaint, AOneLineFieldScrollsToKeepTheCaretInside) {
    constexpr float inset = 8.0f;
    constexpr float visible = 120.0f - 12.0f;
    struct Case {
        const char* name;
        std::function<void(Window&)> keys;
        bool scrolled;  // the caret then stays 12 pixels inside the right edge
    };
    const auto fits = [](Window& w) {
        return w.editor->text_layout()->x_in_line(0, w.editor->text().size()) <= visible;
    };
    const std::vector<Case> cases{
        {"typed past the edge", [](Window&) {}, true},
        {"Home", [](Window& w) { QTest::keyClick(w.view, Qt::Key_Home); }, false},
        {"Backspace held at the end until the text fits",
         [&fits](Window& w) {
             // Until it fits, the caret stays at the right edge and the text's end with it.
             std::vector<double> caret_while_too_long;
             while (!fits(w)) {
                 QTest::keyClick(w.view, Qt::Key_Backspace);
                 w.paint();
                 if (!fits(w)) caret_while_too_long.push_back(w.point_at(w.editor->head(), 0.0f).x());
             }
             EXPECT_EQ(caret_while_too_long, std::vector<double>(caret_while_too_long.size(), visible));
         },
         false},
        {"select all, a short word", [](Window& w) {
             QTest::keyClick(w.view, Qt::Key_A, Qt::ControlModifier);
             w.paint();
             QTest::keyClicks(w.view, "Pond");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorLook look;
        look.wrap = false;
        look.inset_x = inset;
        Window w(EditorMode::Field, look);
        ASSERT_TRUE(w.ready);
        w.view->resize(120, 30);
        QTest::keyClicks(w.view, "a long line of text that cannot fit in the field");
        w.paint();
        c.keys(w);
        w.paint();
        if (c.scrolled) {
            EXPECT_GT(w.editor->scroll_x(), 0.0f);
            EXPECT_NEAR(w.point_at(w.editor->head(), 0.0f).x(), visible, 0.01);
        } else {
            EXPECT_EQ(w.editor->scroll_x(), 0.0f);
            EXPECT_NEAR(w.point_at(0, 0.0f).x(), inset, 0.01);
        }
    }
}

// A one-line field holding a long line lays out only the stretch of it around
// what shows: the caret, a click, the highlight of Ctrl+A and the scroll work
// on that stretch, the layout caches keep none of it, and every byte of the
// text stays. Each case starts with the caret at the end of the text, shown.
TEST(EditorPaint, ALongOneLineFieldLaysOutOnlyTheStretchThatShows) {
    constexpr float inset = 8.0f;
    constexpr float visible = 300.0f - 12.0f;
    const auto line_of = [](std::size_t bytes) {
        std::string text;
        for (int i = 0; text.size() < bytes; ++i) text += "word" + std::to_string(i) + (i % 9 == 8 ? ".  " : " ");
        return text;
    };
    const std::string long_line = line_of(64 * 1024);
    const std::string huge_line = line_of(2 * 1024 * 1024);
    // One word of mixed scripts, without spaces, as long as a table cell may
    // hold: 2,631 times a chunk of 38 UTF-16 units.
    std::string mixed_cell;
    for (int i = 0; i < 2631; ++i) {
        mixed_cell += "abc\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05dd" "def\u0645\u0631\u062d\u0628\u0627"
                      "\u0633\u0644\u0627\u0645\u6f22\u5b57\U0001F600\U0001F44D\U0001F3FD" "\u00e9\u0302\u1ea1\u0308" "123";
    }
    enum class Caret { RightEdge, AtInset, Inside };
    struct Case {
        const char* name;
        const std::string* text;
        std::function<void(Window&)> act;
        std::function<std::size_t(const std::string&)> head;  // where the caret ends, from the text before
        Caret caret;
        std::function<std::string(const std::string&)> after = [](const std::string& text) { return text; };
        EditorMode mode = EditorMode::Field;
    };
    const auto end = [](const std::string& text) { return text.size(); };
    // Clicks half a pixel right of where a character begins, among what shows.
    const auto click_at = [](std::size_t offset) {
        return [offset](Window& w) { w.click(w.point_at(offset), 5000); };
    };
    const std::vector<Case> cases{
        {"End", &long_line, [](Window& w) { QTest::keyClick(w.view, Qt::Key_End); }, end, Caret::RightEdge},
        {"Home",
         &long_line,
         [](Window& w) { QTest::keyClick(w.view, Qt::Key_Home); },
         [](const std::string&) { return std::size_t{0}; },
         Caret::AtInset},
        {"a click near the end", &long_line, click_at(long_line.size() - 17),
         [](const std::string& text) { return text.size() - 17; }, Caret::Inside},
        {"a jump back into the middle, then a click right of the caret",
         &long_line,
         [&](Window& w) {
             w.editor->select_utf16(long_line.size() / 2, long_line.size() / 2);
             w.paint();
             EXPECT_NEAR(w.point_at(w.editor->head(), 0.0f).x(), inset, 0.01);
             click_at(long_line.size() / 2 + 11)(w);
         },
         [](const std::string& text) { return text.size() / 2 + 11; }, Caret::Inside},
        {"Left held from the end past the stretch's start",
         &long_line,
         [](Window& w) {
             for (int i = 0; i < 3000; ++i) QTest::keyClick(w.view, Qt::Key_Left);
         },
         [](const std::string& text) { return text.size() - 3000; }, Caret::Inside},
        {"typing in the middle of 2 MB",
         &huge_line,
         [&](Window& w) {
             w.editor->select_utf16(huge_line.size() / 2, huge_line.size() / 2);
             QTest::keyClicks(w.view, "xyz");
         },
         [](const std::string& text) { return text.size() / 2 + 3; }, Caret::Inside,
         [](const std::string& text) {
             std::string typed = text;
             return typed.insert(text.size() / 2, "xyz");
         }},
        {"Backspace at the end of 2 MB", &huge_line,
         [](Window& w) {
             QTest::keyClick(w.view, Qt::Key_Backspace);
             QTest::keyClick(w.view, Qt::Key_Backspace);
         },
         [](const std::string& text) { return text.size() - 2; }, Caret::RightEdge,
         [](const std::string& text) { return text.substr(0, text.size() - 2); }},
        {"a letter and Left in a table cell of 100,000 mixed characters", &mixed_cell,
         [](Window& w) {
             QTest::keyClick(w.view, Qt::Key_X);
             QTest::keyClick(w.view, Qt::Key_Left);
             QTest::keyClick(w.view, Qt::Key_Left);
         },
         [](const std::string& text) { return text.size() - 1; }, Caret::Inside,
         [](const std::string& text) { return text + "x"; }, EditorMode::Cell},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorLook look;
        look.wrap = false;
        look.inset_x = inset;
        Window w(c.mode, look, *c.text);
        ASSERT_TRUE(w.ready);
        w.view->resize(300, 30);
        w.paint();
        const std::size_t cached = layout::layout_cache_bytes();
        c.act(w);
        w.paint();
        EXPECT_EQ(w.editor->text(), c.after(*c.text));
        EXPECT_EQ(w.editor->head(), c.head(*c.text));
        // The layout holds a stretch around the caret, a little wider than the view.
        const layout::TextLayout& laid = *w.editor->text_layout();
        const std::size_t from = w.editor->layout_from();
        const std::size_t to = from + laid.lines().back().end;
        EXPECT_LE(from, w.editor->head());
        EXPECT_GE(to, w.editor->head());
        EXPECT_LT(to - from, 16u * 1024u);
        EXPECT_LT(layout::layout_cache_bytes(), cached + 64 * 1024);
        const double caret_x = w.point_at(w.editor->head(), 0.0f).x();
        switch (c.caret) {
            case Caret::RightEdge: EXPECT_NEAR(caret_x, visible, 0.01); break;
            case Caret::AtInset: EXPECT_NEAR(caret_x, inset, 0.01); break;
            case Caret::Inside:
                EXPECT_GE(caret_x, inset - 0.01);
                EXPECT_LE(caret_x, visible + 0.01);
                break;
        }
        // The caret is drawn there, and text beside it.
        const QImage image = w.paint();
        EXPECT_EQ(count_in_row(image, fallback_caret, w.point_at(w.editor->head(), 0.0f).toPoint()), 2);
        EXPECT_TRUE(shows(image, 0xFF000000, QRect(0, 0, 300, 30)));
    }
}

// The edges of whole characters (grapheme clusters) next to a byte offset of
// the text: the last at or before it and the first at or after it.
std::pair<std::size_t, std::size_t> characters_around(std::string_view text, std::size_t at) {
    const std::size_t start = pimo::text::char_boundary_at_or_before(text, at - std::min<std::size_t>(at, 64));
    const std::string_view near = text.substr(start, at - start + 64);
    const QString units = QString::fromUtf8(near.data(), qsizetype(near.size()));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, units);
    const auto unit = qsizetype(pimo::text::utf16_len(near.substr(0, at - start)));
    graphemes.setPosition(unit);
    if (graphemes.isAtBoundary()) return {at, at};
    const auto byte = [&](qsizetype u) { return start + pimo::text::utf8_offset(near, std::size_t(u)); };
    const std::size_t before = byte(graphemes.toPreviousBoundary());
    graphemes.setPosition(unit);
    return {before, byte(graphemes.toNextBoundary())};
}

// Typing in a long word without spaces, whose stretch is cut and laid out anew
// on every key, moves the text only as far as the caret needs: a character left
// of the caret stays where it was until the caret reaches the right edge, then
// moves left by the width of each key's letter, the caret staying at the edge.
// So too in words of characters many bytes long (letters under four accents,
// emoji joined into one, flags), of which the stretch never shows one cut in
// parts at its start or end.
TEST(EditorPaint, TypingInALongWordWithoutSpacesMovesTheTextOnlyAsTheCaretNeeds) {
    constexpr float visible = 300.0f - 12.0f;
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    const std::string accented = "a\u0301\u0327\u0308\u0323" "b\u0300\u0331\u0302\u0316" "c\u030c\u0328\u0303\u0324";
    const std::string emoji = "\U0001F600\U0001F44D\U0001F3FD\U0001F1EB\U0001F1F7\U0001F469\u200D\U0001F469\u200D\U0001F467"
                              "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466\u2764\uFE0F"
                              "\U0001F469\U0001F3FD\u200D\U0001F469\U0001F3FD\u200D\U0001F467\U0001F3FD\U0001F680";
    struct Case {
        const char* name;
        const std::string* chunk;  // the word repeats it
        bool middle;               // else the caret starts at the end
    };
    const Case cases[] = {{"at the end", &letters, false},         {"in the middle", &letters, true},
                          {"accented, at the end", &accented, false}, {"accented, in the middle", &accented, true},
                          {"emoji, at the end", &emoji, false},       {"emoji, in the middle", &emoji, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& chunk = *c.chunk;
        std::string word;
        while (word.size() < 64 * 1024) word += chunk;
        const std::size_t start = c.middle ? word.size() / 2 - word.size() / 2 % chunk.size() : word.size();
        EditorLook look;
        look.wrap = false;
        look.inset_x = 8.0f;
        Window w(EditorMode::Field, look, word);
        ASSERT_TRUE(w.ready);
        w.view->resize(300, 30);
        const std::size_t caret = pimo::text::utf16_len(std::string_view(word).substr(0, start));
        w.editor->select_utf16(caret, caret);
        w.paint();
        // Far enough for the caret to cross the view and the text to move on
        // by more than the view shows.
        for (int i = 0; i < 200; ++i) {
            SCOPED_TRACE(i);
            const std::size_t head = w.editor->head();
            const std::size_t anchor = std::max(head - 5, w.editor->layout_from());
            const double anchor_x = w.point_at(anchor, 0.0f).x();
            QTest::keyClick(w.view, static_cast<char>('a' + i % 26));
            w.paint();
            ASSERT_EQ(w.editor->head(), head + 1);
            // Where the caret would be had the text stayed still.
            const double unmoved = anchor_x + w.point_at(head + 1, 0.0f).x() - w.point_at(anchor, 0.0f).x();
            EXPECT_NEAR(w.point_at(anchor, 0.0f).x(), anchor_x - std::max(0.0, unmoved - visible), 0.01);
            EXPECT_LE(w.point_at(head + 1, 0.0f).x(), visible + 0.01);

            // A character the stretch's start or end cuts lies out of sight.
            const layout::TextLayout& laid = *w.editor->text_layout();
            const std::size_t from = w.editor->layout_from();
            const std::size_t to = from + laid.lines().back().end;
            const std::size_t after_from = characters_around(w.editor->text(), from).second;
            const std::size_t before_to = characters_around(w.editor->text(), to).first;
            if (after_from != from) {
                EXPECT_LE(laid.x_in_line(0, after_from - from), w.editor->scroll_x() + 0.01);
            }
            if (before_to != to) {
                EXPECT_GE(laid.x_in_line(0, before_to - from), w.editor->scroll_x() + 300 - 0.01);
            }
        }
    }
}

// A table cell's look: one line in the interface font at 14 px.
EditorLook one_line_cell() {
    EditorLook cell;
    cell.format.font_family = "Segoe UI";
    cell.format.font_size = 14.0f;
    cell.inset_x = 10.0f;
    cell.inset_y = 11.7f;
    cell.wrap = false;
    return cell;
}

// A one-line look holding a word without spaces that mixes directions shows,
// for whatever stretch of it it lays out, what the whole text laid out left to
// right shows there: every character boundary in sight stands where the whole
// line puts it (the caret with it, less the scroll), and a click on a Latin
// letter puts the caret before that letter. Each case types "ZZ" at the end,
// or goes Home, or to the End and five characters back.
TEST(EditorPaint, AOneLineLookShowsAWordOfBothDirectionsAsTheWholeLineDoes) {
    const std::string chunk = "abc\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05dd" "def\u0645\u0631\u062d\u0628\u0627"
                              "\u0633\u0644\u0627\u0645\u6f22\u5b57\U0001F600\U0001F44D\U0001F3FD" "\u00e9\u0302\u1ea1\u0308"
                              "123";
    const auto repeated = [](std::string_view part, std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += part;
        return text;
    };
    const EditorLook cell = one_line_cell();
    struct Case {
        const char* name;
        EditorMode mode;
        EditorLook look;
        std::string text;
        QSize view;
    };
    const std::vector<Case> cases{
        {"a cell holding the chunk twice", EditorMode::Cell, cell, repeated(chunk, 2), {200, 42}},
        {"a cell holding the chunk 3,000 times", EditorMode::Cell, cell, repeated(chunk, 3000), {200, 42}},
        {"a cell of a Hebrew run between Latin letters", EditorMode::Cell, cell,
         "ab" + repeated("\u05e9\u05dc\u05d5\u05dd", 12) + repeated("xyz", 6), {150, 42}},
        {"a cell of a Hebrew word with Latin letters after it", EditorMode::Cell, cell,
         "\u05d4\u05d2\u05d3\u05e8\u05d5\u05ea" "QQ", {200, 42}},
        {"the title-bar search field holding 50 KB of the chunk", EditorMode::Field,
         search_pane::field_look(12.0f, 0xFF4A285D, 0xFF8C6FA0), repeated(chunk, 50 * 1024 / chunk.size()),
         {search_pane::TitleSearchView::kWidth, search_pane::TitleSearchView::kHeight}},
    };
    const std::vector<std::pair<const char*, std::function<void(Window&)>>> keys{
        {"ZZ typed at the end",
         [](Window& w) {
             QTest::keyClick(w.view, Qt::Key_End);
             QTest::keyClicks(w.view, "ZZ");
         }},
        {"Home", [](Window& w) { QTest::keyClick(w.view, Qt::Key_Home); }},
        {"End, then Left five times",
         [](Window& w) {
             QTest::keyClick(w.view, Qt::Key_End);
             for (int i = 0; i < 5; ++i) QTest::keyClick(w.view, Qt::Key_Left);
         }},
    };
    for (const Case& c : cases) {
        for (const auto& [name, press] : keys) {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            Window w(c.mode, c.look, c.text);
            ASSERT_TRUE(w.ready);
            w.view->resize(c.view);
            w.paint();
            press(w);
            w.paint();
            const std::string& text = w.editor->text();
            layout::LayoutParams params = w.editor->layout_params(w.editor->layout_width());
            params.change = nullptr;
            const layout::TextLayout whole = layout::layout(params);
            const auto whole_x = [&](std::size_t at) { return double(whole.x_in_line(0, at)); };
            const std::size_t from = w.editor->layout_from();
            const std::size_t to = from + w.editor->text_layout()->lines().back().end;
            const double left = w.point_at(from, 0.0f).x();
            const auto in_sight = [&](double x) { return x >= 0.0 && x <= c.view.width(); };
            std::size_t compared = 0;
            for (std::size_t at = from; at <= to; ++at) {
                if (at < text.size() && pimo::text::is_continuation(text[at])) continue;
                const double x = w.point_at(at, 0.0f).x();
                if (!in_sight(x)) continue;
                EXPECT_NEAR(x - left, whole_x(at) - whole_x(from), 0.5) << at;
                ++compared;
            }
            EXPECT_GT(compared, 4u);
            const std::size_t head = w.editor->head();
            const double caret = w.point_at(head, 0.0f).x();
            EXPECT_TRUE(in_sight(caret)) << caret;

            // The Latin letter in sight nearest the caret.
            std::optional<std::size_t> letter;
            for (std::size_t at = from; at < to; ++at) {
                if (!std::isalpha(static_cast<unsigned char>(text[at]))) continue;
                if (!in_sight(w.point_at(at, 0.0f).x()) || !in_sight(w.point_at(at + 1, 0.0f).x())) continue;
                const auto distance = [&](std::size_t i) { return std::abs(w.point_at(i, 0.0f).x() - caret); };
                if (!letter || distance(at) < distance(*letter)) letter = at;
            }
            ASSERT_TRUE(letter.has_value());
            const float into = 0.4f * float(w.point_at(*letter + 1, 0.0f).x() - w.point_at(*letter, 0.0f).x());
            const layout::Line line = whole.lines().front();
            EXPECT_EQ(whole.offset_at(float(whole_x(*letter)) + into, line.y + line.height / 2), *letter);
            w.click(w.point_at(*letter, into), 5000);
            EXPECT_EQ(w.editor->head(), *letter);
        }
    }
}

// Ctrl+A in a long one-line field highlights all the view shows, wherever it is
// scrolled to; the text stays whole, and typing replaces all of it.
TEST(EditorPaint, SelectingAllOfALongOneLineFieldHighlightsWhatShows) {
    std::string text;
    for (int i = 0; text.size() < 64 * 1024; ++i) text += "select" + std::to_string(i) + " ";
    EditorLook look;
    look.wrap = false;
    look.inset_x = 8.0f;
    Window w(EditorMode::Field, look, text);
    ASSERT_TRUE(w.ready);
    w.view->resize(300, 30);
    const std::vector<std::pair<const char*, std::function<void()>>> scrolls{
        {"from the end", [] {}},
        {"from the middle", [&] { w.editor->select_utf16(text.size() / 2, text.size() / 2); }},
        {"from the start", [&] { QTest::keyClick(w.view, Qt::Key_Home); }},
    };
    for (const auto& [name, scroll] : scrolls) {
        SCOPED_TRACE(name);
        scroll();
        w.paint();
        QTest::keyClick(w.view, Qt::Key_A, Qt::ControlModifier);
        const QImage image = w.paint();
        EXPECT_EQ(w.editor->selection(), (Range{0, text.size()}));
        // Highlighted is the stretch laid out, not the whole line.
        EXPECT_LT(w.editor->text_layout()->lines().back().end, 16u * 1024u);
        const layout::Line line = w.editor->text_layout()->lines().front();
        const int top = static_cast<int>(w.view->mapFrom(&w.root, w.editor->origin()).y() + line.y) + 1;
        for (const int x : {10, 150, 285}) {
            const QColor tinted = image.pixelColor(x, top);
            EXPECT_NEAR(tinted.alphaF(), 0.28, 0.01) << x;
            EXPECT_TRUE(near(tinted, fallback_caret)) << x << " " << std::hex << tinted.rgb();
        }
    }
    EXPECT_EQ(w.editor->text(), text);
    QTest::keyClicks(w.view, "short");
    EXPECT_EQ(w.editor->text(), "short");
    w.paint();
    EXPECT_EQ(w.editor->layout_from(), 0u);
    EXPECT_NEAR(w.point_at(0, 0.0f).x(), 8.0, 0.01);
}

// A table cell that does not wrap lays out a stretch of a long line, and its
// whole text, each line where it stands, once the text holds a line break:
// whatever edit, Undo or Redo added or took away the last one.
TEST(EditorPaint, ALongCellLaysOutItsLinesWholeWhileItsTextHoldsALineBreak) {
    std::string line;
    for (int i = 0; line.size() < 64 * 1024; ++i) line += "cell" + std::to_string(i) + " ";
    const auto shift_enter = [](Window& w) { QTest::keyClick(w.view, Qt::Key_Return, Qt::ShiftModifier); };
    const auto middle = [](Window& w) {
        const std::size_t at = w.editor->text().size() / 2;
        w.editor->select_utf16(at, at);
    };
    struct Case {
        const char* name;
        std::string text;
        std::function<void(Window&)> act;
        std::size_t lines;  // 1: a stretch of the line
    };
    const std::vector<Case> cases{
        {"Shift+Enter in the middle", line, [&](Window& w) { middle(w); shift_enter(w); }, 2},
        {"Shift+Enter, then Undo", line, [&](Window& w) { middle(w); shift_enter(w); w.editor->undo(); }, 1},
        {"Shift+Enter, Undo, then Redo", line,
         [&](Window& w) {
             middle(w);
             shift_enter(w);
             w.editor->undo();
             w.paint();
             w.editor->redo();
         },
         2},
        {"Shift+Enter, then Backspace", line,
         [&](Window& w) {
             middle(w);
             shift_enter(w);
             w.paint();
             QTest::keyClick(w.view, Qt::Key_Backspace);
         },
         1},
        {"a paste of two line breaks, then Backspace", line,
         [&](Window& w) {
             middle(w);
             w.clipboard.contents = "\n\n";
             QTest::keyClick(w.view, Qt::Key_V, Qt::ControlModifier);
             w.paint();
             QTest::keyClick(w.view, Qt::Key_Backspace);
         },
         2},
        {"a letter typed over the only line break", line + "\n" + line,
         [&](Window& w) {
             w.editor->select_utf16(line.size(), line.size() + 1);
             QTest::keyClick(w.view, Qt::Key_X);
         },
         1},
        {"the text of another editor copied, with a line break", line,
         [&](Window& w) {
             Editor other(EditorMode::Cell, {});
             other.set_text(line);
             other.edit({10, 10}, "\n", false);
             w.editor->copy_text_from(other);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorLook look;
        look.wrap = false;
        look.inset_x = 8.0f;
        Window w(EditorMode::Cell, look, c.text);
        ASSERT_TRUE(w.ready);
        w.view->resize(300, 60);
        w.paint();
        c.act(w);
        w.paint();
        const layout::TextLayout& laid = *w.editor->text_layout();
        ASSERT_EQ(laid.lines().size(), c.lines);
        if (c.lines > 1) {
            EXPECT_EQ(w.editor->layout_from(), 0u);
            EXPECT_EQ(laid.lines().back().end, w.editor->text().size());
        } else {
            EXPECT_LT(laid.lines().back().end, 16u * 1024u);
        }
    }
}

// A paste of one cluster longer than the parts a long word is shaped in (a man
// emoji joined to 233 more, 701 UTF-16 units) shows in a cell, wrapping or on
// one line, with the caret after it, and a key typed there follows it.
TEST(EditorPaint, ACellShowsAPastedClusterLongerThanAPart) {
    std::string joined = "\U0001F468";
    for (int i = 0; i < 233; ++i) joined += "\u200d\U0001F468";
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "wrapping" : "one line");
        EditorLook look;
        look.wrap = wrap;
        Window w(EditorMode::Cell, look);
        ASSERT_TRUE(w.ready);
        w.clipboard.contents = joined;
        QTest::keyClick(w.view, Qt::Key_V, Qt::ControlModifier);
        w.paint();
        EXPECT_EQ(w.editor->text(), joined);
        EXPECT_EQ(w.editor->head(), joined.size());
        QTest::keyClick(w.view, Qt::Key_X);
        w.paint();
        EXPECT_EQ(w.editor->text(), joined + "x");
    }
}

TEST(EditorPaint, OnlyNotesShowCalculatorAnswers) {
    const auto drawn_right_of_text = [](EditorMode mode) {
        Window w(mode, {}, "2+3=");
        w.next->setFocus();  // no caret in the picture
        const QImage image = w.paint();
        const int text_end = static_cast<int>(std::ceil(w.point_at(4, 0.0f).x())) + 2;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = text_end; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(drawn_right_of_text(EditorMode::Note));
    EXPECT_FALSE(drawn_right_of_text(EditorMode::Cell));
    EXPECT_FALSE(drawn_right_of_text(EditorMode::Field));
}

TEST(EditorPaint, AGrowingLookWithoutAWidthIsSizedAtFourHundred) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "grow" + std::to_string(i) + " ";
    EditorLook look;
    look.grow = true;
    Window w(EditorMode::Note, look, text);
    const auto height_at = [&](float width) {
        return static_cast<int>(std::ceil(layout::layout(w.editor->layout_params(width)).height()));
    };
    EXPECT_EQ(w.view->height(), height_at(400.0f));
    EXPECT_NE(height_at(400.0f), height_at(250.0f));
    w.view->resize(250, w.view->height());
    w.editor->edit({0, 0}, "x", false);
    EXPECT_EQ(w.view->height(), height_at(400.0f));

    look.width = 200.0f;
    w.editor->set_look(look);
    EXPECT_EQ(w.view->height(), height_at(200.0f));
}


// Records the region of every paint of one widget.
class PaintRegions final : public QObject {
public:
    explicit PaintRegions(QWidget& widget) : widget_(widget) { widget.installEventFilter(this); }
    QRegion take() { return std::exchange(painted_, {}); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &widget_ && event->type() == QEvent::Paint) painted_ |= static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QWidget& widget_;
    QRegion painted_;
};

// A key in a growing note repaints the lines it changed (and the caret), not
// the whole view; and after every key what the window holds on screen is what
// a paint of the whole window shows.
TEST(EditorPaint, AKeyRepaintsTheLinesItChangedAndTheScreenShowsAFreshPaint) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "Paragraph " + std::to_string(i) + " of the note";
        if (i % 3 == 0) text += " with words enough to wrap it onto a second line";
        text += i == 4 ? "\n12+30=\n" : "\n";
    }
    EditorLook look;
    look.grow = true;
    look.width = 280.0f;
    Window w(EditorMode::Note, look, text);
    ASSERT_TRUE(w.ready);
    w.root.resize(420, 600);
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    settle();
    PaintRegions regions(*w.view);
    const auto at = [&](std::string_view what, std::size_t after = 0) {
        const std::size_t found = w.editor->text().find(what) + after;
        w.editor->select_utf16(found, found);
        settle();
        regions.take();
    };
    const int visible = w.root.height() - w.view->y();
    struct Step {
        const char* what;
        std::function<void()> keys;
        bool few_lines;  // repaints less than half of what shows
        int lines = 0;   // when set, repaints no more than this many lines
    };
    // The lines are all of one height; a repaint reaches a line past what it
    // changed each way, for glyphs beyond their line boxes.
    const float line = layout::layout(w.editor->layout_params(280.0f)).lines()[0].height;
    const std::vector<Step> steps = {
        {"a letter in a paragraph", [&] { at("Paragraph 7", 9); QTest::keyClicks(w.view, "s"); }, true, 3},
        {"a word that wraps its line anew", [&] { at("Paragraph 9", 12); QTest::keyClicks(w.view, "new words "); }, true},
        {"a letter deleted", [&] { QTest::keyClick(w.view, Qt::Key_Backspace); }, true},
        {"the caret moved", [&] { QTest::keyClick(w.view, Qt::Key_Up); }, true},
        {"a digit in a calculation", [&] { at("+30=", 3); QTest::keyClicks(w.view, "5"); }, true, 3},
        {"a paragraph split", [&] { at("Paragraph 6", 9); QTest::keyClick(w.view, Qt::Key_Return); }, false},
        {"two paragraphs joined", [&] { QTest::keyClick(w.view, Qt::Key_Backspace); }, false},
        {"a selection typed over", [&] {
             at("Paragraph 2");
             QTest::keyClick(w.view, Qt::Key_Down, Qt::ShiftModifier);
             QTest::keyClicks(w.view, "replaced");
         }, false},
        {"a letter after the selection", [&] { QTest::keyClicks(w.view, "s"); }, true},
    };
    for (const Step& step : steps) {
        step.keys();
        settle();
        const QRect painted = regions.take().boundingRect();
        EXPECT_FALSE(painted.isEmpty()) << step.what;
        if (step.few_lines) {
            EXPECT_LT(painted.height(), visible / 2) << step.what;
        }
        if (step.lines) {
            EXPECT_LE(painted.height(), static_cast<int>(std::ceil(step.lines * line)) + 3) << step.what;
        }
        const QImage on_screen =
            w.root.screen()->grabWindow(w.root.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = w.root.grab().toImage().convertToFormat(QImage::Format_RGB32);
        regions.take();  // the fresh paint's
        ASSERT_EQ(on_screen.size(), fresh.size()) << step.what;
        EXPECT_TRUE(on_screen == fresh) << step.what;
    }
}

// A note long enough that its layouts start from the one before, in paragraphs
// of varied length, plain and bold by turns every 100 bytes.
State long_note(const EditorLook& look) {
    State note;
    for (int i = 0; note.text.size() < 20 * 1024; ++i) {
        for (int w = 3 + (i * 7) % 30; w > 0; --w) note.text += "word" + std::to_string((i * 31 + w * 17) % 97) + ' ';
        note.text.back() = '\n';
    }
    model::TextFormat bold = look.format;
    bold.bold = true;
    for (std::size_t at = 0; at < note.text.size(); at += 100) {
        note.marks.push_back(
            {at, std::min(at + 100, note.text.size()), at % 200 == 0 ? look.format : bold, std::nullopt});
    }
    return note;
}

// The editor's layout now against a fresh layout of its text, with the caches emptied.
void expect_fresh_layout(Editor& editor, float width, const std::string& what) {
    const layout::TextLayout laid = *editor.text_layout();
    layout::LayoutParams fresh = editor.layout_params(width);
    fresh.change = nullptr;
    layout::clear_layout_caches();
    layout::expect_same(laid, layout::layout(fresh), what);
}

// The editor tells the layout what each edit changed since the layout it holds;
// after every kind of change, painted or not, its layout is the one a fresh
// layout of its text gives.
TEST(EditorPaint, TheLayoutOfEachEditIsTheOneAFreshLayoutGives) {
    EditorLook look;
    look.width = 280.0f;
    const State note = long_note(look);
    Window w(EditorMode::Note, look);
    ASSERT_TRUE(w.ready);
    w.editor->set_content(EditorMode::Note, note.text, note.marks, look);
    w.paint();
    const std::size_t middle = w.editor->text().find('\n', 10000) + 5;
    struct Step {
        const char* what;
        std::function<void(Editor&)> change;
        bool paint;        // laid out by a paint, else by a caret query
        std::size_t most;  // the paragraphs an edit the editor tells lays out at most; 0: not told
    };
    const auto at = [](Editor& e, std::size_t offset) { e.select_utf16(offset, offset); };
    const std::vector<Step> steps = {
        {"a word typed in the middle", [&](Editor& e) { at(e, middle); QTest::keyClicks(w.view, "typed "); }, true, 2},
        {"a paragraph split", [&](Editor& e) { at(e, middle); QTest::keyClick(w.view, Qt::Key_Return); }, true, 3},
        {"two paragraphs joined", [&](Editor& e) { at(e, middle + 1); QTest::keyClick(w.view, Qt::Key_Backspace); }, false, 2},
        {"a letter at the start", [&](Editor& e) { at(e, 0); QTest::keyClicks(w.view, "A"); }, true, 2},
        {"a letter at the end", [&](Editor& e) { at(e, e.text().size()); QTest::keyClicks(w.view, "z"); }, false, 2},
        {"a selection over paragraphs and marks deleted", [&](Editor& e) {
             e.select_utf16(middle - 700, middle + 900);
             QTest::keyClick(w.view, Qt::Key_Delete);
         }, true, 3},
        {"two edits far apart before one layout", [&](Editor& e) {
             e.edit({300, 300}, "near ", true);
             e.edit({e.text().size() - 300, e.text().size() - 300}, "far ", true);
         }, true, 0},
        {"two edits near each other before one layout", [&](Editor& e) {
             e.edit({middle, middle}, "one ", true);
             e.edit({middle + 150, middle + 160}, "two\n", true);
         }, false, 3},
        {"an undo", [](Editor& e) { e.undo(); }, true, 3},
        {"a mark made bold", [](Editor& e) {
             std::vector<Mark> bolder = e.marks();
             bolder[bolder.size() / 2].format.font_size = 24;
             e.set_marks(bolder);
         }, true, 0},
        {"a word typed after the format change", [&](Editor& e) { at(e, middle + 3); QTest::keyClicks(w.view, "more "); }, true, 2},
    };
    for (const Step& step : steps) {
        layout::clear_layout_caches();
        step.change(*w.editor);
        if (step.paint) w.paint();
        (void)w.editor->text_layout();
        // With no earlier layout kept by the caches, only what the editor told spares the other paragraphs.
        if (step.most > 0) {
            EXPECT_LE(layout::layout_stats().paragraphs, step.most) << step.what;
        }
        expect_fresh_layout(*w.editor, 280.0f, step.what);
    }
}

// Undo and Redo pressed through a long history of a long note, with none of the
// earlier layouts left in the caches (as after many steps, or in a note too
// long for them to keep): each press lays out only the paragraphs its step
// changes, its layout is the one a fresh layout of the text gives, and Undo k
// times then Redo k times come back to each state exactly.
TEST(EditorPaint, UndoAndRedoThroughALongHistoryLayOutOnlyWhatTheyChange) {
    EditorLook look;
    look.width = 280.0f;
    const State note = long_note(look);
    Window w(EditorMode::Note, look);
    ASSERT_TRUE(w.ready);
    w.editor->set_content(EditorMode::Note, note.text, note.marks, look);
    w.paint();
    const std::size_t middle = note.text.find('\n', 10000) + 5;
    struct Step {
        const char* what;
        std::function<void(Editor&)> change;
        std::size_t most;  // the paragraphs its Undo and Redo lay out at most
    };
    const auto edit = [](std::size_t from, std::size_t to, std::string_view text) {
        return [=](Editor& e) { e.edit({from, to}, text, false); };
    };
    const std::vector<Step> steps = {
        {"a word typed in the middle", edit(middle, middle, "typed "), 2},
        {"a paragraph split", edit(middle + 3, middle + 3, "\n"), 3},
        {"a word typed at the start", edit(0, 0, "First "), 2},
        {"a word typed at the end", [](Editor& e) { e.edit({e.text().size(), e.text().size()}, " last", false); }, 2},
        {"a selection over paragraphs and marks deleted", edit(middle - 700, middle + 900, ""), 30},
        {"two paragraphs joined", [](Editor& e) {
             const std::size_t feed = e.text().find('\n', 5000);
             e.edit({feed, feed + 1}, "", false);
         }, 3},
        {"a mark made larger by the owner", [](Editor& e) {
             std::vector<Mark> larger = e.marks();
             larger[larger.size() / 3].format.font_size = 24;
             e.push_step();
             e.set_marks(larger);
         }, 3},
        {"a word replaced after the format change", edit(middle + 40, middle + 45, "other"), 2},
        {"text pasted over a line feed", edit(middle - 30, middle - 20, "pasted\ntext\n"), 4},
    };
    std::vector<State> states{w.editor->state()};
    for (const Step& step : steps) {
        step.change(*w.editor);
        w.paint();
        states.push_back(w.editor->state());
    }
    const auto press = [&](bool redo, std::size_t to, const Step& step) {
        layout::clear_layout_caches();
        QTest::keyClick(w.view, Qt::Key_Z, redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        w.paint();
        const std::string what = std::string(redo ? "the Redo of " : "the Undo of ") + step.what;
        EXPECT_EQ(w.editor->state(), states[to]) << what;
        EXPECT_LE(layout::layout_stats().paragraphs, step.most) << what;
        expect_fresh_layout(*w.editor, 280.0f, what);
    };
    for (std::size_t k = steps.size(); k > 0; --k) press(false, k - 1, steps[k - 1]);
    for (std::size_t k = 0; k < steps.size(); ++k) press(true, k + 1, steps[k]);
}

// A selection inside a word of both directions shows over the glyphs of the
// characters it holds. A table cell holds "abcשלום123" (shown "abc", "123",
// then the Hebrew right to left); Home, Right four times and Shift+Right five
// times select "לום12": the band's colour lies above each of those five
// glyphs, and above none of the others.
TEST(EditorPaint, ASelectionInsideAWordOfBothDirectionsShowsOverTheLettersItHolds) {
    const EditorLook cell = one_line_cell();
    const std::string text = "abc\u05e9\u05dc\u05d5\u05dd" "123";
    Window w(EditorMode::Cell, cell, text);
    ASSERT_TRUE(w.ready);
    w.view->resize(200, 42);
    w.paint();
    QTest::keyClick(w.view, Qt::Key_Home);
    for (int i = 0; i < 4; ++i) QTest::keyClick(w.view, Qt::Key_Right);
    for (int i = 0; i < 5; ++i) QTest::keyClick(w.view, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(w.editor->selection(), (Range{5, 13}));
    const QImage image = w.paint();

    // Where each character's glyph stands, from one layout of the line left to right.
    layout::FontSpec font = layout::text_run(cell.format, 0, std::nullopt, false, false).font;
    font.pixel_size = 14.0f;
    const QString units = QString::fromStdString(text);
    QTextLayout whole(units, layout::qfont(font));
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    whole.setTextOption(option);
    whole.beginLayout();
    QTextLine line_of_text = whole.createLine();
    line_of_text.setLineWidth(1e9);
    whole.endLayout();
    ASSERT_GT(line_of_text.naturalTextWidth(), 0.0);
    const layout::Line line = w.editor->text_layout()->lines().front();
    const int top = static_cast<int>(w.view->mapFrom(&w.root, w.editor->origin()).y() + line.y) + 1;
    const double left = w.point_at(0, 0.0f).x();
    for (int unit = 0; unit < units.size(); ++unit) {
        const QList<QGlyphRun> runs = line_of_text.glyphRuns(unit, 1);
        ASSERT_FALSE(runs.isEmpty()) << unit;
        const int x = static_cast<int>(std::floor(left + runs.front().boundingRect().center().x()));
        const QColor seen = image.pixelColor(x, top);
        const bool selected = unit >= 4 && unit < 9;
        SCOPED_TRACE(::testing::Message() << "character " << unit << " at x " << x);
        if (selected) {
            EXPECT_NEAR(seen.alphaF(), 0.28, 0.01);
            EXPECT_TRUE(near(seen, fallback_caret)) << std::hex << seen.rgba();
        } else {
            EXPECT_LT(seen.alphaF(), 0.05) << std::hex << seen.rgba();
        }
    }
}

}  // namespace
}  // namespace pimo::editor
