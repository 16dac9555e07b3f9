// The window frame on the real widgets: band heights at several widths, the
// element ids, the title and status bars, and pictures of a few states.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "app/keys/key_bindings.h"
#include "app/keys/keymap.h"
#include "app/kit/button.h"
#include "app/dialogs/link_completion_view.h"
#include "app/window/body_view.h"
#include "app/window/context_menu_view.h"
#include "app/window/file_view.h"
#include "app/window/frame_layout.h"
#include "app/window/page_list_view.h"
#include "app/window/status_bar.h"
#include "app/window/title_bar.h"
#include "app/window/view_kit.h"
#include "tests/app/window/frame_support.h"

namespace pimo::window {
namespace {

using testing::Frame;
using testing::PageSpec;
using testing::workspace_with;
using workbench::Cmd;

// First gets a disclosure because Second sits one level below it, and the empty Plans gives the
// tests a second section without pages. The page selected at the start is First.
model::Workspace three_pages() {
    return workspace_with({{"Ideas", {{"First"}, {"Second", 1}, {"Third"}}}, {"Plans", {}}});
}

// Buttons and Clickables hold their tooltips in different places, so both types are tried. A
// widget of neither type yields a null string, which compares equal to "".
QString tip_of(QWidget* widget) {
    if (auto* button = dynamic_cast<theme::ButtonView*>(widget))
        return button->button().tooltip_text().value_or(QString());
    if (auto* clickable = dynamic_cast<Clickable*>(widget)) return clickable->tip();
    return {};
}

// A window state and the column widths it must lead to. The collapsed ribbon and the tabs are
// settings stored with the workspace; full page is a view flag set on the running workbench.
struct BandCase {
    QSize size;
    bool collapsed;
    bool tabs;
    bool full_page;
    int nav_width;   // 0: hidden
    int list_width;  // 0: hidden
};

// Walks down the window adding up band heights. At 900 wide with tabs on, the ribbon starts at 42,
// the tabs at 42 + 143 = 185 and the body at 219; at 899 with the ribbon collapsed the body starts
// at 42 + 39 + 34 = 115.
TEST(Frame, BandsAndColumnsAtSeveralWidths) {
    const BandCase cases[] = {
        {{1360, 880}, false, false, false, 204, 206},
        {{900, 700}, false, true, false, 204, 206},
        {{899, 700}, true, true, false, 150, 160},
        {{760, 600}, false, false, false, 150, 160},
        {{1000, 700}, false, true, true, 0, 0},
    };
    for (const auto& c : cases) {
        auto workspace = three_pages();
        workspace.settings.ribbon_collapsed = c.collapsed;
        workspace.settings.horizontal_tabs = c.tabs;
        Frame frame(workspace, c.size);
        frame.workbench().view_flags.full_page = c.full_page;
        frame.workbench().repaint();
        frame.settle();
        SCOPED_TRACE(c.size.width());
        auto* title = frame.find("title-bar");
        auto* ribbon = frame.find("ribbon");
        auto* tabs = frame.find("section-tabs");
        auto* status = frame.find("status-bar");
        auto* body = frame.find("body");
        ASSERT_TRUE(title && ribbon && tabs && status && body);
        const int width = frame.root().width();
        EXPECT_EQ(frame.rect_of(title), QRect(0, 0, width, 42));
        int y = 42;
        EXPECT_EQ(ribbon->isVisible(), !c.full_page);
        if (!c.full_page) {
            // 39 is 38 + 1 and 143 is 38 + 104 + 1, the same sums the band heights have in the
            // layout test. A hidden ribbon adds nothing to y.
            const int ribbon_height = c.collapsed ? 39 : 143;
            EXPECT_EQ(frame.rect_of(ribbon), QRect(0, y, width, ribbon_height));
            y += ribbon_height;
        }
        EXPECT_EQ(tabs->isVisible(), c.tabs && !c.full_page);
        if (c.tabs && !c.full_page) {
            EXPECT_EQ(frame.rect_of(tabs), QRect(0, y, width, 34));
            y += 34;
        }
        EXPECT_EQ(frame.rect_of(body).top(), y);
        EXPECT_EQ(frame.rect_of(status), QRect(0, frame.root().height() - 29, width, 29));
        // QRect::bottom() is the last row inside the rectangle, top + height - 1, so adding 1
        // gives the row where the status bar must begin. The same goes for right() below.
        EXPECT_EQ(frame.rect_of(body).bottom() + 1, frame.rect_of(status).top());

        auto* navigator = frame.find("notebooks");
        auto* list = frame.find("page-list");
        auto* canvas = frame.find("surface-canvas");
        ASSERT_TRUE(navigator && list && canvas);
        EXPECT_EQ(navigator->isVisible(), c.nav_width > 0);
        EXPECT_EQ(list->isVisible(), c.list_width > 0);
        // Widths are compared for visible columns alone, because a hidden widget can keep a stale
        // geometry.
        if (c.nav_width) {
            EXPECT_EQ(navigator->width(), c.nav_width);
        }
        if (c.list_width) {
            EXPECT_EQ(list->width(), c.list_width);
        }
        // The canvas starts right where the columns end, at 204 + 206 = 410 or 150 + 160 = 310,
        // and at 0 in full page, so no gap may appear between them.
        EXPECT_EQ(frame.rect_of(canvas).left(), c.nav_width + c.list_width);
        EXPECT_EQ(frame.rect_of(canvas).right() + 1, width);
        // The search field shows from 800 points on.
        EXPECT_EQ(frame.find("search-field")->isVisible(), width >= 800);
    }
}

// At 899, one point under the threshold, 30 percent rounds to 270 for the pane, and the notebooks
// column is dropped although nothing switched navigation off. The surface must end exactly where
// the pane begins.
TEST(Frame, TheSearchPaneOpensRightOfTheSurfaceAndTheNavigatorYieldsBelow900) {
    Frame frame(three_pages(), {899, 700});
    frame.workbench().view_flags.show_search = true;
    frame.workbench().repaint();
    frame.settle();
    auto* search = frame.find("search-pane");
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->isVisible());
    EXPECT_EQ(search->width(), 270);
    EXPECT_EQ(frame.rect_of(search).right() + 1, frame.root().width());
    EXPECT_FALSE(frame.find("notebooks")->isVisible());
    EXPECT_EQ(frame.rect_of(frame.find("surface-canvas")).right() + 1, frame.rect_of(search).left());
}

// findChild looks widgets up by object name, so these ids are what the other tests rely on. Some
// elements depend on state, which the setup brings about first: tabs, a section group, a notice
// with undo and a running update check.
TEST(Frame, EveryElementIdIsAnObjectName) {
    auto workspace = three_pages();
    workspace.settings.horizontal_tabs = true;
    // Groups continue the numbering of the sections: with Ideas as 0 and Plans as 1, Archive
    // becomes group-2.
    model::SectionGroup group;
    group.title = "Archive";
    workspace.notebooks[0].section_groups.push_back(group);
    Frame frame(workspace);
    auto& workbench = frame.workbench();
    workbench.show_notice("Replaced 2 matches.", true);
    // The fake backend does not answer this check by itself, so it is still pending when the
    // update strip is looked for.
    workbench.check_for_updates(true);
    workbench.repaint();
    frame.settle();
    const char* ids[] = {
        "title-bar", "toggle-navigation", "undo", "redo", "save", "page-title", "search-field",
        "export", "ribbon", "tab-file", "tab-0", "tab-7", "collapse-ribbon", "ribbon-groups", "ribbon-0",
        "ribbon-100", "section-tabs", "section-tab-0", "section-tab-1", "update-strip", "notice-bar",
        "notice-undo", "notice-dismiss", "notebooks", "new-notebook", "notebook-0", "section-0", "section-1",
        "group-2", "add-section-0", "add-group-0", "page-list", "sort", "add-page", "pages", "page-0", "page-1",
        "page-2", "disclosure-0", "grip-0", "grip-2", "surface", "surface-canvas", "status-bar", "status-text",
        "status-zoom-out", "status-zoom", "status-zoom-in", "status-full",
    };
    // Checked directly because findChild searches the root's descendants and not the root itself.
    EXPECT_EQ(frame.root().objectName(), "workbench");
    for (const char* id : ids) EXPECT_TRUE(frame.find(id)) << id;

    workbench.open_menu(workbench.page_menu(frame.page_id(0, 0)), frame.page_id(0, 0), {300, 300});
    frame.settle();
    for (const char* id : {"context-menu", "menu-item-0", "menu-item-11"}) EXPECT_TRUE(frame.find(id)) << id;
    workbench.close_menu();
    workbench.view_flags.show_file_view = true;
    workbench.repaint();
    frame.settle();
    for (const char* id : {"backstage", "back", "backstage-0", "backstage-7", "backstage-body", "update-check",
                           "update-automatic"})
        EXPECT_TRUE(frame.find(id)) << id;
}

// Follows a note from the database to the screen: the surface, the in-place editor, then the
// completion that opens and closes with the text. The note goes into the workspace before the
// Frame is built, since the constructor saves what it is given and the workbench loads from there.
TEST(Frame, TheBodyShowsTheLiveSurfaceAndTheLinkCompletionAboveTheMenu) {
    auto workspace = three_pages();
    model::NoteBlock text;
    text.text = "Hello";
    auto& first = workspace.notebooks[0].sections[0].pages[0];
    first.mut().blocks.push_back(text);
    workspace.settings.selected_page_id = first->id;
    Frame frame(workspace);
    auto& workbench = frame.workbench();
    ASSERT_EQ(workbench.session.selected_page_id(), first->id);
    ASSERT_EQ(workbench.session.selected_page()->blocks.size(), 1u);
    auto* surface = frame.find("surface");
    auto* canvas = frame.find("surface-canvas");
    ASSERT_TRUE(surface && canvas);
    EXPECT_EQ(canvas->parentWidget(), surface);
    EXPECT_EQ(frame.rect_of(canvas), frame.rect_of(surface));

    // The in-place editor stands on the page while the note is edited.
    workbench.begin_edit(text.id);
    frame.settle();
    auto* overlay = frame.find("editor-overlay");
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());

    // Typing "[[" opens the completion, placed over the root above the context menu.
    workbench.typing.editor->edit({0, workbench.typing.editor->text().size()}, "[[", false);
    frame.settle();
    ASSERT_TRUE(workbench.typing.completion);
    auto* completion = frame.find("link-completion");
    ASSERT_TRUE(completion);
    EXPECT_TRUE(completion->isVisible());
    EXPECT_EQ(completion->parentWidget(), &frame.root());
    // Qt stacks siblings in the order of the child list, later ones on top, so a higher index
    // means the completion covers the menu and the file view.
    const auto& order = frame.root().children();
    EXPECT_EQ(frame.root().link_completion(), completion);
    EXPECT_LT(order.indexOf(frame.root().menu()), order.indexOf(completion));
    EXPECT_LT(order.indexOf(frame.root().file_view()), order.indexOf(completion));
    // Each row is an element of its own, and a click on it reaches the list.
    ASSERT_FALSE(workbench.typing.completion->choices.empty());
    auto* first_row = frame.find("link-choice-0");
    ASSERT_TRUE(first_row);
    EXPECT_TRUE(first_row->isVisible());
    // Rows are numbered from 0, so the number of choices names the first row that must not show:
    // with 3 choices that is link-choice-3. It may be absent or merely hidden.
    const auto* past_last = frame.find(QString("link-choice-%1").arg(workbench.typing.completion->choices.size()));
    EXPECT_TRUE(!past_last || !past_last->isVisible());

    // Replacing the whole text drops the "[[" and with it the completion. The old pointer is read
    // after settle() has run deferred deletions, so the view has to be hidden and kept, not
    // destroyed.
    workbench.typing.editor->edit({0, workbench.typing.editor->text().size()}, "plain", false);
    frame.settle();
    EXPECT_FALSE(workbench.typing.completion);
    EXPECT_FALSE(completion->isVisible());
}

// The first page has an empty title and the second 300 wide letters. text() must still return the
// full title while the element's width stops at 420, so the cut affects the display and not the
// stored text.
TEST(Frame, TitleBarShowsThePageTitleAndItsTooltips) {
    auto workspace = workspace_with({{"Ideas", {{""}, {std::string(300, 'W')}}}});
    Frame frame(workspace);
    auto* title = frame.find<TextElement>("page-title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "");  // an empty title stays empty
    ASSERT_TRUE(frame.workbench().session.select_page(frame.page_id(0, 1)));
    frame.workbench().repaint();
    frame.settle();
    EXPECT_EQ(title->text(), QString(300, 'W'));
    EXPECT_EQ(title->width(), 420);  // cut with an ellipsis at 420 points

    const std::pair<const char*, const char*> tips[] = {
        {"toggle-navigation", "Show or hide notebooks"}, {"undo", "Undo (Ctrl+Z)"}, {"redo", "Redo (Ctrl+Shift+Z)"},
        {"save", "Save (Ctrl+S)"}, {"export", "Export a notebook backup"}, {"status-zoom-out", "Zoom out (Ctrl+-)"},
        {"status-zoom", "Reset to 100% (Ctrl+0)"}, {"status-zoom-in", "Zoom in (Ctrl+=)"},
        {"status-full", "Full page view"},
        {"collapse-ribbon", "Collapse or expand the ribbon"}, {"new-notebook", "New notebook"},
        {"add-section-0", "New section"}, {"add-group-0", "New section group (Ctrl+Alt+G)"},
        {"sort", "Toggle recent page order"}, {"add-page", "Add page (Ctrl+N)"},
        {"section-0", "Work / Ideas"}, {"disclosure-0", ""},
    };
    for (const auto& [id, tip] : tips) EXPECT_EQ(tip_of(frame.find(id)), QString::fromUtf8(tip)) << id;
}

// A section without pages leaves nothing selected, which takes the title and the status text down
// their branches for a null page.
TEST(Frame, TitleBarWithoutAPageReadsPimo) {
    Frame frame(workspace_with({{"Empty", {}}}));
    EXPECT_EQ(frame.find<TextElement>("page-title")->text(), "Pimo");
    EXPECT_EQ(frame.find<TextElement>("status-text")->text(), "Saved on this computer  ·  No page selected");
}

TEST(Frame, StatusBarFollowsTheWorkbench) {
    Frame frame(three_pages());
    auto& workbench = frame.workbench();
    auto* text = frame.find<TextElement>("status-text");
    auto* zoom = frame.find<ZoomReadout>("status-zoom");
    ASSERT_TRUE(text && zoom);
    EXPECT_EQ(text->text(), "Saved on this computer  ·  0 notes · 0 strokes");
    EXPECT_EQ(zoom->text(), "100%");
    workbench.set_zoom(1.5f);
    workbench.surface.tool = model::DrawingTool::Eraser;
    workbench.saving.show("Editing…");
    workbench.repaint();
    frame.settle();
    EXPECT_EQ(zoom->text(), "150%");
    EXPECT_EQ(text->text(), "Editing…  ·  0 notes · 0 strokes · Eraser");
}

// The Frame records commands here instead of running them, so a click for ShowFile or
// ToggleFullPage leaves the window as it was and the next id can still be clicked. Exactly one
// command per click also shows that press and release do not both fire.
TEST(Frame, TitleAndStatusButtonsRunTheirCommands) {
    Frame frame(three_pages());
    const std::pair<const char*, Cmd> cases[] = {
        {"toggle-navigation", Cmd::ToggleNavigation}, {"undo", Cmd::Undo}, {"redo", Cmd::Redo},
        {"save", Cmd::Save}, {"export", Cmd::ExportBackup}, {"status-zoom-out", Cmd::ZoomOut},
        {"status-zoom", Cmd::ZoomReset}, {"status-zoom-in", Cmd::ZoomIn}, {"status-full", Cmd::ToggleFullPage},
        {"tab-file", Cmd::ShowFile}, {"collapse-ribbon", Cmd::ToggleRibbon}, {"new-notebook", Cmd::NewNotebook},
        {"sort", Cmd::ToggleRecentEdits},
    };
    for (const auto& [id, command] : cases) {
        frame.commands.clear();
        frame.click(frame.find(id));
        ASSERT_EQ(frame.commands.size(), 1u) << id;
        EXPECT_EQ(frame.commands[0].first, command) << id;
        EXPECT_FALSE(frame.commands[0].second) << id;
    }
    const auto section = frame.workbench().current_section_id();
    const auto notebook = frame.workbench().workspace().notebooks[0].id;
    const std::tuple<const char*, Cmd, std::string> targeted[] = {
        {"add-page", Cmd::NewPage, *section},
        {"add-section-0", Cmd::NewSection, notebook},
        {"add-group-0", Cmd::NewSectionGroup, notebook},
        {"disclosure-0", Cmd::CollapseSubpages, frame.page_id(0, 0)},
    };
    for (const auto& [id, command, target] : targeted) {
        frame.commands.clear();
        frame.click(frame.find(id));
        ASSERT_EQ(frame.commands.size(), 1u) << id;
        EXPECT_EQ(frame.commands[0], std::make_pair(command, model::OptText(target))) << id;
    }
}

TEST(Frame, HoverIsKeptPerElement) {
    Frame frame(three_pages());
    auto* save = frame.find<theme::ButtonView>("save");
    auto* row = frame.find<Clickable>("page-2");
    ASSERT_TRUE(save && row);
    // The enter and leave events are sent by hand, so the result does not depend on where a real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->hovered());
    EXPECT_FALSE(save->hovered());
    // A change elsewhere re-syncs the views and the hovered row keeps its hover.
    frame.workbench().show_notice("Hello", false);
    frame.settle();
    // The same pointer shows that the row was updated in place; a rebuilt row would be a new
    // widget and lose its hover.
    EXPECT_EQ(frame.find<Clickable>("page-2"), row);
    EXPECT_TRUE(row->hovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->hovered());
}

// The double click on the title text comes first and must do nothing; the same gesture on the drag
// area then toggles the window there and back.
TEST(Frame, DoubleClickOnTheEmptyTitleBarMaximizesAndRestores) {
    Frame frame(three_pages());
    auto* area = frame.find("title-drag-start");
    ASSERT_TRUE(area);
    QTest::mouseDClick(frame.find("page-title"), Qt::LeftButton);
    frame.settle();
    EXPECT_FALSE(frame.window().isMaximized());
    QTest::mouseDClick(area, Qt::LeftButton);
    frame.settle();
    EXPECT_TRUE(frame.window().isMaximized());
    QTest::mouseDClick(area, Qt::LeftButton);
    frame.settle();
    EXPECT_FALSE(frame.window().isMaximized());
}

// Actions are dispatched to the list by name, without key presses. Moving between pages changes
// the session even though the Frame records commands; rename and delete arrive in the recorder
// without a target, so neither is carried out here.
TEST(Frame, ThePageListAnswersItsKeys) {
    Frame frame(three_pages());
    auto* list = frame.find("page-list");
    ASSERT_TRUE(list);
    EXPECT_EQ(keymap::context_of(list), "Pages");
    EXPECT_TRUE(keymap::dispatch(list, "pimo::NextPage"));
    frame.settle();
    EXPECT_EQ(frame.workbench().session.selected_page_id(), frame.page_id(0, 1));
    EXPECT_TRUE(keymap::dispatch(list, "pimo::PreviousPage"));
    EXPECT_EQ(frame.workbench().session.selected_page_id(), frame.page_id(0, 0));
    EXPECT_TRUE(keymap::dispatch(list, "pimo::RenameSelectedPage"));
    EXPECT_TRUE(keymap::dispatch(list, "pimo::DeleteSelectedPage"));
    EXPECT_EQ(frame.commands, (std::vector<std::pair<Cmd, model::OptText>>{{Cmd::RenamePage, std::nullopt},
                                                                           {Cmd::DeletePage, std::nullopt}}));
    EXPECT_EQ(keymap::context_of(&frame.root()), "Workbench");
}

// Buttons that act on the edited note leave the keyboard in it: typing after a
// click goes on into the note, and Escape still ends the edit.
TEST(Frame, AClickOnTheRibbonOrASectionTabLeavesTheKeyboardInTheEditedNote) {
    auto workspace = three_pages();
    model::NoteBlock text;
    text.text = "Hello";
    auto& first = workspace.notebooks[0].sections[0].pages[0];
    first.mut().blocks.push_back(text);
    workspace.settings.selected_page_id = first->id;
    // The last argument turns recording off, so the root keeps its own runner and a ribbon click
    // is not swallowed by the recorder.
    Frame frame(workspace, {1360, 880}, false);
    keymap::KeyDispatcher keys(key_map());
    // Installed on the application, the dispatcher sees key events before the widgets do. It is a
    // local object, so it is taken out again at the end.
    qApp->installEventFilter(&keys);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame.window()));
    auto& workbench = frame.workbench();
    workbench.begin_edit(text.id);
    frame.settle();
    QWidget* note = QApplication::focusWidget();
    ASSERT_TRUE(note);
    ASSERT_TRUE(workbench.typing.editing);
    // Puts the caret after the 5 letters of "Hello", so the "!" typed later gives "Hello!" as long
    // as no click has moved it.
    workbench.typing.editor->select_utf16(5, 5);

    for (const char* button : {"ribbon-101", "ribbon-102", "ribbon-groups", "section-tabs"}) {
        frame.click(frame.find(button));
        EXPECT_EQ(QApplication::focusWidget(), note)
            << button << " gave the focus to "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing") << " "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "");
    }
    // Keys go to whichever widget has the focus now, as they would for a user, so a lost focus
    // would show here as missing text.
    QTest::keyClicks(QApplication::focusWidget(), "!");
    frame.settle();
    EXPECT_EQ(workbench.typing.editor->text(), "Hello!");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    frame.settle();
    EXPECT_FALSE(workbench.typing.editing);
    qApp->removeEventFilter(&keys);
}

// Sends one wheel event to the widget's centre. The pixel delta is left empty and the phase is
// NoScrollPhase, as with an ordinary mouse wheel, so the receiver has to work from the angle,
// where 120 is one notch and a negative y turns the wheel towards the user.
void turn_wheel(QWidget* widget, QPoint angle, Qt::KeyboardModifiers modifiers = {}) {
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Groups wider than the window scroll sideways: arrows show at the ends that
// hide groups, and the ordinary wheel moves the groups.
TEST(Frame, TheRibbonScrollsSidewaysWithArrowsAndTheWheelWhenItsGroupsOverflow) {
    Frame frame(three_pages(), {900, 880});
    auto* groups = frame.find<QScrollArea>("ribbon-groups");
    auto* left = frame.find("ribbon-scroll-left");
    auto* right = frame.find("ribbon-scroll-right");
    ASSERT_TRUE(groups && left && right);
    frame.settle();
    QScrollBar* bar = groups->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(left->isVisible());
    EXPECT_TRUE(right->isVisible());
    EXPECT_EQ(frame.rect_of(right).right(), frame.rect_of(groups).right());

    turn_wheel(groups->viewport(), {0, -120});  // one notch down: towards the right
    const int after_notch = bar->value();
    EXPECT_GT(after_notch, 0);
    EXPECT_TRUE(left->isVisible());
    turn_wheel(groups->viewport(), {0, -120}, Qt::ShiftModifier);
    EXPECT_GT(bar->value(), after_notch);
    // 240 is two notches up, enough to undo the two steps down; the bar stops at 0.
    turn_wheel(groups->viewport(), {0, 240});
    EXPECT_EQ(bar->value(), 0);
    // Starting from 0 again, one sideways notch must land on the very value that one vertical
    // notch gave.
    turn_wheel(groups->viewport(), {-120, 0});  // a horizontal wheel still works
    EXPECT_EQ(bar->value(), after_notch);

    frame.click(right);
    EXPECT_GT(bar->value(), after_notch);
    // More clicks than the overflow should need: the value stops at the maximum, and there the
    // right arrow hides because nothing lies beyond it.
    for (int i = 0; i < 10; ++i) frame.click(right);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(right->isVisible());
    frame.click(left);
    EXPECT_LT(bar->value(), bar->maximum());

    // Wide enough for every group: no arrows.
    frame.resize({2600, 880});
    frame.settle();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(right->isVisible());
}

// Pictures of the main states in a light, a dark and a themed palette, for a
// person to look at; the geometry is asserted by the other tests.
TEST(Frame, Snapshots) {
    // Without the folder snapshot() would write nothing, so the test reports itself as skipped and
    // not as passed.
    if (qEnvironmentVariableIsEmpty("PIMO_SNAPSHOT_DIR")) GTEST_SKIP() << "PIMO_SNAPSHOT_DIR is not set";
    for (const char* theme : {"pimo-light", "pimo-dark", "nord"}) {
        auto workspace = three_pages();
        workspace.settings.horizontal_tabs = true;
        Frame frame(workspace);
        auto& workbench = frame.workbench();
        workbench.set_theme(*theme::find_palette(theme));
        workbench.show_notice("Merged changes from another Pimo.", true);
        frame.settle();
        const std::string name(theme);
        frame.snapshot(name + "-normal");
        frame.resize({760, 640});
        frame.snapshot(name + "-narrow");
        frame.resize({1360, 880});
        // Opened at x 1300 in a window 1360 wide, which leaves 60 points, so a wider menu has to
        // move left to stay inside the root.
        workbench.open_menu(workbench.page_menu(frame.page_id(0, 0)), frame.page_id(0, 0), {1300, 600});
        frame.snapshot(name + "-menu");
        workbench.close_menu();
        workbench.view_flags.full_page = true;
        workbench.repaint();
        frame.snapshot(name + "-full-page");
        // Turned off before the next picture, since full page hides the ribbon which that picture
        // is about.
        workbench.view_flags.full_page = false;
        // set_view takes a whole settings object, so the current one is copied and a single field
        // changed; a fresh object would lose the horizontal tabs chosen above.
        workbench.session.set_view([&] {
            auto settings = workbench.workspace().settings;
            settings.ribbon_collapsed = true;
            return settings;
        }());
        workbench.select_ribbon_tab(2);
        frame.snapshot(name + "-ribbon-collapsed");
        workbench.view_flags.show_file_view = true;
        workbench.repaint();
        frame.snapshot(name + "-file-view");
    }
}

}  // namespace
}  // namespace pimo::window
