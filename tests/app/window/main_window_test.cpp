// The main window's shell: its options, its root element, and a close request
// that goes through the workbench.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>

#include "app/kit/theme.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "tests/app/fakes/fake_clipboard.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/fakes/fake_platform.h"
#include "tests/app/fakes/fake_prompter.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::window {
namespace {

// Builds a main window around a workbench whose clock, prompts, clipboard and file panels are
// fakes, then drives it and reads the results from the widgets and the fakes. Each test gives
// Shell its own database path, which reaches the workbench through a faked environment variable.
// The window exists first, is handed to the workbench among its services, and is then attached to
// that workbench, so the two know each other before anything is shown. Tests act through either
// side and check that the other one followed.
struct Shell {
    explicit Shell(const std::filesystem::path& database) {
        store::Environment environment;
        // Only PIMO_DB has a value; every other name reads as unset, so the real environment
        // cannot leak in. The path is captured by value because the environment is moved into the
        // workbench and outlives this parameter.
        environment.variable = [database](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "PIMO_DB") return database.string();
            return std::nullopt;
        };
        environment.account_home = [] { return std::optional<std::string>(); };
        workbench = std::make_unique<Workbench>(workbench::Services{
            clock, prompter, errors, defaults, window, urls, panels, clipboard, std::move(environment)});
        window.attach(*workbench);
    }
    fakes::FakeClock clock;
    fakes::FakePrompter prompter;
    fakes::FakeStderr errors;
    fakes::FakeUserDefaults defaults;
    fakes::FakeUrlOpener urls;
    fakes::FakeFilePanels panels;
    testing::FakeClipboard clipboard;
    MainWindow window;
    // Declared last, so it is destroyed first, while the window and the fakes passed to it still
    // exist.
    std::unique_ptr<Workbench> workbench;
};

std::filesystem::path temp_database(const char* name) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    const auto folder = std::filesystem::temp_directory_path() / ("pimo-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    // A file left by an earlier process with the same id would otherwise be opened as the
    // notebook. Removing a file that isn't there is no error.
    std::filesystem::remove(path);
    return path;
}

TEST(MainWindow, OpensCentredWithItsOptionsAndRoot) {
    Shell shell(temp_database("options.db"));
    shell.window.place();
    shell.window.show();
    EXPECT_EQ(shell.window.windowTitle(), "Pimo");
    EXPECT_EQ(shell.window.minimumSize(), QSize(720, 480));
    EXPECT_EQ(shell.window.size(), QSize(1360, 880));
    EXPECT_FALSE(shell.window.menuBar()->isNativeMenuBar());
    ASSERT_TRUE(shell.window.root());
    EXPECT_EQ(shell.window.root()->objectName(), "workbench");
    EXPECT_EQ(shell.window.width(), 1360.0f);
}

TEST(MainWindow, CloseAsksTheWorkbenchAndCloseAnywayCloses) {
    Shell shell(temp_database("close.db"));
    shell.window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&shell.window));
    // Unsaved and unsavable: a recovery session with recorded changes.
    shell.workbench->saving.recovery();
    ASSERT_TRUE(shell.workbench->session.rename_page(*shell.workbench->session.selected_page_id(), "Unsaved"));
    pimo::testing::take_up_changes(*shell.workbench);

    // close() returns false when the window refuses the close event. The window stays up while the
    // question is pending.
    EXPECT_FALSE(shell.window.close());
    EXPECT_TRUE(shell.window.isVisible());
    ASSERT_EQ(shell.prompter.count(), 1u);
    EXPECT_EQ(shell.prompter.last().buttons, (std::vector<std::string>{"Close Anyway", "Cancel"}));
    // Answers by button index: 0 is "Close Anyway". The checks follow without running the event
    // loop, so the answer itself must finish the close.
    shell.prompter.answer(0);
    EXPECT_FALSE(shell.window.isVisible());
    EXPECT_TRUE(shell.workbench->closed());
}

TEST(MainWindow, TheDialogPanelFollowsTheWorkbench) {
    Shell shell(temp_database("dialog.db"));
    shell.window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&shell.window));
    shell.workbench->prompt("New section", "Untitled", std::nullopt,
                            [](Workbench&, std::string) -> Result<void> { return {}; });
    // The pointer is used again after the cancel, so the panel has to be hidden then, not deleted.
    // No events are processed in between either: showing and hiding must happen within the
    // workbench's calls.
    auto* panel = shell.window.root()->findChild<QWidget*>("modal");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    ASSERT_TRUE(panel->findChild<QWidget*>("modal-field"));
    shell.workbench->cancel_modal();
    EXPECT_FALSE(panel->isVisible());
}

// The menu bar, its menus and the scroll bars are drawn by Qt: they take the
// theme's colours at the start and again after every change of theme.
TEST(MainWindow, WidgetsQtDrawsFollowTheTheme) {
    Shell shell(temp_database("theme.db"));
    shell.window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&shell.window));
    shell.window.menuBar()->addMenu("View");
    // It has no parent, so it can get its colours only from the application's palette, not from
    // the window's.
    QScrollBar bar(Qt::Vertical);
    const auto lightness_of_menu_bar = [&] {
        QMenuBar* menu_bar = shell.window.menuBar();
        const QImage picture = menu_bar->grab().toImage();
        // Samples near the right edge at half height, away from the menu titles on the left. In a
        // picture 1360 wide that is x = 1356.
        return picture.pixelColor(picture.width() - 4, picture.height() / 2).lightness();
    };
    for (const theme::Palette& palette : {theme::PALETTES[1], theme::PALETTES[0], theme::PALETTES[7]}) {
        shell.workbench->set_theme(palette);
        // Widgets pick up the application's palette as its change event reaches their windows.
        QApplication::processEvents();
        const QColor background = QColor::fromRgba(palette.background);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), background) << palette.id;
        EXPECT_EQ(shell.window.menuBar()->palette().color(QPalette::Window), background) << palette.id;
        EXPECT_EQ(shell.window.menuBar()->palette().color(QPalette::WindowText), QColor::fromRgba(palette.text));
        EXPECT_EQ(bar.palette().color(QPalette::Window), background) << palette.id;
        EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor::fromRgba(palette.accent));
        // Lightness runs from 0 to 255. The wide gap between the limits leaves room for the
        // style's shading, yet a bar still painted for the opposite kind of theme fails.
        if (palette.dark) {
            EXPECT_LT(lightness_of_menu_bar(), 110) << palette.id;
        } else {
            EXPECT_GT(lightness_of_menu_bar(), 200) << palette.id;
        }
    }
}

}  // namespace
}  // namespace pimo::window
