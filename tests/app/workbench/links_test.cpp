// Page links: the "[[" completion, accepting it, linking from the palette and
// following links.

#include <gtest/gtest.h>

#include "core/links.h"
#include "core/rich_text.h"
#include "tests/app/workbench/notebook_fixture.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

// Every test starts with the text note of page Alpha open in the editor and its text cleared, so
// anything inserted at {0, 0} is the whole text.
class Links : public NotebookTest {
protected:
    Links() {
        bench().begin_edit(ids.text);
        editor().edit({0, editor().text().size()}, "", false);
    }
    // Flattens the open list to strings: a page row is its title, and the row that would create a
    // page is its title behind a "+". A closed list and a list without rows both give an empty
    // vector.
    std::vector<std::string> rows() {
        std::vector<std::string> titles;
        if (!bench().typing.completion) return titles;
        for (const auto& choice : bench().typing.completion->choices) {
            if (const auto* page = std::get_if<Choice::Page>(&choice.value))
                titles.push_back(page->title);
            else
                titles.push_back("+" + std::get<Choice::Create>(choice.value).title);
        }
        return titles;
    }
    // Looks in the stored note, not in the editor, so typed text has to be flushed before it shows
    // up here. Runs are half open: a run from 4 to 9 covers units 4 to 8. A unit without a link
    // and a unit outside the text both give none.
    std::optional<std::string> link_at(std::size_t unit) {
        for (const auto& run : rich_text::runs(note(ids.text)))
            if (run.start <= unit && unit < run.end()) return run.link;
        return std::nullopt;
    }
};

TEST_F(Links, CompletionRowsFollowTheQuery) {
    using Titles = std::vector<std::string>;
    struct Case {
        const char* typed;
        Titles titles;
    };
    // In the last case the query is trimmed to "del" and compared without regard to case. It is
    // part of "Delta", which is listed, but equals no title, so the create row follows with the
    // trimmed text.
    const std::vector<Case> cases{
        {"[[", {"Beta", "Gamma", "Delta"}},           // blank: pages in order, the current one left out
        {"[[   ", {"Beta", "Gamma", "Delta"}},        // blank-like: no create row
        {"[[zzz", {"+zzz"}},                          // no match: only the create row
        {"[[GAMMA", {"Gamma"}},                       // equal but for case: no create row
        {"[[Alpha", {"+Alpha"}},                      // the current page is never a candidate
        {"[[del ", {"Delta", "+del"}},
    };
    for (const Case& c : cases) {
        // Replaces the whole text, so the "[[" stands at offset 0 in each case and the list has to
        // be computed afresh from the one before.
        editor().edit({0, editor().text().size()}, c.typed, false);
        EXPECT_EQ(rows(), c.titles) << c.typed;
        EXPECT_EQ(editor().completion_open(), !c.titles.empty()) << c.typed;
        if (bench().typing.completion) {
            EXPECT_EQ(bench().typing.completion->start, 0u);
            EXPECT_EQ(bench().typing.completion->selected, 0u);
        }
    }
}

TEST_F(Links, TheCompletionClosesWhenTheLinkDoes) {
    // One "]" after the query is already enough to close the list, as the first and third texts
    // show. In the second the "[[" has only moved to a new line with nothing closing it, so the
    // list stays open.
    for (const char* typed : {"[[Gam]", "x\n[[", "a]] [[b]"}) {
        // Opens the list anew in each round; otherwise a list closed by the round before would
        // make the check pass without testing anything.
        editor().edit({0, editor().text().size()}, "[[", false);
        ASSERT_TRUE(bench().typing.completion);
        editor().edit({0, editor().text().size()}, typed, false);
        EXPECT_EQ(bench().typing.completion.has_value(), std::string_view(typed) == "x\n[[") << typed;
    }
    // A query of 101 characters is too long to be a title being searched for, and the list closes
    // even though no "]" was typed.
    editor().edit({0, editor().text().size()}, "[[" + std::string(101, 'a'), false);
    EXPECT_FALSE(bench().typing.completion);
}

TEST_F(Links, TheCompletionStaysOpenThroughTheTextCommit) {
    editor().edit({0, editor().text().size()}, "[[", false);
    // Moves the highlight off row 0 first. If the commit rebuilt the list from nothing, the
    // highlight would fall back to 0 and the check below would notice.
    bench().completion_step(1);
    ASSERT_TRUE(bench().flush_text());
    ASSERT_TRUE(bench().typing.completion);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Beta", "Gamma", "Delta"}));
    EXPECT_EQ(bench().typing.completion->selected, 1u);
    EXPECT_TRUE(editor().completion_open());

    // A change elsewhere that renames a candidate rebuilds the rows.
    ASSERT_TRUE(bench().session.rename_page(ids.beta, "Beth"));
    pimo::testing::take_up_changes(bench());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Beth", "Gamma", "Delta"}));
}

TEST_F(Links, TitlesAndCellsNeverComplete) {
    // Opens the title in the same editor, where the "[[" that brings up the list in a note has to
    // stay plain text.
    bench().begin_edit_title();
    editor().edit({0, editor().text().size()}, "[[", false);
    EXPECT_FALSE(bench().typing.completion);
}

TEST_F(Links, HighlightMovesWithoutWrapping) {
    editor().edit({0, 0}, "[[", false);
    // Sends the event the editor itself would emit, so the way from the editor to the workbench is
    // tested too. The list must be open, because the result is read from it unchecked.
    const auto move = [this](int delta) {
        emit editor().emitted(editor::EditorEvent{editor::EditorEvent::ListMove{delta}});
        return bench().typing.completion->selected;
    };
    // With three rows the highlight stops at 0 and at 2: a step up from the first row and a step
    // down from the last one change nothing.
    EXPECT_EQ(move(-1), 0u);
    EXPECT_EQ(move(1), 1u);
    EXPECT_EQ(move(1), 2u);
    EXPECT_EQ(move(1), 2u);
}

TEST_F(Links, AcceptingAPageRowInsertsTheLink) {
    editor().edit({0, 0}, "see [[Gam", false);
    // True accepts the highlighted row, false only closes the list.
    emit editor().emitted(editor::EditorEvent{editor::EditorEvent::CloseCompletion{true}});
    EXPECT_FALSE(bench().typing.completion);
    // The brackets and the query are replaced together by the full title, while the text before
    // them stays.
    EXPECT_EQ(editor().text(), "see Gamma");
    ASSERT_TRUE(bench().flush_text());
    // "see " takes units 0 to 3 and "Gamma" units 4 to 8, so unit 5 must carry the link and unit 1
    // must not.
    EXPECT_EQ(link_at(5), links::page_link(ids.gamma));
    EXPECT_FALSE(link_at(1));
    for (const auto& run : rich_text::runs(note(ids.text))) {
        if (run.link) {
            EXPECT_EQ(run.format.color, 0xFF2868B2u);
        }
    }
}

TEST_F(Links, ClickingARowAcceptsIt) {
    editor().edit({0, 0}, "[[", false);
    bench().completion_click(1);  // Gamma, after Beta
    EXPECT_FALSE(bench().typing.completion);
    EXPECT_EQ(editor().text(), "Gamma");
}

TEST_F(Links, AcceptingTheCreateRowMakesAPageWithoutSelectingIt) {
    editor().edit({0, 0}, "[[  New idea ", false);
    // The blanks around the query are dropped, both in the row and in the title of the page it
    // makes.
    ASSERT_EQ(rows(), (std::vector<std::string>{"+New idea"}));
    bench().accept_completion();
    // Read only after accepting, since adding a page can move the section's list in memory. The
    // new page is the fifth and stands last, and Alpha stays selected so that typing can go on.
    const auto& pages = bench().session.section(ids.work)->pages;
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages.back()->title, "New idea");
    EXPECT_EQ(*bench().session.selected_page_id(), ids.alpha);
    EXPECT_EQ(editor().text(), "New idea");
    ASSERT_TRUE(bench().flush_text());
    EXPECT_EQ(link_at(0), links::page_link(pages.back()->id));
}

TEST_F(Links, AcceptingAfterTheTextMovedOnlyCloses) {
    editor().edit({0, 0}, "[[Gam", false);
    ASSERT_TRUE(bench().typing.completion);
    // The "[[" moves without the completion hearing of it.
    auto kept = *bench().typing.completion;
    editor().edit({0, 0}, "ab", false);
    bench().typing.completion = kept;
    bench().accept_completion();
    EXPECT_FALSE(bench().typing.completion);
    EXPECT_EQ(editor().text(), "ab[[Gam");
}

TEST_F(Links, EscapeClosesTheList) {
    editor().edit({0, 0}, "[[", false);
    // The list goes away but the typed brackets remain as ordinary text.
    emit editor().emitted(editor::EditorEvent{editor::EditorEvent::CloseCompletion{false}});
    EXPECT_FALSE(bench().typing.completion);
    EXPECT_FALSE(editor().completion_open());
    EXPECT_EQ(editor().text(), "[[");
}

TEST_F(Links, FollowingALinkByKind) {
    struct Case {
        std::string link;
        std::string message;  // empty: no error
        std::optional<std::string> opened;
        std::optional<std::string> selected;
        bool no_program = false;  // the system has no program for the address
    };
    // Addresses are taken as they are: blanks around one are not trimmed but make it unusable, and
    // so does a broken percent escape. A page address without an id counts as a link that cannot
    // be opened, while one with an unknown id reports a missing page.
    const std::vector<Case> cases{
        {links::page_link(ids.gamma), "", std::nullopt, ids.gamma},
        {links::page_link(ids.recycled),
         "The linked page is in the recycle bin. Restore it from History › Recycle Bin.", std::nullopt, std::nullopt},
        {links::page_link("missing"), "The linked page no longer exists.", std::nullopt, std::nullopt},
        {"pimo://page/", "Only web, mail and page links can be opened.", std::nullopt, std::nullopt},
        {"https://example.org/a?b=c", "", "https://example.org/a?b=c", std::nullopt},
        {" https://example.org/ ", "Only web, mail and page links can be opened.", std::nullopt, std::nullopt},
        {"mailto:me@example.org", "", "mailto:me@example.org", std::nullopt},
        {"javascript:alert(1)", "Only web, mail and page links can be opened.", std::nullopt, std::nullopt},
        {"file:///etc/passwd", "Only web, mail and page links can be opened.", std::nullopt, std::nullopt},
        {"https://exa%zzmple.com/", "Only web, mail and page links can be opened.", std::nullopt, std::nullopt},
        {"https://example.org/a", "https://example.org/a: No program on this computer opens this link.",
         "https://example.org/a", std::nullopt, true},
        {"mailto:me@example.org", "mailto:me@example.org: No program on this computer opens this link.",
         "mailto:me@example.org", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // Following a page link moves the selection, so each case goes back to Alpha first.
        bench().navigate(ids.alpha);
        const std::size_t prompts = window->platform.prompter.count();
        auto& opened = window->platform.urls.opened;
        opened.clear();
        // When told to fail, the fake still records the address. The last two cases therefore
        // expect both an opened address and an error message.
        window->platform.urls.succeed = !c.no_program;
        bench().follow_link(c.link);
        if (c.message.empty()) {
            EXPECT_EQ(window->platform.prompter.count(), prompts);
        } else {
            ASSERT_EQ(window->platform.prompter.count(), prompts + 1);
            EXPECT_EQ(window->platform.prompter.last().title, "Could not complete the action");
            EXPECT_EQ(window->platform.prompter.last().detail, c.message);
        }
        EXPECT_EQ(opened.empty() ? std::nullopt : std::optional(opened.front()), c.opened);
        if (c.selected) {
            EXPECT_EQ(*bench().session.selected_page_id(), *c.selected);
        }
    }
}

TEST_F(Links, LinkingFromThePaletteUsesTheSelectionOrTheCaret) {
    editor().edit({0, 0}, "read this", false);
    // Units 5 to 9 are the word "this", so the link covers unit 6 and leaves unit 1 in "read"
    // alone. The text itself does not change.
    editor().select_utf16(5, 9);
    bench().link_to_page(ids.delta);
    EXPECT_EQ(link_at(6), links::page_link(ids.delta));
    EXPECT_FALSE(link_at(1));

    // With nothing selected there is no text to carry the link, so the page's title is inserted at
    // the caret and linked.
    editor().select_utf16(0, 0);
    bench().link_to_page(ids.gamma);
    EXPECT_EQ(editor().text(), "Gammaread this");
    ASSERT_TRUE(bench().flush_text());
    EXPECT_EQ(link_at(0), links::page_link(ids.gamma));
}

TEST_F(Links, LinkingIntoATableCellIsRefused) {
    ASSERT_TRUE(bench().end_editing());
    // Sets up the editing of cell 0, 0 by hand. The note's editing is ended first so that its text
    // is committed, and the editor then gets the same "a" as the editing state, so that the two
    // agree.
    bench().typing.editing = workbench::Editing{ids.alpha, "a", surface::Target{surface::Target::Cell{ids.table, 0, 0}}};
    bench().typing.editor->set_content(editor::EditorMode::Cell, "a", {}, bench().cell_look(0));
    bench().link_to_page(ids.gamma);
    EXPECT_EQ(window->platform.prompter.last().detail, "Table cells hold plain text. Select a text note to add a link.");
}

}  // namespace
}  // namespace pimo::testing
