// The window's panes on the real widgets: navigator and page-list clicks, the
// context menus, the page drag with every way it can end, the notice bar, the
// ribbon's tabs and the File view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include "app/kit/button.h"
#include "app/window/body_view.h"
#include "app/window/context_menu_view.h"
#include "app/window/file_view.h"
#include "app/window/navigator_view.h"
#include "app/window/page_list_view.h"
#include "app/window/view_kit.h"
#include "app/update/status.h"
#include "app/workbench/ribbon.h"
#include "tests/app/window/frame_support.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::window {
namespace {

using testing::Frame;
using testing::PageSpec;
using testing::workspace_with;
using workbench::Cmd;

// The first section stores its five pages flat and in outline order, with the nesting held only as
// a level. A, A1, A1a, B and C have the stored positions 0 to 4 and the levels 0, 1, 2, 0, 0.
// Tests below name pages by these positions, so reordering this list changes what nearly every
// test here refers to.
model::Workspace outline_pages() {
    // A, with subpage A1 (itself with A1a), then B and C.
    return workspace_with(
        {{"Ideas", {{"A"}, {"A1", 1}, {"A1a", 2}, {"B"}, {"C", 0, true}}}, {"Plans", {{"P"}}}});
}

// Reads the first section of the first notebook in stored order, so comparing the whole list shows
// both that a page moved and that its subtree stayed together.
std::vector<std::string> titles(Frame& frame) {
    std::vector<std::string> result;
    for (const auto& page : frame.workbench().workspace().notebooks[0].sections[0].pages) result.push_back(page->title);
    return result;
}

PageListView* page_list(Frame& frame) { return frame.find<PageListView>("page-list"); }

// Moves the pointer with the left button held from the grip to `at` (in the row's coordinates).
void drag_grip_to(Frame& frame, QWidget* grip, QWidget* row, QPointF at) {
    // Calls the list's own grip methods in place of sending mouse events, and leaves the drag
    // under way: the caller has to finish it with grip_released or cancel_drag. Positions are
    // handed over in global coordinates, which is why both the grip's centre and `at` are mapped
    // first.
    auto* list = page_list(frame);
    const QPointF start = grip->mapToGlobal(QPointF(grip->rect().center()));
    // The row index is read from the object name: dropping the five characters of "grip-" turns
    // "grip-4" into 4.
    list->grip_pressed(static_cast<std::size_t>(grip->objectName().mid(5).toInt()), start);
    list->grip_moved(start + QPointF(0, 30));  // past the drag distance
    list->grip_moved(row->mapToGlobal(at));
    frame.settle();
}

TEST(Panes, PageRowsInOutlineAndRecentOrder) {
    auto workspace = outline_pages();
    // A collapsed page whose subtree holds the selection stays open.
    workspace.notebooks[0].sections[0].pages[0].mut().is_collapsed = true;
    // A1a sits two levels below A, so this also covers a selection deeper than a direct subpage.
    workspace.settings.selected_page_id = workspace.notebooks[0].sections[0].pages[2]->id;
    Frame frame(workspace);
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(frame.find(QString("page-%1").arg(n))) << n;
    auto* disclosure = frame.find<theme::ButtonView>("disclosure-0");
    ASSERT_TRUE(disclosure);
    // The stored flag says collapsed, yet the button offers to collapse: the tooltip follows what
    // the list shows, not the flag alone.
    EXPECT_EQ(disclosure->button().tooltip_text(), "Collapse subpages");
    EXPECT_EQ(disclosure->button().icon_name(), "chevron");
    EXPECT_TRUE(frame.find("grip-4"));

    // Selecting elsewhere folds A away; its disclosure offers to expand.
    ASSERT_TRUE(frame.workbench().session.select_page(frame.page_id(0, 3)));
    // The selection was changed directly on the session, so the test asks for the repaint itself
    // and lets it settle before looking at the rows.
    frame.workbench().repaint();
    frame.settle();
    // Row names count the rows that are shown, not the stored pages. With A folded only A, B and C
    // remain as page-0 to page-2, so there is no page-3 although B, the page now selected, is
    // stored at position 3.
    EXPECT_FALSE(frame.find("page-3"));
    EXPECT_EQ(frame.find<theme::ButtonView>("disclosure-0")->button().tooltip_text(), "Expand subpages");

    // Recent order is a flat list: all five pages appear even though A is still folded. Grips and
    // disclosures go away, because dragging and folding act on the outline.
    frame.workbench().view_flags.recent_order = true;
    frame.workbench().repaint();
    frame.settle();
    EXPECT_TRUE(frame.find("page-4"));
    EXPECT_FALSE(frame.find("grip-0"));
    EXPECT_FALSE(frame.find("disclosure-0"));
    EXPECT_EQ(frame.find<theme::ButtonView>("sort")->button().label_text(), "Recent");
    EXPECT_TRUE(frame.find<theme::ButtonView>("sort")->button().is_selected());
}

TEST(Panes, FavouriteRowsShowTheStarAndNoSectionDisablesAddPage) {
    auto workspace = outline_pages();
    workspace.notebooks[0].sections[0].pages[3].mut().is_favorite = true;
    Frame frame(workspace);
    auto* list = page_list(frame);
    ASSERT_TRUE(list);
    auto* row = frame.find<Clickable>("page-3");
    ASSERT_TRUE(row);
    // Grabbing the row renders it into a pixmap, so its paint code runs with the favourite flag
    // set.
    const QImage picture = row->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    // Index 8 holds for B because it has no subpages and therefore no "Collapse subpages" entry:
    // rename, duplicate, new subpage, move to section, up, down, make subpage and promote take 0
    // to 7. A page with subpages would have the favourite entry at 9.
    EXPECT_EQ(frame.workbench().page_menu(frame.page_id(0, 3))[8]->label, "Remove favorite");

    // An empty workspace has no section to put a page in. The button is still there, but disabled,
    // and a click on it must not reach the command runner.
    Frame empty(workspace_with({}));
    auto* add = empty.find<theme::ButtonView>("add-page");
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->button().is_disabled());
    empty.click(add);
    EXPECT_TRUE(empty.commands.empty());
}

TEST(Panes, ClickingARowOpensThePageAndFocusesTheList) {
    Frame frame(outline_pages());
    // Nothing is folded here, so row numbers and stored positions agree and page-3 is B. Opening a
    // page is a plain selection change, which is why no command is recorded.
    frame.click(frame.find("page-3"), QPoint(60, 18));
    EXPECT_EQ(frame.workbench().session.selected_page_id(), frame.page_id(0, 3));
    EXPECT_TRUE(frame.commands.empty());
    // A click on a disclosure runs its command without opening the page.
    frame.click(frame.find("disclosure-0"));
    // B stays selected although the click landed in A's row: the disclosure takes the click before
    // the row can treat it as an open.
    EXPECT_EQ(frame.workbench().session.selected_page_id(), frame.page_id(0, 3));
    ASSERT_EQ(frame.commands.size(), 1u);
    // The command carries the id of the row that was clicked, not of the selected page.
    EXPECT_EQ(frame.commands[0], std::make_pair(Cmd::CollapseSubpages, model::OptText(frame.page_id(0, 0))));
}

TEST(Panes, NavigatorRowsFoldAndSelect) {
    auto workspace = outline_pages();
    // Groups are stored as a flat list and nest through parent_id, and a section joins its group
    // through group_id. Hidden is therefore stored beside Ideas and Plans yet lies two levels
    // down, under Inner inside Outer, and folding Outer alone has to hide both.
    model::SectionGroup outer;
    outer.title = "Outer";
    outer.is_collapsed = true;
    model::SectionGroup inner;
    inner.title = "Inner";
    inner.parent_id = outer.id;
    workspace.notebooks[0].section_groups = {outer, inner};
    model::NoteSection hidden;
    hidden.title = "Hidden";
    hidden.group_id = inner.id;
    workspace.notebooks[0].sections.push_back(hidden);
    Frame frame(workspace);
    auto entries = navigator_entries(frame.workbench());
    // Notebook, Ideas, Plans, the folded Outer (Inner and Hidden left out), footer.
    ASSERT_EQ(entries.size(), 5u);
    // Sections and groups share one running number under the notebook: Ideas is 0 and Plans is 1,
    // so the first group is group-2. Adding a section ahead of it would shift this name.
    EXPECT_EQ(entries[3].id, "group-2");
    EXPECT_FALSE(entries[3].expanded);
    // The tip is the path from the notebook down to the row, joined with slashes.
    EXPECT_EQ(entries[3].tip, "Work / Outer");
    EXPECT_EQ(entries[3].indent, 4);

    frame.click(frame.find("group-2"));
    ASSERT_EQ(frame.commands.size(), 1u);
    // A group's fold is part of the stored model, so the click asks for it through a command that
    // carries the group's id.
    EXPECT_EQ(frame.commands[0], std::make_pair(Cmd::ExpandSectionGroup, model::OptText(outer.id)));

    frame.click(frame.find("section-1"));
    EXPECT_EQ(frame.workbench().current_section_id(), frame.workbench().workspace().notebooks[0].sections[1].id);
    EXPECT_EQ(frame.find<TextElement>("pages-title")->text(), "Plans");
    frame.click(frame.find("notebook-0"));
    // A notebook's fold is kept in view_flags by notebook id, not in the model as a group's is.
    // The click changes it directly, and a second click takes the id out again and brings the rows
    // back.
    EXPECT_TRUE(frame.workbench().view_flags.collapsed_notebooks.contains(frame.workbench().workspace().notebooks[0].id));
    EXPECT_FALSE(frame.find("section-1"));
    EXPECT_FALSE(frame.find("add-section-0"));
    frame.click(frame.find("notebook-0"));
    EXPECT_TRUE(frame.find("section-1"));
}

// One right press and the menu it should open. An empty label means a separator, which the menu
// stores as an item without a value.
struct MenuCase {
    const char* row;
    std::vector<std::string> labels;
};

TEST(Panes, RightPressesOpenTheirMenusAtThePointer) {
    model::SectionGroup group;
    auto workspace = outline_pages();
    workspace.notebooks[0].section_groups.push_back(group);
    Frame frame(workspace);
    // The two page cases differ on purpose. A1 has a subpage, so it can be collapsed, and at level
    // 1 it can take another. A1a is already at level 2, where a new subpage would be at level 3,
    // so its menu offers neither entry.
    const MenuCase cases[] = {
        {"notebook-0", {"New section", "New section group", "Rename notebook", "", "Delete notebook"}},
        {"section-0",
         {"Rename section", "Section color…", "Move to notebook or group…", "Move up", "Move down", "",
          "Delete section"}},
        {"group-2",
         {"New section in group", "New nested group", "Rename group", "Move group…", "Move up", "Move down", "",
          "Ungroup (keep all notes)"}},
        {"page-1",
         {"Rename", "Duplicate page", "New subpage", "Collapse subpages", "Move to section…", "Move up", "Move down",
          "Make subpage", "Promote page", "Favorite", "", "Delete page"}},
        {"page-2",
         {"Rename", "Duplicate page", "Move to section…", "Move up", "Move down", "Make subpage", "Promote page",
          "Favorite", "", "Delete page"}},
    };
    // Kept from before the first press, to compare after all the menus have been opened.
    const auto selected = frame.workbench().session.selected_page_id();
    for (const auto& c : cases) {
        auto* row = frame.find(c.row);
        ASSERT_TRUE(row) << c.row;
        // The menu opens on the press, with no release needed. Each pass leaves its menu open, so
        // from the second case on the press must also replace the menu of the row before.
        frame.press(row, QPoint(20, 10), Qt::RightButton);
        const auto& menu = frame.workbench().overlays.menu;
        ASSERT_TRUE(menu) << c.row;
        std::vector<std::string> labels;
        for (const auto& item : menu->items) labels.push_back(item ? item->label : "");
        EXPECT_EQ(labels, c.labels) << c.row;
        // The menu's position is in the root's coordinates, while the press is given in the row's,
        // so the same point is mapped before comparing. These points leave enough room for the
        // panel to open exactly there.
        const QPoint at = row->mapTo(&frame.root(), QPoint(20, 10));
        EXPECT_EQ(menu->position, (workbench::Point{float(at.x()), float(at.y())})) << c.row;
        auto* view = frame.find("context-menu");
        ASSERT_TRUE(view && view->isVisible());
        EXPECT_EQ(view->geometry().topLeft(), at) << c.row;
        EXPECT_GE(view->width(), 200);
    }
    // Opening menus selected nothing.
    EXPECT_EQ(frame.workbench().session.selected_page_id(), selected);
}

TEST(Panes, MenuRowsRunWithTheMenusTargetAndPressesOutsideCloseIt) {
    Frame frame(outline_pages());
    auto& workbench = frame.workbench();
    frame.press(frame.find("page-3"), QPoint(20, 10), Qt::RightButton);
    ASSERT_TRUE(workbench.overlays.menu);
    // The selection moves on; the menu still acts on the page it was opened for.
    ASSERT_TRUE(workbench.session.select_page(frame.page_id(0, 4)));
    // A right press inside the open menu neither closes it nor opens another.
    auto* second = frame.find("menu-item-1");
    // Row 1 is an ordinary entry of the menu, not a separator. Pressing it with the right button
    // must leave both the menu and its target alone.
    ASSERT_TRUE(second);
    frame.press(second, QPoint(5, 5), Qt::RightButton);
    ASSERT_TRUE(workbench.overlays.menu);
    // The target was fixed when the menu opened on B. The selection is C by now, so an entry that
    // read the selection would act on the wrong page.
    EXPECT_EQ(workbench.overlays.menu->target, frame.page_id(0, 3));
    // Separators count: the row after the only separator is "Delete page".
    const auto count = workbench.overlays.menu->items.size();
    // B's menu has 11 items counting the separator at index 9, so count - 1 gives menu-item-10,
    // the delete entry. Numbering that skipped separators would have no such row.
    frame.click(frame.find(QString("menu-item-%1").arg(count - 1)));
    EXPECT_FALSE(workbench.overlays.menu);
    ASSERT_EQ(frame.commands.size(), 1u);
    EXPECT_EQ(frame.commands[0], std::make_pair(Cmd::DeletePage, model::OptText(frame.page_id(0, 3))));
    frame.settle();
    // The panel widget is kept and only hidden when the menu closes, so looking it up still works
    // and its visibility is what tells.
    EXPECT_FALSE(frame.find("context-menu")->isVisible());

    // A left press elsewhere closes the menu and still reaches what it landed on.
    frame.press(frame.find("page-0"), QPoint(20, 10), Qt::RightButton);
    ASSERT_TRUE(workbench.overlays.menu);
    frame.click(frame.find("page-3"), QPoint(60, 18));
    EXPECT_FALSE(workbench.overlays.menu);
    EXPECT_EQ(workbench.session.selected_page_id(), frame.page_id(0, 3));
}

TEST(Panes, MenusNearTheEdgesMoveInside) {
    Frame frame(outline_pages(), {1000, 700});
    auto& workbench = frame.workbench();
    const QSize room = frame.root().size();
    // Each case pairs the point asked for with the corner expected. A -1 means that this
    // coordinate depends on the panel's size and is checked only by the panel lying inside the
    // root. The other coordinate has room and must stay as asked, so moving the panel on one axis
    // may not disturb the other.
    const std::pair<workbench::Point, QPoint> cases[] = {
        {{100, 100}, {100, 100}},
        {{float(room.width() - 10), 100}, {-1, 100}},
        {{100, float(room.height() - 10)}, {100, -1}},
    };
    for (const auto& [asked, expected] : cases) {
        workbench.open_menu(workbench.page_menu(frame.page_id(0, 0)), frame.page_id(0, 0), asked);
        frame.settle();
        const QRect panel = frame.find("context-menu")->geometry();
        EXPECT_TRUE(frame.root().rect().contains(panel)) << panel.x() << "," << panel.y();
        if (expected.x() >= 0) {
            EXPECT_EQ(panel.x(), expected.x());
        }
        if (expected.y() >= 0) {
            EXPECT_EQ(panel.y(), expected.y());
        }
    }
}

TEST(Panes, DraggingAGripPlansDropsAndMovesThePage) {
    Frame frame(outline_pages());
    auto* list = page_list(frame);
    auto* grip = frame.find("grip-4");  // C
    auto* target = frame.find("page-0");  // A
    ASSERT_TRUE(list && grip && target);
    // The ids are taken before the drop, because page_id looks a page up by its current position:
    // once C is first, page_id(0, 0) would name C.
    const auto a = frame.page_id(0, 0);
    const auto c = frame.page_id(0, 4);
    const double h = target->height();
    // The fractions pin down the three zones of a row. At 0.29 of its height the drop is still
    // Before and at 0.71 it is already After, so the bounds of Inside lie between those two points
    // and the middle.
    const std::pair<double, Placement> cases[] = {
        {0.29, Placement::Before}, {0.5, Placement::Inside}, {0.71, Placement::After}};
    for (const auto& [fraction, placement] : cases) {
        drag_grip_to(frame, grip, target, QPointF(40, fraction * h));
        ASSERT_TRUE(list->dragging());
        ASSERT_TRUE(list->preview());
        EXPECT_EQ(list->preview()->title(), "C");
        // The planned drop is stored in the workbench's overlays, as the target page's id with the
        // placement, while the list keeps the drag and its preview.
        EXPECT_EQ(frame.workbench().overlays.drop_target, std::make_pair(a, placement)) << fraction;
        // Each pass has to end its drag before the next presses the grip again. Cancelling also
        // has to take the planned target with it.
        list->cancel_drag();
        EXPECT_FALSE(frame.workbench().overlays.drop_target);
    }
    // A tenth of the way down is well within Before, so C lands ahead of A, and A's subtree
    // follows A unchanged.
    drag_grip_to(frame, grip, target, QPointF(40, 0.1 * h));
    list->grip_released(target->mapToGlobal(QPointF(40, 0.1 * h)));
    frame.settle();
    EXPECT_FALSE(list->dragging());
    EXPECT_FALSE(frame.workbench().overlays.drop_target);
    EXPECT_EQ(titles(frame), (std::vector<std::string>{"C", "A", "A1", "A1a", "B"}));
    EXPECT_EQ(frame.workbench().session.selected_page_id(), c);
    // The whole move is a single undo step, however many pages shift their positions.
    EXPECT_EQ(frame.workbench().session.undo_entries().size(), 1u);
}

// The pointer as a user moves it, through the window: a press on a row's grip,
// moves in steps with the button held, a release over another row moves the
// page; a press on the title that does not move opens the page.
TEST(Panes, APointerDraggingAGripThroughTheWindowMovesThePage) {
    struct Case {
        const char* name;
        const char* pressed;  // the element pressed in page C's row
        bool moves;           // whether the pointer travels to the other row
        std::vector<std::string> titles;
        int selected;  // the page selected afterwards, by its stored position
    };
    const Case cases[] = {
        {"dragged by the grip", "grip-4", true, {"C", "A", "A1", "A1a", "B"}, 0},
        {"a click on the title opens the page", "page-4", false, {"A", "A1", "A1a", "B", "C"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame(outline_pages());
        auto* list = page_list(frame);
        // Events sent to the native window take Qt's full route: Qt finds the widget under the
        // pointer and keeps delivering to it while the button is held. drag_grip_to skips that
        // part by calling the list directly.
        QWindow* window = frame.window().windowHandle();
        ASSERT_TRUE(list && window);
        QWidget* source = frame.find(c.pressed);
        QWidget* target = frame.find("page-0");  // A in outline order
        ASSERT_TRUE(source && target);
        // QTest reads positions in the coordinates of the window it is given, so a point in a
        // widget goes through global coordinates into the window's.
        const auto in_window = [window](QWidget* widget, QPoint at) {
            return window->mapFromGlobal(widget->mapToGlobal(at));
        };
        const QPoint from = in_window(source, QPoint(source->width() / 2, source->height() / 2));
        // The tenth of the row's height falls in the Before zone. Without travel `to` equals
        // `from`, so the moves below stay on one point and never pass the drag distance.
        const QPoint to = c.moves ? in_window(target, QPoint(60, target->height() / 10)) : from;
        // QTest remembers the buttons it pressed: a right press of an earlier test
        // without its release would still be held in these events.
        for (Qt::MouseButton held : {Qt::RightButton, Qt::LeftButton})
            QTest::mouseRelease(&frame.window(), held, Qt::NoModifier, QPoint(1, 1));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        // Multiplying before dividing makes the eighth step land exactly on `to`. For a distance
        // of 100 the steps go 13, 25, 38 and so on up to 100, rounded to whole pixels.
        for (int step = 1; step <= 8; ++step) QTest::mouseMove(window, from + (to - from) * step / 8);
        frame.settle();
        // Checked before the release, since the release clears both the drag and the target.
        if (c.moves) {
            EXPECT_TRUE(list->dragging());
            EXPECT_EQ(frame.workbench().overlays.drop_target, std::make_pair(frame.page_id(0, 0), Placement::Before));
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
        frame.settle();
        EXPECT_FALSE(list->dragging());
        EXPECT_FALSE(frame.workbench().overlays.drop_target);
        EXPECT_EQ(titles(frame), c.titles);
        // page_id reads the order after the drop, so position 0 is C in the first case and
        // position 4 is C in the second: the same page is selected either way.
        EXPECT_EQ(frame.workbench().session.selected_page_id(), frame.page_id(0, c.selected));
    }
}

TEST(Panes, RefusedPlansShowNoDropTargetAndDropNothing) {
    Frame frame(outline_pages());
    auto* list = page_list(frame);
    auto* grip = frame.find("grip-0");  // A with its subtree
    // Onto its own subpage, and onto its own row.
    for (const char* row : {"page-2", "page-0"}) {
        drag_grip_to(frame, grip, frame.find(row), QPointF(40, 18));
        // A refused plan leaves the target empty, so nothing is highlighted, but the drag itself
        // goes on until the release.
        EXPECT_FALSE(frame.workbench().overlays.drop_target) << row;
        list->grip_released(frame.find(row)->mapToGlobal(QPointF(40, 18)));
        frame.settle();
        EXPECT_EQ(titles(frame), (std::vector<std::string>{"A", "A1", "A1a", "B", "C"}));
        // An empty undo list shows that the page was never moved, as opposed to moved and put
        // back.
        EXPECT_TRUE(frame.workbench().session.undo_entries().empty());
    }
    // A Inside B would put A1a at level 3.
    drag_grip_to(frame, grip, frame.find("page-3"), QPointF(40, 18));
    // Under B, A would go to level 1, A1 to level 2 and A1a to level 3. The deepest allowed level
    // is 2, so the depth of the whole dragged subtree decides, not just the level of the page
    // held.
    EXPECT_FALSE(frame.workbench().overlays.drop_target);
    list->cancel_drag();
}

TEST(Panes, EveryDragEndClearsTheDropTarget) {
    enum class End { ReleaseOutside, Escape, Deactivate, MoveOutside };
    for (End end : {End::ReleaseOutside, End::Escape, End::Deactivate, End::MoveOutside}) {
        // A new window for each way of ending, so that nothing left by one ending can hide a
        // failure in the next.
        Frame frame(outline_pages());
        auto* list = page_list(frame);
        auto* target = frame.find("page-3");
        drag_grip_to(frame, frame.find("grip-4"), target, QPointF(40, 18));
        // Without a planned target first, the later check that it is cleared would prove nothing.
        ASSERT_TRUE(frame.workbench().overlays.drop_target);
        auto* canvas = frame.find("surface-canvas");
        const QPointF outside = canvas->mapToGlobal(QPointF(200, 200));
        switch (end) {
            case End::ReleaseOutside: list->grip_released(outside); break;
            case End::Escape: {
                // The key goes to the canvas and not to the list, because a drag has to end on
                // Escape wherever the key is delivered.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(canvas, &escape);
                break;
            }
            case End::Deactivate: {
                // Losing the window's activation can mean that the release never arrives, so it
                // has to end the drag by itself.
                QEvent deactivate(QEvent::WindowDeactivate);
                QApplication::sendEvent(&frame.window(), &deactivate);
                break;
            }
            // Leaving the list only drops the target. The button is still held and the pointer may
            // come back, so the drag must survive, and the test cancels it afterwards.
            case End::MoveOutside: list->grip_moved(outside); break;
        }
        frame.settle();
        EXPECT_FALSE(frame.workbench().overlays.drop_target) << static_cast<int>(end);
        if (end != End::MoveOutside) {
            EXPECT_FALSE(list->dragging());
            EXPECT_FALSE(list->preview());
        } else {
            list->cancel_drag();
        }
        EXPECT_EQ(titles(frame), (std::vector<std::string>{"A", "A1", "A1a", "B", "C"}));
    }
}

TEST(Panes, DropsThatChangeNothingRecordNothingAndKeepTheSelection) {
    Frame frame(outline_pages());
    auto& workbench = frame.workbench();
    const auto selected = workbench.session.selected_page_id();
    // Each request names the dragged page, the target and the placement, and goes straight to the
    // workbench without a drag. In the second, After A means after A's whole subtree, which is
    // where B already stands: A, A1, A1a, B.
    const DropRequest requests[] = {
        {frame.page_id(0, 0), frame.page_id(0, 2), Placement::After},   // into its own subtree
        {frame.page_id(0, 3), frame.page_id(0, 0), Placement::After},   // where it already is
        {frame.page_id(0, 0), frame.page_id(0, 3), Placement::Inside},  // A1a would pass level 2
    };
    for (const auto& request : requests) {
        workbench.drop_page(request);
        EXPECT_EQ(titles(frame), (std::vector<std::string>{"A", "A1", "A1a", "B", "C"}));
        // A drop without effect may not leave an undo step, or the next Undo would appear to do
        // nothing.
        EXPECT_TRUE(workbench.session.undo_entries().empty());
        EXPECT_EQ(workbench.session.selected_page_id(), selected);
    }
}

TEST(Panes, NoticeBarUndoAndDismiss) {
    Frame frame(outline_pages(), {1360, 880}, false);
    auto& workbench = frame.workbench();
    // The second argument asks for the Undo button. It is tied to the document as it stands now,
    // so a later edit must keep the button from undoing that newer edit instead.
    workbench.show_notice("Replaced 3 matches.", true);
    frame.settle();
    auto* bar = frame.find("notice-bar");
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_TRUE(frame.find("notice-undo")->isVisible());
    // The revision moved on: the notice explains instead of undoing.
    ASSERT_TRUE(workbench.session.rename_page(frame.page_id(0, 0), "Renamed"));
    pimo::testing::take_up_changes(workbench);
    frame.click(frame.find("notice-undo"));
    ASSERT_TRUE(workbench.overlays.notice);
    EXPECT_EQ(workbench.overlays.notice->text,
              "The document has changed. Use the regular Undo command to review newer edits first.");
    // The explanation replaces the notice and comes without the Undo button, as there is nothing
    // left for it to act on.
    EXPECT_FALSE(frame.find("notice-undo")->isVisible());
    frame.click(frame.find("notice-dismiss"));
    EXPECT_FALSE(workbench.overlays.notice);
    EXPECT_FALSE(bar->isVisible());
}

TEST(Panes, UpdateStripFollowsTheUpdateState) {
    Frame frame(outline_pages(), {1360, 880}, false);
    auto& workbench = frame.workbench();
    auto* strip = frame.find("update-strip");
    ASSERT_TRUE(strip);
    EXPECT_FALSE(strip->isVisible());
    // The strip shows as soon as the check starts, before any answer has come.
    workbench.check_for_updates(true);
    frame.settle();
    EXPECT_TRUE(strip->isVisible());
    // The expected text is built by the same function from the current status, so rewording it
    // does not break this test.
    EXPECT_EQ(frame.find<TextElement>("update-text")->text(),
              QString::fromStdString(update::strip_text(workbench.updates().status)));
    // The strip sits below the ribbon and above the notice bar.
    workbench.show_notice("Saved a copy.", false);
    frame.settle();
    // QRect::bottom() is the last row inside the rectangle, so widgets that touch are one apart: a
    // ribbon with top 0 and height 100 has bottom 99, and the strip starts at 100.
    EXPECT_EQ(frame.rect_of(strip).top(), frame.rect_of(frame.find("ribbon")).bottom() + 1);
    EXPECT_EQ(frame.rect_of(frame.find("notice-bar")).top(), frame.rect_of(strip).bottom() + 1);
    EXPECT_FALSE(frame.find("notice-undo")->isVisible());

    // The check stays open until this callback is called, so the test decides when the answer
    // arrives. It must be set by now, as calling an empty std::function would throw.
    ASSERT_TRUE(frame.updates.check_done);
    update::Release release;
    release.version = "9.0.0";
    release.notes = "notes.txt";
    frame.updates.check_done(release);
    workbench.repaint();
    frame.settle();
    for (const char* id : {"update-install", "update-notes", "update-later"}) EXPECT_TRUE(frame.find(id)) << id;
    EXPECT_EQ(frame.find<theme::ButtonView>("update-install")->button().content_color(), workbench.palette().accent);
    // "What's New" without an https notes address opens the maker's page.
    frame.click(frame.find("update-notes"));
    EXPECT_EQ(frame.urls.opened, std::vector<std::string>{update::page()});
    frame.click(frame.find("update-later"));
    EXPECT_FALSE(workbench.updates().strip);
    EXPECT_FALSE(strip->isVisible());
}

TEST(Panes, UpdateCardChecksAndSwitchesDailyChecks) {
    Frame frame(outline_pages(), {1360, 880}, false);
    auto& workbench = frame.workbench();
    workbench.view_flags.show_file_view = true;
    workbench.repaint();
    frame.settle();
    // The starting value is read and not assumed; switching twice has to lead back to it.
    const bool first = workbench.automatic_updates();
    frame.click(frame.find("update-automatic"));
    EXPECT_NE(workbench.automatic_updates(), first);
    frame.click(frame.find("update-automatic"));
    EXPECT_EQ(workbench.automatic_updates(), first);
    // Counted from here, so that checks made earlier do not matter.
    const int checks = frame.updates.checks;
    frame.click(frame.find("update-check"));
    EXPECT_EQ(frame.updates.checks, checks + 1);
    // The status stays at Checking because nothing has answered the check.
    EXPECT_TRUE(workbench.updates().status.is<update::Status::Checking>());
    EXPECT_EQ(frame.find<TextElement>("update-line")->text(),
              QString::fromStdString(update::card_line(workbench.updates().status)));
}

TEST(Panes, RibbonTabsSelectAndResetDrawingTools) {
    Frame frame(outline_pages(), {1360, 880}, false);
    auto& workbench = frame.workbench();
    const auto tabs = ribbon::tabs();
    // The tab is looked up by name, so moving it within the ribbon table does not break the test.
    // The table must contain it, since the loop has no other end.
    std::size_t draw = 0;
    while (tabs[draw].name != "Draw") ++draw;
    frame.click(frame.find(QString("tab-%1").arg(draw)));
    EXPECT_EQ(workbench.view_flags.ribbon_tab, draw);
    EXPECT_TRUE(frame.find<theme::ButtonView>(QString("tab-%1").arg(draw))->button().accent_color());
    // The Draw tab's pen button runs the real tool command and shows selected.
    std::optional<QString> pen;
    // A ribbon button's number is 100 times its group plus its place in the group, so item 3 of
    // group 2 is ribbon-203. Names stay distinct as long as a group has fewer than 100 items.
    for (std::size_t g = 0; g < tabs[draw].groups.size(); ++g)
        for (std::size_t i = 0; i < tabs[draw].groups[g].items.size(); ++i)
            if (tabs[draw].groups[g].items[i].command == Cmd::ToolPen) pen = QString("ribbon-%1").arg(100 * g + i);
    ASSERT_TRUE(pen);
    frame.click(frame.find(*pen));
    EXPECT_EQ(workbench.surface.tool, model::DrawingTool::Pen);
    EXPECT_TRUE(frame.find<theme::ButtonView>(*pen)->button().is_selected());
    // Another tab puts the pen down.
    frame.click(frame.find("tab-0"));
    EXPECT_EQ(workbench.view_flags.ribbon_tab, 0u);
    EXPECT_EQ(workbench.surface.tool, model::DrawingTool::Select);
    // The Eraser stays.
    workbench.surface.tool = model::DrawingTool::Eraser;
    // The ribbon is on tab 0 after the last click, so tab 1 is a real change of tab and not a
    // click on the current one.
    frame.click(frame.find("tab-1"));
    EXPECT_EQ(workbench.surface.tool, model::DrawingTool::Eraser);
    // A tab index past the end shows the last tab.
    workbench.select_ribbon_tab(99);
    frame.settle();
    // The accent marks the tab being shown. An index of 99 has to be brought down to size - 1
    // before the table is read with it.
    EXPECT_TRUE(frame.find<theme::ButtonView>(QString("tab-%1").arg(tabs.size() - 1))->button().accent_color());
}

TEST(Panes, RibbonItemsCarryTheirTableEntries) {
    Frame frame(outline_pages());
    const auto tabs = ribbon::tabs();
    // Only the first group of the first tab is walked, so the 100 * group part of the button names
    // is zero and the item index is the whole number.
    const auto& group = tabs[0].groups[0];
    for (std::size_t i = 0; i < group.items.size(); ++i) {
        auto* view = frame.find<theme::ButtonView>(QString("ribbon-%1").arg(i));
        ASSERT_TRUE(view) << i;
        const auto& item = group.items[i];
        EXPECT_EQ(view->button().tooltip_text(), QString::fromUtf8(item.tooltip().data(), int(item.tooltip().size())));
        EXPECT_EQ(view->button().is_large(), !item.small);
        // Large items are 74 pixels high and small ones 26. Small items sit in a parent of their
        // own, which has to be at least 108 wide.
        EXPECT_EQ(view->height(), item.small ? 26 : 74);
        if (item.small) {
            EXPECT_GE(view->parentWidget()->width(), 108);
        }
        // Cleared for each item, so that the one command found afterwards came from this click.
        frame.commands.clear();
        frame.click(view);
        ASSERT_EQ(frame.commands.size(), 1u);
        EXPECT_EQ(frame.commands[0].first, item.command);
    }
}

TEST(Panes, SectionTabsFollowTheNotebook) {
    auto workspace = outline_pages();
    workspace.settings.horizontal_tabs = true;
    model::SectionGroup group;
    group.title = "Old";
    workspace.notebooks[0].section_groups.push_back(group);
    // Moving Plans into the group changes its path but not its place in the section list, so its
    // tab is still number 1 and only the tooltip gains "Old".
    workspace.notebooks[0].sections[1].group_id = group.id;
    Frame frame(workspace);
    auto* second = frame.find<theme::ButtonView>("section-tab-1");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->button().tooltip_text(), "Work / Old / Plans");
    EXPECT_TRUE(frame.find<theme::ButtonView>("section-tab-0")->button().is_selected());
    frame.click(second);
    EXPECT_EQ(frame.workbench().current_section_id(), frame.workbench().workspace().notebooks[0].sections[1].id);
    // The tab is looked up again and not read through `second`, so the check does not rely on the
    // old widget outliving the change of section.
    EXPECT_TRUE(frame.find<theme::ButtonView>("section-tab-1")->button().is_selected());
}

TEST(Panes, FileViewCountsAndEntries) {
    auto workspace = outline_pages();
    model::Notebook empty;
    empty.title = "Empty";
    // One default section without pages, to show a count of zero. The word "sections" is used for
    // a count of one as well.
    empty.sections.emplace_back();
    workspace.notebooks.push_back(empty);
    Frame frame(workspace);
    auto& workbench = frame.workbench();
    workbench.view_flags.show_file_view = true;
    workbench.repaint();
    frame.settle();
    auto* view = frame.find("backstage");
    ASSERT_TRUE(view && view->isVisible());
    EXPECT_EQ(view->geometry(), frame.root().rect());
    // The count runs over all sections of the notebook: five pages in Ideas and one in Plans make
    // 6.
    EXPECT_EQ(notebook_line(workbench.workspace().notebooks[0]), "2 sections · 6 pages · Stored on this computer");
    EXPECT_EQ(notebook_line(workbench.workspace().notebooks[1]), "1 sections · 0 pages · Stored on this computer");
    EXPECT_EQ(frame.find<TextElement>("notebook-card-line-1")->text(), "1 sections · 0 pages · Stored on this computer");
    EXPECT_EQ(frame.find<TextElement>("backstage-storage")->text().toStdString(),
              "Your notebooks are kept in " + workbench.saving.path().string() +
                  " on this computer. Export a .kestrelia backup to transfer them or keep another copy. Notebook "
                  "files of other programs and cloud synchronization are not supported.");
    EXPECT_EQ(frame.find<theme::ButtonView>("back")->button().label_text(), "←  Back");

    // A press on the File view keeps an open menu.
    workbench.open_menu(workbench.page_menu(frame.page_id(0, 0)), frame.page_id(0, 0), {400, 400});
    frame.settle();
    frame.press(frame.find("backstage-body"), QPoint(600, 500));
    EXPECT_TRUE(workbench.overlays.menu);
    // Closed by hand, since the press above left it open and the rest of the test is about the
    // view's own buttons.
    workbench.close_menu();

    const char* labels[] = {"New notebook", "Open / Import", "Save", "Export notebook", "Export Markdown",
                            "Export HTML", "Export PNG", "About Pimo"};
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(frame.find<theme::ButtonView>(QString("backstage-%1").arg(n))->button().label_text(), labels[n]);
    frame.click(frame.find("back"));
    EXPECT_FALSE(workbench.view_flags.show_file_view);
    EXPECT_FALSE(view->isVisible());
}

TEST(Panes, AFileViewEntryClosesTheViewBeforeItsCommand) {
    Frame frame(outline_pages());
    auto& workbench = frame.workbench();
    std::vector<std::pair<Cmd, bool>> seen;
    // The runner notes whether the File view was still flagged as open at the moment each command
    // ran. Checking the flag after the click could not tell which of the two came first.
    frame.root().set_runner([&](Cmd cmd, model::OptText) { seen.emplace_back(cmd, workbench.view_flags.show_file_view); });
    const Cmd commands[] = {Cmd::NewNotebook, Cmd::Import,    Cmd::Save,      Cmd::ExportBackup,
                            Cmd::ExportMarkdown, Cmd::ExportHtml, Cmd::ExportPng, Cmd::About};
    for (int n = 0; n < 8; ++n) {
        // Every entry closes the view, so it is opened again for each pass.
        workbench.view_flags.show_file_view = true;
        workbench.repaint();
        frame.settle();
        frame.click(frame.find(QString("backstage-%1").arg(n)));
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(n + 1));
        // False means that the view was already closed when the command ran.
        EXPECT_EQ(seen.back(), std::make_pair(commands[n], false)) << n;
        EXPECT_FALSE(frame.find("backstage")->isVisible());
    }
}

}  // namespace
}  // namespace pimo::window
