// Wires the application, the platform, the workbench and its window.

#include <QApplication>

#include "app/platform/clipboard.h"
#include "app/platform/clock.h"
#include "app/platform/file_panels_widget.h"
#include "app/platform/heap.h"
#include "app/platform/prompter_widget.h"
#include "app/platform/qt_platform.h"
#include "app/recognition/ocr.h"
#include "app/text/fonts.h"
#include "app/update/config.h"
#include "app/window/application.h"
#include "app/window/key_wiring.h"
#include "app/window/main_window.h"
#include "app/workbench/workbench.h"

int main(int argc, char** argv) {
    // Before any thread exists: the recognition engine's thread pool reads its
    // limit once, and after an update /proc/self/exe names the removed old copy.
    pimo::ocr::limit_engine_threads();
    (void)pimo::update::startup_executable();
    pimo::platform::keep_heap_for_reuse();
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Pimo");
    QApplication::setApplicationName("Pimo");
    // Ties the window to the installed desktop entry (pimo.desktop) and its icon.
    QGuiApplication::setDesktopFileName("pimo");
    pimo::theme::install_font_aliases();
    QApplication::setFont(pimo::theme::ui_font(13));

    pimo::platform::QtPrompter prompter;
    pimo::platform::QtStderr errors;
    pimo::platform::QtUserDefaults defaults;
    pimo::platform::QtUrlOpener urls;
    pimo::platform::QtFilePanels panels;
    pimo::window::MainWindow window;
    pimo::Workbench workbench({pimo::platform::system_clock(), prompter, errors, defaults, window, urls, panels,
                               pimo::SystemClipboard::instance()});
    pimo::window::install_quit_hooks(application, workbench);

    window.attach(workbench);
    pimo::window::install_keys(application, window, workbench);
    prompter.set_window(&window);
    panels.set_window(&window);
    window.place();
    window.show();
    window.raise();
    window.activateWindow();
    const int status = QApplication::exec();
    // The views hold the workbench, which goes before the window: hide them while
    // it is still there, so no focus or leave event of the closing window reaches it.
    window.hide();
    return status;
}
