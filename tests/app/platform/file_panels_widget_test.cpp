// The open and save panels, offscreen: where they start, that a missing folder
// never reaches them, and that they start where the last file was chosen.

#include "app/platform/file_panels_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QIcon>
#include <QLineEdit>
#include <QProcess>

#include <sqlite3.h>

#include <fstream>
#include <memory>

#include "tests/app/workbench/harness.h"

namespace pimo::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The one panel open now.
QFileDialog* open_panel() {
    QFileDialog* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible()) {
            EXPECT_EQ(found, nullptr) << "one panel at a time";
            found = dialog;
        }
    }
    return found;
}

fs::path folder_of(const QFileDialog& dialog) { return fs::path(dialog.directory().absolutePath().toStdString()); }

QString name_box(const QFileDialog& dialog) {
    const auto* box = dialog.findChild<QLineEdit*>("fileNameEdit");
    return box ? box->text() : QString("(no name box)");
}

struct Answers {
    std::vector<std::optional<fs::path>> received;
    ChosenPath callback() {
        return [this](std::optional<fs::path> path) { received.push_back(std::move(path)); };
    }
};

TEST(FilePanels, StartInTheFolderAskedForOnlyWhenItExists) {
    TempFolder folder;
    QtFilePanels panels;
    Answers answers;
    const fs::path home(QDir::homePath().toStdString());

    panels.open_file({"", folder.path(), {}}, answers.callback());
    QFileDialog* panel = open_panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(folder_of(*panel), folder.path());
    EXPECT_EQ(name_box(*panel), "");
    panel->reject();
    QApplication::processEvents();

    // A "Documents" that does not exist: home, and nothing in the name box.
    panels.open_file({"", folder.path() / "Documents", {}}, answers.callback());
    panel = open_panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(folder_of(*panel), home);
    EXPECT_EQ(name_box(*panel), "");
    panel->reject();
    QApplication::processEvents();

    panels.save_file({folder.path() / "Documents", "Page.md"}, answers.callback());
    panel = open_panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(folder_of(*panel), home);
    EXPECT_EQ(name_box(*panel), "Page.md");
    panel->reject();
    QApplication::processEvents();

    ASSERT_EQ(answers.received.size(), 3u);
    for (const auto& answer : answers.received) EXPECT_FALSE(answer);
}

TEST(FilePanels, TheNextPanelStartsWhereTheLastFileWasChosen) {
    TempFolder folder;
    const fs::path first = folder.path() / "first", second = folder.path() / "second";
    fs::create_directories(first);
    fs::create_directories(second / "deeper");
    std::ofstream(second / "deeper" / "notes.md") << "text";
    QtFilePanels panels;
    Answers answers;

    panels.open_file({"", first, {}}, answers.callback());
    QFileDialog* panel = open_panel();
    ASSERT_TRUE(panel);
    panel->selectFile(QString::fromStdString((second / "deeper" / "notes.md").string()));
    static_cast<QDialog*>(panel)->accept();  // the panel's own accept, as its Open or Save button runs it
    QApplication::processEvents();
    ASSERT_EQ(answers.received.size(), 1u);
    EXPECT_EQ(answers.received.back(), second / "deeper" / "notes.md");

    // A save asked for in the first folder starts where the file was opened.
    panels.save_file({first, "Export.html"}, answers.callback());
    panel = open_panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(folder_of(*panel), second / "deeper");
    EXPECT_EQ(name_box(*panel), "Export.html");
    panel->selectFile(QString::fromStdString((second / "Export.html").string()));
    static_cast<QDialog*>(panel)->accept();  // the panel's own accept, as its Open or Save button runs it
    QApplication::processEvents();
    ASSERT_EQ(answers.received.size(), 2u);
    EXPECT_EQ(answers.received.back(), second / "Export.html");
    EXPECT_EQ(panels.start_folder(first), second);

    // A remembered folder that is gone is passed over.
    fs::remove_all(second);
    EXPECT_EQ(panels.start_folder(first), first);
    EXPECT_EQ(panels.start_folder(folder.path() / "missing"), fs::path(QDir::homePath().toStdString()));
}

// Prepared panels are the ones every request opens: none is built when asked for.
TEST(FilePanels, PreparedPanelsAreOpenedAgainForEveryRequest) {
    TempFolder folder;
    QtFilePanels panels;
    panels.prepare();
    const auto dialogs = [] { return QApplication::topLevelWidgets().count(); };
    const auto before = dialogs();
    Answers answers;
    QFileDialog* first_open = nullptr;
    QFileDialog* first_save = nullptr;
    for (int round = 0; round < 2; ++round) {
        panels.open_file({"", folder.path(), {}}, answers.callback());
        QFileDialog* panel = open_panel();
        ASSERT_TRUE(panel);
        if (!first_open) first_open = panel;
        EXPECT_EQ(panel, first_open);
        EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(name_box(*panel), "");
        panel->reject();
        QApplication::processEvents();

        panels.save_file({folder.path(), "Page.md"}, answers.callback());
        panel = open_panel();
        ASSERT_TRUE(panel);
        if (!first_save) first_save = panel;
        EXPECT_EQ(panel, first_save);
        EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(name_box(*panel), "Page.md");
        panel->reject();
        QApplication::processEvents();
    }
    EXPECT_NE(first_open, first_save);
    EXPECT_EQ(dialogs(), before);
    // Each request was answered once.
    EXPECT_EQ(answers.received.size(), 4u);
}

// Whether another process can begin writing the database now: this test
// program run again (a forked copy would share this process's SQLite state).
bool another_process_can_write(const fs::path& database) {
    QProcess probe;
    probe.start(QCoreApplication::applicationFilePath(), {"--try-writing", QString::fromStdString(database.string())});
    EXPECT_TRUE(probe.waitForFinished(10'000));
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// A panel showing the notebook's own folder lists the database and its log. It
// must not open them to tell their type: closing any handle on those files drops
// the locks this process holds on them, and another running copy could then
// write in the middle of this one's save.
TEST(FilePanels, AListOfTheNotebooksFolderLeavesItsLocksHeld) {
    TempFolder folder;
    const fs::path database = folder.path() / "notebook.db";
    sqlite3* opened = nullptr;
    const int open_code = sqlite3_open(database.c_str(), &opened);
    // Closed however the test ends, which also ends the write it holds.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> holder(opened, sqlite3_close);
    ASSERT_EQ(open_code, SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder.get(), "PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1);"
                           "BEGIN IMMEDIATE; INSERT INTO t VALUES (2);", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(fs::exists(folder.path() / "notebook.db-shm"));
    ASSERT_FALSE(another_process_can_write(database));

    QtFilePanels panels;
    Answers answers;
    panels.open_file({"", folder.path(), {}}, answers.callback());
    QFileDialog* panel = open_panel();
    ASSERT_TRUE(panel);
    // What the panel's list asks of each file it shows, with an icon theme as on
    // a desktop, where icons are looked up by the type of each file.
    const QAbstractFileIconProvider* names = panel->iconProvider();
    ASSERT_TRUE(names);
    const QString theme = QIcon::themeName();
    QIcon::setThemeName("hicolor");
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        const QFileInfo file(QString::fromStdString(entry.path().string()));
        (void)names->icon(file);
        EXPECT_FALSE(names->type(file).isEmpty()) << entry.path();
    }
    QIcon::setThemeName(theme);
    EXPECT_FALSE(another_process_can_write(database));
    panel->reject();
    QApplication::processEvents();
}

}  // namespace
}  // namespace pimo::platform
