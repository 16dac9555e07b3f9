// The frame's rules as plain functions: the body's columns on both sides of
// each width threshold, the bands, the status text, menu placement, ribbon
// packing and drop placement.

#include <gtest/gtest.h>

#include "app/window/frame_layout.h"

namespace pimo::window {
namespace {

using workbench::Cmd;

// One row of the table below: the four arguments in the order body_columns takes them, then the
// whole result it must return.
struct ColumnCase {
    double width;
    bool full_page;
    bool navigation;
    bool search;
    BodyColumns expected;
};

// Expected values read as navigator shown and its width, page list shown and its width, then the
// search width or nullopt when search is closed. Columns step from 150 and 160 to 204 and 206 at
// exactly 900. With the navigator closed the list stays at 680 and goes at 679, while an open
// navigator keeps it even there.
TEST(FrameLayout, BodyColumnsFollowTheWindowWidth) {
    const ColumnCase cases[] = {
        {900, false, true, false, {true, 204, true, 206, std::nullopt}},
        {899, false, true, false, {true, 150, true, 160, std::nullopt}},
        {899, false, true, true, {false, 0, true, 160, 270}},  // the navigator gives way to search
        {900, false, true, true, {true, 204, true, 206, 270}},
        {800, false, true, false, {true, 150, true, 160, std::nullopt}},
        {680, false, false, false, {false, 0, true, 160, std::nullopt}},
        {679, false, false, false, {false, 0, false, 0, std::nullopt}},
        {679, false, true, false, {true, 150, true, 160, std::nullopt}},
        {1360, true, true, true, {false, 0, false, 0, 310}},  // full page hides both columns
        {500, true, true, false, {false, 0, false, 0, std::nullopt}},
        {1200, false, false, false, {false, 0, true, 206, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(body_columns(c.width, c.full_page, c.navigation, c.search), c.expected) << "width " << c.width;
}

// The expected widths agree with 30 percent of the window, rounded and held between 200 and 310:
// 800 gives 240, 1033 gives 309.9 and so 310, and 2000 would give 600 but stops at 310.
TEST(FrameLayout, SearchPaneWidthIsClamped) {
    const std::pair<double, int> cases[] = {{500, 200}, {666, 200}, {667, 200}, {800, 240},
                                            {1033, 310}, {1034, 310}, {2000, 310}};
    for (const auto& [width, expected] : cases)
        EXPECT_EQ(body_columns(width, false, true, true).search_width, expected) << "width " << width;
}

// The arguments are full page, collapsed ribbon and section tabs; the results are the heights of
// title bar, ribbon, tabs and status bar. Full page zeroes ribbon and tabs even when tabs are on,
// and leaves the other two alone.
TEST(FrameLayout, BandsOfEachViewState) {
    EXPECT_EQ(bands(false, false, false), (Bands{42, 38 + 104 + 1, 0, 29}));
    EXPECT_EQ(bands(false, true, false), (Bands{42, 38 + 1, 0, 29}));
    EXPECT_EQ(bands(false, false, true), (Bands{42, 143, 34, 29}));
    EXPECT_EQ(bands(true, false, true), (Bands{42, 0, 0, 29}));
}

// An id that matches no block, such as "gone", adds nothing, and without a page the id is ignored
// while the tool is still named. Select leaves no tool name.
TEST(FrameLayout, StatusTextJoinsItsPartsWithExactSeparators) {
    model::NotePage page;
    page.blocks.resize(2);
    page.blocks[0].id = "a";
    page.blocks[0].kind = model::BlockKind::Table;
    page.blocks[1].id = "b";
    page.ink.resize(3);
    const std::optional<std::string> none;
    EXPECT_EQ(status_text("Saved on this computer", nullptr, model::DrawingTool::Select, none),
              "Saved on this computer  ·  No page selected");
    EXPECT_EQ(status_text("Saving…", &page, model::DrawingTool::Select, none), "Saving…  ·  2 notes · 3 strokes");
    EXPECT_EQ(status_text("S", &page, model::DrawingTool::Highlighter, std::string("a")),
              "S  ·  2 notes · 3 strokes · Highlighter  ·  Table");
    EXPECT_EQ(status_text("S", &page, model::DrawingTool::Connect, std::string("gone")),
              "S  ·  2 notes · 3 strokes · Connect");
    EXPECT_EQ(status_text("S", nullptr, model::DrawingTool::Type, std::string("a")), "S  ·  No page selected · Type");
}

// A null page falls back to "Pimo", but a page with an empty title stays empty. Zoom is rounded,
// not cut: 1.256 reads 126%, where cutting would give 125%.
TEST(FrameLayout, TitleAndZoomTexts) {
    model::NotePage page;
    page.title = "";
    EXPECT_EQ(title_text(nullptr), "Pimo");
    EXPECT_EQ(title_text(&page), "");
    EXPECT_EQ(zoom_text(1.0f), "100%");
    EXPECT_EQ(zoom_text(0.25f), "25%");
    EXPECT_EQ(zoom_text(1.256f), "126%");
}

TEST(FrameLayout, MenusStayInsideTheRoot) {
    const QSize room(1000, 700);
    const QSize menu(200, 300);
    // The furthest corner is room minus menu, 1000 - 200 = 800 across and 700 - 300 = 400 down.
    // Each coordinate is held to its own limit, so (950, 100) becomes (800, 100).
    const std::pair<QPoint, QPoint> cases[] = {
        {{100, 100}, {100, 100}},  // fits: opens where asked
        {{800, 400}, {800, 400}},  // exactly touches both edges
        {{950, 100}, {800, 100}},  // past the right edge: moves left
        {{100, 650}, {100, 400}},  // past the bottom: moves up
        {{990, 690}, {800, 400}},
    };
    for (const auto& [asked, expected] : cases) EXPECT_EQ(place_menu(menu, asked, room), expected);
    // A menu larger than the root keeps its top-left corner inside.
    EXPECT_EQ(place_menu(QSize(300, 900), QPoint(50, 50), QSize(250, 800)), QPoint(0, 0));
}

// A column is a flag for large and the indices it holds. In the mixed group the large item 1
// closes the column begun by item 0, so items 2 and 3 start a new one instead of joining it.
TEST(FrameLayout, RibbonSmallButtonsStackInThreesAndLargeOnesStandAlone) {
    auto item = [](bool small) { return ribbon::Command{std::nullopt, "x", "add", Cmd::Save, small}; };
    ribbon::Group four_small{"G", {item(true), item(true), item(true), item(true)}};
    EXPECT_EQ(ribbon_columns(four_small), (std::vector<RibbonColumn>{{false, {0, 1, 2}}, {false, {3}}}));
    ribbon::Group mixed{"G", {item(true), item(false), item(true), item(true), item(false)}};
    EXPECT_EQ(ribbon_columns(mixed),
              (std::vector<RibbonColumn>{{false, {0}}, {true, {1}}, {false, {2, 3}}, {true, {4}}}));
    EXPECT_EQ(ribbon_columns(ribbon::Group{"G", {}}), std::vector<RibbonColumn>{});
    EXPECT_EQ(ribbon_index(2, 3), 203);
}

// Selection needs both the Draw tab and the command of the tool in hand; the same pen command on
// Home stays unselected with the pen active.
TEST(FrameLayout, OnlyTheDrawTabShowsTheCurrentTool) {
    EXPECT_TRUE(ribbon_item_selected("Draw", Cmd::ToolPen, model::DrawingTool::Pen));
    EXPECT_FALSE(ribbon_item_selected("Draw", Cmd::ToolPen, model::DrawingTool::Select));
    EXPECT_FALSE(ribbon_item_selected("Home", Cmd::ToolPen, model::DrawingTool::Pen));
    // Commands below the tools have negative offsets and match no tool.
    EXPECT_FALSE(ribbon_item_selected("Draw", Cmd::ShowFile, model::DrawingTool::Select));
    EXPECT_FALSE(ribbon_item_selected("Draw", Cmd::InkColor, model::DrawingTool::Connect));
}

TEST(FrameLayout, DropPlacementAroundItsThresholds) {
    const std::pair<double, Placement> cases[] = {
        {0.0, Placement::Before}, {0.29, Placement::Before}, {0.3, Placement::Inside}, {0.5, Placement::Inside},
        {0.7, Placement::Inside}, {0.71, Placement::After},  {1.0, Placement::After},
    };
    for (const auto& [fraction, expected] : cases) EXPECT_EQ(placement_at(fraction), expected) << fraction;
}

}  // namespace
}  // namespace pimo::window
