// The search pane without widgets: the count line, the fields, requests and
// their debounce on the hand-moved clock, opening hits, and the list of to-dos,
// all on a real database.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/search/search_pane.h"
#include "core/text.h"
#include "store/store.h"
#include "tests/app/workbench/notebook_fixture.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;
using search_pane::count_line;

// Searches notes through the bench of a real window whose database is rewritten before each
// fixture test. Text typed into the title field opens the pane, is copied into the pane's own
// field, and is searched once 180 ms have passed on the test clock without another change. Tests
// that need no pause open the pane, set the pane's field and call update_search, which fills the
// hits before it returns. The hits are the shared state: the count line, Enter and opening all
// work from the last list found, so a test that needs an old hit copies it first.
TEST(SearchPaneText, CountLineFollowsTheFilterAndTheNumber) {
    struct Case {
        ContentFilter filter;
        std::size_t hits;
        const char* line;
    };
    // 200 is the highest number shown exactly. Queries ask for 201 hits, so 201 means there are
    // more than 200, and the line says "200+". Only the to-do filters have a singular: one hit of
    // other content still reads "1 results".
    const Case cases[] = {
        {ContentFilter::AllContent, 0, "0 results"},
        {ContentFilter::AllContent, 1, "1 results"},
        {ContentFilter::AllContent, 200, "200 results"},
        {ContentFilter::AllContent, 201, "200+ results"},
        {ContentFilter::TagsOnly, 1, "1 results"},
        {ContentFilter::TagsOnly, 201, "200+ results"},
        {ContentFilter::OpenToDos, 0, "0 open to-dos"},
        {ContentFilter::OpenToDos, 1, "1 open to-do"},
        {ContentFilter::OpenToDos, 2, "2 open to-dos"},
        {ContentFilter::OpenToDos, 201, "200+ open to-dos"},
        {ContentFilter::CompletedToDos, 1, "1 completed to-do"},
        {ContentFilter::CompletedToDos, 200, "200 completed to-dos"},
        {ContentFilter::CompletedToDos, 201, "200+ completed to-dos"},
    };
    for (const Case& c : cases) EXPECT_EQ(count_line(c.filter, c.hits), c.line) << c.line;
}

TEST(SearchPaneText, PaneWidthIsThirtyPercentWithinBounds) {
    // 30% of 1000 is 300 and is kept. 600 would give 180 and is raised to 200, 1200 would give 360
    // and is lowered to 310, and a window without width still gets the lower bound.
    const std::pair<float, float> cases[] = {{1000, 300}, {600, 200}, {1200, 310}, {0, 200}};
    for (const auto& [window, pane] : cases) EXPECT_EQ(search_pane::pane_width(window), pane) << window;
}

// A window whose first page holds matches of every kind, with recognised texts stored.
class Search : public NotebookTest {
protected:
    // The base fixture has already opened a window on this database, so that window goes first.
    // The order then matters: the old file is removed, the workspace stored, the recognised text
    // added, and only then is a new window opened to read it all.
    Search() {
        // The fixture's database is rewritten with the search's own notes and texts.
        window.reset();
        auto workspace = editing_workspace(ids);
        auto& alpha = workspace.notebooks[0].sections[0].pages[0].mut();
        // The emoji takes four bytes in UTF-8 but two units in UTF-16, so the "b" starts at byte 4
        // and at unit 2. A test of offsets can therefore tell the two ways of counting apart.
        alpha.blocks[0].text = "😀b and the report";  // the text note
        // Row 1, column 0 holds both "report" and a lone "x" at unit 7, which lets tests reach the
        // same cell by two different searches.
        alpha.blocks[1].cells = {{"a", "b"}, {"report x", "d"}};
        alpha.blocks[2].data = model::Data(model::Data::Buffer{1, 2, 3});
        model::NoteBlock tagged;
        // Without text of its own, this note can be found by its tags alone.
        tagged.text = "";
        tagged.tags = {"Important", "Question"};
        tagged.y = 1000.0f;
        tag = tagged.id;
        model::NoteBlock open;
        open.kind = model::BlockKind::Checklist;
        open.text = "buy milk";
        open.y = 1100.0f;
        to_do = open.id;
        model::NoteBlock done = open;
        // The copy brought the open to-do's id with it. Without a new one, two notes on the page
        // would share an id and hits could not tell them apart.
        done.id = model::new_id();
        done.checked = true;
        done.text = "paid rent";
        done.y = 1200.0f;
        completed = done.id;
        alpha.blocks.push_back(tagged);
        alpha.blocks.push_back(open);
        alpha.blocks.push_back(done);
        workspace.notebooks[0].sections[0].pages[2].mut().title = "Quarterly report";
        std::filesystem::remove(database);
        store_workspace(database, workspace);
        {
            // The inner block closes this store before the window opens the same database.
            auto store = Store::open(database);
            EXPECT_TRUE(store->keep_recognized("picture:" + ids.picture, "0000000000000000", "invoice 42"));
        }
        window = std::make_unique<Window>(database);
        // Counts the workbench's change signals that name the search area among others, since
        // areas is a set of bits. The new window has a new workbench, so the connection can only
        // be made here, after it exists.
        QObject::connect(window->workbench.get(), &Workbench::changed, [this](unsigned areas) {
            if (areas & area::Search) ++search_paints;
        });
    }
    search_pane::SearchPane& pane() { return bench().finding.search; }
    // Types the text into the title bar's field, one keystroke.
    void type_title(std::string_view text) {
        auto& field = *pane().title_field;
        // Replacing the current selection puts the text at the caret, so calling this with "r" and
        // then "e" leaves "re" in the field.
        field.edit(field.selection(), text, true);
    }
    std::vector<std::string> hit_snippets() {
        std::vector<std::string> snippets;
        for (const auto& hit : pane().hits) snippets.push_back(hit.snippet);
        return snippets;
    }

    std::string tag, to_do, completed;
    // Goes up with each change signal for the search area, not with real paint events. Tests set
    // it to zero just before the stretch they measure.
    int search_paints = 0;
};

TEST_F(Search, FieldsStartAsTheLooksSay) {
    EXPECT_EQ(pane().field->placeholder(), "Search all notebooks");
    EXPECT_EQ(pane().title_field->placeholder(), "Search notebooks");
    // 4.85 and 6.3 have no exact binary form, so the insets are compared with a tolerance, while
    // the whole font sizes can be compared exactly.
    EXPECT_FLOAT_EQ(pane().field->look().inset_y, 4.85f);
    EXPECT_FLOAT_EQ(pane().title_field->look().inset_y, 6.3f);
    EXPECT_EQ(pane().field->look().format.font_size, 14.0f);
    EXPECT_EQ(pane().title_field->look().format.font_size, 12.0f);
    EXPECT_EQ(pane().field->look().format.color, bench().palette().slot(2));
    EXPECT_EQ(pane().title_field->look().placeholder_color, bench().palette().slot(16));
    EXPECT_TRUE(pane().hits.empty());
    EXPECT_EQ(pane().scope, SearchScope::AllNotebooks);
    EXPECT_EQ(pane().filter, ContentFilter::AllContent);
    EXPECT_FALSE(bench().view_flags.show_search);
}

// The second key comes 100 ms after the first and starts the pause again, so the search is due at
// 280 ms. If the first key's pause had run on, it would have ended at 180 ms and the list would
// already be filled at 279 ms.
TEST_F(Search, QuickTypingInTheTitleFieldRunsOneSearchAfterThePause) {
    type_title("r");
    EXPECT_TRUE(bench().view_flags.show_search);
    EXPECT_EQ(pane().field->text(), "r");
    clock().advance(100ms);
    type_title("e");
    EXPECT_EQ(pane().field->text(), "re");
    clock().advance(179ms);
    EXPECT_TRUE(pane().hits.empty());
    // Whatever the two keys signalled is dropped here, so the one signal counted next belongs to
    // the search.
    search_paints = 0;
    clock().advance(1ms);
    EXPECT_EQ(search_paints, 1);
    EXPECT_FALSE(pane().hits.empty());
    // A long wait shows that no second search was left waiting from the first key.
    clock().advance(1000ms);
    EXPECT_EQ(search_paints, 1);
}

TEST_F(Search, DoubleToggleRunsOneSearchWithTheFinalState) {
    type_title("REPORT");
    clock().advance(180ms);
    const auto found = pane().hits.size();
    ASSERT_GT(found, 0u);
    // Flag 0 is match case. The second toggle comes within the pause of the first and restarts it,
    // so a single search runs 180 ms later with the flag off again, and "REPORT" finds as many
    // hits as before.
    bench().toggle_search_flag(0);
    clock().advance(50ms);
    bench().toggle_search_flag(0);
    EXPECT_FALSE(pane().match_case);
    search_paints = 0;
    clock().advance(180ms);
    EXPECT_EQ(search_paints, 1);
    EXPECT_EQ(pane().hits.size(), found);
    // Match case on: nothing is written in capitals.
    bench().toggle_search_flag(0);
    clock().advance(180ms);
    EXPECT_TRUE(pane().hits.empty());
}

TEST_F(Search, AHiddenPaneNeverSearchesAndClosingKeepsTextAndHits) {
    type_title("report");
    clock().advance(180ms);
    // A copy, because the test later compares the pane's list with what it held before closing.
    const auto hits = pane().hits;
    ASSERT_FALSE(hits.empty());
    bench().close_search();
    EXPECT_FALSE(bench().view_flags.show_search);
    // set_text bypasses the event that typing raises, so the search is asked for by hand. 500 ms
    // is well past the pause: the hits still belong to "report" although the field now says
    // "milk".
    pane().field->set_text("milk");
    bench().schedule_search();
    clock().advance(500ms);
    EXPECT_EQ(pane().hits, hits);
    EXPECT_EQ(pane().field->text(), "milk");
}

TEST_F(Search, TitleFieldEmptiedKeepsThePaneAndEscapeDismisses) {
    type_title("report");
    clock().advance(180ms);
    auto& field = *pane().title_field;
    // The range covers the whole text, so this is the user deleting everything. Unlike Cancel it
    // leaves the pane open, and after the pause the empty text lists nothing under the all-content
    // filter.
    field.edit({0, field.text().size()}, "", true);
    EXPECT_TRUE(bench().view_flags.show_search);
    EXPECT_EQ(pane().field->text(), "");
    clock().advance(180ms);
    EXPECT_TRUE(pane().hits.empty());

    type_title("x");
    // The Cancel event is handed over directly, without any key press. It comes while the search
    // for "x" is still waiting for its pause.
    bench().title_field_event(editor::EditorEvent{editor::EditorEvent::Cancel{}});
    EXPECT_EQ(pane().title_field->text(), "");
    EXPECT_FALSE(bench().view_flags.show_search);
}

TEST_F(Search, HitsComeInWalkOrderWithRecognisedTextLast) {
    bench().view_flags.show_search = true;
    pane().field->set_text("report");
    bench().update_search();
    // The note's text wins over its table; the page title of another page comes later.
    ASSERT_EQ(pane().hits.size(), 3u);
    EXPECT_EQ(pane().hits[0].block_id, ids.text);
    EXPECT_EQ(pane().hits[1].block_id, ids.table);
    // The pair is row, then column: the cell "report x".
    EXPECT_EQ(pane().hits[1].cell, (std::pair<std::size_t, std::size_t>{1, 0}));
    EXPECT_EQ(pane().hits[2].page_id, ids.gamma);
    // A hit without a block id is a match in the page's title.
    EXPECT_FALSE(pane().hits[2].block_id);

    pane().field->set_text("invoice");
    bench().update_search();
    ASSERT_EQ(pane().hits.size(), 1u);
    EXPECT_EQ(pane().hits[0].block_id, ids.picture);
    EXPECT_EQ(pane().hits[0].snippet, "Picture: invoice 42");
    // Recognised text is not part of the note's own text, so the hit has no start to select from.
    EXPECT_FALSE(pane().hits[0].start);
}

// A paste of tens of kilobytes into the title bar's field reaches the pane's
// field and the search whole: the text note holding all of it is found, and
// the same paste with one letter changed at either end finds nothing.
TEST_F(Search, ALongPasteIsSearchedWhole) {
    // The running number makes each line different, so the long text holds no second copy of
    // itself. The loop stops with the first line that brings it to 40,000 bytes or more.
    std::string lines;
    for (int i = 0; lines.size() < 40'000; ++i) lines += "entry " + std::to_string(i) + "\n";
    // The one-line field makes every line end a space.
    std::string held = lines;
    std::replace(held.begin(), held.end(), '\n', ' ');
    ASSERT_TRUE(bench().session.edit_page(ids.alpha, "setup", false, [&](model::NotePage& page) -> Result<void> {
        page.blocks[0].text = held;
        // Marks cover ranges of the text they were made for, so they go together with the old
        // text.
        page.blocks[0].marks.clear();
        return {};
    }));
    take_up_changes(bench());
    // "Q" occurs nowhere in the pasted lines in either case, so the changed text cannot match by
    // chance, and its length stays the same.
    const auto changed_at = [&](std::size_t at) {
        std::string pasted = lines;
        pasted[at] = 'Q';
        return pasted;
    };
    struct Case {
        const char* name;
        std::string pasted;
        std::size_t hits;
    };
    // The text ends in a line break, so its last digit is at size - 2. A search that used only
    // part of the paste would still find the note in one of the two changed cases; no hit proves
    // that both ends take part.
    const Case cases[] = {
        {"the note's whole text", lines, 1},
        {"its first letter changed", changed_at(0), 0},
        {"its last digit changed", changed_at(lines.size() - 2), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& field = *pane().title_field;
        // The field still holds the previous case's paste. Selecting it all makes the new paste
        // replace it instead of adding to it.
        field.select_all();
        field.edit(field.selection(), c.pasted, false);
        std::string expected = c.pasted;
        std::replace(expected.begin(), expected.end(), '\n', ' ');
        EXPECT_EQ(pane().field->text(), expected);
        clock().advance(180ms);
        ASSERT_EQ(pane().hits.size(), c.hits);
        if (c.hits > 0) {
            EXPECT_EQ(pane().hits[0].block_id, ids.text);
        }
    }
}

TEST_F(Search, ScopesResolveAgainstTheSelection) {
    const auto& book = bench().workspace().notebooks[0];
    struct Case {
        SearchScope scope;
        std::optional<std::string> id;
    };
    // The page selected at the start is alpha, in the section work of the first notebook. A scope
    // value outside the four named ones is treated like this page.
    const Case selected[] = {
        {SearchScope::AllNotebooks, std::nullopt},
        {SearchScope::ThisNotebook, book.id},
        {SearchScope::ThisSection, ids.work},
        {SearchScope::ThisPage, ids.alpha},
        {static_cast<SearchScope>(7), ids.alpha},
    };
    for (const Case& c : selected) {
        const Query query = bench().search_query("x", c.scope, ContentFilter::AllContent, true, false);
        EXPECT_EQ(query.scope_id, c.id) << int(c.scope);
        // One more than the 200 hits that are shown exactly, so a full list can be told from a cut
        // one.
        EXPECT_EQ(query.limit, 201u);
        EXPECT_TRUE(query.include_titles);
        EXPECT_TRUE(query.match_case);
    }
    // This page's scope finds only what is on the selected page.
    bench().navigate(ids.delta);
    bench().view_flags.show_search = true;
    pane().scope = SearchScope::ThisPage;
    pane().field->set_text("report");
    bench().update_search();
    EXPECT_TRUE(pane().hits.empty());
}

TEST_F(Search, OpeningAHitSelectsTheMatchInUtf16Units) {
    bench().view_flags.show_search = true;
    pane().field->set_text("b");
    pane().match_case = true;
    pane().whole_words = true;
    bench().update_search();
    ASSERT_FALSE(pane().hits.empty());
    // Copied because each later search replaces the list. The copy is opened here and used once
    // more at the end with another page id.
    const Hit note_hit = pane().hits[0];
    ASSERT_EQ(note_hit.block_id, ids.text);
    EXPECT_EQ(note_hit.start, 2u);  // after the emoji's two units
    // Leaves the hit's page first, so opening the hit has to select alpha again.
    bench().navigate(ids.gamma);
    bench().open_hit(note_hit);
    EXPECT_EQ(bench().session.selected_page_id(), ids.alpha);
    ASSERT_TRUE(bench().typing.editing);
    EXPECT_EQ(bench().typing.editing->target, surface::Target{surface::Target::Note{ids.text}});
    EXPECT_EQ(editor().selection_utf16(), (std::pair<std::size_t, std::size_t>{2, 3}));
    EXPECT_TRUE(bench().view_flags.show_search);

    // A cell hit edits that cell.
    pane().field->set_text("x");
    bench().update_search();
    ASSERT_FALSE(pane().hits.empty());
    bench().open_hit(pane().hits[0]);
    ASSERT_TRUE(bench().typing.editing);
    EXPECT_EQ(bench().typing.editing->target, (surface::Target{surface::Target::Cell{ids.table, 1, 0}}));
    EXPECT_EQ(editor().selection_utf16(), (std::pair<std::size_t, std::size_t>{7, 8}));

    // A title hit edits the title with the match selected.
    pane().match_case = false;
    pane().whole_words = false;
    pane().field->set_text("report");
    bench().update_search();
    ASSERT_EQ(pane().hits.size(), 3u);
    bench().open_hit(pane().hits[2]);
    EXPECT_EQ(bench().session.selected_page_id(), ids.gamma);
    ASSERT_TRUE(bench().typing.editing);
    EXPECT_TRUE(bench().typing.editing->target.is<surface::Target::Title>());
    // "Quarterly " takes ten units, so "report" runs from 10 to 16.
    EXPECT_EQ(editor().selection_utf16(), (std::pair<std::size_t, std::size_t>{10, 16}));

    // Tag and picture hits select their note and start no edit.
    for (const char* query : {"port", "invoice"}) {
        // "port" is also part of "report" in several texts. The tags-only filter leaves just the
        // note tagged "Important".
        pane().filter = std::string_view(query) == "port" ? ContentFilter::TagsOnly : ContentFilter::AllContent;
        pane().field->set_text(query);
        bench().update_search();
        ASSERT_EQ(pane().hits.size(), 1u) << query;
        bench().open_hit(pane().hits[0]);
        EXPECT_EQ(bench().session.selected_page_id(), ids.alpha) << query;
        EXPECT_FALSE(bench().typing.editing) << query;
        EXPECT_EQ(bench().surface.selected, pane().hits[0].block_id) << query;
    }

    // A hit whose page is gone opens nothing.
    Hit gone = note_hit;
    gone.page_id = "no-such-page";
    bench().navigate(ids.delta);
    bench().open_hit(gone);
    EXPECT_EQ(bench().session.selected_page_id(), ids.delta);
}

TEST_F(Search, EnterOpensTheFirstHitOnlyWhenThereIsOne) {
    bench().view_flags.show_search = true;
    pane().field->set_text("zzz");
    bench().update_search();
    // Delta holds no match, so if Enter opened anything, the selected page would change.
    bench().navigate(ids.delta);
    bench().search_field_event(editor::EditorEvent{editor::EditorEvent::Submit{}});
    EXPECT_EQ(bench().session.selected_page_id(), ids.delta);
    pane().field->set_text("milk");
    bench().update_search();
    bench().search_field_event(editor::EditorEvent{editor::EditorEvent::Submit{}});
    EXPECT_EQ(bench().session.selected_page_id(), ids.alpha);
    ASSERT_TRUE(bench().typing.editing);
    EXPECT_EQ(bench().typing.editing->target, surface::Target{surface::Target::Note{to_do}});
}

TEST_F(Search, ShowToDosListsOpenToDosAtOnce) {
    pane().field->set_text("old text");
    // The command empties the old text, picks the open to-dos and searches before it returns: the
    // clock is not moved before the list is checked.
    bench().run(Cmd::ShowToDos);
    EXPECT_TRUE(bench().view_flags.show_search);
    EXPECT_EQ(pane().field->text(), "");
    EXPECT_EQ(pane().filter, ContentFilter::OpenToDos);
    ASSERT_EQ(pane().hits.size(), 1u);
    EXPECT_EQ(pane().hits[0].block_id, to_do);
    EXPECT_EQ(pane().hits[0].start, 0u);
    EXPECT_EQ(count_line(pane().filter, pane().hits.size()), "1 open to-do");
    // Checking it takes the row away without waiting.
    bench().check_to_do(ids.alpha, to_do, true);
    EXPECT_TRUE(pane().hits.empty());
    bench().check_to_do(ids.alpha, to_do, false);
    ASSERT_EQ(pane().hits.size(), 1u);

    // Find keeps the text and searches after the pause.
    pane().field->set_text("rent");
    pane().filter = ContentFilter::CompletedToDos;
    bench().run(Cmd::Find);
    EXPECT_EQ(pane().hits.size(), 1u);
    EXPECT_EQ(pane().hits[0].block_id, to_do);
    clock().advance(180ms);
    ASSERT_EQ(pane().hits.size(), 1u);
    EXPECT_EQ(pane().hits[0].block_id, completed);
}

TEST_F(Search, AFullListStopsAtOneMoreThanTheRows) {
    const std::string page = ids.delta;
    ASSERT_TRUE(bench().session.edit_page(page, "notes", true, [](model::NotePage& p) -> Result<void> {
        // 500 matches are far more than the limit of 201, so the search has to stop early.
        for (int i = 0; i < 500; ++i) {
            model::NoteBlock note;
            note.text = "needle " + std::to_string(i);
            note.y = 40.0f * static_cast<float>(i);
            p.blocks.push_back(note);
        }
        return {};
    }));
    bench().view_flags.show_search = true;
    pane().field->set_text("needle");
    bench().update_search();
    EXPECT_EQ(pane().hits.size(), 201u);
    EXPECT_EQ(count_line(pane().filter, pane().hits.size()), "200+ results");
}

}  // namespace
}  // namespace pimo::testing
