// The command gate: what closes, what is refused, when the edit ends, how errors
// are shown and that the change is recorded after every executed command.

#include <gtest/gtest.h>

#include "app/workbench/commands.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

// Tests set up workbench state by hand, send a command through `run`, then compare the menu,
// timeline, edit, tool and prompts with what was there before; one test asks `acting_page`
// directly instead. Whether a command was followed by recording is read indirectly:
// `unrecorded_change` renames the selected page behind the gate's back, so that page turns up in
// `dirty.pages` only if `run` recorded afterwards. Prompts and notifications are compared as
// counts, so each test takes its baseline after its own setup.
class Run : public ::testing::Test {
protected:
    Run() {
        // Connected in the constructor body, once the window is built, so signals sent while it
        // was being constructed are not counted.
        QObject::connect(&workbench, &Workbench::changed, [this](unsigned) { ++notifications; });
    }

    // Needs a selected page, since the result is dereferenced unchecked. It follows the selection:
    // after `select_page` it names the new page.
    std::string selected() const { return *workbench.session.selected_page_id(); }

    // A change made in the session and not yet recorded for saving.
    void unrecorded_change() {
        // The rename goes straight to the session, not through `run`, so nothing records it yet.
        ASSERT_TRUE(workbench.session.rename_page(selected(), "Renamed"));
        // Without this check, finding the page in `dirty.pages` later would prove nothing about
        // `run`.
        ASSERT_FALSE(workbench.dirty.pages.contains(selected()));
    }

    ContextMenu some_menu() const { return ContextMenu{{ContextMenu::Item{Cmd::DeletePage, "Delete"}}, selected(), {}}; }

    TempFolder folder;
    // Declared after `folder`, so the directory exists before the database is opened and is
    // removed only after the window is gone.
    Window window{folder.path() / "pimo.db"};
    Workbench& workbench = *window;
    fakes::FakePrompter& prompter = window.platform.prompter;
    int notifications = 0;
};

TEST_F(Run, AnOpenDialogDropsTheCommandButTheMenuCloses) {
    workbench.theme_dialog();
    ASSERT_TRUE(workbench.modal);
    unrecorded_change();
    // Set by hand so that its survival shows the command was dropped before the step that closes
    // the timeline.
    workbench.timeline = timeline::Timeline{};
    const std::size_t prompts = prompter.count();

    workbench.menu = some_menu();
    notifications = 0;
    workbench.run(Cmd::ToolPen);
    EXPECT_FALSE(workbench.menu);
    EXPECT_EQ(notifications, 1);  // the closed menu, nothing of the command

    notifications = 0;
    // With no menu left to close, a dropped command notifies nobody.
    workbench.run(Cmd::ZoomIn, selected());
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(workbench.modal);
    EXPECT_TRUE(workbench.timeline);
    EXPECT_EQ(workbench.surface.tool, model::DrawingTool::Select);
    EXPECT_EQ(prompter.count(), prompts);
    EXPECT_FALSE(workbench.dirty.pages.contains(selected()));  // no after_change
}

TEST_F(Run, TheTimelineStaysOnlyForShowTimeline) {
    workbench.timeline = timeline::Timeline{};
    workbench.run(Cmd::ShowTimeline);
    EXPECT_TRUE(workbench.timeline);
    // Any executed command would do here; the tool check below shows that closing the timeline did
    // not stop it.
    workbench.run(Cmd::ToolEraser);
    EXPECT_FALSE(workbench.timeline);
    EXPECT_EQ(workbench.surface.tool, model::DrawingTool::Eraser);
}

TEST_F(Run, AnErrorIsShownAndTheChangeStillRecorded) {
    // A page two levels down can take no subpage of its own.
    auto child = workbench.session.add_subpage(selected(), "Child");
    ASSERT_TRUE(child);
    auto grandchild = workbench.session.add_subpage(*child, "Grandchild");
    ASSERT_TRUE(grandchild);
    ASSERT_TRUE(workbench.session.select_page(*grandchild));
    // Settles the two added pages first, leaving the rename below as the only change waiting to be
    // recorded.
    pimo::testing::take_up_changes(workbench);
    unrecorded_change();
    workbench.menu = some_menu();
    const std::size_t prompts = prompter.count();
    // No target is given, so it acts on the selected grandchild: the page is at level two, and a
    // subpage would be at level three.
    workbench.run(Cmd::NewSubpage);
    EXPECT_FALSE(workbench.menu);
    // Asserted, not expected, because `last()` below needs a prompt to read.
    ASSERT_EQ(prompter.count(), prompts + 1);
    EXPECT_EQ(prompter.last().level, platform::PromptLevel::Warning);
    EXPECT_EQ(prompter.last().title, "Could not complete the action");
    EXPECT_EQ(prompter.last().detail, "Pages support two levels of subpages.");
    EXPECT_TRUE(workbench.dirty.pages.contains(selected()));
}

TEST_F(Run, ToolCommandsSetTheToolAndSwapTheDefaultInks) {
    unrecorded_change();
    const std::size_t prompts = prompter.count();
    workbench.run(Cmd::ToolHighlighter);
    EXPECT_EQ(workbench.surface.tool, model::DrawingTool::Highlighter);
    EXPECT_EQ(workbench.surface.ink_color, highlighter_ink);
    // The pen comes second so that its ink has to replace the highlighter's, which checks the swap
    // in both directions.
    workbench.run(Cmd::ToolPen);
    EXPECT_EQ(workbench.surface.tool, model::DrawingTool::Pen);
    EXPECT_EQ(workbench.surface.ink_color, pen_ink);
    EXPECT_EQ(prompter.count(), prompts);
    EXPECT_TRUE(workbench.dirty.pages.contains(selected()));
}

TEST_F(Run, CommandsOutsideTheEditPreservingSetEndTheEdit) {
    const auto editing = Editing{selected(), workbench.editor->text(), surface::Target{surface::Target::Title{}}};
    for (const Cmd kept : {Cmd::Bold, Cmd::Save, Cmd::InsertDate, Cmd::ZoomIn, Cmd::FitWidth, Cmd::Find}) {
        // Put back on every pass, so each command meets the same edit whatever the previous one
        // did to it.
        workbench.editing = editing;
        workbench.run(kept);
        EXPECT_TRUE(workbench.editing) << int(code_of(kept));
    }
    for (const Cmd ending : {Cmd::ClearFormat, Cmd::ToggleToDo, Cmd::InsertDivider, Cmd::ToolPen, Cmd::NewPage}) {
        workbench.editing = editing;
        workbench.run(ending);
        // The edit in progress ended; a command may start one of its own (a new to-do, a new page's title).
        EXPECT_NE(workbench.editing, std::optional<Editing>(editing)) << int(code_of(ending));
    }
}

TEST_F(Run, ThePageACommandActsOnIsALivePageTargetElseTheSelection) {
    const model::Workspace& workspace = workbench.workspace();
    const model::NoteSection& section = workspace.notebooks.at(0).sections.at(0);
    ASSERT_GE(section.pages.size(), 2u);
    // A copy of the id, still usable after the page itself is deleted.
    const std::string other = section.pages.at(1)->id;
    ASSERT_NE(other, selected());
    const std::string deleted = other;
    struct Case {
        const char* what;
        model::OptText target;
        model::OptText acting;
    };
    const Case before[] = {
        {"no target", std::nullopt, selected()},
        {"another live page", other, other},
        {"a section", section.id, selected()},
        {"an unknown id", std::string("nothing"), selected()},
    };
    for (const Case& c : before) EXPECT_EQ(acting_page(workbench.session, c.target), c.acting) << c.what;
    ASSERT_TRUE(workbench.session.delete_page(deleted));
    // The same id was accepted while its page lived; deletion alone turns the answer from that
    // page to the selection.
    EXPECT_EQ(acting_page(workbench.session, deleted), selected()) << "a deleted page";
}

TEST_F(Run, AFailedEndOfTheEditStopsTheCommandAfterTheMenuAndTimelineClosed) {
    // Typed text whose note has gone: committing it fails, and the edit stays.
    const Editing editing{selected(), "", surface::Target{surface::Target::Note{"gone"}}};
    workbench.editor->set_text("typed");
    unrecorded_change();
    const bool favorite = workbench.session.page(selected())->is_favorite;
    for (const Cmd command : {Cmd::ToggleFavorite, Cmd::ClearCell, Cmd::ToolPen}) {
        workbench.editing = editing;
        workbench.menu = some_menu();
        workbench.timeline = timeline::Timeline{};
        // Counted anew for each command, since every refusal adds one prompt.
        const std::size_t prompts = prompter.count();
        workbench.run(command);
        EXPECT_FALSE(workbench.menu) << int(code_of(command));
        EXPECT_FALSE(workbench.timeline) << int(code_of(command));
        ASSERT_EQ(prompter.count(), prompts + 1) << int(code_of(command));
        EXPECT_EQ(prompter.last().title, "Could not complete the action");
        EXPECT_EQ(prompter.last().detail, "Resolve the current text edit before continuing.");
        EXPECT_TRUE(workbench.editing) << int(code_of(command));
    }
    // Nothing of the commands ran, and no recording followed.
    EXPECT_EQ(workbench.session.page(selected())->is_favorite, favorite);
    EXPECT_EQ(workbench.surface.tool, model::DrawingTool::Select);
    // Unlike a command that ran and failed, one stopped at the edit leaves the earlier rename
    // unrecorded.
    EXPECT_FALSE(workbench.dirty.pages.contains(selected()));
}

}  // namespace
}  // namespace pimo::testing
