// Moving the selection: opening pages and sections, and the page list's keys.

#include <gtest/gtest.h>

#include "tests/app/workbench/notebook_fixture.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

// Drives the workbench through page and section changes and checks what each leaves behind in the
// selection, the surface, the save state and the focus. GoogleTest builds the fixture anew for
// each test, so each starts from a fresh database with Alpha selected and no edit open. navigate()
// is the common path: it first has to end an open edit, and a refusal there leaves the selection
// alone. The page list's keys are tested on top of it, against the rows of visible_pages() in
// outline or recent order.
class Navigation : public NotebookTest {
protected:
    // Dereferences the result unchecked, so a page must be selected when this is called.
    std::string selected() { return *bench().session.selected_page_id(); }
    std::vector<std::string> row_pages() {
        std::vector<std::string> pages;
        for (const auto& row : bench().visible_pages()) pages.push_back(row.page);
        return pages;
    }
};

TEST_F(Navigation, OpeningAPageSnapshotsSelectsAndRestartsTheSave) {
    // Writing out first means the dirty settings and the waiting save seen below come from
    // navigate() itself.
    ASSERT_TRUE(bench().write_pending(false));
    bench().surface.selected = ids.text;
    bench().timeline = timeline::Timeline{};
    EXPECT_TRUE(bench().navigate(ids.gamma));
    EXPECT_EQ(selected(), ids.gamma);
    EXPECT_FALSE(bench().timeline);
    EXPECT_FALSE(bench().surface.selected);  // the surface shows the page anew
    EXPECT_TRUE(bench().saving.dirty.settings);
    EXPECT_TRUE(bench().saving.save_task.pending());
    EXPECT_EQ(bench().saving.status, kSavingStatus);
    EXPECT_EQ(bench().view_flags.nav_section, ids.work);
    EXPECT_TRUE(bench().saving.snapshot_times.contains(ids.gamma));
    // The settings reach the database with the next save.
    clock().advance(650ms);
    // Reads the database back instead of the session, so this holds only if the waiting save ran
    // as the fake clock moved.
    EXPECT_EQ(stored_workspace(database)->settings.selected_page_id, ids.gamma);
}

TEST_F(Navigation, OpeningTheSelectedPageStillShowsItAnew) {
    bench().surface.selected = ids.text;
    ASSERT_TRUE(bench().write_pending(false));
    // Alpha is already selected, yet the call is no shortcut: the note given as second argument
    // replaces the old selection, and the settings become dirty again.
    EXPECT_TRUE(bench().navigate(ids.alpha, ids.table));
    EXPECT_EQ(bench().surface.selected, ids.table);
    EXPECT_TRUE(bench().saving.dirty.settings);
}

TEST_F(Navigation, TheLeftPageIsSnapshottedWhenItWaitsForOne) {
    rename(bench(), ids.alpha, "Changed");
    // Makes sure that Alpha really waits for a snapshot; otherwise the check after leaving it
    // would prove nothing.
    ASSERT_TRUE(bench().saving.snapshot_due.contains(ids.alpha));
    bench().navigate(ids.gamma);
    EXPECT_FALSE(bench().saving.snapshot_due.contains(ids.alpha));
}

TEST_F(Navigation, NarrowWindowsFoldTheNavigationPane) {
    // The limit is 680: at 679 the pane folds, at 680 it stays. The flag is set again each round
    // because the first round clears it, and the second round opens Gamma while it is already
    // selected.
    for (const auto& [width, shown] : {std::pair{679.0f, false}, std::pair{680.0f, true}}) {
        bench().view_flags.show_navigation = true;
        window->platform.window.window_width = width;
        bench().navigate(ids.gamma);
        EXPECT_EQ(bench().view_flags.show_navigation, shown) << width;
    }
}

TEST_F(Navigation, NothingHappensForAMissingPageOrAnEditThatCannotEnd) {
    EXPECT_FALSE(bench().navigate("no-such-page"));
    // A page in the recycle bin still exists in the workspace, but it is refused just like an
    // unknown id.
    EXPECT_FALSE(bench().navigate(ids.recycled));
    EXPECT_EQ(selected(), ids.alpha);

    bench().begin_edit(ids.text);
    type("x");
    // Deleting the note through the session, behind the open editor, leaves the typed text with
    // nowhere to go. The edit then cannot end, and navigate() must stay on Alpha with the editor
    // still open.
    ASSERT_TRUE(bench().session.delete_block(ids.alpha, ids.text));
    EXPECT_FALSE(bench().navigate(ids.gamma));
    EXPECT_EQ(selected(), ids.alpha);
    EXPECT_TRUE(bench().typing.editing);
}

TEST_F(Navigation, NavigationEndsTheEditWithItsText) {
    bench().begin_edit(ids.text);
    type("!");
    EXPECT_TRUE(bench().navigate(ids.gamma));
    EXPECT_FALSE(bench().typing.editing);
    // note() looks on Alpha unless told otherwise, so this finds the text although Gamma is now
    // the selected page.
    EXPECT_EQ(note(ids.text).text, "hello!");
}

TEST_F(Navigation, ASectionOpensItsFirstPageOrANewOne) {
    bench().select_section(ids.work);
    EXPECT_EQ(selected(), ids.alpha);

    bench().select_section(ids.empty);
    const auto* section = bench().session.section(ids.empty);
    ASSERT_EQ(section->pages.size(), 1u);
    EXPECT_EQ(section->pages[0]->title, "Untitled page");
    EXPECT_EQ(selected(), section->pages[0]->id);
    EXPECT_EQ(bench().view_flags.nav_section, ids.empty);
    // Either flag will do: what matters is that the added page is marked for saving, not under
    // which heading.
    EXPECT_TRUE(bench().saving.dirty.organisation || !bench().saving.dirty.pages.empty());

    bench().select_section("no-such-section");
    EXPECT_EQ(bench().view_flags.nav_section, ids.empty);
}

TEST_F(Navigation, RowsFollowTheOutlineOrTheRecentOrder) {
    const auto rows = bench().visible_pages();
    ASSERT_EQ(rows.size(), 4u);
    // The fields are the page, its level and a flag that is true for Alpha, which has a subpage,
    // and false for Beta and Gamma, which have none.
    EXPECT_EQ(rows[0], (PageRow{ids.alpha, 0, true}));
    EXPECT_EQ(rows[1], (PageRow{ids.beta, 1, false}));

    // The fixture gives all pages one shared time, so this rename alone puts Gamma ahead of the
    // others.
    rename(bench(), ids.gamma, "Newest");
    bench().view_flags.recent_order = true;
    const auto recent = bench().visible_pages();
    ASSERT_EQ(recent.size(), 4u);
    EXPECT_EQ(recent[0], (PageRow{ids.gamma, 0, false}));
    EXPECT_EQ(recent[1].page, ids.alpha);  // equal times keep the stored order
}

TEST_F(Navigation, StepsWalkTheRowsAndStopAtTheEnds) {
    // Focus starts away from the page list so that a step that goes nowhere can be told from one
    // that moves, which puts the focus on the list.
    bench().focus_on(platform::Focus::Root);
    bench().step_page(-1);
    EXPECT_EQ(selected(), ids.alpha);
    EXPECT_EQ(bench().focus(), platform::Focus::Root);  // nothing moved, not even the focus

    bench().step_page(1);
    EXPECT_EQ(selected(), ids.beta);
    EXPECT_EQ(bench().focus(), platform::Focus::PageList);
    bench().step_page(1);
    bench().step_page(1);
    EXPECT_EQ(selected(), ids.delta);
    bench().focus_on(platform::Focus::Root);
    bench().step_page(1);
    EXPECT_EQ(selected(), ids.delta);
    EXPECT_EQ(bench().focus(), platform::Focus::Root);
}

TEST_F(Navigation, StepsFollowTheRecentOrder) {
    rename(bench(), ids.delta, "Newest");
    bench().view_flags.recent_order = true;
    // Delta now heads the rows, so one step down reaches Alpha. In outline order Delta is last and
    // the same step would stay put.
    bench().navigate(ids.delta);
    bench().step_page(1);
    EXPECT_EQ(selected(), ids.alpha);
}

TEST_F(Navigation, LeftAndRightMoveThroughTheOutline) {
    struct Case {
        const char* name;
        std::string from;
        bool right;
        std::string to;
    };
    const std::vector<Case> cases{
        {"left on a subpage goes to its parent", ids.beta, false, ids.alpha},
        {"left on a top page without subpages stays", ids.gamma, false, ids.gamma},
        {"right on an expanded parent opens its first subpage", ids.alpha, true, ids.beta},
        {"right without subpages stays", ids.gamma, true, ids.gamma},
    };
    for (const Case& c : cases) {
        // Every case sets its own start page and focus, so none depends on where the one before
        // ended.
        bench().navigate(c.from);
        bench().focus_on(platform::Focus::Root);
        if (c.right)
            bench().page_right();
        else
            bench().page_left();
        EXPECT_EQ(selected(), c.to) << c.name;
        // Unlike step_page(), these keys take the focus to the page list even when the selection
        // stays where it was.
        EXPECT_EQ(bench().focus(), platform::Focus::PageList) << c.name;
    }
}

}  // namespace
}  // namespace pimo::testing
