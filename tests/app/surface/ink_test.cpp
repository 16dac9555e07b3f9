/*
 * Checks ink from three sides: the paint ops a stored stroke turns into, the gestures that build a
 * stroke on the surface, and the eraser. Op tests pass a hand-made stroke through ops_of and
 * compare kinds, bounds, colours and widths. Gesture tests use Drawing, where start_stroke and
 * extend_stroke work on the surface's own stroke and commit_stroke carries it into the session as
 * an undoable step. Erasing follows the same pattern: marks gather on the surface, and the page
 * changes at commit. Time comes from a fake clock, so the hold test is repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/surface/ink.h"
#include "app/surface/ops.h"
#include "core/ink.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/surface/support.h"

using namespace pimo;
using namespace pimo::surface;
using namespace pimo::surface::test;
using model::DrawingTool;
using model::InkPoint;

namespace {

// Joins a session holding one blank page to a surface. The clock is declared before the surface
// because members are built in declaration order and the surface is constructed from it.
struct Drawing {
    Drawing() : session(session_with(model::NotePage{})), surface(clock) { surface.bounds = {0, 0, 800, 600}; }

    const model::NotePage& page() const { return *session.selected_page(); }
    // Needs at least one undo entry, since back() on an empty sequence is undefined; tests call it
    // after a commit has succeeded.
    std::string last_label() const { return session.undo_entries().back().label; }

    // Press, moves and release with the surface's tool.
    Result<void> draw(std::vector<InkPoint> points, bool shift = false) {
        surface.press = points.front();
        start_stroke(surface, points.front());
        // The first point was used by start_stroke, so the moves begin at index 1. The hold
        // callback is empty here, so a stroke drawn through this helper is not straightened by it.
        for (std::size_t i = 1; i < points.size(); ++i) extend_stroke(surface, points[i], shift, [] {});
        // The result is kept in a variable so that the gesture is cancelled whether the commit
        // succeeded or failed, and the caller still sees which.
        auto done = commit_stroke(surface, session);
        surface.cancel_gesture();
        return done;
    }

    fakes::FakeClock clock;
    Session session;
    Surface surface;
};

// The id is left at its default, so tests that put several strokes on one page give the others ids
// of their own. The highlighter cases below expect this colour with its top byte changed from 0xFF
// to 0x5A.
model::InkStroke stroke(DrawingTool tool, std::vector<InkPoint> points, float width = 2) {
    model::InkStroke s;
    s.tool = tool;
    s.points = std::move(points);
    s.width = width;
    s.color = 0xFF112233;
    return s;
}

// Uses a throwaway surface with only the zoom set. ink_ops appends to the vector it is given, so
// starting from an empty one leaves just this stroke's ops.
std::vector<Op> ops_of(const model::InkStroke& s, float zoom = 1) {
    fakes::FakeClock clock;
    Surface surface(clock);
    surface.zoom = zoom;
    std::vector<Op> ops;
    ink_ops(surface, s, ops);
    return ops;
}

}  // namespace

TEST(InkOps, PaintEachToolItsWay) {
    struct Case {
        const char* name;
        model::InkStroke stroke;
        std::vector<OpData> ops;
    };
    // A single point becomes a square quad centred on it: width 4 at (10, 20) starts at 10 − 2 and
    // 20 − 2. The rectangle is dragged from (50, 40) back to (10, 20), yet its bounds start at the
    // smaller corner. A pen path splits where the width changes, and a segment's width follows the
    // mean of its two pressures: 0, 1, 0, 1 averages 0.5 throughout and stays one path, while 0,
    // 0, 1 averages 0 and then 0.5 and gives two.
    const Case cases[] = {
        {"pen dot", stroke(DrawingTool::Pen, {{10, 20, 0.5f}}, 4), {{Kind::Quad, {8, 18, 4, 4}, 0xFF112233, ""}}},
        {"highlighter dot", stroke(DrawingTool::Highlighter, {{10, 20, 0.5f}}, 12),
         {{Kind::Quad, {4, 14, 12, 12}, 0x5A112233, ""}}},
        {"highlighter", stroke(DrawingTool::Highlighter, {{0, 0, 0.1f}, {10, 0, 0.9f}, {20, 5, 0.5f}}, 12),
         {{Kind::Path, {0, 0, 20, 5}, 0x5A112233, ""}}},
        {"rectangle", stroke(DrawingTool::Rectangle, {{50, 40, 0.5f}, {10, 20, 0.5f}}),
         {{Kind::Path, {10, 20, 40, 20}, 0xFF112233, ""}}},
        {"line without arrow", stroke(DrawingTool::Line, {{0, 0, 0.5f}, {5, 5, 0.5f}, {30, 40, 0.5f}}),
         {{Kind::Path, {0, 0, 30, 40}, 0xFF112233, ""}}},
        {"pen of uniform pressure", stroke(DrawingTool::Pen, {{0, 0, 0.5f}, {10, 0, 0.5f}, {20, 0, 0.5f}}),
         {{Kind::Path, {0, 0, 20, 0}, 0xFF112233, ""}}},
        {"pressures alternating", stroke(DrawingTool::Pen, {{0, 0, 0}, {10, 0, 1}, {20, 0, 0}, {30, 0, 1}}),
         {{Kind::Path, {0, 0, 30, 0}, 0xFF112233, ""}}},
        {"pressure rising", stroke(DrawingTool::Pen, {{0, 0, 0}, {10, 0, 0}, {20, 0, 1}}),
         {{Kind::Path, {0, 0, 10, 0}, 0xFF112233, ""}, {Kind::Path, {10, 0, 10, 0}, 0xFF112233, ""}}},
        {"no points", stroke(DrawingTool::Pen, {}), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(data_of(ops_of(c.stroke)), c.ops) << c.name;
}

TEST(InkOps, PenWidthsFollowThePressureInQuarterPixels) {
    // The pressure factor is 0.5 plus the segment's mean pressure, so the means 0 and 0.5 give the
    // factors 0.5 and 1.0 used below.
    const auto ops = ops_of(stroke(DrawingTool::Pen, {{0, 0, 0}, {10, 0, 0}, {20, 0, 1}}, 3), 1.1f);
    ASSERT_EQ(ops.size(), 2u);
    // 4 × 1.1 × 3 × 0.5 = 6.6 → 7 / 4; 4 × 1.1 × 3 × 1.0 = 13.2 → 13 / 4
    EXPECT_EQ(std::get<Op::Path>(ops[0].value).path.width, 1.75f);
    EXPECT_EQ(std::get<Op::Path>(ops[1].value).path.width, 3.25f);
    // The joint (10, 0) belongs to both paths; without the shared point a gap would show where the
    // width changes.
    EXPECT_EQ(std::get<Op::Path>(ops[1].value).path.points.front(), std::get<Op::Path>(ops[0].value).path.points.back());
}

TEST(InkOps, EllipseOf72PointsAndClosedShapes) {
    const auto ellipse = ops_of(stroke(DrawingTool::Ellipse, {{0, 0, 0.5f}, {40, 20, 0.5f}}));
    ASSERT_EQ(ellipse.size(), 1u);
    const VectorPath& path = std::get<Op::Path>(ellipse[0].value).path;
    EXPECT_EQ(path.points.size(), 72u);
    EXPECT_TRUE(path.closed);
    // The box from (0, 0) to (40, 20) has its centre at (20, 10) and radii 20 and 10. Point 0 lies
    // at angle zero, hence (40, 10).
    EXPECT_EQ(path.points[0], (Point{40, 10}));
    // Point 18 is a quarter of the 72, so it lies at the far end of the vertical radius, 10 + 10 =
    // 20. It is compared with a tolerance because the sine and cosine are rounded.
    EXPECT_NEAR(path.points[18].y, 20, 1e-4);

    const auto rect = ops_of(stroke(DrawingTool::Rectangle, {{0, 0, 0.5f}, {40, 20, 0.5f}}));
    EXPECT_TRUE(std::get<Op::Path>(rect[0].value).path.closed);
    EXPECT_EQ(std::get<Op::Path>(rect[0].value).path.points.size(), 4u);
}

TEST(InkOps, ArrowHeadsGrowWithTheWidth) {
    struct Case {
        float width;
        float length;
    };
    // For width 1 the head is 9 long: its tip stays on the line's end at x = 100, its base lies at
    // x = 91, and its corners are 0.45 × 9 = 4.05 to either side.
    for (const Case c : {Case{1, 9}, Case{4, 14}}) {
        model::InkStroke s = stroke(DrawingTool::Line, {{0, 0, 0.5f}, {100, 0, 0.5f}}, c.width);
        s.arrow_end = true;
        const auto ops = ops_of(s);
        // The shaft comes first and the head second, which is why the head is read from index 1.
        ASSERT_EQ(ops.size(), 2u);
        const VectorPath& head = std::get<Op::Path>(ops[1].value).path;
        EXPECT_TRUE(head.filled);
        ASSERT_EQ(head.points.size(), 3u);
        EXPECT_EQ(head.points[0], (Point{100, 0}));
        EXPECT_FLOAT_EQ(head.points[1].x, 100 - c.length);
        EXPECT_FLOAT_EQ(head.points[1].y, 0.45f * c.length);
        EXPECT_FLOAT_EQ(head.points[2].y, -0.45f * c.length);
    }
    // A line of no length has no direction. The head must then collapse onto the point; dividing
    // by the zero length would give NaN, which equals nothing and would fail the comparison.
    model::InkStroke still = stroke(DrawingTool::Line, {{30, 30, 0.5f}, {30, 30, 0.5f}});
    still.arrow_end = true;
    const auto ops = ops_of(still);
    for (const Point& p : std::get<Op::Path>(ops[1].value).path.points) EXPECT_EQ(p, (Point{30, 30}));
}

TEST(InkPaths, StrokeAndFillPaths) {
    // Both builders return an optional that is empty when there are no points, so callers have to
    // test it before use. One point is already enough for stroke_path.
    EXPECT_FALSE(stroke_path({}, false, 2));
    const auto single = stroke_path({{1, 2}}, false, 2);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->points.size(), 1u);
    EXPECT_FALSE(fill_path({}));
    const auto triangle = fill_path({{0, 0}, {4, 0}, {0, 4}});
    ASSERT_TRUE(triangle);
    EXPECT_TRUE(triangle->closed);
    EXPECT_TRUE(triangle->filled);
}

TEST(InkDrawing, ShiftSnapsShapesToSquaresAndDiagonals) {
    struct Case {
        InkPoint to;
        InkPoint snapped;
    };
    const Case cases[] = {
        {{160, 130, 0.5f}, {160, 160, 0.5f}},
        {{40, 130, 0.5f}, {40, 160, 0.5f}},
        {{100, 70, 0.5f}, {130, 70, 0.5f}},  // dx = 0 counts as positive
        {{70, 100, 0.5f}, {70, 130, 0.5f}},  // dy = 0 too
    };
    // The longer of the two distances from the press sets both sides, and each axis keeps its own
    // direction. From (100, 100) to (160, 130) the distances are 60 and 30, so the end goes to
    // (160, 160); to (40, 130) they are −60 and 30, which gives (40, 160).
    for (const Case& c : cases) {
        Drawing d;
        d.surface.tool = DrawingTool::Rectangle;
        d.surface.press = {100, 100, 0.5f};
        start_stroke(d.surface, {100, 100, 0.5f});
        // This earlier move must leave no trace: a shape holds its start and its current end, so
        // the next move replaces the second point and the count stays at 2.
        extend_stroke(d.surface, {150, 150, 0.5f}, true, [] {});
        extend_stroke(d.surface, c.to, true, [] {});
        ASSERT_EQ(d.surface.stroke->points.size(), 2u);
        EXPECT_EQ(d.surface.stroke->points[1], c.snapped) << c.to.x << "," << c.to.y;
    }
}

TEST(InkDrawing, FreehandTakesPointsAFifthOfAUnitApartOrMore) {
    Drawing d;
    d.surface.tool = DrawingTool::Highlighter;
    start_stroke(d.surface, {10, 10, 0.9f});
    extend_stroke(d.surface, {10.1f, 10.1f, 0.5f}, false, [] {});  // 0.2: dropped
    extend_stroke(d.surface, {10.2f, 10.1f, 0.5f}, false, [] {});  // 0.3: taken
    // The third sample is measured from (10, 10), the last point kept. Measured from the dropped
    // one it would be just 0.1 away and would be lost too, so a slow drag could never add a point.
    EXPECT_EQ(d.surface.stroke->points.size(), 2u);
    // The highlighter ignores the pen's pressure: 0.9 came in, and the neutral 0.5 is stored.
    EXPECT_EQ(d.surface.stroke->points[0].pressure, 0.5f);
}

TEST(InkDrawing, CommitsWithTheToolsLabel) {
    struct Case {
        DrawingTool tool;
        const char* label;
    };
    const Case cases[] = {
        {DrawingTool::Pen, "Draw pen"},         {DrawingTool::Highlighter, "Draw highlighter"},
        {DrawingTool::Rectangle, "Draw rectangle"}, {DrawingTool::Ellipse, "Draw ellipse"},
        {DrawingTool::Line, "Draw line"},
    };
    for (const Case& c : cases) {
        // A fresh scene for each tool, so ink[0] and the last undo entry belong to the stroke just
        // drawn.
        Drawing d;
        d.surface.tool = c.tool;
        ASSERT_TRUE(d.draw({{10, 10}, {20, 30}, {40, 35}}));
        EXPECT_EQ(d.last_label(), c.label);
        EXPECT_EQ(d.page().ink.size(), 1u);
        EXPECT_EQ(d.page().ink[0].tool, c.tool);
    }
}

TEST(InkDrawing, AClickCommitsAOnePointStroke) {
    Drawing d;
    d.surface.tool = DrawingTool::Pen;
    // The press alone makes the stroke, as there are no moves to add. The one-point result is what
    // ink_ops paints as a dot.
    ASSERT_TRUE(d.draw({{10, 10}}));
    ASSERT_EQ(d.page().ink.size(), 1u);
    EXPECT_EQ(d.page().ink[0].points.size(), 1u);
    EXPECT_EQ(d.last_label(), "Draw pen");
}

TEST(InkDrawing, FreehandIsSimplifiedAtCommit) {
    std::vector<InkPoint> points;
    // These 101 samples lie on one straight line with equal pressure, so those in between carry no
    // information and the commit keeps just the two ends.
    for (int i = 0; i <= 100; ++i) points.push_back({float(i), 50, 0.5f});
    Drawing d;
    d.surface.tool = DrawingTool::Pen;
    ASSERT_TRUE(d.draw(points));
    EXPECT_EQ(d.page().ink[0].points, (std::vector<InkPoint>{{0, 50, 0.5f}, {100, 50, 0.5f}}));
}

TEST(InkDrawing, HighlighterWidthStaysWithinWhatAPageAccepts) {
    struct Case {
        float ink_width;
        float width;
    };
    // The width is four times the ink width, capped at 100: 5 gives 20, 25 reaches the cap
    // exactly, and 30 would give 120 but is held at 100. The commit must succeed even in the
    // capped case.
    for (const Case c : {Case{3, 12}, Case{5, 20}, Case{25, 100}, Case{30, 100}}) {
        EXPECT_EQ(highlighter_width(c.ink_width), c.width);
        Drawing d;
        d.surface.tool = DrawingTool::Highlighter;
        d.surface.ink_width = c.ink_width;
        ASSERT_TRUE(d.draw({{10, 10}, {50, 50}})) << c.ink_width;
        EXPECT_EQ(d.page().ink[0].width, c.width);
    }
}

TEST(InkDrawing, PointsFarOutsideThePageAreClamped) {
    Drawing d;
    d.surface.tool = DrawingTool::Pen;
    // Far points do not make the commit fail. The stroke is kept, with each coordinate brought
    // within 100 000 of zero on either side.
    ASSERT_TRUE(d.draw({{10, 10}, {250'000, -5, 0.5f}, {10, -300'000, 0.5f}}));
    for (const InkPoint& p : d.page().ink[0].points) {
        EXPECT_LE(std::fabs(p.x), 100'000.0f);
        EXPECT_LE(std::fabs(p.y), 100'000.0f);
    }
}

TEST(InkDrawing, HoldingStillStraightensAPenStroke) {
    // A rough circle, then the pointer trembles within the hold radius.
    std::vector<InkPoint> circle;
    // 65 samples on a radius of 80 around (200, 200); the last one returns to the starting angle,
    // so the outline closes at about (280, 200).
    for (int i = 0; i <= 64; ++i) {
        const float a = float(i) / 64 * 6.2831855f;
        circle.push_back({200 + 80 * std::cos(a), 200 + 80 * std::sin(a), 0.5f});
    }
    struct Case {
        DrawingTool tool;
        float tremble;  // window pixels
        bool straightened;
    };
    for (const Case c : {Case{DrawingTool::Pen, 2, true}, Case{DrawingTool::Pen, 4, false},
                         Case{DrawingTool::Highlighter, 0, false}}) {
        Drawing d;
        d.surface.tool = c.tool;
        int fired = 0;
        auto on_hold = [&] { fired += straighten_stroke(d.surface); };
        start_stroke(d.surface, circle[0]);
        // The clock stands still during these moves, so no hold can run out while the circle is
        // being drawn.
        for (std::size_t i = 1; i < circle.size(); ++i) extend_stroke(d.surface, circle[i], false, on_hold);
        const InkPoint rest = circle.back();
        for (int step = 0; step < 10; ++step) {
            d.clock.advance(std::chrono::milliseconds(100));
            // Odd steps shift x by the tremble and even steps return to the resting point. A shift
            // of 2 stays within the hold radius and 4 leaves it, so the pen cases bracket the
            // limit. The highlighter rests perfectly still and is not straightened all the same.
            const float offset = step % 2 ? c.tremble : 0.0f;
            extend_stroke(d.surface, {rest.x + offset, rest.y, 0.5f}, false, on_hold);
        }
        EXPECT_EQ(d.surface.straightened, c.straightened) << c.tremble;
        if (!c.straightened) continue;
        EXPECT_EQ(d.surface.stroke->tool, DrawingTool::Ellipse);
        EXPECT_EQ(d.surface.stroke->points.size(), 2u);
        // Further moves leave it alone; the release records the shape unsimplified.
        extend_stroke(d.surface, {500, 500, 0.5f}, false, on_hold);
        EXPECT_EQ(d.surface.stroke->points.size(), 2u);
        // Copied before the commit, so the comparison below does not depend on what the commit
        // leaves on the surface.
        const auto shape = *d.surface.stroke;
        ASSERT_TRUE(commit_stroke(d.surface, d.session));
        EXPECT_EQ(d.last_label(), "Draw ellipse");
        EXPECT_EQ(d.page().ink[0].points, shape.points);
    }
}

TEST(InkErasing, MarksHideAtOnceAndCommitAsOneStep) {
    model::NotePage page;
    model::InkStroke across = stroke(DrawingTool::Pen, {{0, 100, 0.5f}, {200, 100, 0.5f}});
    model::InkStroke down = stroke(DrawingTool::Pen, {{100, 0, 0.5f}, {100, 200, 0.5f}});
    down.id = model::new_id();
    model::InkStroke far = stroke(DrawingTool::Pen, {{500, 500, 0.5f}, {600, 500, 0.5f}});
    far.id = model::new_id();
    page.ink = {across, down, far};
    Drawing d;
    // Replaces the blank session from the constructor with one whose page holds the three strokes.
    d.session = session_with(page);

    // The point (50, 50) is 50 units from both crossing lines, far more than the eraser's radius.
    start_erasing(d.surface, d.session, {50, 50, 0.5f});  // touches nothing
    EXPECT_TRUE(d.surface.erased.empty());
    // The point is 8 below the horizontal line and right on the vertical one, so a single call
    // marks both. The page itself is not changed until commit_erasing.
    erase_at(d.surface, d.session, {100, 108, 0.5f});  // within 9 of both
    EXPECT_EQ(d.surface.erased, (std::unordered_set<std::string>{across.id, down.id}));
    // Counted after the marking and before the commit: removing two strokes may add just one
    // entry, so that one undo brings both back.
    const auto entries = d.session.undo_entries().size();
    ASSERT_TRUE(commit_erasing(d.surface, d.session));
    EXPECT_EQ(d.session.undo_entries().size(), entries + 1);
    EXPECT_EQ(d.last_label(), "Erase ink");
    EXPECT_EQ(d.page().ink, std::vector<model::InkStroke>{far});
    EXPECT_TRUE(d.surface.erased.empty());

    // A drag that touches nothing records nothing.
    start_erasing(d.surface, d.session, {300, 300, 0.5f});
    // Having nothing to erase counts as success, not as an error, and the undo history keeps its
    // length.
    ASSERT_TRUE(commit_erasing(d.surface, d.session));
    EXPECT_EQ(d.session.undo_entries().size(), entries + 1);
}

TEST(InkErasing, TheRadiusIsNineWindowPixels) {
    model::NotePage page;
    page.ink = {stroke(DrawingTool::Pen, {{0, 100, 0.5f}, {200, 100, 0.5f}}, 2)};
    Drawing d;
    d.session = session_with(page);
    d.surface.zoom = 2;  // 4.5 page units
    // Half the stroke's width of 2 adds to the radius, so the reach from the line's middle is 4.5
    // + 1 = 5.5 units. A distance of 6 misses, while the 5 tried next hits.
    erase_at(d.surface, d.session, {100, 106, 0.5f});
    EXPECT_TRUE(d.surface.erased.empty());
    erase_at(d.surface, d.session, {100, 105, 0.5f});
    EXPECT_EQ(d.surface.erased.size(), 1u);
}
