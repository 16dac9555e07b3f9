// The application's ending: every quit runs the save at quit once more, with the
// window still open, whatever the answer that led to it; a window the user
// closed ends the application without it.

#include "app/window/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/keys/keymap.h"
#include "app/window/key_wiring.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "tests/app/workbench/harness.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

// The window as main() wires it: keys, the quit hooks, shown and active.
struct Application {
    explicit Application(const std::filesystem::path& database)
        : workbench(std::make_unique<Workbench>(platform.services(database))) {
        window.attach(*workbench);
        keys.reset(window::install_keys(*qApp, window, *workbench));
        window::install_quit_hooks(*qApp, *workbench);
        window.show();
        window.root()->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~Application() {
        // As main() does: no event of the closing window reaches a workbench that has gone.
        window.hide();
        keys.reset();
        workbench.reset();
    }

    // Runs the event loop with `steps` as its first event; the application's exit
    // code, or -1 when it did not end in time.
    int run(const std::function<void()>& steps) {
        QTimer::singleShot(0, &window, steps);
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        deadline.start(10s);
        return QApplication::exec();
    }

    Platform platform;
    window::MainWindow window;
    std::unique_ptr<Workbench> workbench;
    std::unique_ptr<keymap::KeyDispatcher> keys;
};

TEST(Application, EveryQuitSavesOnceMoreAndAClosedWindowDoesNot) {
    enum class Ending { CtrlQ, StopSignal, CloseAnyway };
    struct Case {
        const char* name;
        Ending ending;
        bool refused_first;   // the quit's own save fails, so it asks
        bool refused_at_end;  // and the file still refuses when the application ends
        bool renamed_in_file;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"Ctrl+Q with a writable file", Ending::CtrlQ, false, false, true, {}},
        {"Quit Anyway, the file writable again", Ending::CtrlQ, true, false, true, {}},
        {"Quit Anyway, the file still refusing", Ending::CtrlQ, true, true, false,
         {"pimo: could not save on quit: no space"}},
        {"a stop signal", Ending::StopSignal, false, false, true, {}},
        {"Close Anyway, the file writable again", Ending::CloseAnyway, true, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto database = folder.path() / "pimo.db";
        store_workspace(database, small_workspace());
        Application app(database);
        Workbench& workbench = *app.workbench;
        const std::string id = *workbench.session.selected_page_id();
        const std::string before = workbench.session.page(id)->title;
        rename(workbench, id, "Renamed before the end");
        if (c.refused_first) refuse_writes(database, true);

        const int code = app.run([&] {
            switch (c.ending) {
            case Ending::CtrlQ: QTest::keyClick(app.window.root(), Qt::Key_Q, Qt::ControlModifier); break;
            case Ending::StopSignal: QCoreApplication::exit(0); break;
            case Ending::CloseAnyway: app.window.close(); break;
            }
            auto& prompter = app.platform.prompter;
            ASSERT_EQ(prompter.count(), c.refused_first ? 1u : 0u);
            if (c.refused_first) {
                EXPECT_EQ(prompter.last().buttons.front(), c.ending == Ending::CloseAnyway ? "Close Anyway" : "Quit Anyway");
                prompter.answer(0);
                if (!c.refused_at_end) refuse_writes(database, false);
            }
        });

        EXPECT_EQ(code, 0);
        EXPECT_EQ(app.platform.errors.lines, c.errors);
        if (c.refused_at_end) refuse_writes(database, false);
        const auto stored = stored_workspace(database);
        ASSERT_TRUE(stored);
        EXPECT_EQ(Session(*stored).page(id)->title, c.renamed_in_file ? "Renamed before the end" : before);
    }
}

}  // namespace
}  // namespace pimo::testing
