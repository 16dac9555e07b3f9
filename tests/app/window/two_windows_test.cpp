// Two windows of two copies on one notebook file, each with its real widgets:
// when both change one page and the page is kept twice, the typing of the window
// whose save merged goes on, key by key, into its own copy of the page; when the
// merge brings the other copy's text into the note, title or cell being edited,
// the edit goes on there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/keys/key_bindings.h"
#include "app/keys/keymap.h"
#include "app/platform/background.h"
#include "app/surface/surface.h"
#include "app/window/key_wiring.h"
#include "app/window/main_window.h"
#include "core/blocks.h"
#include "core/limits.h"
#include "core/table.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCopySuffix = " (from this window)";

// One copy of the program: its window on the real widgets over its workbench.
struct Copy {
    explicit Copy(const std::filesystem::path& database) : workbench(std::make_unique<Workbench>(services(database))) {
        window.attach(*workbench);
        window.resize(1360, 880);
        window.show();
    }
    ~Copy() {
        window.hide();
        workbench.reset();
    }
    Workbench* operator->() { return workbench.get(); }

    workbench::Services services(const std::filesystem::path& database) {
        store::Environment environment;
        environment.variable = [database](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "PIMO_DB") return database.string();
            return std::nullopt;
        };
        environment.account_home = [] { return std::optional<std::string>(); };
        workbench::Services services{platform.clock, platform.prompter, platform.errors, platform.defaults,
                                     window,         platform.urls,     platform.panels, platform.clipboard,
                                     std::move(environment)};
        services.update_backend = &platform.updates;
        services.recognition_executor = &platform.recognizer;
        return services;
    }

    Platform platform;
    window::MainWindow window;
    std::unique_ptr<Workbench> workbench;
};

void settle() {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// The merges started so far have ended and their results are handed on.
void merges_arrive() {
    QThreadPool::globalInstance()->waitForDone();
    platform::finish_background_work();
    settle();
}

// Keys as the user types them: to whatever holds the keyboard. The background
// results waiting to be handed on still wait.
void type(const char* keys) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused) << "nothing holds the keyboard";
    QTest::keyClicks(focused, keys);
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused) << "nothing holds the keyboard";
    QTest::keyClick(focused, key, modifiers);
}

const model::NoteBlock* block_at(const model::NotePage& page, std::size_t index) {
    return index < page.blocks.size() ? &page.blocks[index] : nullptr;
}

class TwoWindows : public ::testing::Test {
protected:
    TwoWindows() {
        auto& page = workspace.notebooks.at(0).sections.at(0).pages.at(0).mut();
        page.title = "Plan";
        page.blocks.clear();
        model::NoteBlock start;
        start.text = "start";
        model::NoteBlock other;
        other.text = "other";
        other.y = 300.0f;
        model::NoteBlock table;
        table.kind = model::BlockKind::Table;
        table.cells = {{"a", "b"}, {"c", "d"}};
        table.y = 460.0f;
        table.height = 84.0f;
        page.blocks = {start, other, table};
        page_id = page.id;
        workspace.settings.selected_page_id = page_id;
        keys = std::make_unique<keymap::KeyDispatcher>(key_map());
        qApp->installEventFilter(keys.get());
    }
    ~TwoWindows() override { qApp->removeEventFilter(keys.get()); }

    // The pages of the file titled as a copy kept twice.
    static std::vector<model::NotePage> kept_copies(const model::Workspace& workspace) {
        std::vector<model::NotePage> copies;
        for (const auto& notebook : workspace.notebooks)
            for (const auto& section : notebook.sections)
                for (const auto& page : section.pages)
                    if (page->title.ends_with(kCopySuffix)) copies.push_back(*page);
        return copies;
    }

    model::Workspace workspace = small_workspace();
    std::string page_id;
    std::unique_ptr<keymap::KeyDispatcher> keys;
};

// The page's notes by their place: 0 "start", 1 "other", 2 the 2 × 2 table.
constexpr std::size_t kStart = 0;
constexpr std::size_t kOther = 1;
constexpr std::size_t kTable = 2;

// What of the page a row edits: the title, the note "start", or the table's
// cell in row 1, column 0.
enum class Edited { Title, Note, Cell };

void begin_edit_of(Workbench& workbench, Edited edited, const model::NotePage& page) {
    if (edited == Edited::Title) workbench.begin_edit_title();
    if (edited == Edited::Note) workbench.begin_edit(page.blocks[kStart].id);
    if (edited == Edited::Cell) workbench.begin_edit_cell(page.blocks[kTable].id, 1, 0);
}

Result<void> set_text(model::NotePage& page, std::size_t index, std::string text) {
    page.blocks.at(index).text = std::move(text);
    return {};
}

TEST_F(TwoWindows, TypingAfterTheMergeGoesIntoThisWindowsCopyOfThePageKeptTwice) {
    // How the second window's save comes to merge: a background merge installed
    // when it arrives; a merge written in one step after the window changed in
    // every round, with more typed while it was written; a save that merges at
    // once, as the save at quit does.
    enum class Merged { InTheBackground, WrittenInOneStep, AtOnce };
    struct Case {
        const char* name;
        // What the first window changes in the page and saves.
        std::function<void(Workbench&, const std::string& page)> first;
        // How the second window begins its edit of the page.
        std::function<void(Workbench&, const model::NotePage& page)> begin;
        // A key that moves the caret before the merge, if any.
        std::optional<Qt::Key> caret_key;
        // Typed after the merge; then, for a table, a Tab and one more key into the next cell.
        const char* typed_after;
        bool tab_after = false;
        // What a page of the file holds where the edit was.
        std::function<std::string(const model::NotePage&)> read;
        std::string first_kept;  // in the page, the first window's version
        std::string typed;       // in the second window's copy
        // Last before the merge is handed on (once the file holds it, when it is
        // written in one step), a new note is made and "new" typed into it: the
        // edit goes on there.
        bool adds_note = false;
    };
    const auto edit_note = [](std::size_t index, std::string text) {
        return [index, text](Workbench& workbench, const std::string& page) {
            ASSERT_TRUE(workbench.session.edit_page(page, "Edit text", false,
                                                    [&](model::NotePage& p) { return set_text(p, index, text); }));
        };
    };
    const auto note_text = [](std::size_t index) {
        return [index](const model::NotePage& page) {
            const auto* block = block_at(page, index);
            return block ? block->text : "(no note)";
        };
    };
    const std::vector<Case> cases = {
        {"the same note", edit_note(kStart, "start first"),
         [](Workbench& workbench, const model::NotePage& page) { workbench.begin_edit(page.blocks[kStart].id); },
         std::nullopt, " typed", false, note_text(kStart), "start first", "start second typed"},
        {"another note of the page", edit_note(kOther, "other first"),
         [](Workbench& workbench, const model::NotePage& page) { workbench.begin_edit(page.blocks[kStart].id); },
         Qt::Key_Home, "typed ", false,
         [](const model::NotePage& page) {
             const auto* start = block_at(page, kStart);
             const auto* other = block_at(page, kOther);
             return start && other ? start->text + " | " + other->text : "(no notes)";
         },
         "start | other first", "typed start second | other"},
        {"the page's title",
         [](Workbench& workbench, const std::string& page) {
             ASSERT_TRUE(workbench.session.rename_page(page, "Plan first"));
         },
         [](Workbench& workbench, const model::NotePage&) {
             workbench.begin_edit_title();
             // Past the whole title the edit selects, to add to it.
             press(Qt::Key_End);
         },
         std::nullopt, " typed", false, [](const model::NotePage& page) { return page.title; }, "Plan first",
         "Plan second typed (from this window)"},
        {"a table cell",
         [](Workbench& workbench, const std::string& page) {
             ASSERT_TRUE(workbench.session.edit_page(page, "Edit text", false, [](model::NotePage& p) -> Result<void> {
                 p.blocks.at(kTable).cells[0][0] = "a first";
                 return {};
             }));
         },
         [](Workbench& workbench, const model::NotePage& page) {
             workbench.begin_edit_cell(page.blocks[kTable].id, 1, 0);
         },
         std::nullopt, " typed", true,
         [](const model::NotePage& page) {
             const auto* table = block_at(page, kTable);
             if (!table || table->cells.size() < 2) return std::string("(no table)");
             return table->cells[0][0] + " | " + table->cells[1][0] + " | " + table->cells[1][1];
         },
         "a first | c | d", "a | c second typed | d!"},
        {"a note added while the round wrote", edit_note(kStart, "start first"),
         [](Workbench& workbench, const model::NotePage& page) { workbench.begin_edit(page.blocks[kStart].id); },
         std::nullopt, " typed after", false,
         [](const model::NotePage& page) {
             const auto* start = block_at(page, kStart);
             const auto* added = block_at(page, kTable + 1);
             return (start ? start->text : "(no note)") + " | " + (added ? added->text : "(no note)");
         },
         "start first | (no note)", "start second | new typed after", true},
    };

    for (const auto& [merged, how] : {std::pair{Merged::InTheBackground, "merged in the background"},
                                      std::pair{Merged::WrittenInOneStep, "written in one step"},
                                      std::pair{Merged::AtOnce, "merged at once by a forced save"}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + how);
            TempFolder folder;
            const auto file = folder.path() / "pimo.db";
            store_workspace(file, workspace);
            Copy first(file);
            Copy second(file);
            second.window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&second.window));

            // The first window's change reaches the file first.
            c.first(*first.workbench, page_id);
            take_up_changes(*first.workbench);
            first.platform.clock.advance(650ms);
            ASSERT_EQ(first->saving.status, kSavedStatus);

            // The second window edits the same page, and its save meets the first's.
            c.begin(*second.workbench, *second->session.page(page_id));
            settle();
            ASSERT_TRUE(second->typing.editing);
            // " second" in all, committed 450 ms after its last key.
            const auto typed = [&](const char* keys, bool last) {
                type(keys);
                if (last && c.caret_key) press(*c.caret_key);
                second.platform.clock.advance(450ms);
            };
            // The page the file opens next on.
            const auto selected_in_file = [&]() -> std::optional<std::string> {
                const auto stored = stored_workspace(file);
                return stored ? stored->settings.selected_page_id : std::nullopt;
            };
            const auto add_note = [&] {
                if (!c.adds_note) return;
                ASSERT_TRUE(second->new_text(Point{48.0f, 700.0f}));
                ASSERT_TRUE(second->typing.editing);
                type("new");
            };
            switch (merged) {
            case Merged::InTheBackground:
                typed(" second", true);
                second.platform.clock.advance(650ms);
                QThreadPool::globalInstance()->waitForDone();
                add_note();
                merges_arrive();
                break;
            case Merged::WrittenInOneStep:
                typed(" s", false);
                second.platform.clock.advance(650ms);
                for (const char* keys : {"e", "c", "o"}) {
                    QThreadPool::globalInstance()->waitForDone();
                    typed(keys, false);
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                }
                QThreadPool::globalInstance()->waitForDone();
                // The file holds the merge before the window has it.
                ASSERT_TRUE(second->saving.merging());
                ASSERT_EQ(kept_copies(*stored_workspace(file)).size(), 1u);
                typed("nd", true);
                add_note();
                merges_arrive();
                // What was typed meanwhile is not in the file yet: the save that
                // writes it tells the merge.
                ASSERT_EQ(second->saving.status, kSavingStatus);
                EXPECT_FALSE(second->overlays.notice);
                second.platform.clock.advance(650ms);
                break;
            case Merged::AtOnce:
                typed(" second", true);
                add_note();
                ASSERT_TRUE(second->write_pending(true));
                // As a quit that merged leaves the file: it opens on the copy the edit followed.
                EXPECT_EQ(selected_in_file(), second->session.selected_page_id());
                break;
            }
            settle();
            ASSERT_FALSE(second->saving.merging());
            const std::string summary =
                "Merged changes from another Pimo: 0 pages from there, 0 pages from here, 1 page changed in both, "
                "kept twice";
            ASSERT_EQ(second->saving.status, summary);
            ASSERT_TRUE(second->overlays.notice);
            EXPECT_EQ(second->overlays.notice->text, summary);
            // The edit went on in the copy, which the window shows; the save that
            // told the merge wrote that too.
            ASSERT_TRUE(second->typing.editing);
            EXPECT_EQ(second->session.selected_page_id(), second->typing.editing->page);
            EXPECT_EQ(selected_in_file(), second->session.selected_page_id());

            // Typing goes on where the keyboard is.
            type(c.typed_after);
            if (c.tab_after) {
                press(Qt::Key_Tab);
                type("!");
            }
            second.platform.clock.advance(450ms);
            second.platform.clock.advance(650ms);
            merges_arrive();

            EXPECT_EQ(second->saving.status, kSavedStatus);
            EXPECT_TRUE(second->saving.dirty.empty());
            EXPECT_TRUE(second.platform.errors.lines.empty());
            EXPECT_EQ(second.platform.prompter.count(), 0u);
            const auto stored = stored_workspace(file);
            ASSERT_TRUE(stored);
            const Session in_file(*stored);
            const auto* kept = in_file.page(page_id);
            ASSERT_TRUE(kept);
            EXPECT_EQ(c.read(*kept), c.first_kept);
            const auto copies = kept_copies(*stored);
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(c.read(copies[0]), c.typed);
            // The window shows the copy it types into.
            EXPECT_EQ(second->session.selected_page_id(), copies[0].id);
        }
    }
}

TEST_F(TwoWindows, AMergeOfTheOtherCopysTextKeepsTheEditOpenOnIt) {
    // The second window types a word into what it edits, its save meets the first
    // window's newer save, and the word is taken back before the merge is
    // installed: the merge brings the first window's text alone.
    enum class Merged { TakenBackWhileItRan, InTheBackground, AtOnce };
    enum class TakenBack { Undo, Backspace };
    struct Case {
        const char* name;
        // What the first window changes in the page and saves.
        std::function<void(Workbench&, const std::string& page)> first;
        // How the second window begins its edit, and where its caret goes.
        std::function<void(Workbench&, const model::NotePage& page)> begin;
        TakenBack taken_back;
        // What a page holds where the edit was.
        std::function<std::string(const model::NotePage&)> read;
        std::string merged;  // the first window's version, as the editor shows it after the merge
        std::string stored;  // read once " typed" followed the merge
        std::string undone;  // read once two Undos followed that
        // Where the caret is after the merge; none: after the merged text.
        std::optional<std::size_t> caret = std::nullopt;
    };
    const auto edit_page = [](std::function<void(model::NotePage&)> change) {
        return [change](Workbench& workbench, const std::string& page) {
            ASSERT_TRUE(workbench.session.edit_page(page, "Edit text", false, [&](model::NotePage& p) -> Result<void> {
                change(p);
                return {};
            }));
        };
    };
    const auto begin_note = [](Workbench& workbench, const model::NotePage& page) {
        workbench.begin_edit(page.blocks[kStart].id);
    };
    const auto first_note = [](const model::NotePage& page) {
        const auto* start = block_at(page, kStart);
        return start ? start->text : "(no note)";
    };
    const auto prefix_note = edit_page([](model::NotePage& p) { p.blocks.at(kStart).text = "first start"; });
    const std::vector<Case> cases = {
        {"a note, taken back with Undo", prefix_note, begin_note, TakenBack::Undo, first_note, "first start",
         "first start typed", "first start"},
        {"a note, taken back with Backspace", prefix_note, begin_note, TakenBack::Backspace, first_note, "first start",
         "first start typed", "first start"},
        {"a note, the caret before the first window's change",
         edit_page([](model::NotePage& p) { p.blocks.at(kStart).text = "start first"; }),
         [](Workbench& workbench, const model::NotePage& page) {
             workbench.begin_edit(page.blocks[kStart].id);
             press(Qt::Key_Home);
         },
         TakenBack::Undo, first_note, "start first", " typedstart first", "start first", 0},
        {"the page's title, taken back with Undo",
         [](Workbench& workbench, const std::string& page) {
             ASSERT_TRUE(workbench.session.rename_page(page, "First Plan"));
         },
         [](Workbench& workbench, const model::NotePage&) {
             workbench.begin_edit_title();
             press(Qt::Key_End);
         },
         TakenBack::Undo, [](const model::NotePage& page) { return page.title; }, "First Plan", "First Plan typed",
         "First Plan"},
        {"a table cell, taken back with Undo",
         edit_page([](model::NotePage& p) { p.blocks.at(kTable).cells[1][0] = "first c"; }),
         [](Workbench& workbench, const model::NotePage& page) {
             workbench.begin_edit_cell(page.blocks[kTable].id, 1, 0);
         },
         TakenBack::Undo,
         [](const model::NotePage& page) {
             const auto* table = block_at(page, kTable);
             if (!table || table->cells.size() < 2) return std::string("(no table)");
             return table->cells[0][0] + " | " + table->cells[1][0] + " | " + table->cells[1][1];
         },
         "first c", "a | first c typed | d", "a | first c | d"},
    };
    // The notes as a commit lays them out, so that a word typed and erased leaves
    // the page as it was.
    for (auto& block : workspace.notebooks.at(0).sections.at(0).pages.at(0).mut().blocks)
        if (block.kind == model::BlockKind::Text) block.height = std::clamp(surface::measure_height(block), 40.0f, 20000.0f);
    // The window's own keys, Undo included, for the second window alone.
    qApp->removeEventFilter(keys.get());
    for (const auto& [merged, how] :
         {std::pair{Merged::TakenBackWhileItRan, "taken back while the merge ran, which is worked out again"},
          std::pair{Merged::InTheBackground, "taken back before the save, merged in the background"},
          std::pair{Merged::AtOnce, "taken back before the save, merged at once by a forced save"}}) {
        for (const Case& c : cases) {
            // A Backspace a second after the word is a change of the window's own
            // (the page is kept twice); within the word's typing, it takes it back.
            if (merged == Merged::TakenBackWhileItRan && c.taken_back == TakenBack::Backspace) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + how);
            TempFolder folder;
            const auto file = folder.path() / "pimo.db";
            store_workspace(file, workspace);
            Copy first(file);
            Copy second(file);
            second.window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&second.window));
            const std::unique_ptr<keymap::KeyDispatcher> second_keys(
                window::install_keys(*qApp, second.window, *second.workbench));

            c.first(*first.workbench, page_id);
            take_up_changes(*first.workbench);
            first.platform.clock.advance(650ms);
            ASSERT_EQ(first->saving.status, kSavedStatus);

            c.begin(*second.workbench, *second->session.page(page_id));
            settle();
            ASSERT_TRUE(second->typing.editing);
            const std::string before = second->typing.editor->text();
            // A word typed, committed, and taken back.
            type(" mine");
            second.platform.clock.advance(450ms);
            const auto take_back = [&] {
                if (c.taken_back == TakenBack::Undo) {
                    press(Qt::Key_Z, Qt::ControlModifier);
                } else {
                    for (int i = 0; i < 5; ++i) press(Qt::Key_Backspace);
                    second.platform.clock.advance(450ms);
                }
                ASSERT_EQ(second->typing.editor->text(), before);
            };
            switch (merged) {
            case Merged::TakenBackWhileItRan:
                // The save meets the first window's and merges in the background;
                // the word is taken back before the merge arrives.
                second.platform.clock.advance(650ms);
                ASSERT_TRUE(second->saving.merging());
                QThreadPool::globalInstance()->waitForDone();
                take_back();
                for (int round = 0; round < 5 && second->saving.merging(); ++round) merges_arrive();
                break;
            case Merged::InTheBackground:
                take_back();
                second.platform.clock.advance(650ms);
                ASSERT_TRUE(second->saving.merging());
                for (int round = 0; round < 5 && second->saving.merging(); ++round) merges_arrive();
                break;
            case Merged::AtOnce:
                take_back();
                ASSERT_TRUE(second->write_pending(true));
                break;
            }
            settle();
            ASSERT_FALSE(second->saving.merging());
            const std::string summary = "Merged changes from another Pimo: 1 page from there, 0 pages from here";
            EXPECT_EQ(second->saving.status, summary);
            ASSERT_TRUE(second->overlays.notice);
            EXPECT_EQ(second->overlays.notice->text, summary);
            EXPECT_EQ(second->session.selected_page_id(), page_id);

            // The edit goes on over the merged text, the caret where the writer's was in the text around it.
            ASSERT_TRUE(second->typing.editing);
            EXPECT_EQ(QApplication::focusWidget(), second.window.focusWidget());
            EXPECT_TRUE(second.window.has_focus(platform::Focus::Editor));
            EXPECT_EQ(second->typing.editing->page, page_id);
            EXPECT_EQ(second->typing.editor->text(), c.merged);
            EXPECT_EQ(second->typing.editor->selection(), editor::Range::caret(c.caret.value_or(c.merged.size())));
            type(" typed");
            second.platform.clock.advance(450ms);
            second.platform.clock.advance(650ms);
            merges_arrive();
            EXPECT_EQ(second->saving.status, kSavedStatus);
            EXPECT_TRUE(second->saving.dirty.empty());
            EXPECT_TRUE(second.platform.errors.lines.empty());
            EXPECT_EQ(second.platform.prompter.count(), 0u);
            auto stored = stored_workspace(file);
            ASSERT_TRUE(stored);
            EXPECT_TRUE(kept_copies(*stored).empty());
            const auto* kept = Session(*stored).page(page_id);
            ASSERT_TRUE(kept);
            EXPECT_EQ(c.read(*kept), c.stored);

            // Undo takes back what was typed after the merge, and nothing of the
            // first window's text: the merge left nothing to undo.
            press(Qt::Key_Z, Qt::ControlModifier);
            press(Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(second->typing.editing);
            EXPECT_EQ(second->typing.editor->text(), c.merged);
            second.platform.clock.advance(450ms);
            second.platform.clock.advance(650ms);
            merges_arrive();
            stored = stored_workspace(file);
            ASSERT_TRUE(stored);
            const auto* after_undo = Session(*stored).page(page_id);
            ASSERT_TRUE(after_undo);
            EXPECT_EQ(c.read(*after_undo), c.undone);
        }
    }
}

// How the second window's save comes to merge the first window's newer one.
enum class SavedBy { Background, ForcedSave };

// The second window types a word into its edit, has it committed and takes it
// back with Undo, so that it has nothing of its own in the page; `then` runs
// last before its save meets the first window's and merges it.
void save_with_word_taken_back(Copy& second, SavedBy saved_by, const std::function<void()>& then = {}) {
    type(" mine");
    second.platform.clock.advance(450ms);
    press(Qt::Key_Z, Qt::ControlModifier);
    if (then) then();
    if (saved_by == SavedBy::ForcedSave) {
        ASSERT_TRUE(second->write_pending(true));
    } else {
        second.platform.clock.advance(650ms);
        ASSERT_TRUE(second->saving.merging());
        for (int round = 0; round < 5 && second->saving.merging(); ++round) merges_arrive();
    }
    settle();
    ASSERT_FALSE(second->saving.merging());
}

// Two copies on one file, each showing the page, the second window active with
// the window's own keys; the first window's change is in the file.
struct TwoCopies {
    TwoCopies(const model::Workspace& workspace, const std::string& page,
              const std::function<void(Workbench&, const std::string&)>& change)
        : file(folder.path() / "pimo.db") {
        store_workspace(file, workspace);
        first.emplace(file);
        second.emplace(file);
        second->window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&second->window));
        keys.reset(window::install_keys(*qApp, second->window, *second->workbench));
        change(*first->workbench, page);
        take_up_changes(*first->workbench);
        first->platform.clock.advance(650ms);
        EXPECT_EQ((*first)->saving.status, kSavedStatus);
    }
    // What the second window typed is committed and saved, and the save's merge
    // installed.
    void save_second() {
        second->platform.clock.advance(450ms);
        second->platform.clock.advance(650ms);
        for (int round = 0; round < 5 && (*second)->saving.merging(); ++round) merges_arrive();
        settle();
    }

    TempFolder folder;
    std::filesystem::path file;
    std::optional<Copy> first;
    std::optional<Copy> second;
    std::unique_ptr<keymap::KeyDispatcher> keys;
};

const auto change_page = [](std::function<void(model::NotePage&)> change) {
    return [change](Workbench& workbench, const std::string& page) {
        ASSERT_TRUE(workbench.session.edit_page(page, "Edit text", false, [&](model::NotePage& p) -> Result<void> {
            change(p);
            return {};
        }));
    };
};

TEST_F(TwoWindows, AMergeIntoTheEditedTextKeepsTheCaretOnItsSideOfTheSelection) {
    // The second window selects three characters backwards, the caret at their
    // start, and its save merges the first window's change into the text.
    struct Case {
        const char* name;
        std::function<void(Workbench&, const std::string& page)> first;
        // Begins the edit and leaves nothing (a note) or a word (a title) of the
        // second window's own in the page.
        std::function<void(Copy&, const model::NotePage&)> begin;
        std::string merged;  // the editor's text after the merge
        std::size_t anchor;  // the selection's fixed end after the merge, the caret three before it
        std::string typed;   // the editor's text once a Shift+Left and "X" followed
    };
    const auto note = [](Copy& second, const model::NotePage& page) {
        second->begin_edit(page.blocks[kStart].id);
        save_with_word_taken_back(second, SavedBy::Background, [] {
            for (int i = 0; i < 3; ++i) press(Qt::Key_Left, Qt::ShiftModifier);
        });
    };
    const std::vector<Case> cases = {
        {"a note, the first window's words after the selection",
         change_page([](model::NotePage& p) { p.blocks.at(kStart).text = "start first"; }), note, "start first", 5,
         "sX first"},
        {"a note, the first window's words before the selection",
         change_page([](model::NotePage& p) { p.blocks.at(kStart).text = "first start"; }), note, "first start", 11,
         "first sX"},
        {"a title, in this window's copy of the page kept twice",
         [](Workbench& workbench, const std::string& page) {
             ASSERT_TRUE(workbench.session.rename_page(page, "Plan first"));
         },
         [](Copy& second, const model::NotePage&) {
             second->begin_edit_title();
             press(Qt::Key_End);
             type(" second");
             second.platform.clock.advance(450ms);
             for (int i = 0; i < 3; ++i) press(Qt::Key_Left, Qt::ShiftModifier);
             second.platform.clock.advance(650ms);
             for (int round = 0; round < 5 && second->saving.merging(); ++round) merges_arrive();
             settle();
         },
         "Plan second (from this window)", 11, "Plan seX (from this window)"},
    };
    qApp->removeEventFilter(keys.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoCopies copies(workspace, page_id, c.first);
        Copy& second = *copies.second;
        c.begin(second, *second->session.page(page_id));
        ASSERT_FALSE(second->saving.merging());
        ASSERT_TRUE(second->typing.editing);
        ASSERT_TRUE(second.window.has_focus(platform::Focus::Editor));
        const editor::Editor& editor = *second->typing.editor;
        EXPECT_EQ(editor.text(), c.merged);
        EXPECT_TRUE(editor.reversed());
        EXPECT_EQ(editor.anchor(), c.anchor);
        EXPECT_EQ(editor.head(), c.anchor - 3);
        // One more character to the selection, on the caret's side.
        press(Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_EQ(editor.anchor(), c.anchor);
        EXPECT_EQ(editor.head(), c.anchor - 4);
        type("X");
        EXPECT_EQ(editor.text(), c.typed);
    }
}

TEST_F(TwoWindows, AMergeBringsTheOtherCopysTitleAroundTheWhiteSpaceTheWriterTyped) {
    // The second window's title editor holds nothing its commit would store (a
    // space the commit trims, nothing at all on a page titled "Untitled", more
    // than a title keeps) when the merge of the first window's title lands: the
    // editor shows the first window's words, and what the writer types next is
    // stored with them.
    struct Case {
        const char* name;
        std::string stored;  // the page's title in the file to begin with
        std::string first;   // the first window's title
        // The writer's keys in the title editor, before the merge.
        std::function<void(Copy&)> before;
        std::string merged;  // the editor's text after the merge
        std::size_t caret;   // and its caret
        // The writer's keys after the merge, before the next word.
        std::function<void(const editor::Editor&)> then;
        const char* next;
        std::string shown;  // the editor's text after the next word, which is stored
    };
    // A word typed, stored, and erased with the space before it left.
    const auto space_left = [](Copy& second) {
        press(Qt::Key_End);
        type(" mine");
        second.platform.clock.advance(450ms);
        for (int i = 0; i < 4; ++i) press(Qt::Key_Backspace);
        ASSERT_EQ(second->typing.editor->text(), "Plan ");
    };
    const auto emptied = [](Copy& second) {
        press(Qt::Key_A, Qt::ControlModifier);
        press(Qt::Key_Backspace);
        ASSERT_EQ(second->typing.editor->text(), "");
    };
    const std::string untitled_first = "Untitled qa001 qa002 qa003";
    const std::string long_title(500, 'p');
    const std::vector<Case> cases = {
        {"a trailing space typed and not stored", "Plan", "Plan first", space_left, "Plan first ", 11,
         [](const editor::Editor&) {}, "next", "Plan first next"},
        // The Backspace was sent before the writer saw the merge: it takes the
        // writer's own space, never a character of the first window's.
        {"a Backspace in flight", "Plan", "Plan first", space_left, "Plan first ", 11,
         [](const editor::Editor& editor) {
             press(Qt::Key_Backspace);
             EXPECT_EQ(editor.text(), "Plan first");
         },
         " next", "Plan first next"},
        {"the editor emptied on a page titled Untitled", "Untitled", untitled_first, emptied, untitled_first,
         untitled_first.size(), [](const editor::Editor&) {}, "qb001 qb002", untitled_first + "qb001 qb002"},
        {"only spaces on a page titled Untitled", "Untitled", untitled_first,
         [](Copy&) {
             press(Qt::Key_A, Qt::ControlModifier);
             type("   ");
         },
         untitled_first, untitled_first.size(), [](const editor::Editor&) {}, " qb001", untitled_first + " qb001"},
        // More than a title keeps: the part past the cut was never stored. The
        // writer's caret ends its word, which the first window shortened: it
        // stays after that word, before the word the first window added.
        {"600 units, the first 500 the title", long_title, std::string(480, 'p') + " qa001",
         [](Copy& second) { second->typing.editor->set_text(std::string(600, 'p')); },
         std::string(480, 'p') + " qa001", 480, [](const editor::Editor&) {}, " qb001",
         std::string(480, 'p') + " qb001 qa001"},
        // The caret's place in the text shifts by the white space typed before it.
        {"white space before the title, the caret at its end", "Plan", "Plan qa001",
         [](Copy&) {
             press(Qt::Key_Home);
             type("  ");
             press(Qt::Key_End);
         },
         "  Plan qa001", 6, [](const editor::Editor&) {}, " qb001", "  Plan qb001 qa001"},
    };
    qApp->removeEventFilter(keys.get());
    // Each row runs whatever became of the one before.
    const auto row = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        workspace.notebooks.at(0).sections.at(0).pages.at(0).mut().title = c.stored;
        TwoCopies copies(workspace, page_id, [&](Workbench& workbench, const std::string& page) {
            ASSERT_TRUE(workbench.session.rename_page(page, c.first));
        });
        Copy& second = *copies.second;
        second->begin_edit_title();
        c.before(second);
        // Settings change, so the window saves and meets the first window's save.
        second->set_zoom(1.5f);
        copies.save_second();
        ASSERT_FALSE(second->saving.merging());
        ASSERT_TRUE(second->overlays.notice);
        EXPECT_EQ(second->overlays.notice->text, "Merged changes from another Pimo: 1 page from there, 0 pages from here");
        EXPECT_EQ(second->session.page(page_id)->title, c.first);
        ASSERT_TRUE(second->typing.editing);
        const editor::Editor& editor = *second->typing.editor;
        EXPECT_EQ(editor.text(), c.merged);
        EXPECT_EQ(editor.selection(), editor::Range::caret(c.caret));

        c.then(editor);
        type(c.next);
        EXPECT_EQ(editor.text(), c.shown);
        copies.save_second();
        EXPECT_TRUE(second->saving.dirty.empty());
        const auto stored = stored_workspace(copies.file);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(kept_copies(*stored).empty());
        const auto* page = Session(*stored).page(page_id);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->title, limits::clean_title(c.shown));
    };
    for (const Case& c : cases) row(c);
}

TEST_F(TwoWindows, AMergeOfTheTextUnderTypingTheCommitRefusedKeepsThePageTwice) {
    // The second window pastes more than a note or a cell may hold, and its commit
    // is refused; meanwhile the first window adds a word to that note or cell, or
    // makes the note bold. The second window's save merges it: the page is kept
    // twice, the first window's change in the page, the edit in this window's
    // copy, so that neither taking the paste back and typing, nor mending it,
    // writes over the first window's change. A transposed table keeps the page
    // twice too, though the edited cell on its diagonal shows the same text: the
    // cell edit cannot tell it is the same cell. A change to another note of the
    // page keeps nothing twice: the edit goes on in the page.
    enum class First { AWord, Transposed, Bold, AnotherNote };
    enum class Then { UndoThenAWord, Mended };
    struct Case {
        const char* name;
        bool cell;
        Then then;
        First first = First::AWord;
    };
    const std::vector<Case> cases = {
        {"a note, Undo then a word", false, Then::UndoThenAWord},
        {"a note, mended under the limit", false, Then::Mended},
        {"a cell, Undo then a word", true, Then::UndoThenAWord},
        {"a cell, mended under the limit", true, Then::Mended},
        {"a cell on the diagonal of a table transposed, Undo then a word", true, Then::UndoThenAWord, First::Transposed},
        {"a note made bold, Undo then a word", false, Then::UndoThenAWord, First::Bold},
        {"another note changed, mended under the limit", false, Then::Mended, First::AnotherNote},
    };
    for (auto& block : workspace.notebooks.at(0).sections.at(0).pages.at(0).mut().blocks)
        if (block.kind == model::BlockKind::Text) block.height = std::clamp(surface::measure_height(block), 40.0f, 20000.0f);
    qApp->removeEventFilter(keys.get());
    // Each row runs whatever became of the one before.
    const auto row = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        // The cell edited: "c", or "d" on the diagonal.
        const std::size_t column = c.first == First::Transposed ? 1 : 0;
        const std::string start = !c.cell ? "start" : c.first == First::Transposed ? "d" : "c";
        // What a page holds where the edit was.
        const auto read = [&](const model::NotePage& page) {
            const auto* block = block_at(page, c.cell ? kTable : kStart);
            if (!block) return std::string("(none)");
            return c.cell ? block->cells.at(1).at(column) : block->text;
        };
        TwoCopies copies(workspace, page_id, change_page([&](model::NotePage& p) {
                             switch (c.first) {
                                 case First::AWord:
                                     (c.cell ? p.blocks.at(kTable).cells[1][0] : p.blocks.at(kStart).text) += " qa001";
                                     break;
                                 case First::Transposed: ASSERT_TRUE(table::transpose(p.blocks.at(kTable))); break;
                                 case First::Bold: p.blocks.at(kStart).format.mut().bold = true; break;
                                 case First::AnotherNote: p.blocks.at(kOther).text += " qa001"; break;
                             }
                         }));
        const bool kept_twice = c.first != First::AnotherNote;
        Copy& second = *copies.second;
        second->typing.editor->set_clipboard(second.platform.clipboard);
        if (c.cell)
            second->begin_edit_cell(second->session.page(page_id)->blocks[kTable].id, 1, column);
        else
            second->begin_edit(second->session.page(page_id)->blocks[kStart].id);
        settle();
        ASSERT_TRUE(second->typing.editing);
        press(Qt::Key_End);
        // Over 2 MiB for a note, over 100,000 characters for a cell.
        const std::size_t units = c.cell ? 100'001 : 2'097'153;
        std::string pasted;
        while (start.size() + pasted.size() < units) pasted += (pasted.size() % 61 == 60) ? '\n' : 'p';
        second.platform.clipboard.contents = pasted;
        press(Qt::Key_V, Qt::ControlModifier);
        second.platform.clock.advance(450ms);
        const std::string refusal =
            c.cell ? "A table cell exceeds 100,000 characters." : "Text exceeds the 2 MiB container limit.";
        ASSERT_EQ(second->saving.status, refusal);

        // A setting changes, so the window saves and meets the first window's save.
        press(Qt::Key_Equal, Qt::ControlModifier);
        copies.save_second();
        ASSERT_FALSE(second->saving.merging());
        const std::string summary =
            kept_twice ? "Merged changes from another Pimo: 0 pages from there, 0 pages from here, 1 page changed in "
                         "both, kept twice"
                       : "Merged changes from another Pimo: 1 page from there, 0 pages from here";
        ASSERT_TRUE(second->overlays.notice);
        EXPECT_EQ(second->overlays.notice->text, summary);
        EXPECT_EQ(second->saving.status, refusal);
        // The edit follows this window's copy when there is one, the paste still
        // in it and refused.
        ASSERT_TRUE(second->typing.editing);
        EXPECT_EQ(second->typing.editing->page != page_id, kept_twice);
        EXPECT_EQ(second->session.selected_page_id(), second->typing.editing->page);
        EXPECT_TRUE(second->typing.editor->text() == start + pasted);
        EXPECT_TRUE(second.window.has_focus(platform::Focus::Editor));

        if (c.then == Then::UndoThenAWord) {
            press(Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(second->typing.editor->text(), start);
            type(" qb001");
        } else {
            press(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
            type((start + " qb001").c_str());
            press(Qt::Key_Escape);
        }
        copies.save_second();
        EXPECT_NE(second->saving.status, refusal);
        EXPECT_TRUE(second->saving.dirty.empty());
        EXPECT_TRUE(second.platform.errors.lines.empty());

        const auto stored = stored_workspace(copies.file);
        ASSERT_TRUE(stored);
        const auto* page = Session(*stored).page(page_id);
        ASSERT_TRUE(page);
        const auto kept = kept_copies(*stored);
        switch (c.first) {
            case First::AWord: EXPECT_EQ(read(*page), start + " qa001"); break;
            case First::Transposed:
                EXPECT_EQ(block_at(*page, kTable)->cells, (table::Grid{{"a", "c"}, {"b", "d"}}));
                break;
            case First::Bold:
                EXPECT_EQ(read(*page), start);
                EXPECT_TRUE(block_at(*page, kStart)->format->bold);
                EXPECT_TRUE(block_at(*page, kStart)->marks.empty());
                break;
            case First::AnotherNote:
                EXPECT_EQ(read(*page), start + " qb001");
                EXPECT_EQ(block_at(*page, kOther)->text, "other qa001");
                EXPECT_TRUE(kept.empty());
                return;
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(read(kept[0]), start + " qb001");
    };
    for (const Case& c : cases) row(c);
}

TEST_F(TwoWindows, AMergeKeepsTheWordsTheOtherCopyInsertedAtTheEndsOfASelectionOutsideIt) {
    // The second window selects the whole of its title, note or cell; the first
    // window's word, put at the start or the end of that text, is merged in; the
    // writer types over the selection: the first window's word stays.
    struct Case {
        const char* name;
        Edited edited;
        bool at_start;
        std::string typed;   // over the selection
        std::string stored;  // in the file once typed
    };
    const std::vector<Case> cases = {
        {"a title, the word at the selection's start", Edited::Title, true, "Plan qb001", "qa001 Plan qb001"},
        {"a note, the word at the selection's start", Edited::Note, true, "start qb001", "qa001 start qb001"},
        {"a cell, the word at the selection's start", Edited::Cell, true, "c qb001", "qa001 c qb001"},
        // Guard rows: an insertion at a selection's end has always stayed out of it.
        {"a title, the word at the selection's end", Edited::Title, false, "Plan qb001", "Plan qb001 qa001"},
        {"a note, the word at the selection's end", Edited::Note, false, "start qb001", "start qb001 qa001"},
        {"a cell, the word at the selection's end", Edited::Cell, false, "c qb001", "c qb001 qa001"},
    };
    const auto read = [](const model::NotePage& page, Edited edited) {
        if (edited == Edited::Title) return page.title;
        const auto* block = block_at(page, edited == Edited::Cell ? kTable : kStart);
        if (!block) return std::string("(none)");
        return edited == Edited::Cell ? block->cells.at(1).at(0) : block->text;
    };
    qApp->removeEventFilter(keys.get());
    // Each row runs whatever became of the one before.
    const auto row = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        const auto add_word = [&](std::string& text) { text = c.at_start ? "qa001 " + text : text + " qa001"; };
        TwoCopies copies(workspace, page_id, [&](Workbench& workbench, const std::string& page) {
            ASSERT_TRUE(workbench.session.edit_page(page, "Edit text", false, [&](model::NotePage& p) -> Result<void> {
                if (c.edited == Edited::Title) add_word(p.title);
                if (c.edited == Edited::Note) add_word(p.blocks.at(kStart).text);
                if (c.edited == Edited::Cell) add_word(p.blocks.at(kTable).cells[1][0]);
                return {};
            }));
        });
        Copy& second = *copies.second;
        const model::NotePage& page = *second->session.page(page_id);
        begin_edit_of(*second.workbench, c.edited, page);
        settle();
        ASSERT_TRUE(second->typing.editing);
        press(Qt::Key_A, Qt::ControlModifier);
        const std::string selected = second->typing.editor->text();
        ASSERT_EQ(second->typing.editor->selection(), (editor::Range{0, selected.size()}));
        // A setting changes, so the window saves and meets the first window's save.
        press(Qt::Key_Equal, Qt::ControlModifier);
        copies.save_second();
        ASSERT_FALSE(second->saving.merging());
        ASSERT_TRUE(second->typing.editing);
        const editor::Editor& editor = *second->typing.editor;
        const std::size_t from = c.at_start ? std::string("qa001 ").size() : 0;
        EXPECT_EQ(editor.selection(), (editor::Range{from, from + selected.size()}));
        type(c.typed.c_str());
        press(Qt::Key_Escape);
        copies.save_second();
        EXPECT_TRUE(second->saving.dirty.empty());

        const auto stored = stored_workspace(copies.file);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(kept_copies(*stored).empty());
        const auto* in_file = Session(*stored).page(page_id);
        ASSERT_TRUE(in_file);
        EXPECT_EQ(read(*in_file, c.edited), c.stored);
    };
    for (const Case& c : cases) row(c);
}

TEST_F(TwoWindows, AMergePlacesTheOtherCopysWordsOnWordEdgesForTheSelectionAndTheCaret) {
    // The first window inserts words into a title, note or cell that the second
    // window edits with a selection or a caret, often words that repeat the
    // letters beside them, which a text diff places inside a word. The second
    // window's save merges them and the writer types: its keys land on the word
    // edges around the first window's words, never inside them, and replace
    // none of them.
    struct Case {
        const char* name;
        Edited edited;
        std::string start;  // the text both windows begin with
        std::string first;  // the first window's text
        // The writer's keys that select or place the caret, from the text's start.
        std::function<void()> select;
        const char* typed;
        std::string stored;  // in the file once typed
    };
    const auto all = [] { press(Qt::Key_A, Qt::ControlModifier); };
    const auto first_word = [] { press(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier); };
    const auto backwards = [] {
        press(Qt::Key_End);
        press(Qt::Key_Home, Qt::ShiftModifier);
    };
    const auto caret_after = [](int characters) {
        return [characters] {
            for (int i = 0; i < characters; ++i) press(Qt::Key_Right);
        };
    };
    const std::string focus = "This week\xE2\x80\x99s focus";
    // "the" of the second line selected, as a double click on it does.
    const std::string build = "Build something worth sharing.\nKeep the important things visible.";
    const auto select_the = [caret_after, first_word] {
        caret_after(36)();
        first_word();
    };
    const std::vector<Case> cases = {
        {"a title all selected, a word before it that begins with its letters", Edited::Title, "Weekly planning",
         "Weekend Weekly planning", all, "Plan qb001", "Weekend Plan qb001"},
        {"a note all selected, a word before it that begins with its letters", Edited::Note, "This week's focus",
         "Thursday This week's focus", all, "qb001", "Thursday qb001"},
        {"a cell all selected, a word before it that begins with its letters", Edited::Cell, "Design review",
         "Detailed Design review", all, "qb001", "Detailed qb001"},
        {"a note's first word selected, a word before it that begins with its letters", Edited::Note,
         "Weekly planning", "Weekend Weekly planning", first_word, "Daily", "Weekend Daily planning"},
        {"a cell all selected, a word before it that begins with the whole of it", Edited::Cell, "start",
         "starting start", all, "X", "starting X"},
        {"a title, the caret inside the word before which the word came", Edited::Title, "Weekly planning",
         "Weekend Weekly planning", caret_after(4), "XqbX", "Weekend WeekXqbXly planning"},
        {"a note, the caret inside the word before which the word came", Edited::Note, "Weekly planning",
         "Weekend Weekly planning", caret_after(4), "XqbX", "Weekend WeekXqbXly planning"},
        {"a cell, the caret inside the word before which the word came", Edited::Cell, "Design review",
         "Detailed Design review", caret_after(2), "X", "Detailed DeXsign review"},
        // The diff's place is on word edges already.
        {"a note all selected, a word after it that ends with its letters", Edited::Note, "start", "start restart",
         all, "X", "X restart"},
        {"a title all selected, the same word after it", Edited::Title, "Plan", "Plan Plan", all, "X", "X Plan"},
        // A word the other copy changed in part is one replaced word: the caret
        // at its end goes to the end of the new one.
        {"a note, a letter added to a run of it, the caret at its end", Edited::Note, "aaa", "aaaa",
         caret_after(3), "X", "aaaaX"},
        // The selection's start is its caret: the words inserted there stay out.
        {"a note selected backwards, a word at its start", Edited::Note, "start", "qa001 start", backwards, "X",
         "qa001 X"},
        // Two changes in one merge, each apart: the selection and the caret keep
        // to the writer's words between them.
        {"a title's first word selected, a word at each end", Edited::Title, focus, "qa001 " + focus + " qa002",
         first_word, "Plan qb001", "qa001 Plan qb001 week\xE2\x80\x99s focus qa002"},
        {"a note's first word selected, a word at each end", Edited::Note, focus, "qa001 " + focus + " qa002",
         first_word, "Plan qb001", "qa001 Plan qb001 week\xE2\x80\x99s focus qa002"},
        {"a cell's first word selected, a word at each end", Edited::Cell, focus, "qa001 " + focus + " qa002",
         first_word, "Plan qb001", "qa001 Plan qb001 week\xE2\x80\x99s focus qa002"},
        {"a note, the caret inside a word between two changes", Edited::Note, focus, "qa001 " + focus + " qa002",
         caret_after(7), "XqbX", "qa001 This weXqbXek\xE2\x80\x99s focus qa002"},
        // Words that repeat the selected one put at the text's start: the writer's
        // word is the one after them.
        {"a note's first word selected, words at the start that end with it", Edited::Note, focus,
         "This is " + focus, first_word, "Plan qb001", "This is Plan qb001 week\xE2\x80\x99s focus"},
        // The other copy's word holds the letters of the writer's selected
        // word, and a second change comes in the same save: the writer's keys
        // replace its own word, and both copies' words stay whole.
        {"a note, a word selected, a word holding it typed before it and one at the end", Edited::Note, build,
         "Build something worth sharing.\nKeep other the important things visible. qa002", select_the, "Plan qb001",
         "Build something worth sharing.\nKeep other Plan qb001 important things visible. qa002"},
        // Letters the other copy changed at both ends: the caret stays in the
        // writer's word between them.
        {"a note, capitals at both ends, the caret inside a word between", Edited::Note,
         "monday: plan the week and review the notes, then friday",
         "Monday: plan the week and review the notes, then Friday", caret_after(29), "XqbX",
         "Monday: plan the week and revXqbXiew the notes, then Friday"},
        // New words inside the selection leave it, the caret after them.
        {"a note all selected, a word inserted inside it", Edited::Note, "alpha beta", "alpha qa001 beta", all, "X",
         "alpha qa001 betaX"},
        {"a cell all selected, a word replaced inside it", Edited::Cell, "alpha mid beta", "alpha qa001 beta", all,
         "X", "alpha qa001 betaX"},
    };
    const auto text_of = [](model::NotePage& page, Edited edited) -> std::string& {
        if (edited == Edited::Title) return page.title;
        return edited == Edited::Cell ? page.blocks.at(kTable).cells[1][0] : page.blocks.at(kStart).text;
    };
    qApp->removeEventFilter(keys.get());
    const auto row = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        model::NotePage& begun = workspace.notebooks.at(0).sections.at(0).pages.at(0).mut();
        text_of(begun, c.edited) = c.start;
        for (auto& block : begun.blocks)
            if (block.kind == model::BlockKind::Text) block.height = std::clamp(surface::measure_height(block), 40.0f, 20000.0f);
        TwoCopies copies(workspace, page_id, change_page([&](model::NotePage& p) { text_of(p, c.edited) = c.first; }));
        Copy& second = *copies.second;
        const model::NotePage& page = *second->session.page(page_id);
        begin_edit_of(*second.workbench, c.edited, page);
        settle();
        ASSERT_TRUE(second->typing.editing);
        press(Qt::Key_Home, Qt::ControlModifier);
        c.select();
        // A setting changes, so the window saves and meets the first window's save.
        press(Qt::Key_Equal, Qt::ControlModifier);
        copies.save_second();
        ASSERT_FALSE(second->saving.merging());
        ASSERT_TRUE(second->typing.editing);
        ASSERT_EQ(second->typing.editor->text(), c.first);
        type(c.typed);
        press(Qt::Key_Escape);
        copies.save_second();
        EXPECT_TRUE(second->saving.dirty.empty());

        const auto stored = stored_workspace(copies.file);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(kept_copies(*stored).empty());
        auto in_file = *Session(*stored).page(page_id);
        EXPECT_EQ(text_of(in_file, c.edited), c.stored);
    };
    for (const Case& c : cases) row(c);
}

TEST_F(TwoWindows, AMergeEndsTheCellEditWhenItsRowAndColumnMayNameAnotherCell) {
    // The second window edits a cell of a 3 × 3 table, "b2" (row 1, column 1)
    // unless a row says otherwise, and has nothing of its own in the page when
    // its save merges the first window's change of the table.
    using Grid = table::Grid;
    const Grid letters = {{"a1", "a2", "a3"}, {"b1", "b2", "b3"}, {"c1", "c2", "c3"}};
    struct Case {
        const char* name;
        std::function<Result<void>(model::NoteBlock& table)> first;
        table::Cell edited{1, 1};
        Grid cells;
        // The edit goes on in its cell, which shows this text.
        std::optional<std::string> stays = std::nullopt;
    };
    const auto set = [](std::size_t row, std::size_t column, const char* text) {
        return [=](model::NoteBlock& t) { return table::set(t, row, column, text); };
    };
    const auto rows_moved = [](model::NoteBlock& t) -> Result<void> {
        if (auto removed = table::delete_row(t, 0); !removed) return removed;
        return table::insert_row(t, t.cells.size());
    };
    const std::vector<Case> cases = {
        {"a row removed above", [](model::NoteBlock& t) { return table::delete_row(t, 0); }, {1, 1}, letters},
        {"a row inserted above", [](model::NoteBlock& t) { return table::insert_row(t, 0); }, {1, 1}, letters},
        {"a column removed to the left", [](model::NoteBlock& t) { return table::delete_column(t, 0); }, {1, 1},
         letters},
        {"a row removed below", [](model::NoteBlock& t) { return table::delete_row(t, 2); }, {1, 1}, letters},
        {"the edited row removed", [](model::NoteBlock& t) { return table::delete_row(t, 1); }, {1, 1}, letters},
        {"the first row removed and a row appended", rows_moved, {1, 1}, letters},
        {"the table transposed, the cell off the diagonal", [](model::NoteBlock& t) { return table::transpose(t); },
         {1, 0}, letters},
        {"the first row removed and a row appended, the cell empty in an empty column", rows_moved, {1, 2},
         {{"a1", "a2", ""}, {"b1", "b2", ""}, {"c1", "c2", ""}}},
        {"another cell of its row changed", set(1, 0, "b1 first"), {1, 1}, letters, "b2"},
        {"another cell of its column changed", set(0, 1, "a2 first"), {1, 1}, letters, "b2"},
        {"a cell of another row and column changed", set(0, 0, "a1 first"), {1, 1}, letters, "b2"},
        {"its own cell changed alone", set(1, 1, "first b2"), {1, 1}, letters, "first b2"},
    };
    auto& table = workspace.notebooks.at(0).sections.at(0).pages.at(0).mut().blocks.at(kTable);
    table.height = 120.0f;
    qApp->removeEventFilter(keys.get());
    for (const SavedBy saved_by : {SavedBy::Background, SavedBy::ForcedSave}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (saved_by == SavedBy::Background ? ", in the background" : ", forced"));
            table.cells = c.cells;
            model::NoteBlock first_table = table;
            ASSERT_TRUE(c.first(first_table));
            TwoCopies copies(workspace, page_id, [&](Workbench& workbench, const std::string& page) {
                ASSERT_TRUE(workbench.session.edit_page(page, "Edit table", false, [&](model::NotePage& p) {
                    return c.first(p.blocks.at(kTable));
                }));
            });
            Copy& second = *copies.second;
            second->begin_edit_cell(table.id, c.edited.row, c.edited.column);
            settle();
            ASSERT_TRUE(second->typing.editing);
            press(Qt::Key_End);
            save_with_word_taken_back(second, saved_by);
            const std::string summary = "Merged changes from another Pimo: 1 page from there, 0 pages from here";
            EXPECT_EQ(second->saving.status, summary);
            ASSERT_TRUE(second->overlays.notice);

            EXPECT_EQ(bool(second->typing.editing), c.stays.has_value());
            EXPECT_EQ(second.window.has_focus(platform::Focus::Editor), c.stays.has_value());
            if (c.stays) {
                EXPECT_EQ(second->overlays.notice->text, summary);
                EXPECT_EQ(second->typing.editor->text(), *c.stays);
                type(" typed");
                first_table.cells[c.edited.row][c.edited.column] = *c.stays + " typed";
            } else {
                EXPECT_EQ(second->overlays.notice->text,
                          summary + ". The table being edited changed; its cell edit ended.");
                // The table stays selected, and the keys meant for the cell act on
                // nothing until the writer chooses again.
                EXPECT_EQ(second->surface.selected, table.id);
                EXPECT_TRUE(second.window.has_focus(platform::Focus::Root));
                type("x");
                press(Qt::Key_Backspace);
                press(Qt::Key_Return);
                type("y");
                EXPECT_FALSE(second->typing.editing);
            }
            copies.save_second();
            EXPECT_TRUE(second->saving.dirty.empty());
            EXPECT_TRUE(second.platform.errors.lines.empty());

            const auto stored = stored_workspace(copies.file);
            ASSERT_TRUE(stored);
            EXPECT_TRUE(kept_copies(*stored).empty());
            const auto* page = Session(*stored).page(page_id);
            ASSERT_TRUE(page);
            // No rows when the table is gone.
            const auto* in_file = model::find_block(*page, table.id);
            EXPECT_EQ(in_file ? in_file->cells : Grid{}, first_table.cells);
        }
    }
}

TEST_F(TwoWindows, AMergeThatTakesAwayWhatIsEditedEndsTheEditAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(Workbench&, const std::string& page)> first;
        std::function<void(Workbench&, const model::NotePage& page)> begin;
        const char* why;
        // The notes of the page in the file, or "(no page)" when it is gone.
        std::string stored;
    };
    const auto begin_note = [](Workbench& workbench, const model::NotePage& page) {
        workbench.begin_edit(page.blocks[kStart].id);
    };
    const auto begin_cell = [](Workbench& workbench, const model::NotePage& page) {
        workbench.begin_edit_cell(page.blocks[kTable].id, 1, 0);
    };
    const auto delete_page = [](Workbench& workbench, const std::string& page) {
        ASSERT_TRUE(workbench.session.delete_page(page));
    };
    const std::vector<Case> cases = {
        {"the note", change_page([](model::NotePage& p) { p.blocks.erase(p.blocks.begin() + kStart); }), begin_note,
         "The note being edited no longer exists.", "other|a b c d|"},
        {"the table", change_page([](model::NotePage& p) { p.blocks.erase(p.blocks.begin() + kTable); }), begin_cell,
         "The table no longer exists.", "start|other|"},
        {"the note's page", delete_page, begin_note, "The note being edited no longer exists.", "(no page)"},
        {"the cell's page", delete_page, begin_cell, "The table no longer exists.", "(no page)"},
        {"the title's page", delete_page,
         [](Workbench& workbench, const model::NotePage&) {
             workbench.begin_edit_title();
             press(Qt::Key_End);
         },
         "Page not found.", "(no page)"},
    };
    // The notes as a commit lays them out, so that a word typed and erased leaves
    // the page as it was.
    for (auto& block : workspace.notebooks.at(0).sections.at(0).pages.at(0).mut().blocks)
        if (block.kind == model::BlockKind::Text) block.height = std::clamp(surface::measure_height(block), 40.0f, 20000.0f);
    qApp->removeEventFilter(keys.get());
    for (const SavedBy saved_by : {SavedBy::Background, SavedBy::ForcedSave}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (saved_by == SavedBy::Background ? ", in the background" : ", forced"));
            TwoCopies copies(workspace, page_id, c.first);
            Copy& second = *copies.second;
            c.begin(*second.workbench, *second->session.page(page_id));
            settle();
            ASSERT_TRUE(second->typing.editing);
            save_with_word_taken_back(second, saved_by);

            // The edit ended, and the notice says why after the merge's summary.
            EXPECT_FALSE(second->typing.editing);
            EXPECT_FALSE(second.window.has_focus(platform::Focus::Editor));
            EXPECT_TRUE(second->saving.status.starts_with("Merged changes from another Pimo: "));
            ASSERT_TRUE(second->overlays.notice);
            EXPECT_EQ(second->overlays.notice->text, second->saving.status + ". " + c.why);
            type(" typed");
            copies.save_second();
            EXPECT_TRUE(second->saving.dirty.empty());
            EXPECT_TRUE(second.platform.errors.lines.empty());
            EXPECT_EQ(second.platform.prompter.count(), 0u);
            // The notice stays until it is dismissed or replaced.
            ASSERT_TRUE(second->overlays.notice);
            EXPECT_TRUE(second->overlays.notice->text.ends_with(c.why));

            // Nothing else of the page is lost.
            const auto stored = stored_workspace(copies.file);
            ASSERT_TRUE(stored);
            EXPECT_TRUE(kept_copies(*stored).empty());
            const auto* page = Session(*stored).page(page_id);
            std::string notes = "(no page)";
            if (page) {
                notes.clear();
                for (const auto& block : page->blocks) {
                    std::string text = block.text;
                    for (const auto& row : block.cells)
                        for (const auto& cell : row) text += (text.empty() ? "" : " ") + cell;
                    notes += text + "|";
                }
            }
            EXPECT_EQ(notes, c.stored);
        }
    }
}

}  // namespace
}  // namespace pimo::testing
