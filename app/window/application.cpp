#include "app/window/application.h"

#include <QPointer>

#include "app/platform/background.h"

namespace pimo::window {

void install_quit_hooks(QApplication& application, Workbench& workbench) {
    QApplication::setQuitOnLastWindowClosed(true);
    QPointer<Workbench> guarded(&workbench);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application, [guarded] {
        // What is still being read or written finishes first, while the application
        // that receives its result exists; a file it read is then saved with the rest.
        platform::finish_background_work();
        if (guarded && !guarded->closed()) guarded->save_on_quit();
    });
    QObject::connect(&workbench, &Workbench::quit_requested, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
}

}  // namespace pimo::window
