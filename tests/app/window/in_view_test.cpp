// What the window shows is so: a list the keys have closed is gone from the
// screen, the page list's row its keys act on is in view, and a title's editor
// shows no more than its page keeps.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/keys/keymap.h"
#include "app/surface/target.h"
#include "app/window/key_wiring.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "tests/app/fakes/window_manager.h"
#include "tests/app/window/frame_support.h"
#include "tests/app/workbench/harness.h"

namespace pimo::window {
namespace {

using pimo::testing::Platform;
using pimo::testing::TempFolder;
using testing::PageSpec;
using testing::workspace_with;

// The window as main() wires it, its keys included, over a notebook file.
struct KeyedWindow {
    explicit KeyedWindow(const model::Workspace& workspace) {
        const auto database = folder.path() / "pimo.db";
        pimo::testing::store_workspace(database, workspace);
        const workbench::Services recorded = platform.services(database);
        workbench = std::make_unique<Workbench>(workbench::Services{
            recorded.clock, recorded.prompter, recorded.errors, recorded.defaults, window, recorded.urls,
            recorded.panels, recorded.clipboard, recorded.environment, recorded.update_backend,
            recorded.recognition_executor});
        window.attach(*workbench);
        keys.reset(install_keys(*qApp, window, *workbench));
        window.resize(1000, 700);
        window.show();
        window.root()->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        QApplication::processEvents();
    }
    ~KeyedWindow() {
        window.hide();
        keys.reset();
        workbench.reset();
    }

    template <class T = QWidget>
    T* find(const char* id) {
        return window.findChild<T*>(id);
    }

    TempFolder folder;
    Platform platform;
    fakes::WindowManager window_manager;
    MainWindow window;
    std::unique_ptr<Workbench> workbench;
    std::unique_ptr<keymap::KeyDispatcher> keys;
};

// Keys as the user types them: to whatever holds the keyboard.
void type(const char* text) {
    ASSERT_TRUE(QApplication::focusWidget()) << "nothing holds the keyboard";
    QTest::keyClicks(QApplication::focusWidget(), text);
    QApplication::processEvents();
}
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    ASSERT_TRUE(QApplication::focusWidget()) << "nothing holds the keyboard";
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QApplication::processEvents();
}

// What the screen shows of the window: the pixels its last paints left, the
// parts nothing asked to repaint included.
QImage on_screen(QWidget& window) {
    QApplication::processEvents();
    QTest::qWait(20);
    return window.screen()->grabWindow(window.winId()).toImage();
}

// Escape closes the "[[" list and takes it off the screen at once: where it
// stood, the screen shows what it showed before the list opened, and Enter
// then breaks the line instead of choosing a row.
TEST(InView, EscapeTakesTheLinkListOffTheScreen) {
    auto workspace = workspace_with({{"Ideas", {{"Plan"}, {"Welcome"}, {"Well water"}}}});
    model::NoteBlock note;
    note.x = 60.0f;
    note.y = 140.0f;
    workspace.notebooks[0].sections[0].pages[0].mut().blocks.push_back(note);
    KeyedWindow app(workspace);
    Workbench& workbench = *app.workbench;
    workbench.begin_edit(note.id);
    QApplication::processEvents();
    ASSERT_TRUE(workbench.typing.editing);
    type("see ");
    const QImage before = on_screen(app.window);

    type("[[Wel");
    QWidget* list = app.find("link-completion");
    ASSERT_TRUE(list);
    ASSERT_TRUE(workbench.typing.completion);
    ASSERT_TRUE(list->isVisible());
    const QRect area(list->mapTo(&app.window, QPoint(0, 0)), list->size());
    ASSERT_TRUE(on_screen(app.window).copy(area) != before.copy(area)) << "the list is not on the screen";

    press(Qt::Key_Escape);
    ASSERT_TRUE(workbench.typing.editing);
    EXPECT_FALSE(workbench.typing.completion);
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(on_screen(app.window).copy(area) == before.copy(area)) << "the list is still on the screen";
    press(Qt::Key_Return);
    EXPECT_EQ(workbench.typing.editor->text(), "see [[Wel\n");
}

// The page list brings its selected row into view when it takes the keys (F6,
// also from full page view and with the navigation hidden, which it shows again)
// and whenever the selection changes: by its arrows, by a new page added at the
// section's end, by a page opened elsewhere. Before each step the list is
// scrolled away from the row, as a wheel leaves it.
TEST(InView, ThePageListShowsTheRowItsKeysActOn) {
    constexpr std::size_t kPages = 45;
    std::vector<PageSpec> pages;
    for (std::size_t i = 1; i <= kPages; ++i) pages.push_back({"Page " + std::to_string(i)});
    const auto workspace = workspace_with({{"Long", pages}});

    enum class Away { Top, Bottom };
    struct Case {
        const char* name;
        std::size_t selected;  // the row selected before the step
        bool keys_in_list;     // the list holds the keys before the step
        Away away;
        std::function<void(KeyedWindow&)> step;
        std::size_t expected;  // the row selected after it
    };
    const std::vector<Case> cases{
        {"F6", 40, false, Away::Top, [](KeyedWindow&) { press(Qt::Key_F6); }, 40},
        {"F6 below", 2, false, Away::Bottom, [](KeyedWindow&) { press(Qt::Key_F6); }, 2},
        // The list comes back with F6 and takes the keys at once: Down moves in it.
        {"F6 from full page view", 40, false, Away::Top,
         [](KeyedWindow&) {
             press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
             press(Qt::Key_F6);
             press(Qt::Key_Down);
         },
         41},
        {"F6 with the navigation hidden", 5, false, Away::Bottom,
         [](KeyedWindow&) {
             press(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
             press(Qt::Key_F6);
             press(Qt::Key_Down);
         },
         6},
        {"F6 from full page view with the navigation hidden", 5, false, Away::Bottom,
         [](KeyedWindow&) {
             press(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
             press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
             press(Qt::Key_F6);
             press(Qt::Key_Down);
         },
         6},
        {"Down", 40, true, Away::Top, [](KeyedWindow&) { press(Qt::Key_Down); }, 41},
        {"Up", 5, true, Away::Bottom, [](KeyedWindow&) { press(Qt::Key_Up); }, 4},
        {"a new page", 44, true, Away::Top, [](KeyedWindow&) { press(Qt::Key_N, Qt::ControlModifier); }, kPages},
        {"a page opened elsewhere", 0, false, Away::Top,
         [](KeyedWindow& app) {
             const auto& section = app.workbench->workspace().notebooks[0].sections[0];
             app.workbench->navigate(section.pages[30]->id);
             QApplication::processEvents();
         },
         30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = workspace;
        start.settings.selected_page_id = start.notebooks[0].sections[0].pages[c.selected]->id;
        KeyedWindow app(start);
        auto* list = app.find("page-list");
        auto* scroll = app.find<QScrollArea>("pages");
        ASSERT_TRUE(list && scroll);
        if (c.keys_in_list) {
            press(Qt::Key_F6);
            ASSERT_EQ(QApplication::focusWidget(), list);
        }
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the list fits its view";
        bar->setValue(c.away == Away::Top ? 0 : bar->maximum());
        QApplication::processEvents();

        c.step(app);
        const auto& section = app.workbench->workspace().notebooks[0].sections[0];
        ASSERT_GT(section.pages.size(), c.expected);
        const std::string& expected = section.pages[c.expected]->id;
        EXPECT_EQ(app.workbench->session.selected_page_id(), expected);
        if (std::string(c.name).starts_with("F6")) {
            EXPECT_EQ(QApplication::focusWidget(), list);
        }
        // The selected row lies whole inside what the list shows.
        const auto* row = list->findChild<QWidget*>(QString("page-%1").arg(c.expected));
        ASSERT_TRUE(row);
        const QRect shown(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
            << "row at " << shown.top() << ", the list shows 0 to " << scroll->viewport()->height();
    }
}

// A page title's editor takes no more than the 500 UTF-16 units a title keeps:
// typing past them is refused, a paste is cut there, and a character outside
// the Basic Multilingual Plane (two units) is never split at the boundary; what
// the editor shows is the title stored after Enter.
TEST(InView, ATitleShowsNoMoreThanItsPageKeeps) {
    const std::string face = "\U0001F600";  // two UTF-16 units
    const auto a = [](std::size_t n) { return std::string(n, 'a'); };
    struct Step {
        enum Kind { Type, Paste, SelectBack } kind;
        std::string text;  // what is typed or pasted
        int count = 0;     // the characters selected back from the caret
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"typed past the limit", {{Step::Type, a(544)}}, a(500)},
        {"a pair typed on the last unit", {{Step::Paste, a(499)}, {Step::Type, face}, {Step::Type, "b"}}, a(499) + "b"},
        {"a pair typed on the last two units", {{Step::Paste, a(498)}, {Step::Type, face}, {Step::Type, "b"}},
         a(498) + face},
        {"pasted past the limit", {{Step::Paste, a(600)}}, a(500)},
        {"a paste whose pair would pass the limit", {{Step::Paste, a(499) + face + "b"}}, a(499)},
        {"a paste ending in a pair on the limit", {{Step::Paste, a(497)}, {Step::Paste, "b" + face + "c"}},
         a(497) + "b" + face},
        {"a paste over a selection", {{Step::Paste, a(495)}, {Step::SelectBack, {}, 3}, {Step::Paste, "bcdefghij"}},
         a(492) + "bcdefghi"},
    };
    KeyedWindow app(workspace_with({{"Ideas", {{"Plan"}}}}));
    Workbench& workbench = *app.workbench;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.window.root()->setFocus();
        press(Qt::Key_N, Qt::ControlModifier);  // a new page, its title selected in its editor
        ASSERT_TRUE(workbench.typing.editing && workbench.typing.editing->target.is<surface::Target::Title>());
        for (const Step& step : c.steps) {
            if (step.kind == Step::SelectBack) {
                for (int i = 0; i < step.count; ++i) press(Qt::Key_Left, Qt::ShiftModifier);
                continue;
            }
            if (step.kind == Step::Paste) {
                QGuiApplication::clipboard()->setText(QString::fromStdString(step.text));
                press(Qt::Key_V, Qt::ControlModifier);
                continue;
            }
            // Key by key, each character as the keyboard sends it (a pair in one key).
            const QString keys = QString::fromStdString(step.text);
            for (qsizetype i = 0; i < keys.size(); i += keys[i].isHighSurrogate() ? 2 : 1) {
                const QString one = keys.mid(i, keys[i].isHighSurrogate() ? 2 : 1);
                QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, one, Qt::NoModifier);
            }
            QApplication::processEvents();
        }
        EXPECT_EQ(workbench.typing.editor->text(), c.shown);
        press(Qt::Key_Return);
        ASSERT_FALSE(workbench.typing.editing);
        EXPECT_EQ(workbench.session.selected_page()->title, c.shown);
    }
}

}  // namespace
}  // namespace pimo::window
