#include "app/window/application.h"

#include "app/platform/background.h"

namespace pimo::window {

void install_quit_hooks(QApplication& application, Workbench& workbench) {
    QApplication::setQuitOnLastWindowClosed(true);
    // Bound to the workbench: the hook goes with it.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &workbench, [&workbench] {
        // What is still being read or written finishes first, while the application
        // that receives its result exists; a file it read is then saved with the rest.
        platform::finish_background_work();
        if (!workbench.closed()) workbench.save_on_quit();
    });
    // A quit leaves the event loop with the window still open, as a stop signal
    // does. Qt's own quit would first close the window, and a window that has
    // closed is one whose changes the user chose to leave: the save above would
    // pass it over.
    QObject::connect(
        &workbench, &Workbench::quit_requested, &application, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
}

}  // namespace pimo::window
