// Formatting note text: which note and range, toggles over mixed runs, size
// limits, paragraph styles, the Font dialog and hyperlinks.

#include <gtest/gtest.h>

#include "core/rich_text.h"
#include "tests/app/workbench/notebook_fixture.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

// Runs formatting commands on a real workbench and checks what they leave in the note: base
// format, marks, undo label and any prompt. Most tests write the note straight into the session
// with set_note, pick a UTF-16 range or a caret with select, run a command, then read the result
// back through note and runs. The dialog tests go on through overlays.modal, filling its fields
// before they accept or cancel it. Tests that loop over cases keep one workbench for the whole
// loop, so an edit left open by one case has to end before the next case rewrites the note.
class Formatting : public NotebookTest {
protected:
    // Replaces the text note's content and formatting directly in the session.
    void set_note(std::string text, std::vector<model::TextMark> marks, model::TextFormat base = {}) {
        // ASSERT_TRUE returns from this helper alone, so after a failed edit the calling test
        // still runs on, with the old note.
        ASSERT_TRUE(bench().session.edit_page(ids.alpha, "setup", false, [&](model::NotePage& page) -> Result<void> {
            for (auto& block : page.blocks)
                if (block.id == ids.text) {
                    block.text = text;
                    block.marks = marks;
                    block.format = base;
                }
            return {};
        }));
        // The change went into the session without a command, so the workbench has to take it up
        // here before a test selects or formats the note.
        pimo::testing::take_up_changes(bench());
    }
    std::vector<rich_text::Run> runs() { return rich_text::runs(note(ids.text)); }
    // Font size of the run that holds the given UTF-16 unit. Runs are half open: with marks over
    // [0, 2) and [2, 4), unit 2 belongs to the second.
    float size_at(std::size_t unit) {
        for (const auto& run : runs())
            if (run.start <= unit && unit < run.end()) return run.format.font_size;
        // Zero stands for "no run covers this unit". It lies below the smallest size of 6, so it
        // can't pass for an expected size.
        return 0.0f;
    }
    // Edits the note with the UTF-16 range [start, end) selected.
    void select(std::size_t start, std::size_t end) {
        // Equal start and end give a caret, which the commands treat differently from a range. The
        // range is set last because it belongs to the edit that begin_edit opens.
        bench().surface.selected = ids.text;
        bench().begin_edit(ids.text);
        editor().select_utf16(start, end);
    }
    // Builds a mark from a default one, with edit changing just the fields a case cares about. It
    // takes a length, not an end: mark(2, 2, ...) covers units 2 and 3.
    static model::TextMark mark(std::int32_t start, std::int32_t length, std::function<void(model::TextFormat&)> edit) {
        model::TextMark made;
        made.start = start;
        made.length = length;
        edit(made.format.mut());
        return made;
    }
};

TEST_F(Formatting, BoldWithACaretTogglesTheWholeNoteAndItsBase) {
    // A caret covers no units, so there is no range to format and Bold falls on the whole note,
    // base format included.
    select(2, 2);
    bench().run(Cmd::Bold);
    EXPECT_TRUE(bench().typing.editing);  // the edit survives the command
    EXPECT_TRUE(note(ids.text).format->bold);
    EXPECT_EQ(last_label(), "Format text");
    // The edit keeps the command as a step of its own: Undo in the edit puts the
    // note back exactly, its base included, with the caret where it was.
    EXPECT_EQ(editor().undo_size(), 1u);
    // Counted after Bold, so that the Undo below can be seen to take back exactly one session
    // step.
    const std::size_t entries = bench().session.undo_entries().size();
    // Moves the caret away from 2 first. Finding it at 2 after the Undo then proves that the step
    // restored it, not that it never moved.
    editor().select_utf16(4, 4);
    bench().run(Cmd::Undo);
    EXPECT_TRUE(bench().typing.editing);
    EXPECT_FALSE(note(ids.text).format->bold);
    EXPECT_EQ(bench().session.undo_entries().size(), entries - 1);
    EXPECT_EQ(editor().selection_utf16(), (std::pair<std::size_t, std::size_t>{2, 2}));
    // The Undo left the base plain, so these two runs go on and then off again.
    bench().run(Cmd::Bold);
    EXPECT_TRUE(note(ids.text).format->bold);
    bench().run(Cmd::Bold);
    EXPECT_FALSE(note(ids.text).format->bold);
}

TEST_F(Formatting, TogglesFollowTheAllHaveRule) {
    const auto bold = [](model::TextFormat& f) { f.bold = true; };
    struct Case {
        const char* name;
        std::vector<model::TextMark> marks;
        std::size_t start, end;
        bool expect_bold;
    };
    // A toggle turns bold off only when the whole selection already has it. With units 0 and 1
    // bold and [0, 4) selected, units 2 and 3 are plain, so everything selected becomes bold. With
    // all five units bold, [1, 3) becomes plain.
    const std::vector<Case> cases{
        {"partly bold becomes bold", {mark(0, 2, bold)}, 0, 4, true},
        {"all bold becomes plain", {mark(0, 5, bold)}, 1, 3, false},
        {"plain becomes bold", {}, 1, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bench().end_editing());
        set_note("hello", c.marks);
        select(c.start, c.end);
        bench().run(Cmd::Bold);
        // all_have takes a start and a length, hence the subtraction: [1, 3) is passed as 1 and 2.
        EXPECT_TRUE(rich_text::all_have(note(ids.text), c.start, c.end - c.start,
                                        [&](const model::TextFormat& f) { return f.bold == c.expect_bold; }));
        EXPECT_FALSE(note(ids.text).format->bold);  // a selection leaves the base alone
        EXPECT_EQ(note(ids.text).text, "hello");
    }
}

TEST_F(Formatting, SizeStepsStopAt6And144) {
    const auto size = [](float points) { return [points](model::TextFormat& f) { f.font_size = points; }; };
    struct Case {
        Cmd command;
        float first, second;
        float first_after, second_after;
    };
    // A step is 2 points, taken by each run from its own size and held within the limits. 143 + 2
    // would be 145 and stops at 144 while 100 becomes 102; 7 - 2 would be 5 and stops at 6. A run
    // already at 144 does not keep its neighbour from growing.
    for (const Case& c : {Case{Cmd::GrowFont, 143.0f, 100.0f, 144.0f, 102.0f},
                          Case{Cmd::GrowFont, 144.0f, 16.0f, 144.0f, 18.0f},
                          Case{Cmd::ShrinkFont, 7.0f, 6.0f, 6.0f, 6.0f}}) {
        ASSERT_TRUE(bench().end_editing());
        set_note("abcd", {mark(0, 2, size(c.first)), mark(2, 2, size(c.second))});
        select(0, 4);
        bench().run(c.command);
        // Unit 0 lies in the first mark and unit 3 in the second, so the two checks read different
        // runs.
        EXPECT_EQ(size_at(0), c.first_after);
        EXPECT_EQ(size_at(3), c.second_after);
    }
}

TEST_F(Formatting, ParagraphStylesAndListsSetTheirFields) {
    // The base starts with fields a paragraph style might wrongly reset, so the checks below can
    // tell what a style sets from what it leaves alone.
    model::TextFormat base;
    base.italic = true;
    base.underline = true;
    base.numbered = true;
    base.font_family = "Georgia";
    set_note("text", {}, base);
    // The note is selected but not being edited, so the commands below work on its base format.
    bench().surface.selected = ids.text;

    bench().run(Cmd::Heading1);
    auto f = note(ids.text).format;
    EXPECT_EQ(f->font_size, 26.0f);
    EXPECT_EQ(f->color, 0xFF7030A0u);
    // Bold comes from the heading; italic and underline were in the base and survive it.
    EXPECT_TRUE(f->bold && f->italic && f->underline);
    EXPECT_EQ(f->font_family, "Georgia");

    bench().run(Cmd::NormalText);
    f = note(ids.text).format;
    EXPECT_EQ(f->font_size, 16.0f);
    // Going back to normal text removes bold and italic, even the italic that was there before the
    // heading, but keeps the underline.
    EXPECT_FALSE(f->bold || f->italic);
    EXPECT_TRUE(f->underline);

    // Bullets and numbering exclude each other. The note starts numbered, so the first run swaps
    // numbering for bullets; the second removes the bullets and does not bring numbering back.
    bench().run(Cmd::Bullets);
    f = note(ids.text).format;
    EXPECT_TRUE(f->bullets);
    EXPECT_FALSE(f->numbered);
    bench().run(Cmd::Bullets);
    EXPECT_FALSE(note(ids.text).format->bullets || note(ids.text).format->numbered);

    bench().run(Cmd::AlignCenter);
    EXPECT_EQ(note(ids.text).format->alignment, 1);
    bench().run(Cmd::Highlight);
    EXPECT_EQ(note(ids.text).format->highlight, 0xFFFFE77Au);
    // Running the command on a highlighted note takes the highlight off again, and 0 is the value
    // for none.
    bench().run(Cmd::Highlight);
    EXPECT_EQ(note(ids.text).format->highlight, 0u);
}

TEST_F(Formatting, ARangeAcrossAnEmojiCountsUtf16Units) {
    set_note("a😀b", {});
    // "a" is unit 0, the emoji is the surrogate pair at units 1 and 2, and "b" is unit 3. Counting
    // characters instead would put the end in the wrong place.
    select(1, 3);  // the emoji: two UTF-16 units
    bench().run(Cmd::Italic);
    const auto now = runs();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[1].start, 1u);
    EXPECT_EQ(now[1].length, 2u);
    EXPECT_TRUE(now[1].format.italic);
    EXPECT_FALSE(now[2].format.italic);
}

TEST_F(Formatting, ASelectionBeyondTheTextIsClampedToIt) {
    set_note("abc", {});
    select(0, 0);
    editor().edit({0, 0}, "", false);
    // A selection left past the end by a shorter text is limited to the text.
    bench().typing.editor->select_utf16(1, 99);
    bench().run(Cmd::Underline);
    const auto now = runs();
    // The text has three units, so [1, 99) becomes [1, 3): one plain run for "a" and one
    // underlined run of length 2 for "bc".
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[1].start, 1u);
    EXPECT_EQ(now[1].length, 2u);
    EXPECT_TRUE(now[1].format.underline);
}

TEST_F(Formatting, WhichNoteIsFormatted) {
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        bool no_page;
        std::string message;  // empty: success
    };
    const std::vector<Case> cases{
        {"a table", ids.table, false, "Table cells use plain text. Select a text note for formatting."},
        {"a picture is formatted like text", ids.picture, false, ""},
        {"nothing selected makes a note", std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bench().end_editing());
        bench().surface.selected = c.selected;
        // Both counts are taken before the command, so each case is judged by what its own run
        // adds.
        const std::size_t prompts = window->platform.prompter.count();
        const std::size_t notes = page(ids.alpha).blocks.size();
        bench().run(Cmd::Bold);
        if (c.message.empty()) {
            EXPECT_EQ(window->platform.prompter.count(), prompts);
        } else {
            ASSERT_EQ(window->platform.prompter.count(), prompts + 1);
            EXPECT_EQ(window->platform.prompter.last().detail, c.message);
        }
        // Formatting with nothing selected doesn't fail: it appends a note to the page, already
        // bold, and opens it for typing.
        if (!c.selected) {
            ASSERT_EQ(page(ids.alpha).blocks.size(), notes + 1);
            const auto& made = page(ids.alpha).blocks.back();
            EXPECT_EQ(made.width, 560.0f);
            EXPECT_EQ(made.y, 145.0f);
            EXPECT_TRUE(made.format->bold);
            EXPECT_TRUE(bench().typing.editing);
        }
    }
}

TEST_F(Formatting, WithoutAPageFormattingAsksForOne) {
    // auto makes a copy, so clearing the notebooks has no effect on the session until replace
    // hands the copy back.
    auto workspace = bench().workspace();
    workspace.notebooks.clear();
    ASSERT_TRUE(bench().session.replace(workspace));
    // The selected id could name a note that went away with the notebooks.
    bench().surface.selected.reset();
    bench().run(Cmd::Bold);
    EXPECT_EQ(window->platform.prompter.last().detail, "Select or create a page first.");
}

TEST_F(Formatting, ClearFormattingAndToDoEndTheEditAndNeverShrink) {
    // Bold is in a mark and the 30 points are in the base, so the command has something to clear
    // at both levels.
    set_note("hello", {mark(0, 2, [](model::TextFormat& f) { f.bold = true; })}, [] {
        model::TextFormat f;
        f.font_size = 30.0f;
        return f;
    }());
    select(0, 0);
    const float height = note(ids.text).height;
    bench().run(Cmd::ClearFormat);
    EXPECT_FALSE(bench().typing.editing);
    EXPECT_EQ(note(ids.text).format, model::TextFormat{});
    EXPECT_TRUE(note(ids.text).marks.empty());
    // The text falls back from 30 points to the default size, yet the note must not become lower
    // than it was.
    EXPECT_GE(note(ids.text).height, height);
    EXPECT_EQ(last_label(), "Clear formatting");

    bench().run(Cmd::ToggleToDo);
    EXPECT_EQ(note(ids.text).kind, model::BlockKind::Checklist);
    EXPECT_EQ(last_label(), "To-do tag");
    bench().run(Cmd::ToggleToDo);
    EXPECT_EQ(note(ids.text).kind, model::BlockKind::Text);
}

TEST_F(Formatting, FontDialogPrefillsAndAccepts) {
    struct Case {
        std::string family;
        float size;
        std::size_t row;
        std::string shown;
    };
    // Row is the position in the dialog's family list. "Georgia" is at 4 but "georgia" gives 0, so
    // names match by exact spelling and an unknown family falls back to the first row. Sizes are
    // shown without needless decimals: 16, not 16.0.
    for (const Case& c : {Case{"Georgia", 10.5f, 4, "10.5"}, Case{"georgia", 16.0f, 0, "16"},
                          Case{"Comic", 12.0f, 0, "12"}, Case{"Chalkboard SE", 144.0f, 9, "144"}}) {
        model::TextFormat format;
        format.font_family = c.family;
        format.font_size = c.size;
        bench().font_dialog(format);
        ASSERT_TRUE(bench().overlays.modal);
        const auto* font = bench().overlays.modal->kind.get_if<dialogs::Kind::Font>();
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(bench().overlays.modal->title, "Font");
        EXPECT_EQ(font->family, c.row) << c.family;
        EXPECT_EQ(font->size->text(), c.shown);
        bench().cancel_modal();
    }

    bench().surface.selected = ids.text;
    // Blanks around the number are ignored and a comma counts as the decimal point, so " 10,5 "
    // gives 10.5. Sizes outside 6 to 144, infinity, trailing letters and an empty field are
    // refused with one and the same message.
    for (const auto& [typed, ok] : {std::pair{" 10,5 ", true}, std::pair{"5.9", false}, std::pair{"145", false},
                                    std::pair{"inf", false}, std::pair{"12pt", false}, std::pair{"", false}}) {
        bench().run(Cmd::ChooseFont);
        auto* font = bench().overlays.modal->kind.get_if<dialogs::Kind::Font>();
        ASSERT_NE(font, nullptr);
        bench().choose_font_family(7);
        font->size->set_text(typed);
        const std::size_t prompts = window->platform.prompter.count();
        bench().accept_modal();
        // The dialog closes on a refused size too; the message comes as a separate prompt.
        EXPECT_FALSE(bench().overlays.modal);
        if (ok) {
            EXPECT_EQ(note(ids.text).format->font_family, "Menlo");
            EXPECT_EQ(note(ids.text).format->font_size, 10.5f);
        } else {
            ASSERT_EQ(window->platform.prompter.count(), prompts + 1) << typed;
            EXPECT_EQ(window->platform.prompter.last().detail, "Font size must be between 6 and 144.");
        }
    }
}

TEST_F(Formatting, FontColorDialogColoursTheNote) {
    // The test has not selected a note yet, and the dialog still opens, showing #242424.
    bench().run(Cmd::FontColor);
    ASSERT_TRUE(bench().overlays.modal);
    EXPECT_EQ(bench().overlays.modal->title, "Font color");
    EXPECT_EQ(bench().overlays.modal->kind.get_if<dialogs::Kind::Color>()->field->text(), "#242424");
    bench().cancel_modal();

    bench().surface.selected = ids.text;
    bench().run(Cmd::FontColor);
    bench().overlays.modal->kind.get_if<dialogs::Kind::Color>()->field->set_text("#803ab3");
    bench().accept_modal();
    // The six typed digits are red, green and blue in either letter case; the stored colour gains
    // FF in front for full opacity.
    EXPECT_EQ(note(ids.text).format->color, 0xFF803AB3u);
}

TEST_F(Formatting, HyperlinksCoverTheRightText) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::pair<std::size_t, std::size_t>> selection;  // none: no edit in progress
        std::string address;
        std::string message;
        std::string text_after;
        std::size_t link_start, link_length;
    };
    const std::vector<Case> cases{
        {"ftp is refused", "hello", std::nullopt, "ftp://x.org", "Use an absolute https:, http:, or mailto: link.",
         "hello", 0, 0},
        {"selection only", "hello", std::pair{1u, 3u}, "https://a.org", "", "hello", 1, 2},
        {"caret: the whole note", "hello", std::pair{2u, 2u}, "mailto:me@x.org", "", "hello", 0, 5},
        {"no edit: the whole note", "hello", std::nullopt, "http://b.org", "", "hello", 0, 5},
        {"empty note: the address is the text", "", std::nullopt, "https://c.org", "", "https://c.org", 0, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bench().end_editing());
        set_note(c.text, {});
        bench().surface.selected = ids.text;
        if (c.selection) select(c.selection->first, c.selection->second);
        bench().run(Cmd::InsertLink);
        ASSERT_TRUE(bench().overlays.modal);
        EXPECT_EQ(bench().overlays.modal->title, "Insert hyperlink");
        auto* prompt = bench().overlays.modal->kind.get_if<dialogs::Kind::Prompt>();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->field->text(), "https://");
        EXPECT_EQ(prompt->hint, "Web address or mailto: address");
        prompt->field->set_text(c.address);
        const std::size_t prompts = window->platform.prompter.count();
        bench().accept_modal();
        if (!c.message.empty()) {
            ASSERT_EQ(window->platform.prompter.count(), prompts + 1);
            EXPECT_EQ(window->platform.prompter.last().detail, c.message);
            // A refused address must leave the note without a link, not with a broken one.
            EXPECT_TRUE(note(ids.text).marks.empty());
            continue;
        }
        ASSERT_TRUE(bench().end_editing());
        EXPECT_EQ(note(ids.text).text, c.text_after);
        // Without this flag a note with no link would pass, as the checks in the loop would never
        // run.
        bool found = false;
        for (const auto& run : runs()) {
            if (!run.link) continue;
            found = true;
            EXPECT_EQ(*run.link, c.address);
            // Start and length are checked on each linked run, so a link split into two runs fails
            // here.
            EXPECT_EQ(run.start, c.link_start);
            EXPECT_EQ(run.length, c.link_length);
            EXPECT_TRUE(run.format.underline);
            EXPECT_EQ(run.format.color, 0xFF2868B2u);
        }
        EXPECT_TRUE(found);
    }
}

}  // namespace
}  // namespace pimo::testing
