// Page versions and the recycle bin: their rows, the restore confirmation and
// putting deleted pages back; and the built-in page templates.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/workbench/history.h"
#include "app/workbench/templates.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

TEST(HistoryRows, MinutesAreWrittenInTheStoredOffset) {
    struct Case {
        model::Timestamp time;
        std::string expected;
    };
    // Each time is seconds since 1970, a fraction of a second and an offset in seconds.
    // 1'800'000'000 is 08:00 UTC on 2027-01-15, so an offset of 3600 gives 09:00 and 19'800, five
    // and a half hours, gives 13:30. A negative offset can carry the date back over midnight into
    // 1969, and the 59 seconds of the last case are cut off, not rounded up.
    const std::vector<Case> cases{
        {{0, 0, 0}, "1970-01-01 00:00"},
        {{0, 0, -3600}, "1969-12-31 23:00"},
        {{1'800'000'000, 999'999'900, 3600}, "2027-01-15 09:00"},
        {{1'800'000'000, 0, 19'800}, "2027-01-15 13:30"},
        {{951'782'400 + 59, 0, 0}, "2000-02-29 00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(history::minutes(c.time), c.expected);
}

// Makes a recycle bin entry from a title and a time alone; the rest of the page and of the entry
// keeps its defaults.
model::DeletedPage deleted(std::string title, model::Timestamp when) {
    model::NotePage page;
    page.title = std::move(title);
    model::DeletedPage entry;
    entry.deleted = when;
    entry.page = model::PageRef(std::move(page));
    return entry;
}

TEST(HistoryRows, RecycleBinListsNewestInstantFirstAndKeepsTiesInOrder) {
    model::Workspace workspace;
    // 09:00 UTC written in +02:00 reads later on the clock than 10:00 UTC written in -05:00.
    workspace.trash = {deleted("nine", {32'400, 0, 7200}), deleted("ten", {36'000, 0, -18'000}),
                       deleted("tie-a", {20'000, 0, 0}), deleted("tie-b", {20'000, 0, 3600}),
                       deleted("late", {36'000, 100, 0})};
    // The order goes by instant, not by the written clock time. "late" and "ten" share second
    // 36'000, and the fraction of 100 puts "late" first. "nine" follows at 32'400, although it
    // reads 11:00 against the 05:00 of "ten". The ties share second 20'000 and differ only in
    // offset, which must not count, so they keep the order they have in the bin.
    const auto rows = history::recycle_rows(workspace);
    std::vector<std::string> titles;
    for (const auto& row : rows.rows) titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"late", "ten", "nine", "tie-a", "tie-b"}));
    EXPECT_EQ(rows.rows[1].detail, "Deleted 1970-01-01 05:00");
    EXPECT_EQ(rows.rows[2].detail, "Deleted 1970-01-01 11:00");
    ASSERT_EQ(rows.pages.size(), 5u);
    // The page ids run parallel to the rows, so the first id belongs to "late", the fifth entry of
    // the bin.
    EXPECT_EQ(rows.pages[0], workspace.trash[4].page->id);
}

// Each test gets a workbench on a database file that does not exist beforehand. The folder is
// declared before the window, so it is there when the database is opened and is removed only after
// the workbench has gone.
class History : public ::testing::Test {
protected:
    // Needs a selected page, since the optional is dereferenced unchecked.
    std::string selected() const { return *workbench.session.selected_page_id(); }
    // The newest undo entry stands at the back. The list must not be empty.
    std::string last_label() const { return workbench.session.undo_entries().back().label; }

    TempFolder folder;
    Window window{folder.path() / "pimo.db"};
    Workbench& workbench = *window;
    fakes::FakePrompter& prompter = window.platform.prompter;
};

TEST_F(History, NoVersionsOrAnEmptyBinGiveTheirInformationPrompts) {
    // Counting from here keeps the test independent of prompts shown while the workbench started.
    const auto prompts = prompter.count();
    workbench.run(Cmd::ShowVersions);
    ASSERT_EQ(prompter.count(), prompts + 1);
    EXPECT_EQ(prompter.last().level, platform::PromptLevel::Info);
    EXPECT_EQ(prompter.last().title, "Page versions");
    EXPECT_EQ(prompter.last().detail,
              "No saved versions yet. Choose History → Save Version to create a named recovery point. Undo and redo "
              "are available independently.");
    EXPECT_EQ(prompter.last().buttons, std::vector<std::string>{"Close"});
    workbench.run(Cmd::ShowRecycleBin);
    ASSERT_EQ(prompter.count(), prompts + 2);
    EXPECT_EQ(prompter.last().title, "Notebook recycle bin");
    EXPECT_EQ(prompter.last().detail,
              "The recycle bin is empty. Deleted pages and pages from deleted sections or notebooks appear here.");
    // An empty list is reported by a prompt alone, and no dialog is left open behind it.
    EXPECT_FALSE(workbench.modal);
}

TEST_F(History, VersionRestoreAsksThenRestoresTheChosenVersion) {
    const auto page = selected();
    // Two versions are saved under the same label with different page titles, so the title that
    // comes back after restoring tells which one was used. "Now" is the state that was never saved
    // as a version.
    ASSERT_TRUE(workbench.session.rename_page(page, "First"));
    ASSERT_TRUE(workbench.session.save_version(page, "Saved version"));
    ASSERT_TRUE(workbench.session.rename_page(page, "Second"));
    ASSERT_TRUE(workbench.session.save_version(page, "Saved version"));
    ASSERT_TRUE(workbench.session.rename_page(page, "Now"));
    // The edits above went straight to the session, so the workbench has to take them up before a
    // command is run on it.
    pimo::testing::take_up_changes(workbench);

    workbench.run(Cmd::ShowVersions);
    ASSERT_TRUE(workbench.modal);
    EXPECT_EQ(workbench.modal->title, "Restore page version");
    EXPECT_EQ(workbench.modal->kind.accept_label(), "Restore");
    auto* chooser = workbench.modal->kind.get_if<dialogs::Kind::Choose>();
    ASSERT_EQ(chooser->rows.size(), 2u);
    // Versions are listed oldest first: row 0 is versions[0], the one saved while the page was
    // called "First".
    EXPECT_EQ(chooser->selected, 0u);
    EXPECT_EQ(chooser->rows[0].title, "Saved version");
    EXPECT_EQ(chooser->rows[0].detail,
              history::minutes(workbench.session.page(page)->versions[0].created));
    // Passing true accepts the row as well as choosing it. The dialog closes before the question
    // appears, so the answer alone decides whether anything is replaced.
    workbench.choose_row(0, true);
    EXPECT_FALSE(workbench.modal);
    EXPECT_EQ(prompter.last().level, platform::PromptLevel::Warning);
    EXPECT_EQ(prompter.last().title, "Restore this version?");
    EXPECT_EQ(prompter.last().detail,
              "Replace the current page content with the selected snapshot? The restoration can be undone.");
    EXPECT_EQ(prompter.last().buttons, (std::vector<std::string>{"Restore", "Cancel"}));
    // Answers are positions in the button list: 1 is "Cancel" and must leave the page as it was, 0
    // is "Restore".
    prompter.answer(1);
    EXPECT_EQ(workbench.session.page(page)->title, "Now");

    workbench.run(Cmd::ShowVersions);
    workbench.choose_row(0, true);
    prompter.answer(0);
    EXPECT_EQ(workbench.session.page(page)->title, "First");
    // Restoring neither uses up the version nor adds another one to the list.
    EXPECT_EQ(workbench.session.page(page)->versions.size(), 2u);
    EXPECT_EQ(last_label(), "Restore page version");
}

TEST_F(History, AVersionListChangedWhileAskingNeverRestoresAnotherVersion) {
    const auto page = selected();
    ASSERT_TRUE(workbench.session.rename_page(page, "Oldest"));
    ASSERT_TRUE(workbench.session.save_version(page, "Saved version"));
    // With the version above this makes twenty, which fills the list. All of them hold the title
    // "Oldest", so restoring any of them by mistake would show up in the page's title.
    for (int i = 0; i < 19; ++i) ASSERT_TRUE(workbench.session.save_version(page, "Saved version"));
    ASSERT_TRUE(workbench.session.rename_page(page, "Now"));
    pimo::testing::take_up_changes(workbench);

    workbench.run(Cmd::ShowVersions);
    workbench.choose_row(0, true);  // the oldest, titled "Oldest"
    // A 21st version drops the oldest while the prompt waits.
    ASSERT_TRUE(workbench.session.save_version(page, "Saved version"));
    // Taken after the question is already up, so the one prompt more is the error message. Row 0
    // now belongs to a different version, so the answer has to be matched against the version that
    // was chosen, not its position.
    const auto prompts = prompter.count();
    prompter.answer(0);
    EXPECT_EQ(workbench.session.page(page)->title, "Now");
    ASSERT_EQ(prompter.count(), prompts + 1);
    EXPECT_EQ(prompter.last().title, "Could not complete the action");
    EXPECT_EQ(prompter.last().detail, "That version no longer exists.");
}

TEST_F(History, RecycleBinRestoresThePageAndShowsIt) {
    const auto page = selected();
    ASSERT_TRUE(workbench.session.delete_page(page));
    pimo::testing::take_up_changes(workbench);
    workbench.run(Cmd::ShowRecycleBin);
    ASSERT_TRUE(workbench.modal);
    EXPECT_EQ(workbench.modal->title, "Restore a deleted page");
    EXPECT_EQ(workbench.modal->kind.accept_label(), "Restore");
    // Accepting the row is enough here. Putting a page back replaces no content, and the page
    // returns without a further answer being given.
    workbench.choose_row(0, true);
    EXPECT_TRUE(workbench.session.page(page));
    EXPECT_EQ(selected(), page);
    // The entry leaves the bin when its page returns, so one page cannot be restored twice.
    EXPECT_TRUE(workbench.workspace().trash.empty());
    EXPECT_EQ(last_label(), "Restore page");
}

TEST_F(History, RestoringWithNoNotebookMakesRecoveredNotesInTwoSteps) {
    const auto page = selected();
    // Deleting moves the next notebook to position 0. The ASSERT also ends the loop when a
    // deletion fails, which would otherwise repeat forever.
    while (!workbench.workspace().notebooks.empty())
        ASSERT_TRUE(workbench.session.delete_notebook(workbench.workspace().notebooks[0].id));
    pimo::testing::take_up_changes(workbench);
    // Counted after the deletions, so that only the steps of the restore are measured.
    const auto undo = workbench.session.undo_entries().size();
    workbench.run(Cmd::ShowRecycleBin);
    ASSERT_TRUE(workbench.modal);
    // The page's row, found by id through the recycle bin's own order.
    const auto order = history::recycle_rows(workbench.workspace());
    // The bin now holds the pages of the deleted notebooks as well, so the row cannot be assumed
    // to be 0. A page that is not found would give a row one past the last.
    const auto row = static_cast<std::size_t>(std::find(order.pages.begin(), order.pages.end(), page) - order.pages.begin());
    workbench.choose_row(row, true);
    ASSERT_EQ(workbench.workspace().notebooks.size(), 1u);
    const auto& notebook = workbench.workspace().notebooks[0];
    EXPECT_EQ(notebook.title, "Recovered notes");
    const auto& pages = notebook.sections.at(0).pages;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->title, "Untitled page");
    EXPECT_EQ(pages[1]->id, page);
    // One step makes the notebook, which brings its own "Untitled page", and the other adds the
    // restored page behind it. They can therefore be undone one after the other.
    EXPECT_EQ(workbench.session.undo_entries().size(), undo + 2);
}

// --- Templates ---------------------------------------------------------------------

TEST(Templates, MeetingNotesCarryTheDateOfTheirLocalDay) {
    // 23:30 UTC on 2027-01-14 is already the 15th at +01:00.
    const model::Timestamp made{1'799'969'400, 0, 3600};
    // The offset moves the time to 00:30 on the 15th. A date taken from the UTC day would read
    // 2027-01-14 in the second block.
    const auto page = templates::page(1, made);
    EXPECT_EQ(page.title, "Meeting notes");
    ASSERT_EQ(page.blocks.size(), 4u);
    EXPECT_EQ(page.blocks[1].text, "Attendees:\nDate: 2027-01-15\nLocation:");
    EXPECT_EQ(page.blocks[3].kind, model::BlockKind::Table);
    EXPECT_EQ(page.blocks[3].height, 168.0f);
    EXPECT_EQ(page.created, made);
}

TEST(Templates, OnlyTheLastTemplateIsOnDotsAndTheBlankOneIsEmpty) {
    const model::Timestamp made{1'800'000'000, 0, 0};
    for (std::size_t i = 0; i < templates::names.size(); ++i) {
        const auto page = templates::page(i, made);
        EXPECT_EQ(page.paper, i == 3 ? model::PaperStyle::Dots : model::PaperStyle::Plain) << i;
        EXPECT_EQ(page.level, 0);
        // Template 0 is left out because the blank page has its title checked separately below.
        if (i > 0) {
            EXPECT_EQ(page.title, templates::names[i]);
        }
    }
    const auto blank = templates::page(0, made);
    EXPECT_EQ(blank.title, "Untitled page");
    EXPECT_TRUE(blank.blocks.empty());
    const auto checklist = templates::page(2, made);
    ASSERT_EQ(checklist.blocks.size(), 6u);
    // Blocks 2 to 5 are the checklist items. The first comparison reaches back to block 1, so that
    // block must also lie 56 above the first item, and the last item ends up 4 × 56 = 224 below
    // it.
    for (std::size_t i = 2; i < checklist.blocks.size(); ++i) {
        EXPECT_EQ(checklist.blocks[i].kind, model::BlockKind::Checklist);
        EXPECT_EQ(checklist.blocks[i].y - checklist.blocks[i - 1].y, 56.0f);
    }
}

TEST_F(History, ATemplatePageGoesAtTheEndOfTheSectionAsOneStep) {
    // Both ids are read before the command, because creating the page moves the selection to it.
    const auto first = selected();
    const auto section = *workbench.current_section_id();
    workbench.run(Cmd::NewFromTemplate);
    ASSERT_TRUE(workbench.modal);
    EXPECT_EQ(workbench.modal->title, "Create a page from a template");
    // The rows stand in the order of the template indices, so row 2 is the "Project checklist".
    workbench.choose_row(2, true);
    const auto* made = workbench.session.page(selected());
    ASSERT_NE(selected(), first);
    EXPECT_EQ(made->title, "Project checklist");
    EXPECT_EQ(workbench.session.section(section)->pages.back()->id, made->id);
    EXPECT_EQ(last_label(), "New page from template");
}

TEST_F(History, ATemplateWithoutANotebookMakesMyNotebookFirst) {
    while (!workbench.workspace().notebooks.empty())
        ASSERT_TRUE(workbench.session.delete_notebook(workbench.workspace().notebooks[0].id));
    pimo::testing::take_up_changes(workbench);
    const auto undo = workbench.session.undo_entries().size();
    // Applies the template directly, without the dialog. The index 3 is "Ideas and sketches".
    ASSERT_TRUE(workbench.apply_template(3));
    ASSERT_EQ(workbench.workspace().notebooks.size(), 1u);
    EXPECT_EQ(workbench.workspace().notebooks[0].title, "My notebook");
    const auto& pages = workbench.workspace().notebooks[0].sections.at(0).pages;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1]->title, "Ideas and sketches");
    ASSERT_EQ(workbench.session.undo_entries().size(), undo + 2);
    // Entries run from oldest to newest, so the old count is the index of the first new step. The
    // notebook comes first because the page needs a section to go into; its starting page stays at
    // position 0 and the template page follows.
    EXPECT_EQ(workbench.session.undo_entries()[undo].label, "New notebook");
    EXPECT_EQ(last_label(), "New page from template");
}

}  // namespace
}  // namespace pimo::testing
