// While a part drawn over the window holds the keys (a dialog, a prompt, the
// palette, the File view), Tab and Shift+Tab go round its own fields and never
// reach what it covers: the page, the note being edited, the search fields.
// With none shown, they stop only on the parts whose keys act.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/editor.h"
#include "app/editor/editor_view.h"
#include "app/keys/keymap.h"
#include "app/window/key_wiring.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"
#include "core/blocks.h"
#include "tests/app/window/keyed_window.h"
#include "tests/app/workbench/harness.h"

namespace pimo::window {
namespace {

using namespace std::chrono_literals;
using pimo::testing::Platform;
using pimo::testing::TempFolder;

// The window as main() wires it, its keys included, over a notebook file whose
// selected page holds one note "log".
struct KeyedWindow : testing::KeyedWindow {
    explicit KeyedWindow(const std::filesystem::path& database) : testing::KeyedWindow(database, {1200, 800}) {}
};

// Keys as the user types them: to whatever holds the keyboard.
void type(const char* text) {
    ASSERT_TRUE(QApplication::focusWidget()) << "nothing holds the keyboard";
    QTest::keyClicks(QApplication::focusWidget(), text);
    QApplication::processEvents();
}
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    ASSERT_TRUE(QApplication::focusWidget()) << "nothing holds the keyboard";
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QApplication::processEvents();
}

void trigger(KeyedWindow& app, const char* action) {
    auto* item = app.window.menuBar()->findChild<QAction*>(action);
    ASSERT_TRUE(item) << action;
    item->trigger();
    QApplication::processEvents();
}

const model::NoteSection* section_titled(const model::Workspace& workspace, const std::string& title) {
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections)
            if (section.title == title) return &section;
    return nullptr;
}

// The open table dialog's fields, row by row.
std::vector<std::string> table_fields(const Workbench& workbench) {
    std::vector<std::string> texts;
    const auto* table = workbench.overlays.modal ? workbench.overlays.modal->kind.get_if<dialogs::Kind::Table>() : nullptr;
    if (!table) return texts;
    for (const auto& row : table->grid)
        for (const auto& field : row) texts.push_back(field->text());
    return texts;
}

// A dialog's one field, or the palette's query.
std::string first_field(const Workbench& workbench) {
    if (!workbench.overlays.modal) return "(no dialog)";
    const auto& kind = workbench.overlays.modal->kind;
    if (const auto* prompt = kind.get_if<dialogs::Kind::Prompt>()) return prompt->field->text();
    if (const auto* open = kind.get_if<dialogs::Kind::CommandPalette>()) return open->palette.query->text();
    return "(another dialog)";
}

// The note "log" near the top of the page.
model::NoteBlock log_note() {
    model::NoteBlock note;
    note.text = "log";
    note.x = 60.0f;
    note.y = 140.0f;
    return note;
}

// A small notebook whose selected page holds only the note.
model::Workspace with_one_note(const model::NoteBlock& note) {
    auto workspace = pimo::testing::small_workspace();
    workspace.notebooks[0].sections[0].pages[0].mut().blocks = {note};
    return workspace;
}

// The fields of Insert table as it opens: three columns, a heading row and two empty rows.
const std::vector<std::string> kNewTable{"Heading 1", "Heading 2", "Heading 3", "", "", "", "", "", ""};

// The overlays, each opened over the note's edit with " a0" typed: what opens
// it, how many fields it goes round, the word typed in it, and what Enter
// does with that word.
struct Overlay {
    const char* name;
    std::function<void(KeyedWindow&)> open;
    std::size_t fields;
    const char* word;
    // Checks, with the part still shown, that the word is in its field number `field`.
    std::function<void(KeyedWindow&, std::size_t field)> holds;
    // Checks what Enter did with the word.
    std::function<void(KeyedWindow&, std::size_t field, const model::Workspace& before)> entered;
};

const std::vector<Overlay>& overlays() {
    static const std::vector<Overlay> all{
        {"the New section prompt", [](KeyedWindow& app) { trigger(app, "pimo::NewSection"); }, 1, "Ledger",
         [](KeyedWindow& app, std::size_t) { EXPECT_EQ(first_field(*app.workbench), "Ledger"); },
         [](KeyedWindow& app, std::size_t, const model::Workspace& before) {
             EXPECT_FALSE(app.workbench->overlays.modal);
             EXPECT_FALSE(section_titled(before, "Ledger"));
             EXPECT_TRUE(section_titled(app.workbench->workspace(), "Ledger"));
         }},
        {"Insert table", [](KeyedWindow& app) { trigger(app, "pimo::InsertTable"); }, kNewTable.size(), "ink",
         [](KeyedWindow& app, std::size_t field) {
             std::vector<std::string> expected = kNewTable;
             expected[field] = "ink";
             EXPECT_EQ(table_fields(*app.workbench), expected);
         },
         [](KeyedWindow& app, std::size_t field, const model::Workspace&) {
             EXPECT_FALSE(app.workbench->overlays.modal);
             const model::NotePage* page = app.workbench->session.selected_page();
             ASSERT_TRUE(page);
             ASSERT_EQ(page->blocks.size(), 2u);
             const model::NoteBlock& table = page->blocks.back();
             ASSERT_EQ(table.kind, model::BlockKind::Table);
             std::vector<std::string> cells;
             for (const auto& row : table.cells) cells.insert(cells.end(), row.begin(), row.end());
             std::vector<std::string> expected = kNewTable;
             expected[field] = "ink";
             EXPECT_EQ(cells, expected);
         }},
        {"the palette", [](KeyedWindow&) { press(Qt::Key_P, Qt::ControlModifier); }, 1, "Weekly",
         [](KeyedWindow& app, std::size_t) { EXPECT_EQ(first_field(*app.workbench), "Weekly"); },
         [](KeyedWindow& app, std::size_t, const model::Workspace&) {
             EXPECT_FALSE(app.workbench->overlays.modal);
             ASSERT_TRUE(app.workbench->session.selected_page());
             EXPECT_EQ(app.workbench->session.selected_page()->title, "Weekly planning");
         }},
        {"the File view",
         [](KeyedWindow& app) {
             QTest::mouseClick(app.window.findChild<QWidget*>("tab-file"), Qt::LeftButton);
             QApplication::processEvents();
         },
         0, "hid",
         [](KeyedWindow&, std::size_t) {},
         [](KeyedWindow& app, std::size_t, const model::Workspace& before) {
             // Nothing in the view takes Enter: it stays, and what it hides stays as it was.
             EXPECT_TRUE(app.workbench->view_flags.show_file_view);
             EXPECT_EQ(app.workbench->workspace().notebooks, before.notebooks);
         }},
    };
    return all;
}

bool shows(KeyedWindow& app) {
    return app.workbench->overlays.modal.has_value() || app.workbench->view_flags.show_file_view;
}

// The part that holds the keys while the overlay shows: the dialog's backdrop
// or the File view.
QWidget* overlay_widget(KeyedWindow& app) {
    return app.workbench->view_flags.show_file_view ? app.window.findChild<QWidget*>("backstage")
                                                    : app.window.findChild<QWidget*>("modal-backdrop");
}

// {each overlay} × {Tab, Shift+Tab} × {pressed 1 to 5 times; for the table also
// round past its last cell}, then a word and Enter or Escape: the word lands in
// the field the keys went round to, nothing the overlay covers changes (the
// page, the note, the search fields, the file), Enter does what the part does
// with the word, and one Escape closes it.
TEST(OverlayKeys, TabAndShiftTabGoRoundTheOverlaysOwnFields) {
    const model::NoteBlock note = log_note();
    const model::Workspace workspace = with_one_note(note);
    TempFolder folder;
    int files = 0;

    enum class End { Enter, Escape };
    struct Case {
        const Overlay* overlay;
        bool backwards;
        int presses;
        End end;
    };
    std::vector<Case> cases;
    for (const Overlay& overlay : overlays()) {
        std::vector<int> counts{1, 2, 3, 4, 5};
        // From the table's last cell Tab goes round to its first.
        if (overlay.fields > 5) counts.insert(counts.end(), {int(overlay.fields), int(overlay.fields) + 1});
        // Enter after an odd number of presses, Escape after an even one.
        for (const bool backwards : {false, true})
            for (const int presses : counts)
                cases.push_back({&overlay, backwards, presses, presses % 2 == 1 ? End::Enter : End::Escape});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.overlay->name) + ", " + (c.backwards ? "Shift+Tab" : "Tab") + " ×" +
                     std::to_string(c.presses) + (c.end == End::Enter ? ", Enter" : ", Escape"));
        const auto database = folder.path() / ("case-" + std::to_string(++files) + ".db");
        pimo::testing::store_workspace(database, workspace);
        KeyedWindow app(database);
        Workbench& workbench = *app.workbench;
        workbench.begin_edit(note.id);
        QApplication::processEvents();
        ASSERT_TRUE(workbench.typing.editing);
        press(Qt::Key_End);
        type(" a0");
        app.platform.clock.advance(2s);

        ASSERT_NO_FATAL_FAILURE(c.overlay->open(app));
        ASSERT_TRUE(shows(app));
        QWidget* overlay = overlay_widget(app);
        ASSERT_TRUE(overlay);
        const bool editing = workbench.typing.editing.has_value();
        const model::Workspace before = workbench.workspace();
        const auto stored = pimo::testing::stored_workspace(database);
        ASSERT_TRUE(stored);

        for (int i = 0; i < c.presses; ++i) press(Qt::Key_Tab, c.backwards ? Qt::ShiftModifier : Qt::NoModifier);
        type(c.overlay->word);
        app.platform.clock.advance(2s);

        // The keys stayed in the overlay, the word is in the field they went round to.
        ASSERT_TRUE(shows(app));
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_TRUE(QApplication::focusWidget() == overlay || overlay->isAncestorOf(QApplication::focusWidget()))
            << QApplication::focusWidget()->objectName().toStdString();
        const std::size_t n = std::max<std::size_t>(c.overlay->fields, 1);
        const std::size_t steps = static_cast<std::size_t>(c.presses) % n;
        const std::size_t field = c.backwards ? (n - steps) % n : steps;
        c.overlay->holds(app, field);
        // Nothing it covers took a key.
        EXPECT_EQ(workbench.typing.editing.has_value(), editing);
        if (editing) {
            EXPECT_EQ(workbench.typing.editor->text(), "log a0");
        }
        EXPECT_EQ(workbench.workspace().notebooks, before.notebooks);
        EXPECT_EQ(workbench.session.selected_page_id(), before.settings.selected_page_id);
        EXPECT_FALSE(workbench.view_flags.show_search);
        EXPECT_EQ(workbench.finding.search.title_field->text(), "");
        EXPECT_EQ(workbench.finding.search.field->text(), "");
        const auto after = pimo::testing::stored_workspace(database);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->notebooks, stored->notebooks);

        if (c.end == End::Enter) {
            press(Qt::Key_Return);
            c.overlay->entered(app, field, before);
            if (shows(app)) press(Qt::Key_Escape);
        } else {
            press(Qt::Key_Escape);
            EXPECT_EQ(workbench.workspace().notebooks, before.notebooks);
        }
        // One Escape closed it.
        EXPECT_FALSE(shows(app));
        EXPECT_EQ(app.platform.prompter.count(), 0u) << app.platform.prompter.last().detail;
    }
}

// {search pane closed, open} × {the title bar's field, the pane's field, a
// note's edit, the title's edit, the page with a note selected} × {Tab,
// Shift+Tab}, pressed four times: after each press the keys are with a part
// that acts on them (a search field while shown, the page, the open edit),
// never with the root or the result list; a letter typed into a field where
// they end lands there.
TEST(WindowTabKeys, TabAndShiftTabStopOnlyWhereKeysAct) {
    const model::NoteBlock note = log_note();
    const model::Workspace workspace = with_one_note(note);
    TempFolder folder;
    int files = 0;

    struct Start {
        const char* name;
        bool needs_pane;
        std::function<void(KeyedWindow&)> go;
    };
    const std::vector<Start> starts{
        {"the title bar's field", false,
         [](KeyedWindow& app) {
             QTest::mouseClick(app.find("title-search-field"), Qt::LeftButton);
             QApplication::processEvents();
         }},
        {"the pane's field", true,
         [](KeyedWindow& app) {
             app.workbench->focus_search_field();
             QApplication::processEvents();
         }},
        {"a note's edit", false,
         [&note](KeyedWindow& app) {
             app.workbench->begin_edit(note.id);
             QApplication::processEvents();
         }},
        {"the title's edit", false,
         [](KeyedWindow& app) {
             app.workbench->begin_edit_title();
             QApplication::processEvents();
             press(Qt::Key_End);
         }},
        {"the page, a note selected", false,
         [&note](KeyedWindow& app) {
             const auto at = app.workbench->surface.to_window({note.x + 20.0f, note.y + 20.0f});
             QTest::mouseClick(app.window.windowHandle(), Qt::LeftButton, {}, QPoint(int(at.x), int(at.y)));
             QApplication::processEvents();
             ASSERT_EQ(app.workbench->surface.selected, note.id);
         }},
    };

    for (const bool pane : {false, true})
        for (const Start& start : starts)
            for (const bool backwards : {false, true}) {
                if (start.needs_pane && !pane) continue;
                SCOPED_TRACE(std::string(pane ? "pane open, " : "pane closed, ") + start.name + ", " +
                             (backwards ? "Shift+Tab" : "Tab"));
                const auto database = folder.path() / ("tab-" + std::to_string(++files) + ".db");
                pimo::testing::store_workspace(database, workspace);
                KeyedWindow app(database);
                Workbench& workbench = *app.workbench;
                if (pane) {
                    press(Qt::Key_F, Qt::ControlModifier);
                    ASSERT_TRUE(workbench.view_flags.show_search);
                }
                ASSERT_NO_FATAL_FAILURE(start.go(app));
                ASSERT_EQ(workbench.view_flags.show_search, pane);

                auto* title_field = app.find<editor::EditorView>("title-search-field");
                auto* pane_field = app.find<editor::EditorView>("search-pane-field");
                const auto acting = [&](QWidget* widget) {
                    if (widget == title_field || widget == app.find("surface")) return true;
                    if (widget == pane_field) return workbench.view_flags.show_search;
                    if (widget == app.find("timeline")) return workbench.timeline.has_value();
                    return workbench.typing.editing && widget->parentWidget() == app.find("editor-overlay");
                };
                for (int i = 1; i <= 4; ++i) {
                    press(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
                    QWidget* now = QApplication::focusWidget();
                    ASSERT_TRUE(now) << "nothing holds the keys after press " << i;
                    EXPECT_TRUE(acting(now)) << "press " << i << ": " << now->objectName().toStdString();
                }
                QWidget* now = QApplication::focusWidget();
                if (now == title_field || now == pane_field) {
                    auto* field = static_cast<editor::EditorView*>(now);
                    type("q");
                    EXPECT_EQ(field->editor()->text(), "q");
                }
                EXPECT_EQ(app.platform.prompter.count(), 0u) << app.platform.prompter.last().detail;
            }
}

}  // namespace
}  // namespace pimo::window
