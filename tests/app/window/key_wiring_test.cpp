// Keys and menu items in the main window reach the workbench's commands.

#include "app/window/key_wiring.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <filesystem>
#include <memory>
#include <random>

#include "app/keys/keymap.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"
#include "tests/app/fakes/fake_clipboard.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/fakes/fake_platform.h"
#include "tests/app/fakes/fake_prompter.h"

namespace pimo::window {
namespace {

class KeyWiring : public ::testing::Test {
protected:
    KeyWiring() {
        std::filesystem::create_directories(folder);
        store::Environment environment;
        environment.variable = [database = (folder / "pimo.db").string()](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "PIMO_DB") return database;
            return std::nullopt;
        };
        environment.account_home = [] { return std::optional<std::string>(); };
        workbench = std::make_unique<Workbench>(
            workbench::Services{clock, prompter, errors, defaults, info, urls, panels, clipboard, std::move(environment)});
        window.attach(*workbench);
        dispatcher.reset(install_keys(*qApp, window, *workbench));
        window.show();
        window.root()->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~KeyWiring() override {
        dispatcher.reset();
        window.hide();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    QAction* item(const QString& label) {
        for (QAction* menu : window.menuBar()->actions()) {
            for (QAction* action : menu->menu()->actions()) {
                if (action->text().split('\t').front() == label) return action;
            }
        }
        ADD_FAILURE() << label.toStdString();
        return nullptr;
    }

    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("pimo-keys-" + std::to_string(std::random_device()()));
    fakes::FakeClock clock;
    fakes::FakePrompter prompter;
    fakes::FakeStderr errors;
    fakes::FakeUserDefaults defaults;
    fakes::FakeWindowInfo info;
    fakes::FakeUrlOpener urls;
    fakes::FakeFilePanels panels;
    testing::FakeClipboard clipboard;
    std::unique_ptr<Workbench> workbench;
    MainWindow window;
    std::unique_ptr<keymap::KeyDispatcher> dispatcher;
};

TEST_F(KeyWiring, KeysAndMenuItemsRunTheirCommands) {
    // Every command closes the context menu: the visible sign that it ran.
    workbench->overlays.menu = workbench::ContextMenu{};
    QTest::keyClick(window.root(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_FALSE(workbench->overlays.menu);

    workbench->overlays.menu = workbench::ContextMenu{};
    QTest::keyClick(window.root(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(workbench->overlays.menu);

    workbench->timeline = timeline::Timeline{};
    item("Page Timeline")->trigger();
    EXPECT_TRUE(workbench->timeline);
    item("Zoom In")->trigger();
    EXPECT_FALSE(workbench->timeline);
}

TEST_F(KeyWiring, EscapeOnTheRootDismisses) {
    workbench->overlays.menu = workbench::ContextMenu{};
    QTest::keyClick(window.root(), Qt::Key_Escape);
    EXPECT_FALSE(workbench->overlays.menu);
}

TEST_F(KeyWiring, TheMenuBarShowsTheKeyMapsKeystrokes) {
    EXPECT_FALSE(window.menuBar()->isNativeMenuBar());
    EXPECT_EQ(item("Save")->text(), "Save\tCtrl+S");
    EXPECT_EQ(window.menuBar()->actions().size(), 7);
}

}  // namespace
}  // namespace pimo::window
