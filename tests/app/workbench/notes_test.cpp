// Whole notes: the block menus, the note clipboard, deleting, inserting, tags,
// to-dos, dividers, dates, a new page's title edit, and how far a note grows to
// fit its text.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <clocale>
#include <fstream>
#include <functional>

#include "app/surface/surface.h"
#include "app/workbench/note_commands.h"
#include "core/blocks.h"
#include "core/rich_text.h"
#include "tests/app/workbench/notebook_fixture.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

// Runs note commands on the workbench as menus, keys and the mouse would, then reads the outcome
// from the page's blocks, the undo labels, the prompts and the surface. Most tests select or edit
// a note of the fixture's Alpha page, run a command and look at the last block, since new notes
// are appended there. The table-driven tests share one page across their cases, so each case sets
// up the state it relies on. Commands that meet an open edit have to commit it first, and several
// tests check what happens when that works or fails.
class Notes : public NotebookTest {
protected:
    std::vector<std::string> menu_labels() {
        std::vector<std::string> labels;
        // Separators are empty entries in the item list and come out as a dash. A menu must be
        // open, since it is dereferenced unchecked.
        for (const auto& item : bench().overlays.menu->items) labels.push_back(item ? item->label : "—");
        return labels;
    }
};

TEST_F(Notes, BlockMenusOfferTheRowsOfTheKind) {
    using Labels = std::vector<std::string>;
    struct Case {
        // Without a value it stands for a menu opened on the bare canvas, which offers inserts
        // instead of note commands.
        std::optional<std::string> selected;
        Labels labels;
    };
    const std::vector<Case> cases{
        {std::nullopt, {"Paste", "New text container", "Insert table…", "Insert picture…"}},
        {ids.text, {"Cut", "Copy", "Paste", "—", "To-do", "Important", "Question", "—", "Delete"}},
        {ids.table,
         {"Cut", "Copy", "Paste", "—", "Edit cell", "Edit whole table", "Copy table", "—", "Delete"}},
        {ids.picture, {"Cut", "Copy", "Paste", "—", "Copy Text", "Save a copy…", "—", "Delete"}},
        {ids.file, {"Cut", "Copy", "Paste", "—", "Save a copy…", "—", "Delete"}},
        {ids.divider, {"Cut", "Copy", "Paste", "—", "Delete"}},
    };
    for (const Case& c : cases) {
        bench().surface.selected = c.selected;
        bench().open_block_menu({10.0f, 20.0f}, c.selected);
        ASSERT_TRUE(bench().overlays.menu);
        EXPECT_EQ(menu_labels(), c.labels);
        EXPECT_EQ(bench().overlays.menu->target, c.selected);
        EXPECT_EQ(bench().overlays.menu->position, (Point{10.0f, 20.0f}));
    }
    // The loop ends on the divider, so this looks at the divider's menu and ties its last row,
    // Delete, to the command behind it.
    EXPECT_EQ(bench().overlays.menu->items.back()->cmd, Cmd::DeleteNote);
}

TEST_F(Notes, PastesLandFurtherEachTimeWithFreshIds) {
    bench().surface.selected = ids.text;
    bench().run(Cmd::CopyNote);
    const auto& original = note(ids.text);
    // Copied out before pasting, because the reference points into the block list that the pastes
    // add to.
    const float x = original.x;
    const float y = original.y;
    std::vector<std::string> seen{ids.text};
    // Each paste of the same copy moves on by another 24 both ways: the first lands at 24 from the
    // original, the second at 48, the third at 72. Without the growing step they would cover one
    // another.
    for (int n = 1; n <= 3; ++n) {
        bench().run(Cmd::PasteNote);
        const auto& pasted = page(ids.alpha).blocks.back();
        EXPECT_EQ(pasted.x, x + 24.0f * n);
        EXPECT_EQ(pasted.y, y + 24.0f * n);
        EXPECT_EQ(pasted.text, "hello");
        EXPECT_EQ(std::count(seen.begin(), seen.end(), pasted.id), 0);
        EXPECT_EQ(bench().surface.selected, pasted.id);
        seen.push_back(pasted.id);
    }
}

TEST_F(Notes, PastesAreCappedAt99000) {
    model::NoteBlock far;
    far.x = 99000.0f;
    far.y = 98990.0f;
    bench().surface.clipboard = far;
    bench().run(Cmd::PasteNote);
    const auto& pasted = page(ids.alpha).blocks.back();
    // The usual step of 24 would give 99,024 across and 99,014 down. Each axis is held at the
    // limit separately, so both end at 99,000.
    EXPECT_EQ(pasted.x, 99000.0f);
    EXPECT_EQ(pasted.y, 99000.0f);
}

TEST_F(Notes, PastingAnEmptyClipboardExplains) {
    const std::size_t notes = page(ids.alpha).blocks.size();
    bench().run(Cmd::PasteNote);
    // The paste adds nothing to the page; an information prompt tells the user why.
    EXPECT_EQ(page(ids.alpha).blocks.size(), notes);
    EXPECT_EQ(window->platform.prompter.last().level, platform::PromptLevel::Info);
    EXPECT_EQ(window->platform.prompter.last().title, "Paste a note container");
    EXPECT_EQ(window->platform.prompter.last().detail,
              "Copy a note container with Home → Copy, then paste it here. Inside a text container, Ctrl+V pastes text "
              "from other applications.");
}

TEST_F(Notes, CuttingTheEditedNoteCommitsItFirst) {
    bench().begin_edit(ids.text);
    type("!");
    bench().run(Cmd::CutNote);
    ASSERT_TRUE(bench().surface.clipboard);
    // The clipboard holds the exclamation mark typed just before, so the edit was committed ahead
    // of the copy. Copying first would have taken the old "hello".
    EXPECT_EQ(bench().surface.clipboard->text, "hello!");
    EXPECT_FALSE(bench().surface.selected);
    for (const auto& block : page(ids.alpha).blocks) EXPECT_NE(block.id, ids.text);
    EXPECT_EQ(last_label(), "Delete note");
}

TEST_F(Notes, NewTextIsPlacedWithinTheLimits) {
    struct Case {
        Point at;
        Point placed;
    };
    // Across, the range starts at 0, but down it starts at 120: the point (-30, 50) becomes (0,
    // 120). Both axes end at 99,000, and a point inside the range is kept as it is.
    for (const Case& c : {Case{{-30.0f, 50.0f}, {0.0f, 120.0f}}, Case{{200.0f, 400.0f}, {200.0f, 400.0f}},
                          Case{{1e6f, 1e6f}, {99000.0f, 99000.0f}}}) {
        ASSERT_TRUE(bench().new_text(c.at));
        const auto& made = page(ids.alpha).blocks.back();
        EXPECT_EQ(made.x, c.placed.x);
        EXPECT_EQ(made.y, c.placed.y);
        EXPECT_EQ(made.width, 560.0f);
        EXPECT_EQ(made.height, 60.0f);
        // The new note is being edited straight away, so the next round begins with this edit
        // still open.
        EXPECT_EQ(bench().typing.editing->target, (surface::Target{surface::Target::Note{made.id}}));
    }
    // A drawing tool is active here to show that asking for a text note switches back to
    // selecting.
    bench().surface.tool = model::DrawingTool::Pen;
    bench().run(Cmd::NewText);
    EXPECT_EQ(bench().surface.tool, model::DrawingTool::Select);
    EXPECT_EQ(page(ids.alpha).blocks.back().y, 145.0f);
}

TEST_F(Notes, InsertingNeedsAPageAndACommittableEdit) {
    bench().begin_edit(ids.text);
    type("x");
    // The note under the editor is gone, so the typed text cannot be committed. The insert is
    // refused with a message, and the caller gets an error to show.
    ASSERT_TRUE(bench().session.delete_block(ids.alpha, ids.text));
    auto refused = bench().insert_block(model::NoteBlock{}, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Resolve the current text edit before inserting another note.");
}

TEST_F(Notes, TagsToggleInOrderAndNeverShrinkTheNote) {
    bench().surface.selected = ids.text;
    bench().run(Cmd::TagQuestion);
    bench().run(Cmd::TagImportant);
    // Tags are kept in the order they were set, not sorted; taking Important off again leaves
    // Question alone.
    EXPECT_EQ(note(ids.text).tags, (std::vector<std::string>{"Question", "Important"}));
    EXPECT_EQ(last_label(), "Toggle Important tag");
    bench().run(Cmd::TagImportant);
    EXPECT_EQ(note(ids.text).tags, (std::vector<std::string>{"Question"}));
    EXPECT_EQ(last_label(), "Toggle Important tag");
    // 60 is the height the fixture gives this note, so a toggle may make it taller for its tags
    // but never lower than that.
    EXPECT_GE(note(ids.text).height, 60.0f);
}

// A note the commit stored at the tallest height, its text measuring taller,
// can still be formatted, tagged and resized: each growth stops at the limit.
TEST_F(Notes, EveryGrowthToFitTheTextStopsAtTheHeightLimit) {
    constexpr float tallest = 20'000.0f;
    // Wraps a command as an action on the fixture, so that plain commands and the longer actions,
    // such as the drag, fit the same table.
    const auto command = [](Cmd cmd) { return [cmd](NotebookTest& t) { t.bench().run(cmd); }; };
    struct Case {
        const char* name;
        std::function<void(NotebookTest&)> act;
        // Tells from the stored note whether the change took hold. The height alone cannot show
        // it, as it is the same before and after.
        std::function<bool(const model::NoteBlock&)> applied;
    };
    const std::vector<Case> cases{
        {"bold", command(Cmd::Bold), [](const model::NoteBlock& n) { return n.format->bold; }},
        {"grow font", command(Cmd::GrowFont),
         [](const model::NoteBlock& n) { return n.format->font_size > model::TextFormat{}.font_size; }},
        {"link", [](NotebookTest& t) { (void)t.bench().insert_hyperlink("https://example.com"); },
         [](const model::NoteBlock& n) { return rich_text::runs(n).front().link == "https://example.com"; }},
        {"clear formatting", command(Cmd::ClearFormat), [](const model::NoteBlock& n) { return !n.format->italic; }},
        {"to do tag", command(Cmd::ToggleToDo),
         [](const model::NoteBlock& n) { return n.kind == model::BlockKind::Checklist; }},
        {"tag", command(Cmd::TagImportant),
         [](const model::NoteBlock& n) { return n.tags == std::vector<std::string>{"Important"}; }},
        {"resize narrower",
         [](NotebookTest& t) {
             // The note's bottom right corner in view, 100 units narrower at the release.
             t.bench().surface.bounds = {0, 0, 800, 600};
             // The note spans 120 to 20,120 down the page and the view is 600 high. Scrolled to
             // 19,700, the view shows the press point at 20,115, which lies 5 inside the right and
             // bottom edges. Moving it 100 to the left turns the width of 560 into 460.
             t.bench().surface.scroll = {0, tallest - 300.0f};
             const surface::Point corner = t.bench().surface.to_window({555.0f, 120.0f + tallest - 5.0f});
             t.bench().on_surface_down({corner, 1, false});
             t.bench().on_gesture_move({{corner.x - 100.0f, corner.y}, false});
             t.bench().on_gesture_up({{corner.x - 100.0f, corner.y}});
         },
         [](const model::NoteBlock& n) { return n.width == 460.0f; }},
    };
    std::string lines;
    // Enough lines to measure taller than the limit, which an assertion below confirms before any
    // case acts.
    for (int i = 1; i <= 1500; ++i) lines += "line " + std::to_string(i) + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the note from its defaults for every case, keeping only its id so that ids.text
        // still finds it. Italic is set because the clear formatting case needs something to
        // clear.
        ASSERT_TRUE(bench().session.edit_page(ids.alpha, "setup", false, [&](model::NotePage& page) -> Result<void> {
            auto* tall = model::find_block(page, ids.text);
            *tall = model::NoteBlock{};
            tall->id = ids.text;
            tall->x = 0.0f;
            tall->y = 120.0f;
            tall->width = 560.0f;
            tall->height = tallest;
            tall->text = lines;
            tall->format.mut().italic = true;
            return {};
        }));
        // The setup goes through the session directly, so the workbench has to catch up with it
        // before a command runs.
        take_up_changes(bench());
        // A full copy, not a reference, because the undo at the end is compared against it.
        const model::NoteBlock before = note(ids.text);
        ASSERT_GT(surface::measure_height(before), tallest);
        bench().surface.selected = ids.text;
        const std::size_t entries = history();
        const std::size_t prompts = window->platform.prompter.count();

        c.act(*this);
        // An applied change adds exactly one undo entry. When it does not, the failure quotes a
        // prompt only if a new one appeared, and the case is left early, since the undo below
        // counts on that one entry.
        if (history() != entries + 1) {
            ADD_FAILURE() << "not applied; prompt: "
                          << (window->platform.prompter.count() > prompts ? window->platform.prompter.last().detail : "")
                          << "; status: " << bench().saving.status;
            continue;
        }
        EXPECT_EQ(window->platform.prompter.count(), prompts);
        EXPECT_TRUE(c.applied(note(ids.text)));
        EXPECT_EQ(note(ids.text).height, tallest);

        bench().run(Cmd::Undo);
        // Taking back one entry must restore the whole note, so the growth in height may not be a
        // separate step in the history.
        EXPECT_EQ(history(), entries);
        EXPECT_TRUE(note(ids.text) == before);
    }
}

TEST_F(Notes, ToDoToggleMakesATaskOrRefusesOtherKinds) {
    bench().surface.selected.reset();
    // With nothing selected there is no note to toggle, so the command makes a new task and starts
    // editing it.
    bench().run(Cmd::ToggleToDo);
    const auto& task = page(ids.alpha).blocks.back();
    EXPECT_EQ(task.text, "New task");
    EXPECT_EQ(task.kind, model::BlockKind::Checklist);
    EXPECT_EQ(task.height, 48.0f);
    EXPECT_EQ(task.width, 520.0f);
    EXPECT_TRUE(bench().typing.editing);

    // The new task's edit is closed first, so the refusal below is about the table's kind and not
    // about an edit in the way.
    ASSERT_TRUE(bench().end_editing());
    bench().surface.selected = ids.table;
    bench().run(Cmd::ToggleToDo);
    EXPECT_EQ(window->platform.prompter.last().detail, "Select a text note to toggle a to-do tag.");
}

TEST_F(Notes, CheckingAToDoRecordsItsLabel) {
    bench().surface.selected = ids.text;
    bench().run(Cmd::ToggleToDo);
    // The wanted state is passed in, not flipped, and the undo label follows it. The note has to
    // be a checklist, which the toggle above made of it; the table is turned down with a prompt.
    bench().check_to_do(ids.alpha, ids.text, true);
    EXPECT_TRUE(note(ids.text).checked);
    EXPECT_EQ(last_label(), "Check to-do");
    bench().check_to_do(ids.alpha, ids.text, false);
    EXPECT_EQ(last_label(), "Uncheck to-do");
    bench().check_to_do(ids.alpha, ids.table, true);
    EXPECT_EQ(window->platform.prompter.last().detail, "That note is not a to-do.");
}

TEST_F(Notes, ADividerGoesBelowTheLowestNote) {
    const auto& last = note(ids.divider);
    // Worked out before the insert: the fixture's divider starts at 900 and is 24 high, so the
    // bottom is 924 and the new one belongs at 948.
    const float bottom = last.y + last.height;
    bench().run(Cmd::InsertDivider);
    const auto& made = page(ids.alpha).blocks.back();
    EXPECT_EQ(made.kind, model::BlockKind::Divider);
    EXPECT_EQ(made.y, bottom + 24.0f);
    EXPECT_EQ(made.width, 640.0f);
    EXPECT_EQ(made.height, 24.0f);
    EXPECT_FALSE(bench().typing.editing);
}

// What an insert selects is what the next key acts on: a new note whose
// top-left corner does not show is brought into view (all of it when it fits,
// else its top-left corner), one made where its corner shows, as by a double
// click near the view's bottom edge, leaves the view still. The page's notes
// reach down to 40,000; the canvas is 800 × 400 at zoom 1.
TEST_F(Notes, AnInsertedNoteIsBroughtIntoView) {
    model::NoteBlock far;
    far.text = "far below";
    far.y = 40'000.0f;
    far.height = 60.0f;
    ASSERT_TRUE(bench().session.add_block(ids.alpha, far));
    take_up_changes(bench());
    const std::filesystem::path picture = folder.path() / "tall.png";
    {
        // A PNG's signature and header: 300 × 600 pixels.
        std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
        // Width, then height, each as four bytes with the highest first, as PNG stores numbers:
        // 300 is written as 00 00 01 2C.
        for (std::uint32_t v : {300u, 600u})
            for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
        // The length is given because the bytes contain zeros, at which a string built from the
        // bare literal would end.
        bytes += std::string("\x08\x06\0\0\0", 5);
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before any case opens it.
        std::ofstream(picture, std::ios::binary) << bytes;
    }
    const float top = 0.0f;
    // The view then spans 39,900 to 40,300: the far note shows, while anything near the top of the
    // page does not.
    const float at_far = far.y - 100.0f;
    struct Case {
        const char* name;
        float view;  // the scroll's y as the insert begins
        std::function<void()> insert;
        bool moves;
    };
    const std::vector<Case> cases{
        {"Divider", top, [this] { bench().run(Cmd::InsertDivider); }, true},
        {"Table",
         top,
         [this] {
             // The command only opens a dialog; the table is made when that dialog is accepted.
             bench().run(Cmd::InsertTable);
             bench().accept_modal();
         },
         true},
        {"Picture",
         top,
         [&] {
             bench().run(Cmd::InsertImage);
             window->platform.panels.choose(picture);
             // The picture is taken in with the help of pool threads and the event loop. Waiting
             // for the pool and then handling events lets a finished job deliver its result, and
             // the repeats cover events that start further work.
             for (int round = 0; round < 50; ++round) {
                 QThreadPool::globalInstance()->waitForDone();
                 QCoreApplication::processEvents();
             }
         },
         true},
        {"a pasted note",
         top,
         [&] {
             // Pasting the copy lands 24 below its original, at 40,024, far outside the view at
             // the top.
             bench().surface.selected = far.id;
             bench().run(Cmd::CopyNote);
             bench().run(Cmd::PasteNote);
         },
         true},
        {"New task", at_far, [this] { bench().run(Cmd::ToggleToDo); }, true},
        {"a double click near the view's bottom edge",
         top,
         [this] {
             // A double click arrives as a press, a release and a second press with a count of 2.
             // At 390 in a view 400 high the new note's corner still shows although its lower
             // part, down to 450 for a height of 60, does not.
             bench().on_surface_down({{300.0f, 390.0f}, 1, false});
             bench().on_gesture_up({{300.0f, 390.0f}});
             bench().on_surface_down({{300.0f, 390.0f}, 2, false});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have left its new note in edit, so the edit is closed and the
        // selection and view are set again. The notes themselves stay and pile up, which is why
        // the count is taken anew each time.
        ASSERT_TRUE(bench().end_editing());
        bench().surface.selected.reset();
        bench().surface.bounds = {0.0f, 0.0f, 800.0f, 400.0f};
        bench().surface.scroll = {0.0f, c.view};
        const std::size_t notes = page(ids.alpha).blocks.size();
        c.insert();
        ASSERT_EQ(page(ids.alpha).blocks.size(), notes + 1);
        const model::NoteBlock& made = page(ids.alpha).blocks.back();
        // The insert must select what it made, since the note's place is judged against the view
        // from here on.
        ASSERT_EQ(bench().surface.selected, made.id);
        const surface::Point scroll = bench().surface.scroll;
        if (!c.moves) {
            // The scroll must be exactly what the case started with; a small nudge to fit the
            // whole note would fail here.
            EXPECT_EQ(scroll, (surface::Point{0.0f, c.view}));
            continue;
        }
        EXPECT_TRUE(bench().surface.meets_view({made.x, made.y, made.width, made.height}))
            << "made at " << made.y << ", the view at " << scroll.y;
        // All of it shows when it fits; else its top-left corner, 16 in.
        if (made.height + 32.0f <= 400.0f) {
            EXPECT_GE(made.y, scroll.y);
            EXPECT_LE(made.y + made.height, scroll.y + 400.0f);
        } else {
            // Reached by notes taller than 368, which is the view's 400 less a margin of 16 at
            // both ends.
            EXPECT_EQ(scroll.y, made.y - 16.0f);
        }
    }
}

TEST_F(Notes, DatesUseEnglishNamesWhateverTheLocale) {
    const char* before = std::setlocale(LC_TIME, nullptr);
    // Kept as a string of its own, because a later setlocale call may overwrite the text its
    // pointer refers to.
    const std::string saved = before ? before : "C";
    std::setlocale(LC_TIME, "de_DE.UTF-8");  // ignored when the machine lacks it
    // 2026-03-05 09:07 UTC, shown two hours east.
    const model::Timestamp at{1772701620, 0, 7200};
    EXPECT_EQ(date_text(at, true, false), "Thursday, March 5, 2026");
    EXPECT_EQ(date_text(at, false, true), "11:07");
    EXPECT_EQ(date_text(at, true, true), "Thursday, March 5, 2026 11:07");
    // One second before the epoch. Division that rounds toward zero would put it on January 1,
    // 1970, so the day has to be rounded down.
    EXPECT_EQ(date_text({-1, 0, 0}, true, true), "Wednesday, December 31, 1969 23:59");
    // The locale belongs to the whole process and would leak into other tests. The checks above
    // are EXPECT, which carry on after a failure, so this line is still reached.
    std::setlocale(LC_TIME, saved.c_str());
}

TEST_F(Notes, InsertDateGoesIntoTheEditedNote) {
    bench().begin_edit(ids.text);
    bench().run(Cmd::InsertTime);
    EXPECT_TRUE(bench().typing.editing);
    // The time goes in at the caret, after "hello", while the edit stays open. The expected text
    // can be computed because the workbench runs on the fake clock.
    EXPECT_EQ(editor().text(), "hello" + date_text(clock().wall(), false, true));
}

TEST_F(Notes, NewPageOpensWithItsTitleBeingEdited) {
    // The section is given as the command's argument, so the page is made there even though the
    // selected page lies in another section.
    bench().run(Cmd::NewPage, ids.empty);
    const auto* section = bench().session.section(ids.empty);
    ASSERT_EQ(section->pages.size(), 1u);
    const std::string made = section->pages[0]->id;
    EXPECT_EQ(*bench().session.selected_page_id(), made);
    ASSERT_TRUE(bench().typing.editing);
    EXPECT_TRUE(bench().typing.editing->target.is<surface::Target::Title>());
    EXPECT_EQ(editor().text(), "Untitled page");
    // All 13 characters of "Untitled page" are selected, so the first key typed replaces the
    // placeholder title.
    EXPECT_EQ(editor().selection(), (editor::Range{0, 13}));
}

}  // namespace
}  // namespace pimo::testing
