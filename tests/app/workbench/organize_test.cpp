// The structure commands: their prompts, choosers and confirmations, where new
// items land and what each records.

#include <gtest/gtest.h>

#include "app/workbench/organize.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

// Checks the commands that create, rename, move, duplicate and delete notebooks, groups, sections
// and pages. The row tests call the destination builders directly on a hand-built outline, while
// the fixture tests run a command on a real workbench, answer the dialog or platform prompt it
// raises, and then read the workspace and the undo history. Text prompts and choosers live in the
// workbench's modal, but confirmations and errors go to the fake prompter, so a test must answer
// in the right place. Changes made directly on the session need take_up_changes before the
// workbench is used further.
model::SectionGroup group_named(std::string title, model::OptText parent = std::nullopt) {
    model::SectionGroup group;
    group.title = std::move(title);
    group.parent_id = std::move(parent);
    return group;
}

// The pages are default ones because the row tests look only at how many a section holds.
model::NoteSection section_named(std::string title, model::OptText group, std::size_t pages) {
    model::NoteSection section;
    section.title = std::move(title);
    section.group_id = std::move(group);
    for (std::size_t i = 0; i < pages; ++i) section.pages.push_back(model::PageRef(model::NotePage{}));
    return section;
}

// Work: groups Projects > Nested and Other; sections stored as Q3 (in Projects),
// Loose (top level), Deep (in Nested). Home: no groups, one section.
struct Outline {
    model::Workspace workspace;
    std::string projects, nested, other;
    Outline() {
        model::Notebook work;
        work.title = "Work";
        auto projects_group = group_named("Projects");
        auto nested_group = group_named("Nested", projects_group.id);
        auto other_group = group_named("Other");
        projects = projects_group.id;
        nested = nested_group.id;
        other = other_group.id;
        // Nested is stored after Other although it belongs under Projects. A builder that merely
        // followed stored order would list Other first, so this order proves that group
        // destinations are walked as a tree.
        work.section_groups = {projects_group, other_group, nested_group};
        // Loose sits between two grouped sections, so listing sections by group instead of by
        // stored order would give a different result.
        work.sections = {section_named("Q3", projects, 2), section_named("Loose", std::nullopt, 0),
                         section_named("Deep", nested, 1)};
        model::Notebook home;
        home.title = "Home";
        home.sections = {section_named("Notes", std::nullopt, 3)};
        workspace.notebooks = {work, home};
    }
};

// Returns the row titles for comparison and also checks that each row is plain, with no detail and
// no swatches. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::vector<std::string> titles(const std::vector<dialogs::ChooseItem>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        EXPECT_FALSE(row.detail);
        EXPECT_TRUE(row.swatches.empty());
        out.push_back(row.title);
    }
    return out;
}

TEST(OrganizeRows, MoveDestinationsListRootsThenGroupsInDisplayOrder) {
    const Outline outline;
    struct Case {
        // The group being moved, or nullopt to leave nothing out.
        model::OptText moved;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {std::nullopt,
         {"Work / (notebook root)", "Work / Projects", "Work / Projects / Nested", "Work / Other",
          "Home / (notebook root)"}},
        // A group never goes into itself or below itself; its parent stays offered.
        {outline.projects, {"Work / (notebook root)", "Work / Other", "Home / (notebook root)"}},
        {outline.nested, {"Work / (notebook root)", "Work / Projects", "Work / Other", "Home / (notebook root)"}},
    };
    for (const auto& c : cases) {
        const auto rows = organizing::destinations(outline.workspace, c.moved);
        EXPECT_EQ(titles(rows.rows), c.expected);
        // Rows and targets are parallel lists: the chosen row's index picks its target. A length
        // mismatch would send an item to the wrong place, and the indexing below relies on it too.
        ASSERT_EQ(rows.targets.size(), rows.rows.size());
    }
    const auto all = organizing::destinations(outline.workspace, std::nullopt);
    // A notebook root is a destination without a group. Row 2 is Nested, which carries its own
    // group id and the notebook's id, not its parent group's.
    EXPECT_EQ(all.targets[0], (organizing::Destination{outline.workspace.notebooks[0].id, std::nullopt}));
    EXPECT_EQ(all.targets[2], (organizing::Destination{outline.workspace.notebooks[0].id, outline.nested}));
    EXPECT_TRUE(organizing::destinations(model::Workspace{}, std::nullopt).rows.empty());
}

TEST(OrganizeRows, PageDestinationsFollowStoredOrderAndRememberCounts) {
    const Outline outline;
    const auto rows = organizing::page_destinations(outline.workspace);
    EXPECT_EQ(titles(rows.rows), (std::vector<std::string>{"Work / Projects / Q3", "Work / Loose",
                                                           "Work / Projects / Nested / Deep", "Home / Notes"}));
    const auto& work = outline.workspace.notebooks[0];
    // Each target pairs the section id with its page count at the time the rows were built: 2 for
    // Q3, 0 for Loose and 3 for the Home section.
    EXPECT_EQ(rows.targets[0], (organizing::SectionTarget{work.sections[0].id, 2}));
    EXPECT_EQ(rows.targets[1], (organizing::SectionTarget{work.sections[1].id, 0}));
    EXPECT_EQ(rows.targets[3].pages, 3u);
}

// Runs each test on a workbench backed by its own database file in a temporary folder.
class Organize : public ::testing::Test {
protected:
    // Needs a selected page, since the optional is dereferenced unchecked.
    std::string selected() const { return *workbench.session.selected_page_id(); }
    // Throws when no notebook is left, so after remove_every_notebook it may be called only once a
    // new one has been made.
    const model::Notebook& first_notebook() const { return workbench.workspace().notebooks.at(0); }
    std::string last_label() const { return workbench.session.undo_entries().back().label; }

    // Types into the open prompt's field and accepts it.
    void answer(const std::string& text, const std::string& title) {
        // A failed ASSERT leaves only this helper, not the calling test, so later failures in the
        // same test may be mere consequences.
        ASSERT_TRUE(workbench.modal);
        EXPECT_EQ(workbench.modal->title, title);
        auto* prompt = workbench.modal->kind.get_if<dialogs::Kind::Prompt>();
        ASSERT_TRUE(prompt);
        // The edit covers the whole field from 0 to its length, so a suggested text is replaced
        // and not added to.
        prompt->field->edit({0, prompt->field->text().size()}, text, false);
        workbench.accept_modal();
        EXPECT_FALSE(workbench.modal);
    }
    // Deletes through the session, always taking the first notebook until none is left, and then
    // lets the workbench catch up with the changes it did not make itself.
    void remove_every_notebook() {
        while (!workbench.workspace().notebooks.empty())
            ASSERT_TRUE(workbench.session.delete_notebook(first_notebook().id));
        pimo::testing::take_up_changes(workbench);
    }

    // The order of these members matters: the window opens a file inside the folder, and the two
    // references point into the window. Destruction runs in reverse, so the window goes before its
    // folder.
    TempFolder folder;
    Window window{folder.path() / "pimo.db"};
    Workbench& workbench = *window;
    fakes::FakePrompter& prompter = window.platform.prompter;
};

TEST_F(Organize, NewNotebookPromptCreatesTheNotebookAndShowsItsPage) {
    const auto before = workbench.workspace().notebooks.size();
    workbench.run(Cmd::NewNotebook);
    ASSERT_TRUE(workbench.modal);
    EXPECT_EQ(workbench.modal->kind.get_if<dialogs::Kind::Prompt>()->field->text(), "My notebook");
    // The spaces around the name must be trimmed, so the notebook is called Travel.
    answer("  Travel  ", "New notebook");
    ASSERT_EQ(workbench.workspace().notebooks.size(), before + 1);
    const auto& made = workbench.workspace().notebooks.back();
    EXPECT_EQ(made.title, "Travel");
    // A new notebook is not empty: it comes with one section holding at least one page, which
    // gives the window something to show.
    ASSERT_EQ(made.sections.size(), 1u);
    EXPECT_EQ(made.sections[0].title, "Notes");
    EXPECT_EQ(selected(), made.sections[0].pages.at(0)->id);
    EXPECT_EQ(last_label(), "New notebook");
}

TEST_F(Organize, NewSectionWithoutANotebookAsksForANotebookInstead) {
    remove_every_notebook();
    workbench.run(Cmd::NewSection);
    // An empty answer is accepted and yields the title Untitled, instead of keeping the prompt
    // open.
    answer("", "New notebook");
    ASSERT_EQ(workbench.workspace().notebooks.size(), 1u);
    EXPECT_EQ(first_notebook().title, "Untitled");
    EXPECT_EQ(first_notebook().sections.size(), 1u);
    EXPECT_FALSE(workbench.modal);  // no section prompt follows
}

TEST_F(Organize, NewSectionGoesIntoTheTargetGroupOrTheNotebookTopLevel) {
    auto group = workbench.session.add_section_group(first_notebook().id, "Projects", std::nullopt);
    ASSERT_TRUE(group);
    workbench.run(Cmd::NewSection, *group);
    answer("Q3", "New section");
    EXPECT_EQ(first_notebook().sections.back().title, "Q3");
    EXPECT_EQ(first_notebook().sections.back().group_id, *group);
    EXPECT_EQ(selected(), first_notebook().sections.back().pages.at(0)->id);
    EXPECT_EQ(last_label(), "New section");

    // The page now showing lies in Q3, inside Projects. Without a target the new section still
    // goes to the top level, so the group is taken from the command's target and not from the
    // selection.
    workbench.run(Cmd::NewSection);
    answer("   ", "New section");
    EXPECT_EQ(first_notebook().sections.back().title, "Untitled");
    EXPECT_FALSE(first_notebook().sections.back().group_id);
}

TEST_F(Organize, NewSectionGroupNeedsANotebookAndOpensTheNavigatorOnIt) {
    // The navigator is hidden in each way that could keep the new group out of sight: full page,
    // navigation off and the notebook collapsed. The command has to reverse all three and reveal
    // the group.
    workbench.full_page = true;
    workbench.show_navigation = false;
    workbench.collapsed_notebooks.insert(first_notebook().id);
    workbench.run(Cmd::NewSectionGroup);
    answer("Projects", "New section group");
    const auto& made = first_notebook().section_groups.back();
    EXPECT_EQ(made.title, "Projects");
    EXPECT_FALSE(workbench.full_page);
    EXPECT_TRUE(workbench.show_navigation);
    EXPECT_FALSE(workbench.collapsed_notebooks.contains(first_notebook().id));
    EXPECT_TRUE(workbench.revealed_groups.contains(made.id));

    remove_every_notebook();
    // The count is taken first so that exactly one new platform prompt, the error, can be shown to
    // come from this command.
    const auto prompts = prompter.count();
    workbench.run(Cmd::NewSectionGroup);
    EXPECT_FALSE(workbench.modal);
    ASSERT_EQ(prompter.count(), prompts + 1);
    EXPECT_EQ(prompter.last().title, "Could not complete the action");
    EXPECT_EQ(prompter.last().detail, "Create a notebook first.");
}

TEST_F(Organize, NotebookCommandsNeedANotebookTarget) {
    // One command gets no target and the other gets a page id. Neither names a notebook, so no
    // dialog may open.
    workbench.run(Cmd::RenameNotebook);
    workbench.run(Cmd::DeleteNotebook, selected());
    EXPECT_FALSE(workbench.modal);
    const auto prompts = prompter.count();
    workbench.run(Cmd::RenameNotebook, first_notebook().id);
    answer("Renamed", "Rename notebook");
    EXPECT_EQ(first_notebook().title, "Renamed");
    EXPECT_EQ(prompter.count(), prompts);
}

TEST_F(Organize, ConfirmationsActOnlyOnTheFirstButton) {
    struct Case {
        Cmd command;
        std::string title, detail, button, label;
    };
    const std::vector<Case> cases{
        {Cmd::DeletePage, "Delete page?",
         "The page will move to the notebook recycle bin. Its subpages will stay in the section and move up one "
         "level. You can restore the page from History.",
         "Delete", "Delete page"},
        {Cmd::DeleteSection, "Delete section?", "Move all pages in “Getting started” to the notebook recycle bin?", "Delete",
         "Delete section"},
    };
    for (const auto& c : cases) {
        // A copy, not a reference, because the workspace changes below and the old state is needed
        // for comparison.
        const auto before = workbench.workspace();
        const auto undo = workbench.session.undo_entries().size();
        // Index 1 is the Cancel button, and the empty optional stands for a prompt closed without
        // choosing a button. Both must leave the notebooks and the undo history as they were.
        for (const std::optional<std::size_t> declined : {std::optional<std::size_t>(1), std::optional<std::size_t>()}) {
            workbench.run(c.command);
            EXPECT_EQ(prompter.last().level, platform::PromptLevel::Warning);
            EXPECT_EQ(prompter.last().title, c.title);
            EXPECT_EQ(prompter.last().detail, c.detail);
            EXPECT_EQ(prompter.last().buttons, (std::vector<std::string>{c.button, "Cancel"}));
            prompter.answer(declined);
            EXPECT_EQ(workbench.workspace().notebooks, before.notebooks);
            EXPECT_EQ(workbench.session.undo_entries().size(), undo);
        }
        workbench.run(c.command);
        prompter.answer(0);
        EXPECT_EQ(last_label(), c.label);
        EXPECT_GT(workbench.workspace().trash.size(), before.trash.size());
        // Undoing puts the pages back so that the next case starts with a page to delete. It goes
        // through the session, so the workbench has to take up the change afterwards.
        ASSERT_TRUE(workbench.session.undo());
        pimo::testing::take_up_changes(workbench);
    }
}

TEST_F(Organize, AnAnswerAfterTheWindowHasGoneDoesNothing) {
    workbench.run(Cmd::DeletePage);
    // From here on the fixture's workbench reference dangles. Only the prompter may be used, as it
    // belongs to the window's platform and outlives the workbench.
    window.workbench.reset();
    prompter.answer(0);  // must not reach the destroyed workbench
    SUCCEED();
}

TEST_F(Organize, DeletingAVanishedPageShowsTheSessionsError) {
    const auto page = selected();
    workbench.run(Cmd::DeletePage);
    // The page disappears while its confirmation is still open, so the answer below acts on an id
    // that no longer exists.
    ASSERT_TRUE(workbench.session.delete_page(page));
    // The confirmation is already included in this count, so the one extra prompt is the error.
    const auto prompts = prompter.count();
    prompter.answer(0);
    ASSERT_EQ(prompter.count(), prompts + 1);
    EXPECT_EQ(prompter.last().detail, "Page not found.");
}

TEST_F(Organize, MakeSubpageOnTheFirstPageSetsTheStatusAndRecordsNothing) {
    const auto undo = workbench.session.undo_entries().size();
    // The selected page is the first of its section, so no page stands before it that could become
    // its parent.
    workbench.run(Cmd::MakeSubpage);
    EXPECT_EQ(workbench.status, "Cannot indent: choose a following sibling within the two-level limit");
    EXPECT_EQ(workbench.session.undo_entries().size(), undo);
}

TEST_F(Organize, DuplicateCopiesThePageAloneAfterItsSubpagesAndShowsIt) {
    const auto source = selected();
    ASSERT_TRUE(workbench.session.rename_page(source, "Plan"));
    ASSERT_TRUE(workbench.session.add_subpage(source, "Child"));
    // Selects the source again, since DuplicatePage is run without a target and must work on Plan
    // and not on Child.
    ASSERT_TRUE(workbench.session.select_page(source));
    workbench.run(Cmd::DuplicatePage);
    const auto& pages = first_notebook().sections.at(0).pages;
    // The section starts with three pages; the subpage makes four and the copy five. Copying Child
    // as well would make six.
    ASSERT_EQ(pages.size(), 5u);  // Plan, Child, the copy, then the section's other two
    EXPECT_EQ(pages[2]->title, "Plan (copy)");
    EXPECT_EQ(pages[2]->level, 0);
    EXPECT_EQ(selected(), pages[2]->id);
    EXPECT_EQ(last_label(), "Duplicate page");
}

TEST_F(Organize, MovePageToSectionUsesTheRememberedCount) {
    const auto page = selected();
    auto other = workbench.session.add_section(first_notebook().id, "Other", std::nullopt);
    ASSERT_TRUE(other);
    // The page to move has to be showing again, because the test later checks that it is still the
    // selected one in its new section.
    ASSERT_TRUE(workbench.session.select_page(page));
    workbench.run(Cmd::MovePageToSection, page);
    ASSERT_TRUE(workbench.modal);
    EXPECT_EQ(workbench.modal->title, "Move page to section");
    EXPECT_EQ(workbench.modal->kind.accept_label(), "Move");
    auto* chooser = workbench.modal->kind.get_if<dialogs::Kind::Choose>();
    ASSERT_EQ(chooser->rows.size(), first_notebook().sections.size());
    EXPECT_EQ(chooser->selected, 0u);
    // Other was added last, so it is the last row. The true argument accepts the row at once,
    // which closes the dialog.
    workbench.choose_row(chooser->rows.size() - 1, true);
    EXPECT_FALSE(workbench.modal);
    const auto& section = first_notebook().sections.back();
    EXPECT_EQ(section.id, *other);
    // The page is appended behind whatever the section already holds, which is where the count
    // remembered in its row points.
    EXPECT_EQ(section.pages.back()->id, page);
    EXPECT_EQ(selected(), page);
    EXPECT_EQ(last_label(), "Move page group");
}

TEST_F(Organize, MoveSectionGroupLeavesOutItsSubtreeAndMoves) {
    const auto notebook = first_notebook().id;
    auto outer = workbench.session.add_section_group(notebook, "Outer", std::nullopt);
    auto inner = workbench.session.add_section_group(notebook, "Inner", *outer);
    auto target = workbench.session.add_section_group(notebook, "Target", std::nullopt);
    // All three ids are dereferenced below, so the test stops here if any group could not be made.
    ASSERT_TRUE(outer && inner && target);
    workbench.run(Cmd::MoveSectionGroup, *outer);
    ASSERT_TRUE(workbench.modal);
    auto* chooser = workbench.modal->kind.get_if<dialogs::Kind::Choose>();
    const std::string book = first_notebook().title;
    // Outer and its child Inner are missing, which leaves the notebook root as row 0 and Target as
    // row 1.
    EXPECT_EQ(titles(chooser->rows), (std::vector<std::string>{book + " / (notebook root)", book + " / Target"}));
    workbench.choose_row(1, true);
    EXPECT_EQ(workbench.session.group(*outer)->group->parent_id, *target);
    EXPECT_EQ(last_label(), "Move section group");
}

TEST_F(Organize, CollapsingAGroupHidesItEvenWhenOnlyRevealed) {
    auto group = workbench.session.add_section_group(first_notebook().id, "G", std::nullopt);
    ASSERT_TRUE(group);
    // A group's openness is held twice: revealed_groups belongs to the workbench and is_collapsed
    // to the document. Collapsing must clear the first and set the second, and expanding must do
    // the reverse.
    workbench.revealed_groups.insert(*group);
    workbench.run(Cmd::CollapseSectionGroup, *group);
    EXPECT_FALSE(workbench.revealed_groups.contains(*group));
    EXPECT_TRUE(workbench.session.group(*group)->group->is_collapsed);
    EXPECT_EQ(last_label(), "Collapse section group");
    workbench.run(Cmd::ExpandSectionGroup, *group);
    EXPECT_TRUE(workbench.revealed_groups.contains(*group));
    EXPECT_FALSE(workbench.session.group(*group)->group->is_collapsed);
}

TEST_F(Organize, SectionColorOpensTheColorDialogOnItsColor) {
    // A copy, so the colour compared with the field is the one from before the command.
    const auto section = first_notebook().sections.at(0);
    workbench.run(Cmd::SectionColor, section.id);
    ASSERT_TRUE(workbench.modal);
    EXPECT_EQ(workbench.modal->title, "Section color");
    auto* color = workbench.modal->kind.get_if<dialogs::Kind::Color>();
    ASSERT_TRUE(color);
    EXPECT_EQ(color->field->text(), dialogs::color_text(section.color));
    color->field->edit({0, color->field->text().size()}, "#112233", false);
    workbench.accept_modal();
    // The six digits fill the lower 24 bits and the top byte becomes FF, so #112233 is stored as
    // 0xFF112233.
    EXPECT_EQ(first_notebook().sections.at(0).color, 0xFF112233u);
    EXPECT_EQ(last_label(), "Section color");
}

// A delete into a full recycle bin removes the pages deleted longest ago for good,
// says how many in the notice, and the notice's Undo brings all of it back.
TEST(OrganizeRecycleBin, ADeleteIntoAFullBinRemovesTheOldestAndSaysHowMany) {
    struct Case {
        Cmd command;
        std::size_t in_bin;
    };
    // With one page moved, a bin one short of the limit fills exactly and loses nothing, while a
    // full bin loses one. Moving a section of n pages into a bin one short of the limit loses n -
    // 1, which covers the plural wording.
    const Case cases[] = {
        {Cmd::DeletePage, limits::max_trash_entries - 1},
        {Cmd::DeletePage, limits::max_trash_entries},
        {Cmd::DeleteSection, limits::max_trash_entries - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in_bin);
        TempFolder folder;
        model::Workspace stored = small_workspace();
        // Each entry is one second younger than the one before it, so Old 0 is the oldest and also
        // first in the bin.
        for (std::size_t i = 0; i < c.in_bin; ++i) {
            model::NotePage page;
            page.title = "Old " + std::to_string(i);
            stored.trash.push_back(model::DeletedPage{
                .section_id = "gone",
                .deleted = model::Timestamp{.utc_seconds = 1'700'000'000 + static_cast<std::int64_t>(i)},
                .page = model::PageRef(std::move(page))});
        }
        // The pages the command moves to the bin: the selected one, or its whole section.
        const std::size_t moved = c.command == Cmd::DeletePage ? 1 : stored.notebooks[0].sections[0].pages.size();
        // Comparing before subtracting matters because the sizes are unsigned: a bin with room
        // left would otherwise wrap round to a huge number.
        const std::size_t removed = c.in_bin + moved > limits::max_trash_entries
                                        ? c.in_bin + moved - limits::max_trash_entries
                                        : 0;
        // The workspace is written to disk before the window opens the file, so the crowded bin is
        // loaded like any stored one.
        store_workspace(folder.path() / "pimo.db", stored);
        Window window(folder.path() / "pimo.db");
        Workbench& workbench = *window;
        const model::Workspace before = workbench.workspace();

        workbench.run(c.command);
        window.platform.prompter.answer(0);
        const auto& trash = workbench.workspace().trash;
        EXPECT_EQ(trash.size(), c.in_bin + moved - removed);
        // Without a loss there must be no notice, and the oldest entry is still in front.
        if (removed == 0) {
            EXPECT_FALSE(workbench.notice);
            EXPECT_EQ(trash.front().page->title, "Old 0");
            continue;
        }
        ASSERT_TRUE(workbench.notice);
        EXPECT_EQ(workbench.notice->text,
                  removed == 1 ? "The recycle bin was full: the page deleted longest ago was removed for good."
                               : "The recycle bin was full: the " + std::to_string(removed) +
                                     " pages deleted longest ago were removed for good.");
        EXPECT_TRUE(workbench.notice->undoable);
        // Entries leave from the front, so after one removal Old 1 is first, and after k removals
        // Old k.
        EXPECT_EQ(trash.front().page->title, "Old " + std::to_string(removed));
        // A single undo has to restore both halves of the command: the entries dropped from the
        // bin and the pages taken out of the notebook.
        workbench.notice_undo();
        EXPECT_EQ(workbench.workspace().trash, before.trash);
        EXPECT_EQ(workbench.workspace().notebooks, before.notebooks);
    }
}

}  // namespace
}  // namespace pimo::testing
