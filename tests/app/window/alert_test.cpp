// The prompts of the real window: the alerts nobody asked for (a failed save, an
// unusable notebook at start-up) stand in the window's alert bar, beside the page
// and never over the line being typed, while the typing goes on where it was and
// the keys the window answers still reach it; the questions the program asks are
// Qt's own boxes and take Escape for their "Cancel".

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/editor/editor_view.h"
#include "app/keys/keymap.h"
#include "app/kit/button.h"
#include "app/platform/alert_bar_widget.h"
#include "app/platform/prompter_widget.h"
#include "app/surface/surface_widget.h"
#include "app/surface/target.h"
#include "app/window/body_view.h"
#include "app/window/key_wiring.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "core/blocks.h"
#include "core/interchange.h"
#include "tests/app/fakes/window_manager.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSaveFailed = "Your changes have not been saved";

// The window as main() wires it, its keys and its prompts, shown and active.
struct AlertWindow {
    explicit AlertWindow(const std::filesystem::path& database)
        : workbench(std::make_unique<Workbench>(services(database))) {
        window.attach(*workbench);
        keys.reset(window::install_keys(*qApp, window, *workbench));
        prompter.set_window(&window, window.root()->alert_bar());
        window.show();
        window.root()->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~AlertWindow() {
        window.hide();
        keys.reset();
        workbench.reset();
    }

    // The recording fakes of the platform, with Qt's own prompts.
    workbench::Services services(const std::filesystem::path& database) {
        const workbench::Services recorded = platform.services(database);
        return {recorded.clock,
                prompter,
                recorded.errors,
                recorded.defaults,
                recorded.window,
                recorded.urls,
                recorded.panels,
                recorded.clipboard,
                recorded.environment,
                recorded.update_backend,
                recorded.recognition_executor};
    }

    // The prompt over the window with that title, while it shows.
    QMessageBox* prompt(const QString& title) {
        QApplication::processEvents();
        for (QMessageBox* box : window.findChildren<QMessageBox*>())
            if (box->isVisible() && box->text() == title) return box;
        return nullptr;
    }
    // The alert bar's row with that title, while it shows.
    QWidget* alert(const QString& title) {
        QApplication::processEvents();
        for (QWidget* row : window.findChildren<QWidget*>("alert"))
            if (row->isVisible() && alert_title(*row) == title) return row;
        return nullptr;
    }
    // How many alerts with that title show.
    int showing(const QString& title) {
        QApplication::processEvents();
        int shown = 0;
        for (QWidget* row : window.findChildren<QWidget*>("alert")) shown += row->isVisible() && alert_title(*row) == title;
        return shown;
    }
    static QString alert_title(const QWidget& row) {
        const auto* title = row.findChild<QLabel*>("alert-title");
        return title ? title->text() : QString();
    }
    pimo::platform::AlertBar* bar() const { return window.root()->alert_bar(); }
    // Where a widget stands on the screen.
    static QRect on_screen(const QWidget& widget) { return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()); }
    // The line the caret is in, across the edited note, on the screen.
    QRect caret_line() const {
        const editor::EditorView& view = *window.root()->body()->surface()->editor_view();
        const QRectF caret = workbench->typing.editor->caret_in_layout();
        const int top = static_cast<int>(std::floor(caret.top()));
        const int bottom = static_cast<int>(std::ceil(caret.bottom()));
        return QRect(view.mapToGlobal(QPoint(0, top)), QSize(view.width(), bottom - top));
    }
    // The caret itself, on the screen.
    QRect caret() const {
        const editor::EditorView& view = *window.root()->body()->surface()->editor_view();
        const QRect caret = workbench->typing.editor->caret_in_layout().toAlignedRect();
        return QRect(view.mapToGlobal(caret.topLeft()), caret.size());
    }
    // The part of the page the window shows, on the screen.
    QRect viewport() const { return on_screen(*window.root()->body()->surface()); }

    Platform platform;
    pimo::platform::QtPrompter prompter;
    fakes::WindowManager window_manager;
    window::MainWindow window;
    std::unique_ptr<Workbench> workbench;
    std::unique_ptr<keymap::KeyDispatcher> keys;
};

// An alert's button, as the bar shows it.
theme::ButtonView* button(QWidget& alert, int index = 0) {
    return alert.findChild<theme::ButtonView*>(QString("alert-button-%1").arg(index));
}

// Types into whatever holds the keyboard, as a user at the keyboard does.
void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// A notebook whose selected page holds one note, "start".
class Alerts : public ::testing::Test {
protected:
    Alerts() {
        model::NoteBlock text;
        text.text = "start";
        note = text.id;
        page = *workspace.settings.selected_page_id;
        for (auto& section : workspace.notebooks.at(0).sections)
            for (auto& each : section.pages)
                if (each->id == page) each.mut().blocks.push_back(text);
    }

    // A new file holding the notebook, for one case of a table.
    void start_afresh() {
        database = folder.path() / ("case-" + std::to_string(++cases_) + ".db");
        store_workspace(database, workspace);
    }

    // The note's text in the file.
    std::string stored_note() const {
        const auto stored = stored_workspace(database);
        if (!stored) return "(no file)";
        const auto* found = Session(*stored).page(page);
        if (!found) return "(no page)";
        for (const auto& block : found->blocks)
            if (block.id == note) return block.text;
        return "(no note)";
    }

    // The window with the note in edit, typed into, and a save of it that failed.
    void type_until_a_save_fails(AlertWindow& app) {
        Workbench& workbench = *app.workbench;
        workbench.begin_edit(note);
        QApplication::processEvents();
        ASSERT_TRUE(workbench.typing.editing);
        editor = QApplication::focusWidget();
        ASSERT_TRUE(editor);
        workbench.typing.editor->select_utf16(5, 5);
        type(" one");
        refuse_writes(database);
        app.platform.clock.advance(2s);  // the typing is taken up and its save fails
        alert = app.alert(kSaveFailed);
        ASSERT_TRUE(alert);
    }

    TempFolder folder;
    model::Workspace workspace = small_workspace();
    std::filesystem::path database;
    std::string page;
    std::string note;
    QWidget* editor = nullptr;
    QWidget* alert = nullptr;

private:
    int cases_ = 0;
};

// The save-failure alert stands in the window while the keys typed on go into
// the note, an Enter among them, and are stored once the file takes writes again.
// It keeps its level, words and "Close", and never has the keys: a press on its
// words leaves them in the note. It goes when the user clicks "Close".
TEST_F(Alerts, TypingGoesOnIntoTheNoteWhileASaveFailureShows) {
    enum class Close { Click, ClickAfterPressingItsWords };
    for (const Close close : {Close::Click, Close::ClickAfterPressingItsWords}) {
        SCOPED_TRACE(close == Close::Click ? "closed by a click" : "its words pressed first");
        start_afresh();
        AlertWindow app(database);
        Workbench& workbench = *app.workbench;
        ASSERT_NO_FATAL_FAILURE(type_until_a_save_fails(app));
        const auto standing = app.bar()->standing(kSaveFailed);
        ASSERT_TRUE(standing);
        EXPECT_EQ(standing->level, platform::PromptLevel::Critical);
        const auto* icon = alert->findChild<QLabel*>("alert-icon");
        ASSERT_TRUE(icon);
        EXPECT_FALSE(icon->pixmap().isNull());
        const auto* detail = alert->findChild<QLabel*>("alert-detail");
        ASSERT_TRUE(detail);
        EXPECT_TRUE(detail->isVisible());
        EXPECT_TRUE(detail->text().endsWith("Use File → Export notebook to preserve this session.")) << detail->text().toStdString();
        ASSERT_TRUE(button(*alert));
        EXPECT_FALSE(button(*alert, 1));
        EXPECT_EQ(button(*alert)->button().label_text(), "Close");
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(QApplication::activeWindow(), &app.window);
        EXPECT_EQ(QApplication::focusWidget(), editor);

        type(" two");
        press(Qt::Key_Return);
        type("three");
        QApplication::processEvents();
        EXPECT_TRUE(alert->isVisible());
        ASSERT_TRUE(workbench.typing.editing);
        EXPECT_EQ(workbench.typing.editing->target, surface::Target{surface::Target::Note{note}});
        const std::string typed = workbench.typing.editor->text();
        EXPECT_EQ(typed, "start one two\nthree");

        const QPointer<QWidget> shown(alert);
        if (close == Close::ClickAfterPressingItsWords) {
            QTest::mouseClick(alert->findChild<QLabel*>("alert-title"), Qt::LeftButton);
            QTest::mouseClick(alert->findChild<QLabel*>("alert-detail"), Qt::LeftButton);
            QApplication::processEvents();
            EXPECT_TRUE(alert->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), editor);
            EXPECT_TRUE(workbench.typing.editing);
        }
        QTest::mouseClick(button(*alert), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(!shown || !shown->isVisible());
        EXPECT_FALSE(app.bar()->isVisible());
        EXPECT_TRUE(workbench.typing.editing);  // the click did not end the edit

        app.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &app.window; }));
        EXPECT_EQ(QApplication::focusWidget(), editor);
        type(" four");
        EXPECT_EQ(workbench.typing.editor->text(), typed + " four");

        refuse_writes(database, false);
        app.platform.clock.advance(2s);
        EXPECT_EQ(stored_note(), typed + " four");
    }
}

// A save that keeps failing is told by one alert, however many saves fail while
// it shows (the delayed ones, Ctrl+S): it stands in the bar between the page and
// the status bar, across the window, the page shorter by its height, and goes by
// itself once a save gets through, the status saying so and the page its full
// height again. The next failure is told afresh, once.
TEST_F(Alerts, OneAlertTellsASaveFailureAndGoesWhenASaveGetsThrough) {
    start_afresh();
    AlertWindow app(database);
    Workbench& workbench = *app.workbench;
    const QWidget& body = *app.window.root()->body();
    const int full_page = body.height();
    ASSERT_NO_FATAL_FAILURE(type_until_a_save_fails(app));
    const QRect bar = AlertWindow::on_screen(*app.bar());
    const QWidget* status_bar = app.window.root()->status_bar();
    ASSERT_TRUE(status_bar->isVisible());
    const QRect root = AlertWindow::on_screen(*app.window.root());
    EXPECT_EQ(bar.bottom() + 1, status_bar->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_EQ(AlertWindow::on_screen(body).bottom() + 1, bar.top());
    EXPECT_EQ(bar.left(), root.left());
    EXPECT_EQ(bar.width(), root.width());
    EXPECT_TRUE(AlertWindow::on_screen(*alert).intersects(bar));
    EXPECT_GT(bar.height(), 0);
    EXPECT_EQ(body.height(), full_page - bar.height());

    const QPointer<QWidget> first(alert);
    for (int i = 0; i < 3; ++i) press(Qt::Key_S, Qt::ControlModifier);
    type(" two");
    app.platform.clock.advance(2s);
    EXPECT_EQ(workbench.saving.status, "Save failed — export a backup");
    EXPECT_EQ(app.showing(kSaveFailed), 1);
    EXPECT_TRUE(first && first->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), editor);

    refuse_writes(database, false);
    type(" three");
    app.platform.clock.advance(2s);
    EXPECT_EQ(stored_note(), "start one two three");
    EXPECT_EQ(workbench.saving.status, kSavedStatus);
    EXPECT_EQ(app.showing(kSaveFailed), 0);
    EXPECT_FALSE(app.bar()->isVisible());
    EXPECT_EQ(body.height(), full_page);
    EXPECT_EQ(QApplication::focusWidget(), editor);

    refuse_writes(database);
    type(" four");
    app.platform.clock.advance(2s);
    EXPECT_EQ(app.showing(kSaveFailed), 1);
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(app.showing(kSaveFailed), 1);
    refuse_writes(database, false);
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(app.showing(kSaveFailed), 0);
    EXPECT_EQ(stored_note(), "start one two three four");
    EXPECT_EQ(workbench.saving.status, kSavedStatus);
    type(" five");
    EXPECT_EQ(workbench.typing.editor->text(), "start one two three four five");
}

// The alert never hides the line being typed: with the caret on the page's last
// visible line the page, made shorter by the alert, scrolls that line up into
// what it still shows, and with the caret on its first visible line nothing
// moves; either way the alert and the caret's line do not meet, and the typing
// that goes on stays in view. A table cell's line on the last visible line is
// kept in view as a note's is.
TEST_F(Alerts, TheAlertNeverHidesTheLineBeingTyped) {
    std::string lines;
    for (int i = 1; i <= 60; ++i) lines += (i > 1 ? "\n" : "") + ("line " + std::to_string(i));
    // A table far below the view, whose second row the cell's case edits.
    model::NoteBlock table;
    table.kind = model::BlockKind::Table;
    table.cells = {{"head", "more"}, {"cell", ""}};
    table.y = 2400.0f;
    table.height = 84.0f;
    for (auto& section : workspace.notebooks.at(0).sections)
        for (auto& each : section.pages)
            if (each->id == page) {
                for (auto& block : each.mut().blocks)
                    if (block.id == note) block.text = lines;
                each.mut().blocks.push_back(table);
            }
    const auto stored_cell = [&] {
        const auto stored = stored_workspace(database);
        const auto* found = stored ? Session(*stored).page(page) : nullptr;
        const auto* block = found ? model::find_block(*found, table.id) : nullptr;
        return block ? block->cells.at(1).at(0) : std::string("(no table)");
    };
    enum class Caret { LastVisibleLine, FirstVisibleLine, CellOnTheLastVisibleLine };
    struct Case {
        const char* name;
        Caret caret;
    };
    for (const Case c : {Case{"on the last visible line", Caret::LastVisibleLine},
                         Case{"on the first visible line", Caret::FirstVisibleLine},
                         Case{"in a cell on the last visible line", Caret::CellOnTheLastVisibleLine}}) {
        SCOPED_TRACE(c.name);
        const bool cell = c.caret == Caret::CellOnTheLastVisibleLine;
        start_afresh();
        AlertWindow app(database);
        app.window.resize(1000, 700);
        QApplication::processEvents();
        Workbench& workbench = *app.workbench;
        if (cell) {
            workbench.begin_edit_cell(table.id, 1, 0);
        } else {
            workbench.begin_edit(note);
        }
        QApplication::processEvents();
        ASSERT_TRUE(workbench.typing.editing);
        editor = QApplication::focusWidget();
        if (cell) {
            // The caret's move brings the cell up from below: onto the last visible line.
            press(Qt::Key_End);
        } else {
            // At the end of the note, which the page scrolls to: its last visible line.
            const auto end = static_cast<std::size_t>(QString::fromStdString(lines).size());
            workbench.typing.editor->select_utf16(end, end);
        }
        QApplication::processEvents();
        if (c.caret == Caret::FirstVisibleLine) {
            // Up until the page scrolls to follow: the caret is then on its first visible line.
            const float bottom = workbench.surface.scroll.y;
            for (int i = 0; i < 60 && workbench.surface.scroll.y == bottom; ++i) press(Qt::Key_Up);
            ASSERT_LT(workbench.surface.scroll.y, bottom);
            QApplication::processEvents();
        }
        const QRect viewport = app.viewport();
        const QRect before = app.caret_line();
        ASSERT_TRUE(viewport.contains(app.caret()));
        const int line_height = before.height();
        if (c.caret == Caret::FirstVisibleLine) {
            EXPECT_LT(before.top() - line_height, viewport.top());  // none above it
        }
        if (c.caret == Caret::LastVisibleLine) {
            EXPECT_GT(before.bottom() + line_height, viewport.bottom());  // no whole line below it
        }

        type(" more");
        const float scrolled = workbench.surface.scroll.y;
        refuse_writes(database);
        app.platform.clock.advance(2s);  // the typing is taken up and its save fails
        ASSERT_TRUE(app.alert(kSaveFailed));
        // On the last visible line the page moves up as the alert takes its room.
        if (c.caret != Caret::FirstVisibleLine) {
            EXPECT_GT(workbench.surface.scroll.y, scrolled);
        }
        for (const char* typed : {"", " and", " on"}) {
            SCOPED_TRACE(std::string("typed on: \"") + typed + "\"");
            type(typed);
            QApplication::processEvents();
            EXPECT_EQ(QApplication::focusWidget(), editor);
            const QRect line = app.caret_line();
            EXPECT_FALSE(line.intersects(AlertWindow::on_screen(*app.bar())));
            EXPECT_FALSE(line.intersects(AlertWindow::on_screen(*app.alert(kSaveFailed))));
            EXPECT_TRUE(app.viewport().contains(app.caret()));
            EXPECT_TRUE(app.viewport().contains(line.topLeft()) && app.viewport().contains(line.bottomLeft()));
            if (c.caret == Caret::FirstVisibleLine) {
                EXPECT_EQ(line.top(), before.top());  // the page did not move
            }
        }
        EXPECT_NE(workbench.typing.editor->text().find(" more and on"), std::string::npos);
        refuse_writes(database, false);
        app.platform.clock.advance(2s);
        EXPECT_EQ(cell ? stored_cell() : stored_note(), workbench.typing.editor->text());
        EXPECT_EQ(app.showing(kSaveFailed), 0);
    }
}

// Ctrl+Q typed while the alert shows is the window's: it quits when the file
// takes the save at quit, and otherwise asks, with a prompt that blocks the window
// as every prompt that asks does.
TEST_F(Alerts, CtrlQReachesTheWindowWhileASaveFailureShows) {
    for (const bool writable_at_quit : {true, false}) {
        SCOPED_TRACE(writable_at_quit ? "the file takes the save at quit" : "the file still refuses");
        start_afresh();
        AlertWindow app(database);
        Workbench& workbench = *app.workbench;
        ASSERT_NO_FATAL_FAILURE(type_until_a_save_fails(app));
        type(" two");
        if (writable_at_quit) refuse_writes(database, false);

        QSignalSpy quits(&workbench, &Workbench::quit_requested);
        const QPointer<QWidget> shown(alert);
        press(Qt::Key_Q, Qt::ControlModifier);
        if (writable_at_quit) {
            EXPECT_EQ(quits.count(), 1);
            EXPECT_EQ(stored_note(), "start one two");
            EXPECT_EQ(app.showing(kSaveFailed), 0);  // the save got through
            continue;
        }
        EXPECT_TRUE(shown && shown->isVisible());
        EXPECT_EQ(quits.count(), 0);
        QMessageBox* ask = app.prompt("Some changes have not been saved");
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->windowModality(), Qt::WindowModal);
        EXPECT_EQ(QApplication::activeModalWidget(), ask);
        EXPECT_EQ(QApplication::activeWindow(), ask);
        EXPECT_EQ(ask->buttons().size(), 2);
        QTest::mouseClick(ask->buttons()[0], Qt::LeftButton);  // Quit Anyway
        QApplication::processEvents();
        EXPECT_EQ(quits.count(), 1);
        refuse_writes(database, false);
    }
}

// Every question the program asks takes Escape for its "Cancel": the box goes,
// nothing changes (the page is not deleted, the program neither quits nor
// relaunches, the window stays), and the keys go back where they went before it
// asked: Ctrl+N then makes a page.
TEST_F(Alerts, EscapeAnswersEveryQuestionWithCancel) {
    const std::string notebook = workspace.notebooks.at(0).id;
    model::SectionGroup grouping;
    const std::string group = grouping.id;
    workspace.notebooks.at(0).section_groups.push_back(grouping);
    workspace.notebooks.at(0).sections.at(1).group_id = group;
    model::InkStroke stroke;
    stroke.points = {{10, 10}, {60, 40}};
    for (auto& section : workspace.notebooks.at(0).sections)
        for (auto& each : section.pages)
            if (each->id == page) each.mut().ink.push_back(stroke);
    const auto backup = folder.path() / "old.kestrelia";
    std::ofstream(backup) << *interchange::to_json(small_workspace());
    // A change the file refuses stays unsaved, and leaving asks first.
    const auto unsaved = [this](AlertWindow& app) { rename(*app.workbench, page, "Kept only here"); };
    const auto nothing = [](AlertWindow&) {};
    const auto run = [](Cmd command, model::OptText target = std::nullopt) {
        return [command, target](AlertWindow& app) { app.workbench->run(command, target); };
    };
    struct Question {
        const char* title;
        const char* go_on;
        bool refusing;  // the file refuses writes
        std::function<void(AlertWindow&)> prepare;
        std::function<void(AlertWindow&)> ask;
    };
    const Question questions[] = {
        {"Delete page?", "Delete", false, nothing, run(Cmd::DeletePage)},
        {"Delete section?", "Delete", false, nothing, run(Cmd::DeleteSection)},
        {"Delete notebook?", "Delete", false, nothing, run(Cmd::DeleteNotebook, notebook)},
        {"Ungroup sections?", "Ungroup", false, nothing, run(Cmd::UngroupSections, group)},
        {"Clear ink?", "Clear ink", false, nothing, run(Cmd::ClearInk)},
        {"Restore this version?", "Restore", false,
         [this](AlertWindow& app) {
             ASSERT_TRUE(app.workbench->session.save_version(page, "Saved version"));
             take_up_changes(*app.workbench);
         },
         [](AlertWindow& app) {
             app.workbench->run(Cmd::ShowVersions);
             app.workbench->choose_row(0, true);
         }},
        {"Open this notebook backup?", "Open backup", false, nothing,
         [&backup](AlertWindow& app) {
             app.workbench->run(Cmd::Import);
             app.platform.panels.choose(backup);
         }},
        {"Some changes have not been saved", "Quit Anyway", true, unsaved,
         [](AlertWindow&) { press(Qt::Key_Q, Qt::ControlModifier); }},
        {"Some changes have not been saved", "Close Anyway", true, unsaved,
         [](AlertWindow& app) { app.window.close(); }},
        {"Some changes have not been saved", "Relaunch Anyway", true,
         [&unsaved](AlertWindow& app) {
             Workbench& workbench = *app.workbench;
             workbench.run(Cmd::CheckForUpdates);
             app.platform.updates.finish_check(
                 update::Release{"9.0.0", "https://h/Pimo-9.0.0.zip", std::nullopt, std::string(64, 'a'), "sig"});
             workbench.press_update(update::Action::Install);
             app.platform.updates.finish_install({});
             unsaved(app);
         },
         [](AlertWindow& app) { app.workbench->press_update(update::Action::Relaunch); }},
    };
    for (const Question& q : questions) {
        SCOPED_TRACE(q.go_on);
        start_afresh();
        AlertWindow app(database);
        Workbench& workbench = *app.workbench;
        if (q.refusing) refuse_writes(database);
        ASSERT_NO_FATAL_FAILURE(q.prepare(app));
        const model::Workspace before = workbench.workspace();
        QWidget* keys = QApplication::focusWidget();
        ASSERT_TRUE(keys);
        QSignalSpy quits(&workbench, &Workbench::quit_requested);
        QSignalSpy closes(&workbench, &Workbench::close_requested);

        q.ask(app);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = app.prompt(q.title)) != nullptr; }));
        ASSERT_EQ(box->buttons().size(), 2);
        EXPECT_EQ(box->buttons()[0]->text(), q.go_on);
        EXPECT_EQ(box->buttons()[1]->text(), "Cancel");
        EXPECT_EQ(QApplication::activeModalWidget(), box);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }));
        const QPointer<QMessageBox> shown(box);
        press(Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_TRUE(!shown || !shown->isVisible());

        EXPECT_TRUE(workbench.workspace() == before);
        EXPECT_FALSE(workbench.overlays.modal);
        EXPECT_EQ(quits.count(), 0);
        EXPECT_EQ(closes.count(), 0);
        EXPECT_FALSE(workbench.allow_close);
        EXPECT_TRUE(app.platform.updates.relaunched.empty());
        EXPECT_TRUE(app.window.isVisible());

        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &app.window; }));
        EXPECT_EQ(QApplication::focusWidget(), keys);
        const auto selected = workbench.session.selected_page_id();
        press(Qt::Key_N, Qt::ControlModifier);
        EXPECT_NE(workbench.session.selected_page_id(), selected);
        if (q.refusing) refuse_writes(database, false);
    }
}

// A notebook that cannot be opened is told when the window first stands, in its
// alert bar, and the window is the user's at once: a new page's title typed then
// is the page's. The warning goes with its "Close".
TEST(StartupAlert, TheWindowTakesTypingWhileTheStorageWarningShows) {
    TempFolder folder;
    const auto database = folder.path() / "pimo.db";
    std::ofstream(database) << std::string(4096, 'x');
    AlertWindow app(database);
    Workbench& workbench = *app.workbench;
    QWidget* warning = app.alert("Notebook storage could not be opened");
    ASSERT_TRUE(warning);
    const auto standing = app.bar()->standing("Notebook storage could not be opened");
    ASSERT_TRUE(standing);
    EXPECT_EQ(standing->level, platform::PromptLevel::Warning);
    EXPECT_TRUE(warning->findChild<QLabel*>("alert-detail")->text().contains("The stored notebook has not been replaced."));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), &app.window);

    press(Qt::Key_N, Qt::ControlModifier);
    type("Plans");
    press(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(warning->isVisible());
    const auto selected = workbench.session.selected_page_id();
    ASSERT_TRUE(selected);
    EXPECT_EQ(workbench.session.page(*selected)->title, "Plans");
    QTest::mouseClick(button(*warning), Qt::LeftButton);
    EXPECT_EQ(app.showing("Notebook storage could not be opened"), 0);
    EXPECT_FALSE(app.bar()->isVisible());
}

}  // namespace
}  // namespace pimo::testing
