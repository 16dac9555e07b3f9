// What the window shows is so: a list the keys have closed is gone from the
// screen, and the page list's row its keys act on is in view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/keys/keymap.h"
#include "app/window/key_wiring.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/surface/target.h"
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

}  // namespace
}  // namespace pimo::window
