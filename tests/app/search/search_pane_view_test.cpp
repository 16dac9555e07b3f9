// The search pane and the title bar's search box on the real window,
// offscreen: where they show, typing and the pause on the test clock, the
// pane's controls, closing, and clicks on the result list's rows and boxes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHash>
#include <QRegion>
#include <QTest>

#include "app/editor/editor_view.h"
#include "app/keys/keymap.h"
#include "app/kit/button.h"
#include "app/search/search_pane_view.h"
#include "app/search/search_results_view.h"
#include "app/search/title_search_view.h"
#include "app/surface/backlinks_view.h"
#include "app/window/key_wiring.h"
#include "core/links.h"
#include "tests/app/window/frame_support.h"

namespace pimo::search_pane {
namespace {

using namespace std::chrono_literals;
using window::testing::Frame;
using window::testing::workspace_with;
using workbench::Cmd;

// Runs the search pane, the title box and the result list as widgets in one frame, with real key
// and mouse events. A test acts on a widget, calls settle so that pending events and repaints are
// done, and moves the frame's clock by 180 ms when a search is due. It then compares three views
// of the same search: the state in the workbench, the pane's count text and the rows of the list.
// The last test uses the same frame and notes for the backlinks line.
model::NoteBlock note(std::string text, float y) {
    model::NoteBlock block;
    block.text = std::move(text);
    block.y = y;
    return block;
}

model::NoteBlock to_do(std::string text, float y, bool checked = false) {
    model::NoteBlock block = note(std::move(text), y);
    block.kind = model::BlockKind::Checklist;
    block.checked = checked;
    return block;
}

// "Groceries" (selected) and "Reports": four notes, three open and two completed to-dos.
model::Workspace notes() {
    // "report" has five matches here: the first note of Groceries, the title Reports, and the note
    // and both to-dos on that page. Many counts below rest on this, so a change to these texts
    // changes them too.
    auto workspace = workspace_with({{"Ideas", {{"Groceries"}, {"Reports"}}}});
    auto& pages = workspace.notebooks[0].sections[0].pages;
    // The to-do of three spaces is there for the words a row shows when its to-do has no visible
    // text.
    pages[0].mut().blocks = {note("Buy milk and the report", 140), to_do("Call the bank", 200),
                             to_do("   ", 240), to_do("Pay rent", 280, true)};
    pages[1].mut().blocks = {note("The quarterly report is due", 140), to_do("File the report", 200),
                             to_do("Archive the old report", 240, true)};
    return workspace;
}

class SearchView : public ::testing::Test {
protected:
    // 1000 points is wide enough for the title box to show, which happens from 800 on.
    Frame frame{notes(), {1000, 720}, false};

    Workbench& bench() { return frame.workbench(); }
    SearchPane& state() { return bench().finding.search; }
    // The helpers look widgets up by object name at each call, so no pointer is kept between
    // steps.
    SearchPaneView* pane() { return frame.find<SearchPaneView>("search-pane"); }
    SearchResultsView* results() { return frame.find<SearchResultsView>("search-results"); }
    theme::ButtonView* button(const QString& id) { return frame.find<theme::ButtonView>(id); }
    const model::NotePage& page(std::size_t i) { return *bench().workspace().notebooks[0].sections[0].pages[i]; }
    // Finds the first note on the page with exactly this text. An unknown text fails the test but
    // still returns a note, so the caller has a valid reference to go on with; this needs a page
    // with at least one note. Look the note up again after an edit rather than keeping the
    // reference.
    const model::NoteBlock& block(std::size_t i, std::string_view text) {
        for (const auto& block : page(i).blocks)
            if (block.text == text) return block;
        ADD_FAILURE() << text;
        return page(i).blocks.front();
    }

    // Find opens the pane before the keys are sent. QTest delivers them straight to the field, so
    // this works even when the window is not active. On return the pause is over and the hits are
    // up to date.
    void type_in_pane(const QString& text) {
        bench().run(Cmd::Find);
        frame.settle();
        QTest::keyClicks(pane()->field_view(), text);
        frame.clock.advance(180ms);
        frame.settle();
    }
    // The list scrolls, so its mouse events arrive at the viewport, and the rectangles of rows and
    // boxes are used as points there.
    void click_in_list(QPoint at) { frame.click(results()->viewport(), at); }
};

TEST_F(SearchView, TheTitleBoxShowsFromEightHundredPointsAndThePaneTakesThirtyPercent) {
    struct Case {
        int window;
        bool box;
        int pane;
    };
    // 30% of 800 is 240 and of 790 is 237, both within the bounds; 1200 would give 360 and is held
    // at 310. The title box disappears between 800 and 790.
    const Case cases[] = {{1000, true, 300}, {800, true, 240}, {790, false, 237}, {1200, true, 310}};
    bench().run(Cmd::Find);
    for (const Case& c : cases) {
        frame.resize({c.window, 720});
        SCOPED_TRACE(c.window);
        ASSERT_EQ(frame.root().width(), c.window);
        EXPECT_EQ(frame.find("search-field")->isVisible(), c.box);
        // The size is checked in the hidden case too: hiding the box does not shrink it.
        EXPECT_EQ(frame.find("search-field")->size(), QSize(240, 28));
        EXPECT_EQ(pane()->width(), c.pane);
        // QRect's right() is the last column inside the rectangle, so one more gives the edge that
        // must meet the window's.
        EXPECT_EQ(frame.rect_of(pane()).right() + 1, c.window);
    }
}

TEST_F(SearchView, TypingInTheTitleBoxOpensThePaneAndSearchesOnceAfterThePause) {
    ASSERT_FALSE(pane()->isVisible());
    auto* title = frame.find<TitleSearchView>("search-field")->field_view();
    QTest::keyClicks(title, "rep");
    frame.settle();
    EXPECT_TRUE(pane()->isVisible());
    EXPECT_EQ(state().field->text(), "rep");
    // The text reaches the pane at once, but the hits wait, so the count line first reads "0
    // results".
    EXPECT_TRUE(state().hits.empty());
    EXPECT_EQ(pane()->count_text(), "0 results");
    // One millisecond short of the pause nothing may be found yet; the next one completes it.
    frame.clock.advance(179ms);
    frame.settle();
    EXPECT_TRUE(state().hits.empty());
    frame.clock.advance(1ms);
    frame.settle();
    // The Groceries note, then the Reports title, its note and its two to-dos.
    ASSERT_EQ(state().hits.size(), 5u);
    EXPECT_EQ(pane()->count_text(), "5 results");
    ASSERT_EQ(results()->rows().size(), 5u);
    EXPECT_EQ(results()->row_text(0).toStdString(), state().hits[0].snippet);
    // Ids count from zero, so the second row is "hit-1".
    EXPECT_EQ(results()->id_at(results()->row_rect(1).center()), "hit-1");
    // Index 5 is one past the last row and gives an empty rectangle instead of a failure.
    EXPECT_TRUE(results()->row_rect(5).isEmpty());
}

// What each of some widgets painted.
class Paints final : public QObject {
public:
    explicit Paints(std::initializer_list<QWidget*> widgets) {
        for (QWidget* widget : widgets) widget->installEventFilter(this);
    }
    // A widget that never painted gives an empty region, and asking does not add it to the table.
    QRegion of(QWidget* widget) const { return painted_.value(widget); }
    void clear() { painted_.clear(); }

protected:
    // Adds up the regions of all paint events since the last clear, each in its widget's own
    // coordinates. Returning false lets the event go on, so the widgets paint as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted_[watched] += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QHash<QObject*, QRegion> painted_;
};

// While the pane is open, a key in the title box repaints the two fields that
// show the text (and under the pane's field, its box), not the rest of the pane
// nor of the window; the search after the pause repaints the count line.
TEST_F(SearchView, AKeyInTheTitleBoxRepaintsTheFieldsAndThePauseTheCount) {
    auto* title = frame.find<TitleSearchView>("search-field")->field_view();
    // The first key opens the pane, which paints much of the window. Only after that has settled
    // are the paints watched.
    QTest::keyClicks(title, "r");
    frame.settle();
    ASSERT_TRUE(pane()->isVisible());
    QWidget* field = pane()->field_view();
    // Taken in the coordinates in which the pane's painted region is measured, so the two can be
    // compared directly.
    const QRect box = frame.find("search-pane-box")->geometry();
    QWidget* others[] = {results(), button("scope-0"), frame.find("notebooks"), frame.find("surface-canvas"),
                         frame.find("ribbon"), frame.find("status-bar")};
    // A widget that was not found would be a null pointer in the filter's constructor, so the test
    // stops here first.
    for (QWidget* widget : others) ASSERT_TRUE(widget);
    Paints paints{title, field, pane(), others[0], others[1], others[2], others[3], others[4], others[5]};
    QTest::keyClicks(title, "ep");
    frame.settle();
    EXPECT_FALSE(paints.of(title).isEmpty());
    EXPECT_FALSE(paints.of(field).isEmpty());
    // The pane may paint only behind its field. This also requires that it did paint, since the
    // null rectangle of an empty region is contained in nothing.
    EXPECT_TRUE(box.contains(paints.of(pane()).boundingRect()));
    for (QWidget* widget : others) EXPECT_TRUE(paints.of(widget).isEmpty()) << widget->objectName().toStdString();

    // Forgets what the keys painted, so the next checks see the search's repaint alone.
    paints.clear();
    frame.clock.advance(180ms);
    frame.settle();
    EXPECT_EQ(pane()->count_text(), "5 results");
    // The count line lies outside the field's box, so painting it takes the region beyond that
    // box.
    EXPECT_FALSE(box.contains(paints.of(pane()).boundingRect()));
    EXPECT_FALSE(paints.of(results()).isEmpty());
}

TEST_F(SearchView, ControlClicksChooseAndSearchAfterThePause) {
    type_in_pane("report");
    ASSERT_EQ(state().hits.size(), 5u);
    EXPECT_TRUE(button("scope-0")->button().is_selected());

    frame.click(button("scope-3"));
    EXPECT_EQ(state().scope, SearchScope::ThisPage);
    EXPECT_TRUE(button("scope-3")->button().is_selected());
    EXPECT_FALSE(button("scope-0")->button().is_selected());
    EXPECT_EQ(state().hits.size(), 5u);  // not before the pause
    frame.clock.advance(180ms);
    frame.settle();
    // Of the five matches only the note "Buy milk and the report" is on the selected page.
    ASSERT_EQ(state().hits.size(), 1u);
    EXPECT_EQ(pane()->count_text(), "1 results");

    // Two quick clicks leave the toggle as it was.
    frame.click(button("flag-0"));
    EXPECT_TRUE(button("flag-0")->button().is_selected());
    frame.click(button("flag-0"));
    EXPECT_FALSE(state().match_case);
    EXPECT_FALSE(button("flag-0")->button().is_selected());
    frame.click(button("flag-1"));
    EXPECT_TRUE(state().whole_words);

    // The scope is still this page, and its open to-dos are "Call the bank" and the blank one.
    // Neither contains "report", so the list empties once the pause that the last click started is
    // over.
    frame.click(button("filter-2"));
    EXPECT_EQ(state().filter, ContentFilter::OpenToDos);
    EXPECT_TRUE(button("filter-2")->button().is_selected());
    frame.clock.advance(180ms);
    frame.settle();
    EXPECT_TRUE(state().hits.empty());
    EXPECT_EQ(pane()->count_text(), "0 open to-dos");
    EXPECT_TRUE(results()->rows().empty());
}

TEST_F(SearchView, ClosingKeepsTheTextsAndTheList) {
    auto* title = frame.find<TitleSearchView>("search-field")->field_view();
    QTest::keyClicks(title, "quarterly");
    frame.clock.advance(180ms);
    frame.settle();
    ASSERT_EQ(state().hits.size(), 1u);
    frame.click(button("close-search"));
    EXPECT_FALSE(bench().view_flags.show_search);
    EXPECT_FALSE(pane()->isVisible());
    EXPECT_EQ(state().title_field->text(), "quarterly");
    EXPECT_EQ(state().field->text(), "quarterly");
    EXPECT_EQ(state().hits.size(), 1u);

    // Qt reports a focus widget only while a window of the application is active, so the focus
    // check at the end needs this wait.
    frame.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame.window()));
    // Find also asks for a new search, but the clock is not moved, so the count and the row shown
    // are the ones kept from before closing.
    bench().run(Cmd::Find);
    frame.settle();
    EXPECT_TRUE(pane()->isVisible());
    EXPECT_EQ(pane()->count_text(), "1 results");
    EXPECT_EQ(results()->rows().size(), 1u);
    EXPECT_EQ(bench().focus(), platform::Focus::Search);
    EXPECT_EQ(QApplication::focusWidget(), pane()->field_view());
}

TEST_F(SearchView, EscapeInTheTitleBoxEmptiesItAndClosesThePane) {
    // The dispatcher turns key presses in the application into actions of this bench. The pointer
    // owns it and ends it with the test, before the fixture's frame goes away.
    std::unique_ptr<keymap::KeyDispatcher> keys(window::install_keys(*qApp, frame.window(), bench()));
    frame.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame.window()));
    auto* title = frame.find<TitleSearchView>("search-field")->field_view();
    title->setFocus();
    // The clock stays still, so Escape arrives while the search for "bank" is still waiting.
    QTest::keyClicks(title, "bank");
    frame.settle();
    ASSERT_TRUE(pane()->isVisible());
    QTest::keyClick(title, Qt::Key_Escape);
    frame.settle();
    EXPECT_EQ(state().title_field->text(), "");
    EXPECT_FALSE(bench().view_flags.show_search);
    EXPECT_FALSE(pane()->isVisible());
}

TEST_F(SearchView, ClickingAHitRowOpensItsPageWithTheMatchSelected) {
    type_in_pane("quarterly");
    ASSERT_EQ(state().hits.size(), 1u);
    // The hit must lie on a page that is not selected yet, or the check after the click would
    // prove nothing.
    ASSERT_NE(bench().session.selected_page_id(), page(1).id);
    click_in_list(results()->row_rect(0).center());
    EXPECT_EQ(bench().session.selected_page_id(), page(1).id);
    ASSERT_TRUE(bench().typing.editing);
    EXPECT_EQ(bench().typing.editing->target, surface::Target{surface::Target::Note{block(1, "The quarterly report is due").id}});
    // "The " takes four units and "quarterly" nine, which gives 4 to 13.
    EXPECT_EQ(bench().typing.editor->selection_utf16(), (std::pair<std::size_t, std::size_t>{4, 13}));
    EXPECT_TRUE(pane()->isVisible());
    EXPECT_EQ(state().hits.size(), 1u);
}

TEST_F(SearchView, ToDoRowsGroupByPageAndTheirBoxesCheckInPlace) {
    bench().run(Cmd::ShowToDos);
    frame.settle();
    ASSERT_EQ(state().hits.size(), 3u);
    EXPECT_EQ(pane()->count_text(), "3 open to-dos");
    using Kind = ResultRow::Kind;
    // Three hits make five rows: a header for Groceries with its two open to-dos, then one for
    // Reports with a single to-do.
    const std::vector<Kind> kinds = {Kind::Header, Kind::ToDo, Kind::ToDo, Kind::Header, Kind::ToDo};
    ASSERT_EQ(results()->rows().size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(results()->rows()[i].kind, kinds[i]) << i;
    // These calls count hits, not rows, so headers are left out: index 1 is the blank to-do
    // although rows()[1] is "Call the bank", and index 2 is "File the report". In a list without
    // headers both counts agree.
    EXPECT_EQ(results()->row_text(1), "Empty to-do");
    EXPECT_EQ(results()->id_at(results()->check_rect(2).center()), "to-do-check-2");
    EXPECT_EQ(results()->id_at(results()->row_rect(2).center()), "to-do-2");

    // The box of the Reports to-do checks it; the page stays where it was.
    const auto selected = bench().session.selected_page_id();
    click_in_list(results()->check_rect(2).center());
    EXPECT_TRUE(block(1, "File the report").checked);
    EXPECT_EQ(bench().session.selected_page_id(), selected);
    EXPECT_FALSE(bench().typing.editing);
    EXPECT_EQ(pane()->count_text(), "2 open to-dos");
    // Reports had only this open to-do, so its header goes with it and three of the five rows
    // remain.
    EXPECT_EQ(results()->rows().size(), 3u);

    // The row beside a box opens the to-do with the caret at its start.
    click_in_list(results()->row_rect(1).center());
    ASSERT_TRUE(bench().typing.editing);
    EXPECT_EQ(bench().typing.editing->target, surface::Target{surface::Target::Note{block(0, "   ").id}});

    // Completed ones show checked boxes that uncheck.
    frame.click(button("filter-3"));
    frame.clock.advance(180ms);
    frame.settle();
    // "File the report", checked a moment ago, joins "Pay rent" and "Archive the old report".
    ASSERT_EQ(state().hits.size(), 3u);
    EXPECT_EQ(pane()->count_text(), "3 completed to-dos");
    click_in_list(results()->check_rect(0).center());
    EXPECT_FALSE(block(0, "Pay rent").checked);
    // Unchecking takes the row out at once; the clock is not moved again.
    EXPECT_EQ(pane()->count_text(), "2 completed to-dos");
}

TEST_F(SearchView, PicturesOfThePaneInALightAndADarkTheme) {
    bench().run(Cmd::ShowToDos);
    frame.settle();
    frame.snapshot("search-to-dos-light");
    frame.click(button("filter-0"));
    // Showing the to-dos emptied the field, so the typed word is the whole text.
    type_in_pane("report");
    frame.click(button("scope-1"));
    frame.clock.advance(180ms);
    frame.settle();
    // Both pages belong to the one notebook, so the narrower scope loses none of the five hits.
    EXPECT_EQ(state().hits.size(), 5u);
    frame.snapshot("search-hits-light");
    bench().set_theme(*theme::find_palette("pimo-dark"));
    frame.settle();
    // The field's look must take the new theme's text colour as well, or its text would keep the
    // light theme's.
    EXPECT_EQ(pane()->field_view()->editor()->look().format.color, theme::default_dark.text);
    frame.snapshot("search-hits-dark");
    // 760 is below 800, so this picture has no title box, and the pane takes 30% of the width,
    // 228.
    frame.resize({760, 600});
    frame.snapshot("search-hits-dark-narrow");
}

TEST(SurfaceBacklinks, TheLineReadsTheWorkbenchMemoOncePerRevisionAndPage) {
    auto workspace = notes();
    auto& pages = workspace.notebooks[0].sections[0].pages;
    model::TextMark link;
    // The mark covers the first three letters of the Reports note, "The", and links them to
    // Groceries, the selected page, whose backlinks line must then name Reports.
    link.length = 3;
    link.link = links::page_link(pages[0]->id);
    pages[1].mut().blocks[0].marks = {link};
    Frame frame(workspace, {1000, 720}, false);
    auto& bench = frame.workbench();
    auto* line = frame.find<surface::BacklinksView>("backlinks");
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisible());
    ASSERT_EQ(line->rows().size(), 1u);
    EXPECT_EQ(line->rows()[0].page_title, "Reports");
    // Painting the window has already computed the links, so the checks compare with this number
    // and not with zero.
    const auto computed = bench.finding.backlinks.computations;
    // Neither the revision nor the page changes here, so five repaints must all use the stored
    // answer.
    for (int i = 0; i < 5; ++i) {
        bench.repaint();
        frame.settle();
    }
    EXPECT_EQ(bench.finding.backlinks.computations, computed);

    // A change anywhere raises the revision: the next paint asks once more.
    ASSERT_TRUE(bench.session.edit_page(pages[1]->id, "Typing", false, [](model::NotePage& page) -> Result<void> {
        // The edit touches a to-do that has no link, so the row stays as it is, yet the stored
        // answer is out of date and is computed exactly once more.
        page.blocks[1].text += "!";
        return {};
    }));
    bench.repaint();
    frame.settle();
    EXPECT_EQ(bench.finding.backlinks.computations, computed + 1);
    EXPECT_EQ(line->rows().size(), 1u);
}

}  // namespace
}  // namespace pimo::search_pane
