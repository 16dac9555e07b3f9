// The dialog core: prompts, choosers and colour dialogs, their one-shot
// callbacks, and the confirmation prompt.

#include <gtest/gtest.h>

#include "tests/app/workbench/harness.h"

namespace pimo::testing {
namespace {

// Opens a real workbench on a database in a temporary folder. The folder is declared first so that
// it outlives the window using it.
class Dialogs : public ::testing::Test {
protected:
    TempFolder folder;
    Window window{folder.path() / "pimo.db"};
    Workbench& workbench = *window;
};

TEST_F(Dialogs, APromptShowsItsTextSelectedAndPassesItOnAsTyped) {
    // Collects every text the callback gets, so one comparison checks both the content and that it
    // ran exactly once.
    std::vector<std::string> received;
    workbench.prompt("New notebook", "My notebook", std::string("A hint"),
                     [&received](Workbench&, std::string text) -> Result<void> {
                         received.push_back(std::move(text));
                         return {};
                     });
    ASSERT_TRUE(workbench.overlays.modal);
    auto* prompt = workbench.overlays.modal->kind.get_if<dialogs::Kind::Prompt>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(workbench.overlays.modal->kind.accept_label(), "OK");
    EXPECT_EQ(prompt->hint, "A hint");
    EXPECT_EQ(prompt->field->text(), "My notebook");
    // The selection covers the whole initial text, bytes 0 to 11, so typing replaces it.
    EXPECT_EQ(prompt->field->selection().start, 0u);
    EXPECT_EQ(prompt->field->selection().end, std::string("My notebook").size());
    EXPECT_EQ(workbench.focus(), platform::Focus::Field);

    prompt->field->edit({0, prompt->field->text().size()}, "  Work  ", false);
    prompt->field->newline();  // Enter in a field submits
    EXPECT_FALSE(workbench.overlays.modal);
    // The spaces are still there: the dialog does not trim, and cleaning is left to whoever
    // receives the text.
    EXPECT_EQ(received, std::vector<std::string>{"  Work  "});
    EXPECT_EQ(workbench.focus(), platform::Focus::Root);
}

TEST_F(Dialogs, EscapeInTheFieldClosesWithoutTheCallback) {
    // The callback reports a failure if it ever runs, which makes closing by Escape provably
    // different from accepting.
    workbench.prompt("Rename", "x", std::nullopt, [](Workbench&, std::string) -> Result<void> {
        ADD_FAILURE() << "cancelled";
        return {};
    });
    workbench.overlays.modal->kind.get_if<dialogs::Kind::Prompt>()->field->escape();
    EXPECT_FALSE(workbench.overlays.modal);
    EXPECT_EQ(workbench.focus(), platform::Focus::Root);
}

TEST_F(Dialogs, ASecondDialogReplacesTheFirstWhoseCallbackNeverRuns) {
    int second = 0;
    workbench.prompt("First", "", std::nullopt, [](Workbench&, std::string) -> Result<void> {
        ADD_FAILURE() << "replaced";
        return {};
    });
    workbench.choose("Second", "Pick", {{"a", std::nullopt, {}}, {"b", std::nullopt, {}}},
                     [&second](Workbench&, std::size_t index) -> Result<void> {
                         // Stores the index plus one, so that choosing row 0 differs from the
                         // callback not having run.
                         second = static_cast<int>(index) + 1;
                         return {};
                     });
    // Opening the chooser drops the first prompt along with its callback; dialogs do not queue up.
    EXPECT_EQ(workbench.overlays.modal->title, "Second");
    EXPECT_EQ(workbench.focus(), platform::Focus::Modal);
    workbench.accept_modal();
    EXPECT_EQ(second, 1);
    workbench.accept_modal();  // nothing open: nothing happens
    EXPECT_EQ(second, 1);
}

TEST_F(Dialogs, ChooserStepsStopAtTheEnds) {
    workbench.choose("Three", "OK", {{"a", std::nullopt, {}}, {"b", std::nullopt, {}}, {"c", std::nullopt, {}}},
                     [](Workbench&, std::size_t) -> Result<void> { return {}; });
    const auto selected = [&] { return workbench.overlays.modal->kind.get_if<dialogs::Kind::Choose>()->selected; };
    // Three steps from row 0 go to 1, then 2, and the third stays at 2 instead of wrapping round.
    // The way back ends at 0 in the same manner.
    for (int delta : {+1, +1, +1}) workbench.choose_step(delta);
    EXPECT_EQ(selected(), 2u);
    for (int delta : {-1, -1, -1}) workbench.choose_step(delta);
    EXPECT_EQ(selected(), 0u);

    // Closes the old chooser first, so that the check below sees only whether the empty one
    // opened.
    workbench.cancel_modal();
    workbench.choose("Empty", "OK", {}, [](Workbench&, std::size_t) -> Result<void> {
        ADD_FAILURE() << "never opened";
        return {};
    });
    EXPECT_FALSE(workbench.overlays.modal);
    // Stepping with no dialog open must be harmless.
    workbench.choose_step(+1);
}

TEST_F(Dialogs, AClickHighlightsARowAndADoubleClickAcceptsIt) {
    std::optional<std::size_t> chosen;
    workbench.choose("Rows", "OK", {{"a", std::nullopt, {}}, {"b", std::nullopt, {}}, {"c", std::nullopt, {}}},
                     [&chosen](Workbench&, std::size_t index) -> Result<void> {
                         chosen = index;
                         return {};
                     });
    // The flag tells a double click from a single one. A single click only moves the highlight and
    // leaves the callback waiting.
    workbench.choose_row(2, false);
    EXPECT_EQ(workbench.overlays.modal->kind.get_if<dialogs::Kind::Choose>()->selected, 2u);
    EXPECT_FALSE(chosen);
    // An index past the last row is ignored even as a double click, so the dialog stays open and
    // can still be answered.
    workbench.choose_row(7, true);  // no such row
    EXPECT_TRUE(workbench.overlays.modal);
    workbench.choose_row(1, true);
    EXPECT_EQ(chosen, 1u);
    EXPECT_FALSE(workbench.overlays.modal);
}

TEST_F(Dialogs, ColourFieldsShowSixDigitsAndAcceptOnlySix) {
    struct Case {
        model::Color initial;
        const char* shown;
        const char* typed;
        std::optional<model::Color> accepted;
    };
    // The field shows no alpha, and an accepted colour is always opaque: 0x800000FF is shown as
    // #0000FF, and typing 00ff00 gives 0xFF00FF00. Surrounding white space and leading number
    // signs are dropped, even two of them. Exactly six hexadecimal digits must remain, so five,
    // seven, a G or a space in the middle are refused.
    const Case cases[] = {
        {0xFF803AB3, "#803AB3", "#803AB3", 0xFF803AB3},
        {0x800000FF, "#0000FF", "  ##00ff00 ", 0xFF00FF00},
        {0xFF000000, "#000000", "#12345", std::nullopt},
        {0xFF000000, "#000000", "#12345G", std::nullopt},
        {0xFF000000, "#000000", "#1234567", std::nullopt},
        // Pasted with Unicode white space around it: no-break, em and ideographic spaces.
        {0xFF000000, "#000000", "\u00A0#803AB3\u00A0", 0xFF803AB3},
        {0xFF000000, "#000000", "\u2003\t803ab3\u3000\n", 0xFF803AB3},
        {0xFF000000, "#000000", "#80\u00A03AB3", std::nullopt},
        {0xFF000000, "#000000", "\u00A0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::optional<model::Color> received;
        // Forgets the prompts of earlier cases, so that the count below refers to this case alone.
        window.platform.prompter.shown.clear();
        workbench.color_dialog("Section color", c.initial, [&received](Workbench&, model::Color color) -> Result<void> {
            received = color;
            return {};
        });
        auto* color = workbench.overlays.modal->kind.get_if<dialogs::Kind::Color>();
        ASSERT_TRUE(color);
        EXPECT_EQ(workbench.overlays.modal->kind.accept_label(), "Apply");
        EXPECT_EQ(color->field->text(), c.shown);
        color->field->set_text(c.typed);
        workbench.accept_modal();
        // The dialog closes even when the colour is refused. The error appears as a separate
        // prompt, and the callback is not run.
        EXPECT_FALSE(workbench.overlays.modal);
        EXPECT_EQ(received, c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(window.platform.prompter.count(), 1u);
            EXPECT_EQ(window.platform.prompter.last().detail,
                      "Use a six-digit hexadecimal color, for example #803AB3.");
        }
    }
}

TEST_F(Dialogs, AFailingCallbackIsShownAndTheChangeStillRecorded) {
    const auto id = *workbench.session.selected_page_id();
    workbench.prompt("Rename", "x", std::nullopt, [id](Workbench& bench, std::string text) -> Result<void> {
        // The rename succeeds before the callback reports its failure, leaving a real change
        // behind an error.
        if (auto renamed = bench.session.rename_page(id, text); !renamed) return renamed;
        return fail("Then something else failed.");
    });
    workbench.accept_modal();
    ASSERT_EQ(window.platform.prompter.count(), 1u);
    EXPECT_EQ(window.platform.prompter.last().detail, "Then something else failed.");
    EXPECT_EQ(workbench.saving.status, kSavingStatus);
    // A failed callback does not undo what it did, so the page must still be marked for saving or
    // the new title would be lost.
    EXPECT_TRUE(workbench.saving.dirty.pages.contains(id));
}

TEST_F(Dialogs, ADialogOpenedByAnAcceptedOneStaysOpenWithItsFocus) {
    int second = 0;
    workbench.choose("First", "Next", {{"a", std::nullopt, {}}}, [&second](Workbench& bench, std::size_t) -> Result<void> {
        // Opens the second dialog from inside the first one's callback. Accepting must therefore
        // finish with the first dialog before running the callback, and must not close or refocus
        // afterwards, or it would take the new prompt down.
        bench.prompt("Second", "typed", std::nullopt, [&second](Workbench&, std::string) -> Result<void> {
            ++second;
            return {};
        });
        return {};
    });
    workbench.accept_modal();
    ASSERT_TRUE(workbench.overlays.modal);
    EXPECT_EQ(workbench.overlays.modal->title, "Second");
    EXPECT_EQ(workbench.focus(), platform::Focus::Field);
    workbench.accept_modal();
    EXPECT_EQ(second, 1);
    // Only the end of the last dialog returns the focus to the root.
    EXPECT_EQ(workbench.focus(), platform::Focus::Root);
}

TEST_F(Dialogs, SwatchesFillOnlyAColourDialogsField) {
    // Empty callbacks will do, as neither dialog is accepted in this test.
    workbench.color_dialog("Ink color", 0xFF000000, {});
    workbench.choose_swatch(0xFF008A8A);
    EXPECT_EQ(workbench.overlays.modal->kind.get_if<dialogs::Kind::Color>()->field->text(), "#008A8A");
    workbench.prompt("Other", "x", std::nullopt, {});
    // The same swatch on a plain prompt leaves its text untouched.
    workbench.choose_swatch(0xFF008A8A);
    EXPECT_EQ(workbench.overlays.modal->kind.get_if<dialogs::Kind::Prompt>()->field->text(), "x");
}

TEST_F(Dialogs, CancelWithoutADialogRefocusesAndRestartsAPendingSave) {
    rename(workbench, *workbench.session.selected_page_id(), "Changed");
    // Stops the scheduled save while the rename is still unsaved, which is the state the cancel
    // below has to repair.
    workbench.saving.save_task.cancel();
    // Moves the focus away from the root, so that its return can be seen.
    workbench.focus_on(platform::Focus::PageList);
    workbench.cancel_modal();
    EXPECT_EQ(workbench.focus(), platform::Focus::Root);
    EXPECT_TRUE(workbench.saving.save_task.pending());
}

// Puts the same question three times. Index 1 is "Cancel" and no value is a closed prompt; neither
// runs the action. Only index 0, the named button, does.
TEST_F(Dialogs, ConfirmRunsOnlyOnTheFirstButton) {
    int runs = 0;
    const auto ask = [&] { workbench.confirm("Delete page?", "It goes to the recycle bin.", "Delete", [&runs](Workbench&) { ++runs; }); };
    ask();
    EXPECT_EQ(window.platform.prompter.last(), (platform::Prompt{platform::PromptLevel::Warning, "Delete page?",
                                                                 "It goes to the recycle bin.", {"Delete", "Cancel"}}));
    window.platform.prompter.answer(1);
    ask();
    window.platform.prompter.answer(std::nullopt);
    EXPECT_EQ(runs, 0);
    ask();
    window.platform.prompter.answer(0);
    EXPECT_EQ(runs, 1);
}

TEST(Reports, EveryReportIsOneLine) {
    // Each control character becomes one space, so the carriage return and line feed leave two.
    // The bytes c2 85 are a single character, the Unicode next-line control, and leave one. The
    // literal is split after \x7f because the a of "and" would otherwise be read as another
    // hexadecimal digit.
    EXPECT_EQ(platform::report_line("keep a snapshot", "disk\r\nfull\tnow\x7f" "and\xc2\x85" "more"),
              "pimo: could not keep a snapshot: disk  full now and more");
    // The bytes c3 a9 are the letter é and pass through unchanged, so the cleaning must look at
    // whole characters and not at single bytes above 7f.
    EXPECT_EQ(platform::report_line("save on quit", "caf\xc3\xa9"), "pimo: could not save on quit: caf\xc3\xa9");
}

}  // namespace
}  // namespace pimo::testing
