#pragma once
// The application-wide pieces of start-up: the save at quit for every open
// main window, and quitting when the last window has closed.

#include <QApplication>

#include "app/workbench/workbench.h"

namespace pimo::window {

// Quitting waits for the work on the thread pool and hands on its results, then
// runs `Workbench::save_on_quit` once for the workbench unless the user closed its
// window; a quit the workbench asks for ends the application without closing the
// window first, so that save runs for it.
void install_quit_hooks(QApplication& application, Workbench& workbench);

}  // namespace pimo::window
