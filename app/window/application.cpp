#include "app/window/application.h"

#include <QPointer>

namespace pimo::window {

void install_quit_hooks(QApplication& application, Workbench& workbench) {
    QApplication::setQuitOnLastWindowClosed(true);
    QPointer<Workbench> guarded(&workbench);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application, [guarded] {
        if (guarded && !guarded->closed()) guarded->save_on_quit();
    });
    QObject::connect(&workbench, &Workbench::quit_requested, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
}

}  // namespace pimo::window
