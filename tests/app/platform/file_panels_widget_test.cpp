// The open and save panels, offscreen: where they start, that a missing folder
// never reaches them, and that they start where the last file was chosen; that
// each is Qt's own with a title, names the file types it lists, tells types by
// name, and leaves nothing shown.

#include "app/platform/file_panels_widget.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QComboBox>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "tests/app/workbench/harness.h"

namespace pimo::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The panels open now.
std::vector<QFileDialog*> open_panels() {
    std::vector<QFileDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible()) found.push_back(dialog);
    }
    return found;
}

// The one panel open now.
QFileDialog* open_panel() {
    const std::vector<QFileDialog*> found = open_panels();
    EXPECT_LE(found.size(), 1u) << "one panel at a time";
    return found.empty() ? nullptr : found.front();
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

    // The kept open panel comes back with an empty name box, not the name chosen.
    panels.open_file({"", first, {}}, answers.callback());
    panel = open_panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(name_box(*panel), "");
    panel->reject();
    QApplication::processEvents();
    ASSERT_EQ(answers.received.size(), 2u);
    answers.received.pop_back();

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

// Every panel the program shows is Qt's own, never the platform's (GTK's chooser
// opens each file it lists to tell its type), tells a file's type by its name,
// and has a title.
TEST(FilePanels, EveryPanelIsQtsOwnAndTellsTypesByName) {
    TempFolder folder;
    // A picture whose name says nothing: only its bytes would tell.
    const fs::path unnamed = folder.path() / "picture";
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(QString::fromStdString(unnamed.string()), "PNG"));
    }
    const QFileInfo unnamed_info(QString::fromStdString(unnamed.string()));
    ASSERT_EQ(QMimeDatabase().mimeTypeForFile(unnamed_info).name(), "image/png");
    const QString by_name = QMimeDatabase().mimeTypeForName("application/octet-stream").comment();

    QtFilePanels panels;
    panels.prepare();
    Answers answers;
    // The kept panels, and while each is open a fresh one.
    panels.open_file({"Choose a picture", folder.path(), {{"Pictures", {"png"}}}}, answers.callback());
    panels.open_file({"", folder.path(), {}}, answers.callback());
    panels.save_file({folder.path(), "one.md"}, answers.callback());
    panels.save_file({folder.path(), "two.md"}, answers.callback());
    const std::vector<QFileDialog*> shown = open_panels();
    ASSERT_EQ(shown.size(), 4u);
    std::multiset<std::pair<QString, QFileDialog::AcceptMode>> titles;
    for (QFileDialog* panel : shown) {
        EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog)) << panel->windowTitle().toStdString();
        const QAbstractFileIconProvider* names = panel->iconProvider();
        ASSERT_TRUE(names);
        EXPECT_EQ(names->type(unnamed_info), by_name) << panel->windowTitle().toStdString();
        titles.insert({panel->windowTitle(), panel->acceptMode()});
    }
    const std::multiset<std::pair<QString, QFileDialog::AcceptMode>> expected = {
        {"Open", QFileDialog::AcceptOpen},
        {"Choose a picture", QFileDialog::AcceptOpen},
        {"Save As", QFileDialog::AcceptSave},
        {"Save As", QFileDialog::AcceptSave},
    };
    EXPECT_EQ(titles, expected);
    for (QFileDialog* panel : shown) panel->reject();
    QApplication::processEvents();
    EXPECT_EQ(answers.received.size(), 4u);

    // The kept panel, shown with a request's title, takes the default again.
    panels.open_file({"", folder.path(), {}}, answers.callback());
    QFileDialog* panel = open_panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), "Open");
    panel->reject();
    QApplication::processEvents();
}

// The windows a panel may show: itself and the list of its name box's
// completions, which is a window of its own.
std::vector<QPointer<QWidget>> windows_of(QFileDialog& panel) {
    std::vector<QPointer<QWidget>> windows{&panel};
    for (QCompleter* completer : panel.findChildren<QCompleter*>()) windows.emplace_back(completer->popup());
    return windows;
}

// Runs the events until `done`: the panel's list reads its folder on a thread of its own.
template <class Done>
bool wait_for(Done done) {
    for (int round = 0; round < 1000 && !done(); ++round) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

// The names the panel's list shows, sorted, once they are those expected or the
// list has had long enough to read its folder.
std::string listed(QFileDialog& panel, const QStringList& expected) {
    auto* list = panel.findChild<QListView*>("listView");
    if (!list) return "(no list)";
    QStringList names;
    wait_for([&] {
        names.clear();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            names.append(list->model()->index(row, 0, root).data().toString());
        names.sort();
        return names == expected;
    });
    return names.join(", ").toStdString();
}

// Types `path` into the panel's name box over whatever it holds, key by key
// where the keyboard goes (to the list of completions once it shows), as a
// writer types before Enter.
void type_name(QFileDialog& panel, const fs::path& path) {
    auto* box = panel.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(box);
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    for (const QChar key : QString::fromStdString(path.string())) QTest::keyClicks(nullptr, key);
    ASSERT_EQ(box->text().toStdString(), path.string());
}

// A panel names the request's types, each with its names' patterns, and all files
// after them, and lists the first type's files whatever it was left on; a file
// whose extension is in capitals is among them. The save panel keeps the
// suggested name.
TEST(FilePanels, APanelNamesTheFileTypesItWasAskedFor) {
    TempFolder folder;
    for (const char* name : {"photo.png", "CAMERA.JPG", "notes.txt"}) std::ofstream(folder.path() / name) << name;
    struct Case {
        const char* name;
        bool save;
        FileTypes types;
        QStringList filters;
        QStringList listed;  // at first
    };
    const QStringList everything{"CAMERA.JPG", "notes.txt", "photo.png"};
    const Case cases[] = {
        {"pictures", false, {{"Pictures", {"png", "jpg"}}}, {"Pictures (*.png *.jpg)", "All files (*)"},
         {"CAMERA.JPG", "photo.png"}},
        {"any file", false, {}, {"All files (*)"}, everything},
        {"two types", false, {{"Backups", {"kestrelia"}}, {"Text", {"txt", "md"}}},
         {"Backups (*.kestrelia)", "Text (*.txt *.md)", "All files (*)"}, {}},
        {"save as text", true, {{"Text", {"txt"}}}, {"Text (*.txt)", "All files (*)"}, {"notes.txt"}},
        {"save any file", true, {}, {"All files (*)"}, everything},
    };
    QtFilePanels panels;
    Answers answers;
    // Each twice: the second time the kept panel comes back left on "All files".
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
            if (c.save)
                panels.save_file({folder.path(), "Page.txt", c.types}, answers.callback());
            else
                panels.open_file({"", folder.path(), c.types}, answers.callback());
            QFileDialog* panel = open_panel();
            ASSERT_TRUE(panel);
            EXPECT_EQ(panel->nameFilters().join(", ").toStdString(), c.filters.join(", ").toStdString());
            EXPECT_EQ(panel->selectedNameFilter().toStdString(), c.filters.front().toStdString());
            EXPECT_EQ(listed(*panel, c.listed), c.listed.join(", ").toStdString());
            EXPECT_EQ(name_box(*panel), c.save ? "Page.txt" : "");
            // The user turns to all files.
            panel->selectNameFilter("All files (*)");
            EXPECT_EQ(listed(*panel, everything), everything.join(", ").toStdString());
            panel->reject();
            QApplication::processEvents();
        }
    }
    EXPECT_EQ(answers.received.size(), 10u);
}

// The list of completions that typing a name opens goes with the panel, however
// the panel closes: a kept panel is hidden to be shown again, not destroyed, and
// the list is a window of its own.
TEST(FilePanels, TheNameCompletionClosesWithThePanel) {
    TempFolder folder;
    for (const char* name : {"picture.png", "picture.png.txt"}) std::ofstream(folder.path() / name) << name;
    struct Case {
        const char* name;
        bool fresh;  // opened while the kept panel is open
        std::function<void(QFileDialog&)> close;
        bool chooses;
    };
    // Enter goes where the keyboard goes: to the list of completions while it shows.
    const auto enter = [](QFileDialog&) { QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return); };
    const auto open = [](QFileDialog& panel) { static_cast<QDialog&>(panel).accept(); };  // the panel's own accept
    const auto cancel = [](QFileDialog& panel) { panel.reject(); };
    const Case cases[] = {
        {"Enter", false, enter, true},
        {"Enter again", false, enter, true},
        {"Open", false, open, true},
        {"Cancel", false, cancel, false},
        {"Enter in a fresh panel", true, enter, true},
        {"Cancel in a fresh panel", true, cancel, false},
    };
    QtFilePanels panels;
    Answers answers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open_panels().empty());
        if (c.fresh) panels.open_file({"", folder.path(), {}}, answers.callback());
        const std::vector<QFileDialog*> kept = open_panels();
        panels.open_file({"", folder.path(), {}}, answers.callback());
        QFileDialog* panel = nullptr;
        for (QFileDialog* shown : open_panels())
            if (std::find(kept.begin(), kept.end(), shown) == kept.end()) panel = shown;
        ASSERT_TRUE(panel);
        auto* box = panel->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(box);
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        box->setFocus();
        // The whole name over whatever the box holds, as it is typed before Enter opens the file.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, "picture.png");
        const std::vector<QPointer<QWidget>> windows = windows_of(*panel);
        ASSERT_EQ(windows.size(), 2u);
        ASSERT_TRUE(wait_for([&] { return windows.back() && windows.back()->isVisible(); })) << "the completions show";

        const std::size_t answered = answers.received.size();
        c.close(*panel);
        ASSERT_TRUE(wait_for([&] { return answers.received.size() > answered; }));
        const std::optional<fs::path> chosen = c.chooses ? std::optional(folder.path() / "picture.png") : std::nullopt;
        EXPECT_EQ(answers.received.at(answered), chosen);
        for (const QPointer<QWidget>& window : windows)
            EXPECT_FALSE(window && window->isVisible()) << (window ? window->metaObject()->className() : "");
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        for (QFileDialog* left : open_panels()) left->reject();
        QApplication::processEvents();
    }
    // Each request was answered once.
    EXPECT_EQ(answers.received.size(), 8u);
}

// A panel blocks the window as a prompt does, and keeps the keys as a prompt
// does after a click on the window behind it: under a window manager the click
// makes the window the active one (activateWindow() here); the panel takes the
// keys back, and Escape typed after the click cancels it.
TEST(FilePanels, APanelKeepsTheKeysAfterAClickOnTheWindowItBlocks) {
    TempFolder folder;
    QWidget window;
    window.setGeometry(200, 100, 1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QtFilePanels panels;
    panels.set_window(&window);
    Answers answers;
    const std::function<void()> requests[] = {
        [&] { panels.open_file({"", folder.path(), {}}, answers.callback()); },
        [&] { panels.save_file({folder.path(), "Page.md"}, answers.callback()); },
    };
    for (const auto& request : requests) {
        answers.received.clear();
        request();
        QFileDialog* panel = open_panel();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == panel; }));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == panel; }));
        QWidget* keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_TRUE(keyboard);
        QTest::keyClick(keyboard, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_EQ(answers.received, (std::vector<std::optional<fs::path>>{std::nullopt}));
        EXPECT_FALSE(panel->isVisible());
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    }
}

// A whole path typed key by key into the name box, and Enter, is taken on every
// use of a kept panel, not only the first. After the first the panel shows the
// folder of the files typed, and comes back with nothing chosen in its name box
// or its list; the path typed passes through that folder and the ones above it,
// and none of them is taken for the file.
TEST(FilePanels, EveryUseTakesAPathTypedIntoTheNameBox) {
    TempFolder folder;
    struct Case {
        const char* name;
        bool save;
        fs::path files;                  // the folder of the files typed, in the one the first use starts in
        std::vector<const char*> typed;  // a name for each use, each one completed to a file in the folder
    };
    const Case cases[] = {
        {"open", false, "notes/march", {"one.md", "two.md", "three.md"}},
        // Each folder on the way named whole by a single key.
        {"open through short names", false, "n/m", {"one.md", "two.md", "three.md"}},
        // Names of no file yet, so that no prompt to replace one comes.
        {"save", true, "s/m", {"one", "two", "three"}},
    };
    for (const Case& c : cases) {
        const fs::path files = folder.path() / c.files;
        fs::create_directories(files);
        for (const char* name : {"one.md", "two.md", "three.md"}) std::ofstream(files / name) << name;
        // Where the keys go between the uses, as the notebook's window takes them when a panel closes.
        QLineEdit elsewhere;
        elsewhere.show();
        QtFilePanels panels;
        Answers answers;
        for (const char* typed : c.typed) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << typed);
            elsewhere.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
            elsewhere.setFocus();
            if (c.save)
                panels.save_file({folder.path(), "Page.md"}, answers.callback());
            else
                panels.open_file({"", folder.path(), {}}, answers.callback());
            QFileDialog* panel = open_panel();
            ASSERT_TRUE(panel);
            // What Enter would take as the panel opens: the name suggested, or nothing.
            const std::string suggested = c.save ? (folder_of(*panel) / "Page.md").string() : "";
            EXPECT_EQ(panel->selectedFiles().join(", ").toStdString(), suggested);
            const fs::path path = files / typed;
            type_name(*panel, path);
            const std::vector<QPointer<QWidget>> windows = windows_of(*panel);
            ASSERT_TRUE(wait_for([&] { return windows.back() && windows.back()->isVisible(); })) << "the completions show";

            QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
            EXPECT_TRUE(wait_for([&] { return !answers.received.empty(); }))
                << "still open, its name box holding \"" << name_box(*panel).toStdString() << '"';
            // A panel left open would stand in the way of the next use and the next test.
            for (QFileDialog* left : open_panels()) left->reject();
            ASSERT_FALSE(answers.received.empty());
            EXPECT_EQ(answers.received.front(), path);
            answers.received.clear();
        }
    }
}

// Answers the message a panel shows with `button` ("Yes" to the question a save
// panel asks before it replaces a file, "OK" to an open panel's word that no
// file has the name typed), and keeps its words. The panel shows it in an event
// loop of its own, inside the Enter that accepted the name.
class PromptAnswerer {
public:
    explicit PromptAnswerer(QMessageBox::StandardButton button = QMessageBox::Yes) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->button(button)) return;
            question = box->text().toStdString();
            box->button(button)->click();
        });
        timer_.start();
    }
    std::string question;

private:
    QTimer timer_;
};

// A save panel puts the chosen type's first extension on a typed name unless it
// already ends, in any case, in one its type lists: a dot of its own ("week.51",
// "my.notes") names no type the program reads. Dots that end the name go first,
// and a name whose only "." is its first character has no extension. The
// question whether to replace a file names the file it would write ("my.notes"
// exists beside "my.notes.kestrelia"). A name of dots only is kept as typed. A
// typed folder ("~" too) is gone into. The kept panel serves every row in turn,
// so each request sets the extension anew: a request of no type after one of a
// type keeps "Makefile" as typed, and a type after all files were picked gives
// its extension again.
TEST(FilePanels, ASavePanelGivesANameTypedWithoutAnExtensionItsTypes) {
    TempFolder folder;
    fs::create_directories(folder.path() / "sub");
    for (const char* existing : {"old.kestrelia", "my.notes", "my.notes.kestrelia"})
        std::ofstream(folder.path() / existing) << "old";
    const FileTypes backups{{"Notebook backups", {"kestrelia", "json"}}};
    const FileTypes markdown{{"Markdown", {"md", "markdown"}}};
    const FileTypes html{{"HTML", {"html", "htm"}}};
    const FileTypes png{{"PNG pictures", {"png"}}};
    struct Case {
        std::string typed;
        FileTypes types;
        bool all_files;                     // the writer picks "All files (*)" before typing
        std::optional<std::string> chosen;  // none: the panel stays open, in the folder typed
        std::string replaced = "";          // the question to replace a file, when one comes
    };
    std::vector<Case> cases = {
        {"nightly", backups, false, "nightly.kestrelia"},
        {"nightly.kestrelia", backups, false, "nightly.kestrelia"},
        {"my.notes", backups, false, "my.notes.kestrelia", "my.notes.kestrelia already exists.\nDo you want to replace it?"},
        {"old.JSON.", backups, false, "old.JSON"},
        {".profile", backups, false, ".profile.kestrelia"},
        {"nightly.", backups, false, "nightly.kestrelia"},
        {"a.b.", backups, false, "a.b.kestrelia"},
        {"x..", backups, false, "x.kestrelia"},
        {"nightly.Kestrelia.", backups, false, "nightly.Kestrelia"},
        {"...", backups, false, "..."},
        {"Makefile", {}, false, "Makefile"},
        {"old", backups, false, "old.kestrelia", "old.kestrelia already exists.\nDo you want to replace it?"},
        {"nightly", backups, true, "nightly"},
        {"nightly", markdown, false, "nightly.md"},
        {"sub", backups, false, std::nullopt},
        {"~", backups, false, std::nullopt},
    };
    // Names with dots of their own under each type: backups, Markdown, HTML, PNG.
    struct Dotted {
        const char* typed;
        std::array<const char*, 4> chosen;
    };
    const Dotted dotted[] = {
        {"week.51", {"week.51.kestrelia", "week.51.md", "week.51.html", "week.51.png"}},
        {"v1.2.final", {"v1.2.final.kestrelia", "v1.2.final.md", "v1.2.final.html", "v1.2.final.png"}},
        {"notes.v2", {"notes.v2.kestrelia", "notes.v2.md", "notes.v2.html", "notes.v2.png"}},
        {"archive.tar", {"archive.tar.kestrelia", "archive.tar.md", "archive.tar.html", "archive.tar.png"}},
        {"report.HTML", {"report.HTML.kestrelia", "report.HTML.md", "report.HTML", "report.HTML.png"}},
        {"old.json", {"old.json", "old.json.md", "old.json.html", "old.json.png"}},
        {"notes.markdown", {"notes.markdown.kestrelia", "notes.markdown", "notes.markdown.html", "notes.markdown.png"}},
        {"page.htm", {"page.htm.kestrelia", "page.htm.md", "page.htm", "page.htm.png"}},
    };
    const std::array<const FileTypes*, 4> kinds{&backups, &markdown, &html, &png};
    for (const Dotted& d : dotted)
        for (std::size_t i = 0; i < kinds.size(); ++i) cases.push_back({d.typed, *kinds[i], false, d.chosen[i]});
    QtFilePanels panels;
    Answers answers;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.typed << " as " << (c.types.empty() ? "any file" : c.types.front().name)
                                          << (c.all_files ? " (all files)" : ""));
        answers.received.clear();
        panels.save_file({folder.path(), "Page", c.types}, answers.callback());
        QFileDialog* panel = open_panel();
        ASSERT_TRUE(panel);
        if (c.all_files) {
            auto* types = panel->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_TRUE(types);
            QTest::keyClick(types, Qt::Key_End);
            ASSERT_EQ(panel->selectedNameFilter(), "All files (*)");
        }
        // "~" as typed, the home folder; any other name in the folder.
        const fs::path typed = c.typed[0] == '~' ? fs::path(c.typed) : folder.path() / c.typed;
        type_name(*panel, typed);
        PromptAnswerer answerer;
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
        EXPECT_EQ(answerer.question, c.replaced);
        if (c.chosen) {
            ASSERT_TRUE(wait_for([&] { return !answers.received.empty(); }));
            EXPECT_EQ(answers.received.front(), folder.path() / *c.chosen);
        } else {
            QApplication::processEvents();
            EXPECT_TRUE(answers.received.empty());
            EXPECT_EQ(folder_of(*panel), c.typed[0] == '~' ? fs::path(QDir::homePath().toStdString()) : typed);
        }
        for (QFileDialog* left : open_panels()) left->reject();
        QApplication::processEvents();
    }
}

// An open panel takes a typed name as typed, whatever its type lists and
// whatever longer names stand beside it: a file of that name is the answer
// (listed or not: a plain "week" is not among the backups and texts shown), and a
// name of no file is told so and leaves the panel open. A click on a listed file
// answers that file, over a name typed before it.
TEST(FilePanels, AnOpenPanelTakesATypedNameAsTyped) {
    TempFolder folder;
    for (const char* name : {"week", "week.kestrelia", "my.notes", "my.notes.kestrelia", "page.HTM",
                             "page.HTM.kestrelia", "plan.kestrelia"})
        std::ofstream(folder.path() / name) << name;
    const FileTypes types{{"Notebook backups, text and Markdown", {"kestrelia", "json", "md", "markdown", "txt"}}};
    struct Case {
        const char* typed;                  // none: nothing typed
        const char* clicked;                // the listed file clicked after the name is typed, if any
        std::optional<std::string> chosen;  // none: the panel stays open
        std::string told = "";              // the message the panel shows
    };
    const Case cases[] = {
        {"week", nullptr, "week"},
        {"week.kestrelia", nullptr, "week.kestrelia"},
        {"my.notes", nullptr, "my.notes"},
        {"page.HTM", nullptr, "page.HTM"},
        {"plan", nullptr, std::nullopt, "plan\nFile not found.\nPlease verify the correct file name was given."},
        {"", "week.kestrelia", "week.kestrelia"},
        {"week", "week.kestrelia", "week.kestrelia"},
    };
    QtFilePanels panels;
    Answers answers;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.typed << "\" then " << (c.clicked ? c.clicked : "Enter"));
        answers.received.clear();
        panels.open_file({"", folder.path(), types}, answers.callback());
        QFileDialog* panel = open_panel();
        ASSERT_TRUE(panel);
        const QStringList shown{"my.notes.kestrelia", "page.HTM.kestrelia", "plan.kestrelia", "week.kestrelia"};
        ASSERT_EQ(listed(*panel, shown), shown.join(", ").toStdString());
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        if (*c.typed) type_name(*panel, c.typed);
        if (c.clicked) {
            // The list as it shows: names only, or names with details.
            QAbstractItemView* list = nullptr;
            for (const char* view : {"listView", "treeView"}) {
                auto* found = panel->findChild<QAbstractItemView*>(view);
                if (found && found->isVisible()) list = found;
            }
            ASSERT_TRUE(list);
            QModelIndex file;
            for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
                if (list->model()->index(row, 0, list->rootIndex()).data().toString() == c.clicked)
                    file = list->model()->index(row, 0, list->rootIndex());
            ASSERT_TRUE(file.isValid());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(file).center());
            ASSERT_EQ(name_box(*panel).toStdString(), c.clicked);
        }
        PromptAnswerer answerer(QMessageBox::Ok);
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
        if (c.chosen) {
            ASSERT_TRUE(wait_for([&] { return !answers.received.empty(); }));
            EXPECT_EQ(answers.received.front(), folder.path() / *c.chosen);
        } else {
            QApplication::processEvents();
            EXPECT_TRUE(answers.received.empty());
            EXPECT_TRUE(panel->isVisible());
        }
        EXPECT_EQ(answerer.question, c.told);
        for (QFileDialog* left : open_panels()) left->reject();
        QApplication::processEvents();
    }
}

// The backup export through the save panel: a name typed without an extension
// is written with the backup's, and the status names the file written.
TEST(FilePanels, ABackupSavedUnderANameWithoutAnExtensionGetsIts) {
    TempFolder folder;
    testing::store_workspace(folder.path() / "pimo.db", testing::small_workspace());
    testing::Window window(folder.path() / "pimo.db");
    window->run(Cmd::ExportBackup);
    ASSERT_EQ(window.platform.panels.saves.size(), 1u);
    QtFilePanels panels;
    panels.save_file(window.platform.panels.saves.back(), std::move(window.platform.panels.pending.back()));
    QFileDialog* panel = open_panel();
    ASSERT_TRUE(panel);
    type_name(*panel, folder.path() / "nightly");
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    EXPECT_TRUE(wait_for([&] {
        QThreadPool::globalInstance()->waitForDone();
        return window->saving.status.starts_with("Saved");
    }));
    EXPECT_EQ(window->saving.status, "Saved nightly.kestrelia");
    EXPECT_TRUE(fs::exists(folder.path() / "nightly.kestrelia"));
    EXPECT_FALSE(fs::exists(folder.path() / "nightly"));
    for (QFileDialog* left : open_panels()) left->reject();
}

// Whether another process can begin writing the database now: this test
// program run again (a forked copy would share this process's SQLite state).
bool another_process_can_write(const fs::path& database) {
    QProcess probe;
    probe.start(QCoreApplication::applicationFilePath(), {"--try-writing", QString::fromStdString(database.string())});
    // The sanitizer build's test program takes seconds to start on a busy machine;
    // a probe that never finished has told nothing, and fails the test.
    const bool finished = probe.waitForFinished(120'000);
    EXPECT_TRUE(finished);
    return finished && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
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
