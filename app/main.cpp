// Wires the application, the platform, the workbench and its window.

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

#include "app/export/png.h"
#include "app/platform/clipboard.h"
#include "app/platform/clock.h"
#include "app/platform/file_panels_widget.h"
#include "app/platform/heap.h"
#include "app/platform/prompter_widget.h"
#include "app/platform/qt_platform.h"
#include "app/platform/quit_signals.h"
#include "app/text/fonts.h"
#include "app/update/config.h"
#include "app/window/application.h"
#include "app/window/key_wiring.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"

int main(int argc, char** argv) {
    // Before any thread exists: after an update /proc/self/exe names the removed
    // old copy. (The text engine's OpenMP runtime is not limited from here: it read
    // OMP_THREAD_LIMIT when it was loaded, before main(); the program's own
    // entry points in recognition/engine_threads.cpp keep it on one thread.)
    (void)pimo::update::startup_executable();
    pimo::platform::keep_heap_for_reuse();
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Pimo");
    QApplication::setApplicationName("Pimo");
    // Ties the window to the installed desktop entry (pimo.desktop) and its icon.
    QGuiApplication::setDesktopFileName("pimo");
    pimo::theme::install_font_aliases();
    pimo::png::install_renderer_fonts();
    QApplication::setFont(pimo::theme::ui_font(13));
    // A stop signal cannot wait for an answer to a prompt, so it does not close the
    // window (which asks when a save fails): it leaves the event loop at once, and
    // the quit hook writes what can be written and reports what could not.
    pimo::platform::QuitSignals stop_signals;
    QObject::connect(&stop_signals, &pimo::platform::QuitSignals::received, &application,
                     [] { QCoreApplication::exit(0); });

    pimo::platform::QtPrompter prompter;
    pimo::platform::QtStderr errors;
    pimo::platform::QtUserDefaults defaults;
    pimo::platform::QtUrlOpener urls;
    pimo::platform::QtFilePanels panels;
    pimo::window::MainWindow window;
    pimo::Workbench workbench({pimo::platform::system_clock(), prompter, errors, defaults, window, urls, panels,
                               pimo::SystemClipboard::instance()});
    pimo::window::install_quit_hooks(application, workbench);
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &workbench,
                     [&workbench](QSessionManager&) { workbench.save_for_session_end(); });

    window.attach(workbench);
    pimo::window::install_keys(application, window, workbench);
    prompter.set_window(&window, window.root()->alert_bar());
    panels.set_window(&window);
    window.place();
    window.show();
    window.raise();
    window.activateWindow();
    // Once the window stands: building a file panel takes its thread a noticeable
    // moment, better spent now than when the user asks for one.
    QTimer::singleShot(std::chrono::seconds(1), &window, [&panels] { panels.prepare(); });
    const int status = QApplication::exec();
    // The views hold the workbench, which goes before the window: hide them while
    // it is still there, so no focus or leave event of the closing window reaches it.
    window.hide();
    return status;
}
