// The replace dialog: what it opens with, its scope and option buttons, and
// replacing every match of a scope as one undo step with its notice.

#include <gtest/gtest.h>

#include "app/surface/surface.h"
#include "app/workbench/replace.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

// The height of 60 is a fixed starting value: the undo test expects it to change with a longer
// text and to return exactly.
model::NoteBlock text_note(std::string text) {
    model::NoteBlock note;
    note.text = std::move(text);
    note.height = 60.0f;
    return note;
}

// Book: section "One" with Home ("cat Cat" and a table holding "cat" twice) and
// Away ("cats"), section "Two" with Far ("cat"); a recycled page holding "cat".
// Home is selected.
struct Pets {
    model::Workspace workspace;
    std::string one, two, home, away, far, recycled;
    Pets() {
        model::Notebook book;
        book.title = "Book";
        model::NoteSection first;
        first.title = "One";
        model::NotePage home_page;
        home_page.title = "Home";
        model::NoteBlock table;
        table.kind = model::BlockKind::Table;
        // With "cat Cat", these two cells give Home four matches in three places when case is
        // ignored. Away and Far add one each, so the whole book has 6 matches in 5 places on 3
        // pages, the figures the notices below are built on.
        table.cells = {{"cat", "dog"}, {"dog", "cat"}};
        table.y = 300.0f;
        table.height = 84.0f;
        home_page.blocks = {text_note("cat Cat"), table};
        model::NotePage away_page;
        away_page.title = "Away";
        away_page.blocks = {text_note("cats")};
        model::NoteSection second;
        second.title = "Two";
        model::NotePage far_page;
        far_page.title = "Far";
        far_page.blocks = {text_note("cat")};
        // Ids are noted before the pages are copied into their sections; the copies keep them, so
        // the tests can look the pages up in the opened window.
        home = home_page.id;
        away = away_page.id;
        far = far_page.id;
        first.pages = {home_page, away_page};
        second.pages = {far_page};
        one = first.id;
        two = second.id;
        book.sections = {first, second};
        workspace.notebooks = {book};
        model::NotePage gone;
        gone.title = "Gone";
        gone.blocks = {text_note("cat")};
        recycled = gone.id;
        // Holds a match as well, so a replacement that strayed into the recycle bin would change
        // both this text and the counts.
        workspace.trash.push_back(model::DeletedPage{first.id, model::now(), gone});
        workspace.settings.selected_page_id = home;
    }
};

TEST(ReplaceNotice, NamesTheThreeCountsWithPluralNouns) {
    // The three numbers are matches, changed places and changed pages, in that order. The nouns
    // stay plural even for 1.
    EXPECT_EQ(workbench::replace_notice({5, 3, 2}),
              "Replace complete: 5 matches; updated 3 text containers or table cells on 2 pages.");
    EXPECT_EQ(workbench::replace_notice({1, 1, 1}),
              "Replace complete: 1 matches; updated 1 text containers or table cells on 1 pages.");
}

class Replace : public ::testing::Test {
protected:
    // The window is optional because it may open only after the workspace has been stored. It is
    // also the last member, so it goes before the folder that holds its file.
    Replace() {
        store_workspace(database, pets.workspace);
        window.emplace(database);
    }

    Workbench& bench() { return **window; }
    // Null when nothing is open or when the open dialog is of another kind. The pointer belongs to
    // the modal and must not be kept past its closing.
    dialogs::Kind::ReplaceText* dialog() {
        return bench().modal ? bench().modal->kind.get_if<dialogs::Kind::ReplaceText>() : nullptr;
    }
    // Opens the dialog with these settings and accepts it.
    void replace(const std::string& find, const std::string& with, SearchScope scope = SearchScope::AllNotebooks,
                 bool match_case = false, bool whole_words = false) {
        bench().replace_dialog();
        ASSERT_TRUE(dialog());
        dialog()->find->set_text(find);
        dialog()->replace->set_text(with);
        bench().set_replace_scope(scope);
        // Flag 0 is match case and flag 1 whole words. These calls toggle, they do not set, so the
        // helper gives the wanted options only if the dialog opens with both off, as it does with
        // untouched search settings.
        if (match_case) bench().toggle_replace_flag(0);
        if (whole_words) bench().toggle_replace_flag(1);
        bench().accept_modal();
    }
    const model::NotePage& page(const std::string& id) { return *bench().session.page(id); }
    std::string text_of(const std::string& id) { return page(id).blocks.at(0).text; }
    fakes::FakePrompter& prompter() { return window->platform.prompter; }

    Pets pets;
    TempFolder folder;
    std::filesystem::path database = folder.path() / "pimo.db";
    std::optional<Window> window;
};

TEST_F(Replace, OpensWithTheTitleBarTextAndTheSearchSettings) {
    // The search pane is set to values that differ from the defaults used elsewhere, to show that
    // the dialog copies them.
    bench().search.title_field->set_text("cat");
    bench().search.scope = SearchScope::ThisSection;
    bench().search.whole_words = true;
    bench().run(Cmd::Replace);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(bench().modal->title, "Replace text");
    EXPECT_EQ(bench().modal->kind.accept_label(), "Replace all");
    EXPECT_EQ(dialog()->find->text(), "cat");
    // The whole of "cat" is selected, from 0 to 3, so typing at once replaces it.
    EXPECT_EQ(dialog()->find->selection().start, 0u);
    EXPECT_EQ(dialog()->find->selection().end, 3u);
    EXPECT_EQ(dialog()->replace->text(), "");
    EXPECT_EQ(dialog()->scope, SearchScope::ThisSection);
    EXPECT_FALSE(dialog()->match_case);
    EXPECT_TRUE(dialog()->whole_words);
    EXPECT_EQ(bench().focus(), platform::Focus::Field);
    EXPECT_EQ(bench().modal->subscriptions.size(), 2u);

    // The buttons change the dialog, never the search pane.
    bench().set_replace_scope(SearchScope::ThisPage);
    bench().toggle_replace_flag(0);
    // Whole words came in as true from the search pane, so one press turns it off here, while
    // match case goes from false to true.
    bench().toggle_replace_flag(1);
    EXPECT_EQ(dialog()->scope, SearchScope::ThisPage);
    EXPECT_TRUE(dialog()->match_case);
    EXPECT_FALSE(dialog()->whole_words);
    EXPECT_EQ(bench().search.scope, SearchScope::ThisSection);
    EXPECT_TRUE(bench().search.whole_words);
}

TEST_F(Replace, ScopeAndOptionButtonsActOnlyOnAReplaceDialog) {
    // A modal of another kind: the two calls below must check the kind before they reach for
    // replace settings.
    bench().prompt("Other", "x", std::nullopt, [](Workbench&, std::string) -> Result<void> { return {}; });
    bench().set_replace_scope(SearchScope::ThisPage);
    bench().toggle_replace_flag(0);
    EXPECT_TRUE(bench().modal->kind.get_if<dialogs::Kind::Prompt>());
    bench().cancel_modal();
    bench().set_replace_scope(SearchScope::ThisPage);  // nothing open: nothing happens
    EXPECT_FALSE(bench().modal);
}

TEST_F(Replace, AnEmptyFindFieldKeepsTheDialogAsItWas) {
    bench().replace_dialog();
    dialog()->replace->set_text("dog");
    bench().set_replace_scope(SearchScope::ThisNotebook);
    // Revision and dirty state are copied beforehand; if both are equal afterwards, the acceptance
    // neither changed the workspace nor marked anything for saving.
    const auto revision = bench().workspace().revision;
    const Dirty dirty = bench().dirty;
    // Kept to compare addresses: the same field object means that the dialog stayed open, not that
    // an equal one was built in its place.
    auto* find = dialog()->find.get();
    bench().accept_modal();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->find.get(), find);
    EXPECT_EQ(dialog()->replace->text(), "dog");
    EXPECT_EQ(dialog()->scope, SearchScope::ThisNotebook);
    EXPECT_EQ(prompter().count(), 0u);
    EXPECT_FALSE(bench().notice);
    EXPECT_EQ(bench().workspace().revision, revision);
    EXPECT_EQ(bench().dirty, dirty);

    // Enter in the field is the same acceptance.
    find->newline();
    EXPECT_TRUE(dialog());
}

TEST_F(Replace, ReplacesAcrossTheScopeAndReportsTheCounts) {
    struct Case {
        const char* name;
        std::string find, with;
        SearchScope scope;
        bool match_case, whole_words;
        std::string notice;
        bool undoable;
        std::string home, away, far;
    };
    // The counts follow from the fixture. Whole words leaves out "cats": 5 matches in 4 places on
    // 2 pages. "This section" leaves out Far and also gets 5, 4 and 2. Replacing "cat" with itself
    // still finds 5 matches, "Cat" being excluded by case, but updates nothing, so there is
    // nothing to undo.
    const std::vector<Case> cases{
        {"no match", "bird", "fish", SearchScope::AllNotebooks, false, false,
         "Replace complete: 0 matches; updated 0 text containers or table cells on 0 pages.", false, "cat Cat",
         "cats", "cat"},
        {"every page, any case", "cat", "dog", SearchScope::AllNotebooks, false, false,
         "Replace complete: 6 matches; updated 5 text containers or table cells on 3 pages.", true, "dog dog", "dogs",
         "dog"},
        {"match case", "Cat", "Dog", SearchScope::AllNotebooks, true, false,
         "Replace complete: 1 matches; updated 1 text containers or table cells on 1 pages.", true, "cat Dog", "cats",
         "cat"},
        {"whole words", "cat", "dog", SearchScope::AllNotebooks, false, true,
         "Replace complete: 5 matches; updated 4 text containers or table cells on 2 pages.", true, "dog dog", "cats",
         "dog"},
        {"this section", "cat", "dog", SearchScope::ThisSection, false, false,
         "Replace complete: 5 matches; updated 4 text containers or table cells on 2 pages.", true, "dog dog", "dogs",
         "cat"},
        {"this page", "cat", "dog", SearchScope::ThisPage, false, false,
         "Replace complete: 4 matches; updated 3 text containers or table cells on 1 pages.", true, "dog dog", "cats",
         "cat"},
        {"same text", "cat", "cat", SearchScope::AllNotebooks, true, false,
         "Replace complete: 5 matches; updated 0 text containers or table cells on 0 pages.", false, "cat Cat",
         "cats", "cat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own copy of the workspace, so no replacement sees the result of an
        // earlier one. The page ids of the fixture hold in every copy.
        TempFolder other;
        store_workspace(other.path() / "pimo.db", pets.workspace);
        Window own(other.path() / "pimo.db");
        Workbench& w = *own;
        // Taken as a baseline, so that the check below is about what the replacement adds: one
        // entry however many pages change, and none when no text changes.
        const auto entries = w.session.undo_entries().size();
        w.replace_dialog();
        // Points into the modal and is not used again after accept_modal(), which closes it.
        auto* open = w.modal->kind.get_if<dialogs::Kind::ReplaceText>();
        open->find->set_text(c.find);
        open->replace->set_text(c.with);
        w.set_replace_scope(c.scope);
        if (c.match_case) w.toggle_replace_flag(0);
        if (c.whole_words) w.toggle_replace_flag(1);
        w.accept_modal();
        EXPECT_FALSE(w.modal);
        EXPECT_EQ(own.platform.prompter.count(), 0u);
        ASSERT_TRUE(w.notice);
        EXPECT_EQ(w.notice->text, c.notice);
        EXPECT_EQ(w.notice->undoable, c.undoable);
        EXPECT_EQ(w.session.page(pets.home)->blocks.at(0).text, c.home);
        EXPECT_EQ(w.session.page(pets.away)->blocks.at(0).text, c.away);
        EXPECT_EQ(w.session.page(pets.far)->blocks.at(0).text, c.far);
        EXPECT_EQ(w.workspace().trash.at(0).page->blocks.at(0).text, "cat");  // the recycle bin is left alone
        EXPECT_EQ(w.session.undo_entries().size(), entries + (c.undoable ? 1u : 0u));
        if (c.undoable) {
            EXPECT_EQ(w.session.undo_entries().back().label, "Replace all");
        }
        EXPECT_EQ(w.focus(), platform::Focus::Root);
    }
}

TEST_F(Replace, OneUndoPutsEveryPageBack) {
    std::string longer;
    // Eight repetitions make the text wrap over many lines, so the measured height has to rise
    // above the original 60.
    for (int i = 0; i < 8; ++i) longer += "a much longer replacement text that wraps over several lines ";
    replace("cat", longer);
    ASSERT_TRUE(bench().notice);
    EXPECT_TRUE(bench().notice->undoable);
    // The changed note's height is measured, the table's cells are plain text.
    const auto& note = page(pets.home).blocks.at(0);
    EXPECT_EQ(note.height, surface::measure_height(note));
    EXPECT_GT(note.height, 60.0f);
    // The last cell has changed too, which shows that the one replacement covers table cells and
    // notes alike.
    EXPECT_EQ(page(pets.home).blocks.at(1).cells.at(1).at(1).substr(0, 6), "a much");
    EXPECT_FALSE(bench().dirty.empty());

    bench().notice_undo();
    EXPECT_EQ(text_of(pets.home), "cat Cat");
    // The undo brings back the stored height with the text; it is not measured anew, which need
    // not give exactly 60.
    EXPECT_EQ(page(pets.home).blocks.at(0).height, 60.0f);
    EXPECT_EQ(page(pets.home).blocks.at(1).cells.at(1).at(1), "cat");
    EXPECT_EQ(text_of(pets.away), "cats");
    EXPECT_EQ(text_of(pets.far), "cat");
}

TEST_F(Replace, AFailedReplacementClosesTheDialogAndChangesNothing) {
    // A table cell may hold at most 100,000 characters.
    ASSERT_TRUE(bench().session.edit_page(pets.far, "Fill", false, [](model::NotePage& page) -> Result<void> {
        model::NoteBlock table;
        table.kind = model::BlockKind::Table;
        // 1000 matches, each replaced by 101 characters, would make 101,000, just over the limit.
        table.cells = {{std::string(1000, 'z')}};
        table.y = 300.0f;
        table.height = 42.0f;
        page.blocks.push_back(table);
        return {};
    }));
    // The page was edited through the session directly, so the workbench has to take up the change
    // before the starting state is recorded.
    pimo::testing::take_up_changes(bench());
    // A full copy, not a reference, so that comparing with it later can reveal a change anywhere
    // in the workspace, such as a replacement that stopped half way.
    const auto before = bench().workspace();
    const auto entries = bench().session.undo_entries().size();
    replace("z", std::string(101, 'y'));
    EXPECT_FALSE(bench().modal);
    // The failure is reported in a prompt, and there is no notice, since a notice would report a
    // completed replacement.
    ASSERT_EQ(prompter().count(), 1u);
    EXPECT_EQ(prompter().last().title, "Could not complete the action");
    EXPECT_EQ(prompter().last().detail, "Replacement exceeds the content length limit.");
    EXPECT_EQ(bench().workspace(), before);
    EXPECT_EQ(bench().session.undo_entries().size(), entries);
    EXPECT_FALSE(bench().notice);
    EXPECT_EQ(bench().focus(), platform::Focus::Root);
}

TEST_F(Replace, CancelRunsNothingAndRestartsAPendingSave) {
    rename(bench(), pets.away, "Renamed");
    // Stops the save that the rename started. If one is pending at the end, it was started again
    // after this point.
    bench().save_task.cancel();
    bench().replace_dialog();
    dialog()->find->set_text("cat");
    // Escape in the field takes the same way out as Cancel: the text typed into the dialog is
    // dropped and the pending rename gets its save back.
    dialog()->find->escape();
    EXPECT_FALSE(bench().modal);
    EXPECT_EQ(text_of(pets.home), "cat Cat");
    EXPECT_TRUE(bench().save_task.pending());
    EXPECT_EQ(bench().focus(), platform::Focus::Root);
}

}  // namespace
}  // namespace pimo::testing
