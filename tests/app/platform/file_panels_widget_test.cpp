// The open and save panels, offscreen: where they start, that a missing folder
// never reaches them, and that they start where the last file was chosen.

#include "app/platform/file_panels_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

#include <fstream>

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

}  // namespace
}  // namespace pimo::platform
