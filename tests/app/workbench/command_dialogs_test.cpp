// The dialogs commands ask through, the typed numbers they read, and the page
// statistics.

#include <clocale>
#include <cstdlib>
#include <locale>

#include <gtest/gtest.h>

#include "app/workbench/command_dialogs.h"
#include "app/workbench/numbers.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

// A C++ global locale whose decimal separator is a comma, and, where the system
// has it, a C locale that reads numbers with a comma too.
class CommaLocale {
public:
    // Installs both locales and remembers what was there. previous_ is filled before the body
    // runs, so it holds the locale from before the change. The C locale is switched in a separate
    // step, because a locale built from a custom facet has no name by which std::locale::global
    // could pass it on to the C library.
    CommaLocale() : previous_(std::locale()) {
        struct Comma : std::numpunct<char> {
            char do_decimal_point() const override { return ','; }
        };
        // The locale takes over the facet and deletes it with its last reference, so the bare new
        // needs no matching delete.
        std::locale::global(std::locale(std::locale::classic(), new Comma));
        const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
        // Copied into a string because a later setlocale call may overwrite the buffer this
        // pointer refers to.
        saved_numeric_ = numeric ? numeric : "C";
        // The first name the system knows wins. setlocale returns null for an unknown name and
        // changes nothing, so on a system with none of them only the C++ locale uses a comma.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name)) break;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, saved_numeric_.c_str());
        std::locale::global(previous_);
    }

private:
    std::locale previous_;
    std::string saved_numeric_;
};

TEST(TypedNumbers, ReadTheSameWhateverTheLocale) {
    CommaLocale comma;
    struct Case {
        const char* typed;
        std::optional<float> value;
    };
    // Comma and point both serve as the decimal separator, but only once: "2,5" gives 2.5 while
    // "2,5,1" gives nothing. White space is accepted at the ends and refused inside. Spellings the
    // C library would read, such as "inf", "nan" and "0x10", are refused too, and so is "1e40",
    // which lies beyond the largest float, about 3.4e38.
    const Case cases[] = {
        {"2,5", 2.5f}, {"2.5", 2.5f}, {" 30 ", 30.0f}, {"0.5", 0.5f}, {"\t3\n", 3.0f}, {"+4", 4.0f},
        {".5", 0.5f},  {"1e1", 10.0f}, {"-2", -2.0f},
        {"", std::nullopt},      {"word", std::nullopt}, {"inf", std::nullopt},  {"-infinity", std::nullopt},
        {"nan", std::nullopt},   {"2,5,1", std::nullopt}, {"2 5", std::nullopt}, {"3pt", std::nullopt},
        {"1e40", std::nullopt},  {"++1", std::nullopt},  {"0x10", std::nullopt},
    };
    // Exact comparison is sound here because each expected value, such as 2.5 or 0.5, has an exact
    // binary form.
    for (const Case& c : cases) EXPECT_EQ(read_number(c.typed), c.value) << c.typed;
}

// The float nearest to 0.1 is really about 0.1000000015, so the text must hold the fewest digits
// that identify the float, not its full expansion.
TEST(TypedNumbers, AreShownInTheirShortestForm) {
    EXPECT_EQ(number_text(3.0f), "3");
    EXPECT_EQ(number_text(2.5f), "2.5");
    EXPECT_EQ(number_text(0.1f), "0.1");
    EXPECT_EQ(number_text(30.0f), "30");
}

// Both ends, 0.5 and 30, belong to the range, while 0.4 and 30.01 fall just outside. Text that is
// no number gets the same message as a number out of range.
TEST(PenThickness, AcceptsTheRangeWithItsEnds) {
    for (const char* typed : {"2,5", "30", "0.5", "12"}) EXPECT_TRUE(read_thickness(typed)) << typed;
    for (const char* typed : {"31", "0.4", "30.01", "word", "inf", "", "-1"}) {
        const auto read = read_thickness(typed);
        // Stops the test on an unexpected success, since the next line may ask for the error only
        // when there is one.
        ASSERT_FALSE(read) << typed;
        EXPECT_EQ(read.error().message, "Enter a thickness between 0.5 and 30.");
    }
}

// Builds a note from its text and, for a table, its cells as rows of strings. Without cells it is
// a plain text note.
model::NoteBlock note(std::string text, std::vector<std::vector<std::string>> cells = {}) {
    model::NoteBlock block;
    block.text = std::move(text);
    block.cells = std::move(cells);
    return block;
}

TEST(PageStatistics, CountWordsAndCharactersAcrossNotesAndCells) {
    struct Case {
        const char* what;
        std::vector<model::NoteBlock> notes;
        std::size_t strokes;
        PageStatistics expected;
    };
    // Expected values run words, characters, note containers, strokes. Two characters are counted
    // between neighbouring notes: "a" and "b" give 1 + 2 + 1 = 4, and an empty note between them
    // adds another gap, 1 + 2 + 0 + 2 + 1 = 6. The table has four letters and three separators,
    // hence 7. "héllo wörld ✓" is 13 characters though 17 bytes in UTF-8, and the check mark
    // counts as a word.
    const Case cases[] = {
        {"an empty page", {}, 0, {0, 0, 0, 0}},
        {"one five-letter word", {note("hello")}, 0, {1, 5, 1, 0}},
        {"two one-letter notes", {note("a"), note("b")}, 0, {2, 4, 2, 0}},
        {"a table's cells", {note("", {{"x", "yy"}, {"z"}})}, 2, {3, 7, 1, 2}},
        {"characters, not bytes", {note("héllo wörld ✓")}, 0, {3, 13, 1, 0}},
        {"white space inside a note", {note("  two\n\nwords  ")}, 0, {2, 12, 1, 0}},
        {"an empty note between two", {note("a"), note(""), note("b")}, 1, {2, 6, 3, 1}},
    };
    for (const Case& c : cases) {
        model::NotePage page;
        page.blocks = c.notes;
        // Adds strokes without setting any points, as only their number matters to the count.
        page.ink.resize(c.strokes);
        EXPECT_EQ(page_statistics(page), c.expected) << c.what;
    }
    // The four values differ, so a swapped line would show. The nouns stay plural even for 1.
    EXPECT_EQ(statistics_text({1, 5, 2, 3}), "1 words\n5 characters\n2 note containers\n3 ink strokes and shapes");
}

class CommandDialogs : public ::testing::Test {
protected:
    // Needs a selected page, since the result is dereferenced unchecked.
    std::string selected() const { return *workbench.session.selected_page_id(); }
    const model::NotePage& page(const std::string& id) const { return *workbench.session.page(id); }
    std::size_t steps() const { return workbench.session.undo_entries().size(); }

    // Finds the text field of the open dialog. The dialog must be a prompt or a colour dialog,
    // because a chooser matches neither kind and the last line would then dereference null.
    editor::Editor& field() {
        if (auto* prompt = workbench.modal->kind.get_if<dialogs::Kind::Prompt>()) return *prompt->field;
        return *workbench.modal->kind.get_if<dialogs::Kind::Color>()->field;
    }
    // Types the text over the field's and accepts the dialog.
    void answer(const std::string& text) {
        // A failed ASSERT leaves only this helper, and the calling test goes on after it.
        ASSERT_TRUE(workbench.modal);
        field().edit({0, field().text().size()}, text, false);
        workbench.accept_modal();
    }
    // Draws one stroke on the page.
    void draw(const std::string& page_id) {
        ASSERT_TRUE(workbench.session.edit_page(page_id, "Draw", false, [](model::NotePage& p) -> Result<void> {
            model::InkStroke stroke;
            stroke.points = {{10, 10, 1}, {20, 20, 1}};
            p.ink.push_back(stroke);
            return {};
        }));
        pimo::testing::take_up_changes(workbench);
    }

    // Declared in order of need and destroyed in reverse, so the window with its database goes
    // before the folder that holds the file.
    TempFolder folder;
    Window window{folder.path() / "pimo.db"};
    Workbench& workbench = *window;
    fakes::FakePrompter& prompter = window.platform.prompter;
};

TEST_F(CommandDialogs, InkColorChangesNeitherThePageNorTheHistory) {
    // A copy, not a reference, so that the comparison below can reveal any change to the
    // workspace.
    const model::Workspace before = workbench.workspace();
    workbench.run(Cmd::InkColor);
    ASSERT_TRUE(workbench.modal);
    EXPECT_EQ(workbench.modal->title, "Ink color");
    EXPECT_EQ(field().text(), "#673AB7");
    answer("#12ab34");
    // The field holds six digits in either letter case, and the stored colour gains a full alpha
    // byte in front: 12ab34 becomes FF12AB34.
    EXPECT_EQ(workbench.surface.ink_color, 0xFF12AB34u);
    EXPECT_EQ(workbench.workspace(), before);
    EXPECT_EQ(steps(), 0u);
}

TEST_F(CommandDialogs, PageColorIsOneStepOnThePageTheCommandNamed) {
    const std::string other = workbench.workspace().notebooks.at(0).sections.at(0).pages.at(1)->id;
    // The named page must differ from the selected one, or the test could not tell which of them
    // the command used.
    ASSERT_NE(other, selected());
    workbench.run(Cmd::PageColor, other);
    EXPECT_EQ(workbench.modal->title, "Page color");
    EXPECT_EQ(field().text(), "#FFFFFF");
    answer("#FFEEDD");
    EXPECT_EQ(page(other).paper_color, 0xFFFFEEDDu);
    ASSERT_EQ(steps(), 1u);
    EXPECT_EQ(workbench.session.undo_entries().back().label, "Page color");
    EXPECT_TRUE(workbench.dirty.pages.contains(other));
}

TEST_F(CommandDialogs, APageGoneBeforeTheAnswerFailsWithTheSessionsError) {
    const std::string id = selected();
    workbench.run(Cmd::PageColor);
    // Deletes the page while its colour dialog is still open, so the callback meets a page that no
    // longer exists. Its error then reaches the user through the prompter.
    ASSERT_TRUE(workbench.session.delete_page(id));
    answer("#000000");
    EXPECT_EQ(prompter.last().title, "Could not complete the action");
    EXPECT_EQ(prompter.last().detail, "Page not found.");
}

TEST_F(CommandDialogs, PenThicknessShowsTheWidthAndRefusesOutOfRange) {
    workbench.run(Cmd::PenThickness);
    auto* prompt = workbench.modal->kind.get_if<dialogs::Kind::Prompt>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(workbench.modal->title, "Pen thickness");
    EXPECT_EQ(prompt->hint, "0.5 to 30 points");
    EXPECT_EQ(field().text(), "3");
    answer("2,5");
    EXPECT_FLOAT_EQ(workbench.surface.ink_width, 2.5f);

    workbench.run(Cmd::PenThickness);
    // The width comes back in its number form, with a point, although it was typed with a comma.
    EXPECT_EQ(field().text(), "2.5");
    answer("31");
    // The refused 31 leaves the earlier width in place.
    EXPECT_FLOAT_EQ(workbench.surface.ink_width, 2.5f);
    EXPECT_EQ(prompter.last().detail, "Enter a thickness between 0.5 and 30.");
}

TEST_F(CommandDialogs, RenamingCleansTheTitleAsTheSessionDoes) {
    const std::string id = selected();
    const std::string title = page(id).title;
    workbench.run(Cmd::RenamePage);
    EXPECT_EQ(workbench.modal->title, "Rename page");
    EXPECT_FALSE(workbench.modal->kind.get_if<dialogs::Kind::Prompt>()->hint);
    EXPECT_EQ(field().text(), title);
    // The dialog hands the text on with its spaces; the stored title has lost them.
    answer("  Plans  ");
    EXPECT_EQ(page(id).title, "Plans");
    EXPECT_EQ(workbench.session.undo_entries().back().label, "Rename page");
}

TEST_F(CommandDialogs, TheSymbolPromptAndTheTemplateChooser) {
    workbench.run(Cmd::InsertSymbol);
    ASSERT_TRUE(workbench.modal);
    EXPECT_EQ(workbench.modal->title, "Insert symbol");
    EXPECT_EQ(workbench.modal->kind.get_if<dialogs::Kind::Prompt>()->hint, "Examples: ✓ → ★ © Ω π ∑ ± ∞");
    EXPECT_EQ(field().text(), "✓");
    answer("★ ∞");
    // Typed into a note being edited, and committed with the edit.
    ASSERT_TRUE(workbench.editing);
    EXPECT_NE(workbench.editor->text().find("★ ∞"), std::string::npos);
    ASSERT_TRUE(workbench.end_editing());
    // Searches all notes of the page, so the test does not depend on which one received the
    // symbol.
    bool inserted = false;
    for (const auto& note : workbench.session.selected_page()->blocks)
        inserted |= note.text.find("★ ∞") != std::string::npos;
    EXPECT_TRUE(inserted);

    workbench.run(Cmd::NewFromTemplate);
    ASSERT_TRUE(workbench.modal);
    EXPECT_EQ(workbench.modal->title, "Create a page from a template");
    const auto* chooser = workbench.modal->kind.get_if<dialogs::Kind::Choose>();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->label, "Create");
    std::vector<std::string> titles;
    for (const auto& row : chooser->rows) {
        titles.push_back(row.title);
        EXPECT_FALSE(row.detail);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Blank page", "Meeting notes", "Project checklist",
                                                "Ideas and sketches"}));
}

TEST_F(CommandDialogs, ClearInkAsksFirstAndClearsInOneStep) {
    const std::string id = selected();
    draw(id);
    draw(id);
    // Counted after both strokes are drawn, so the difference below belongs to the clearing alone.
    const std::size_t before = steps();
    workbench.run(Cmd::ClearInk);
    EXPECT_EQ(prompter.last().title, "Clear ink?");
    EXPECT_EQ(prompter.last().detail, "Remove all ink and shapes from this page? You can undo this action.");
    EXPECT_EQ(prompter.last().level, platform::PromptLevel::Warning);
    EXPECT_EQ(prompter.last().buttons, (std::vector<std::string>{"Clear ink", "Cancel"}));
    EXPECT_EQ(page(id).ink.size(), 2u);  // nothing until the answer

    // Answers are button indexes: 0 is "Clear ink" and 1 is "Cancel".
    prompter.answer(0);
    EXPECT_TRUE(page(id).ink.empty());
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(workbench.session.undo_entries().back().label, "Clear ink");
    EXPECT_TRUE(workbench.dirty.pages.contains(id));  // recorded after the answer

    // On a page without ink the answer records nothing.
    workbench.run(Cmd::ClearInk);
    prompter.answer(0);
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(CommandDialogs, ClearInkClearsThePageOfTheCommandWhateverIsSelectedLater) {
    const auto& pages = workbench.workspace().notebooks.at(0).sections.at(0).pages;
    const std::string first = selected();
    const std::string second = pages.at(1)->id;
    draw(first);
    draw(second);
    workbench.run(Cmd::ClearInk);
    // Moves the selection while the question is still open. The answer must act on the page that
    // was selected when the command ran, so the first page loses its stroke and the second keeps
    // its own.
    ASSERT_TRUE(workbench.session.select_page(second));
    prompter.answer(0);
    EXPECT_TRUE(page(first).ink.empty());
    EXPECT_EQ(page(second).ink.size(), 1u);
}

TEST_F(CommandDialogs, ClearInkCancelledOrAfterTheWindowWentDoesNothing) {
    const std::string id = selected();
    draw(id);
    const std::size_t before = steps();
    workbench.run(Cmd::ClearInk);
    prompter.answer(1);
    EXPECT_EQ(page(id).ink.size(), 1u);
    EXPECT_EQ(steps(), before);
    workbench.run(Cmd::ClearInk);
    // No value stands for a prompt closed without choosing a button, and it counts as a refusal
    // just as "Cancel" does.
    prompter.answer(std::nullopt);
    EXPECT_EQ(page(id).ink.size(), 1u);

    workbench.run(Cmd::ClearInk);
    // From here on the fixture's workbench reference dangles, and so do the helpers that use it.
    // The prompter belongs to the window's platform and outlives the workbench, so the pending
    // question can still be answered.
    window.workbench.reset();
    prompter.answer(0);  // must not reach the gone workbench
}

}  // namespace
}  // namespace pimo::testing
