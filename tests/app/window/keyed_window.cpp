/*
 * Builds the workbench around the window, then the keys over both, and returns once the window is
 * shown and active; teardown runs in reverse.
 */
#include "tests/app/window/keyed_window.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/window/key_wiring.h"
#include "app/window/root_widget.h"

namespace pimo::window::testing {

KeyedWindow::KeyedWindow(const std::filesystem::path& database, QSize size) {
    const workbench::Services recorded = platform.services(database);
    // The platform's recorded services are passed on unchanged, except that the real window fills
    // the fifth place.
    workbench = std::make_unique<Workbench>(workbench::Services{
        recorded.clock, recorded.prompter, recorded.errors, recorded.defaults, window, recorded.urls,
        recorded.panels, recorded.clipboard, recorded.environment, recorded.update_backend,
        recorded.recognition_executor});
    window.attach(*workbench);
    keys.reset(install_keys(*qApp, window, *workbench));
    window.resize(size);
    window.show();
    // Qt remembers this focus until the window becomes active.
    window.root()->setFocus();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    QApplication::processEvents();
}

KeyedWindow::~KeyedWindow() {
    // Hidden first, while the workbench and keys still exist.
    window.hide();
    keys.reset();
    workbench.reset();
}

}  // namespace pimo::window::testing
