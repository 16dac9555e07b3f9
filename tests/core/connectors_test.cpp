/*
 * Checks how connectors, strokes tied to two notes by block ids, get their end points from the
 * notes' rectangles. ends() is the pure geometry: it takes two rectangles and gives two points on
 * the line between their centres, or nothing when the centres nearly coincide. route() applies it
 * to a whole page, rewriting the points of connectors, dropping those with an end that cannot be
 * found and leaving free strokes alone. It has to be called again after notes move or go, and
 * several tests do just that.
 */
#include <gtest/gtest.h>

#include "core/connectors.h"

using namespace pimo;
using model::InkPoint;
using model::InkStroke;
using model::NoteBlock;
using model::NotePage;
using model::Rect;

namespace {

NoteBlock block(const char* id, Rect r) {
    NoteBlock b;
    b.id = id;
    b.x = r.x;
    b.y = r.y;
    b.width = r.width;
    b.height = r.height;
    return b;
}

// The points are what the stroke had before routing. They matter only where no ends can be
// computed.
InkStroke connector(const char* id, const char* from, const char* to, std::vector<InkPoint> points = {}) {
    InkStroke s;
    s.id = id;
    s.tool = model::DrawingTool::Line;
    s.from_block_id = from;
    s.to_block_id = to;
    s.points = std::move(points);
    return s;
}

// Has neither block id, which is what makes it a free stroke. Its uneven values would show any
// rewriting.
InkStroke free_stroke(const char* id) {
    InkStroke s;
    s.id = id;
    s.points = {{1, 2, 0.3f}, {4, 6, 0.9f}, {7, 1, 0.1f}};
    return s;
}

}  // namespace

// In the first case the centres are (50, 25) and (350, 25); the line leaves the first note at x =
// 100, and the gap of 6 gives 106. With notes only 4 apart there is no room for two gaps, so the
// ends sit on the borders. When the notes overlap the borders are useless as well, and the centres
// are taken.
TEST(ConnectorEnds, FollowTheBordersOfBothRectangles) {
    struct Case {
        const char* name;
        Rect from, to;
        InkPoint first, second;
    } cases[] = {
        {"gap of 6 at both borders", {0, 0, 100, 50}, {300, 0, 100, 50}, {106, 25, 0.5f}, {294, 25, 0.5f}},
        {"too close for the gap: border to border", {0, 0, 100, 50}, {104, 0, 100, 50}, {100, 25, 0.5f}, {104, 25, 0.5f}},
        {"overlapping: centre to centre", {0, 0, 100, 50}, {60, 0, 100, 50}, {50, 25, 0.5f}, {110, 25, 0.5f}},
        {"reversed direction", {300, 0, 100, 50}, {0, 0, 100, 50}, {294, 25, 0.5f}, {106, 25, 0.5f}},
        {"one above the other: only heights matter", {0, 0, 100, 50}, {0, 200, 100, 50}, {50, 56, 0.5f}, {50, 194, 0.5f}},
        {"side by side: only widths matter", {0, 0, 40, 500}, {100, 0, 40, 500}, {46, 250, 0.5f}, {94, 250, 0.5f}},
        {"zero-size rectangles reach their centres", {10, 10, 0, 0}, {110, 10, 0, 0}, {16, 10, 0.5f}, {104, 10, 0.5f}},
        {"zero-size, too close for the gap", {10, 10, 0, 0}, {20, 10, 0, 0}, {10, 10, 0.5f}, {20, 10, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ends = connectors::ends(c.from, c.to);
        // The ends are dereferenced below, so a missing result has to end the test here.
        ASSERT_TRUE(ends);
        EXPECT_EQ(ends->first, c.first);
        EXPECT_EQ(ends->second, c.second);
    }
}

TEST(ConnectorEnds, DiagonalEndsLieOnTheCentreLineOutsideBothNotes) {
    const auto ends = connectors::ends({0, 0, 100, 100}, {200, 200, 100, 100});
    ASSERT_TRUE(ends);
    // 50 / cos 45° to each border plus the gap of 6.
    EXPECT_NEAR(ends->first.x, 50 + (70.710678f + 6) * 0.70710678f, 1e-3);
    // Compared exactly: both rectangles are square and the line runs at 45 degrees, so x and y go
    // through the same arithmetic.
    EXPECT_EQ(ends->first.x, ends->first.y);
    EXPECT_EQ(ends->second.x, ends->second.y);
    // The ends mirror each other about the midpoint at 150, roughly 104.24 and 195.76.
    EXPECT_NEAR(ends->first.x + ends->second.x, 300.0f, 1e-3);
}

TEST(ConnectorEnds, NothingWhenTheCentresAreLessThanOneApart) {
    EXPECT_FALSE(connectors::ends({0, 0, 100, 50}, {0, 0, 100, 50}));
    // The centres are about 0.71 apart here. A distance of exactly 1, as in the next line, is
    // enough.
    EXPECT_FALSE(connectors::ends({0, 0, 100, 50}, {0.5f, 0.5f, 100, 50}));
    EXPECT_TRUE(connectors::ends({0, 0, 100, 50}, {1, 0, 100, 50}));
}

TEST(ConnectorRoute, RoutesConnectorsAndRemovesTheUnroutable) {
    NotePage page;
    // Block c has the same rectangle as a, so a connector between them has both blocks but no
    // computable ends.
    page.blocks = {block("a", {0, 0, 100, 50}), block("b", {300, 0, 100, 50}), block("c", {0, 0, 100, 50})};
    InkStroke routed = connector("k1", "a", "b", {{0, 0, 0.1f}, {1, 1, 0.2f}, {2, 2, 0.3f}, {3, 3, 0.4f}, {4, 4, 0.5f}});
    routed.color = 0xFF112233;
    routed.width = 7;
    routed.arrow_end = true;
    // A stroke with just one of the two ids counts as a broken connector, not as a free stroke,
    // and is removed.
    InkStroke only_from = free_stroke("k2");
    only_from.from_block_id = "a";
    InkStroke only_to = free_stroke("k3");
    only_to.to_block_id = "b";
    InkStroke same_centre_two = connector("k4", "a", "c", {{9, 9, 0.1f}, {8, 8, 0.2f}});
    InkStroke same_centre_one = connector("k5", "a", "c", {{9, 9, 0.1f}});
    page.ink = {free_stroke("f1"),
                routed,
                only_from,
                only_to,
                connector("k6", "a", "gone"),
                connector("k7", "gone", "b"),
                same_centre_two,
                same_centre_one,
                free_stroke("f2")};

    connectors::route(page);

    std::vector<std::string> ids;
    for (const InkStroke& s : page.ink) ids.push_back(s.id);
    // The survivors keep their relative order.
    EXPECT_EQ(ids, (std::vector<std::string>{"f1", "k1", "k4", "k5", "f2"}));

    EXPECT_EQ(page.ink[0], free_stroke("f1"));
    EXPECT_EQ(page.ink[4], free_stroke("f2"));

    // Comparing the whole stroke shows that color, width and arrow survive and that the five old
    // points shrink to two.
    InkStroke expected = routed;
    expected.points = {{106, 25, 0.5f}, {294, 25, 0.5f}};
    EXPECT_EQ(page.ink[1], expected);

    // Without computable ends, a connector that already has two points keeps them. One with fewer
    // gets the shared centre (50, 25) twice, so a kept connector still has two points to draw.
    EXPECT_EQ(page.ink[2], same_centre_two);
    expected = same_centre_one;
    expected.points = {{50, 25, 0.5f}, {50, 25, 0.5f}};
    EXPECT_EQ(page.ink[3], expected);
}

// Fractional sizes and positions make drift visible: if the second pass depended on the points
// written by the first, the pages would differ.
TEST(ConnectorRoute, RoutingTwiceChangesNothing) {
    NotePage page;
    page.blocks = {block("a", {12.5f, 40.25f, 133, 77}), block("b", {371, 290.75f, 91, 260})};
    page.ink = {connector("k", "a", "b"), free_stroke("f")};
    connectors::route(page);
    const NotePage once = page;
    connectors::route(page);
    EXPECT_EQ(page, once);
    EXPECT_EQ(page.ink[0].points.size(), 2u);
}

TEST(ConnectorRoute, ConnectorFollowsAMovedNote) {
    NotePage page;
    page.blocks = {block("a", {0, 0, 100, 50}), block("b", {300, 0, 100, 50})};
    page.ink = {connector("k", "a", "b")};
    connectors::route(page);
    // This leaves a gap of 4, too little for the gap of 6 at both ends, so the connector now runs
    // from border to border.
    page.blocks[1].x = 104;
    connectors::route(page);
    EXPECT_EQ(page.ink[0].points, (std::vector<InkPoint>{{100, 25, 0.5f}, {104, 25, 0.5f}}));
}

TEST(ConnectorRoute, DeletingANoteRemovesItsConnectors) {
    NotePage page;
    page.blocks = {block("a", {0, 0, 100, 50}), block("b", {300, 0, 100, 50}), block("c", {0, 300, 100, 50})};
    page.ink = {connector("ab", "a", "b"), connector("bc", "b", "c"), connector("ca", "c", "a")};
    connectors::route(page);
    // Removes b, which both ab and bc refer to.
    page.blocks.erase(page.blocks.begin() + 1);
    connectors::route(page);
    ASSERT_EQ(page.ink.size(), 1u);
    EXPECT_EQ(page.ink[0].id, "ca");
}

TEST(ConnectorRoute, TheLaterOfTwoContainersWithOneIdIsFound) {
    NotePage page;
    // The first b lies far down the page; an end at x = 294 can only come from the second.
    page.blocks = {block("a", {0, 0, 100, 50}), block("b", {1000, 1000, 10, 10}), block("b", {300, 0, 100, 50})};
    page.ink = {connector("k", "a", "b")};
    connectors::route(page);
    EXPECT_EQ(page.ink[0].points, (std::vector<InkPoint>{{106, 25, 0.5f}, {294, 25, 0.5f}}));
}

TEST(ConnectorRoute, AConnectorToItsOwnNoteKeepsTwoPoints) {
    NotePage page;
    page.blocks = {block("a", {0, 0, 100, 50})};
    page.ink = {connector("k", "a", "a", {{1, 2, 0.5f}, {3, 4, 0.5f}}), connector("m", "a", "a")};
    connectors::route(page);
    EXPECT_EQ(page.ink[0].points, (std::vector<InkPoint>{{1, 2, 0.5f}, {3, 4, 0.5f}}));
    EXPECT_EQ(page.ink[1].points, (std::vector<InkPoint>{{50, 25, 0.5f}, {50, 25, 0.5f}}));
}
