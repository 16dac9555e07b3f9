/*
 * Tests the geometry behind ink strokes: distance to a segment, hit testing, thinning and shape
 * recognition. Generated traces and circles supply the input, and results are compared exactly,
 * without a float tolerance. Thinning is checked by small tables with known answers and by long
 * strokes whose result must equal that of reference_simplify, a plain version kept here. That
 * version calls ink::segment_distance itself, so it depends on the distance test holding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

#include "core/ink.h"

using namespace pimo;
using model::DrawingTool;
using model::InkPoint;
using model::InkStroke;

namespace {

InkStroke stroke(DrawingTool tool, float width, std::vector<InkPoint> points) {
    InkStroke s;
    s.tool = tool;
    s.width = width;
    s.points = std::move(points);
    return s;
}

// Points every `step` along the polyline through the corners, the last corner included.
std::vector<InkPoint> trace(std::initializer_list<InkPoint> corners, float step) {
    std::vector<InkPoint> points;
    const InkPoint* prev = nullptr;
    for (const InkPoint& c : corners) {
        // The first corner has no side leading to it and is only stored.
        if (prev) {
            const float dx = c.x - prev->x;
            const float dy = c.y - prev->y;
            // Rounded to whole steps, so the real spacing can differ a little from the one asked
            // for. A side of 100 at step 5 gets 20 steps: 19 points between and then the corner. A
            // side shorter than half a step gives 0 and skips the loop, so nothing is divided by
            // zero.
            const int steps = static_cast<int>(std::lround(std::hypot(dx, dy) / step));
            for (int i = 1; i < steps; ++i) points.push_back({prev->x + dx * i / steps, prev->y + dy * i / steps, 0.5f});
        }
        points.push_back(c);
        // Points into the initializer list, whose elements live until the call ends.
        prev = &c;
    }
    return points;
}

// A circle traced once round from angle 0 back to it, with exact extremes.
std::vector<InkPoint> circle(float cx, float cy, float r, int steps) {
    std::vector<InkPoint> points;
    // The loop includes i == steps to close the circle, so 72 steps give 73 points.
    for (int i = 0; i <= steps; ++i) {
        const double a = 2 * std::numbers::pi * i / steps;
        float x = cx + r * static_cast<float>(std::cos(a));
        float y = cy + r * static_cast<float>(std::sin(a));
        // True at the four quarter turns, for 72 steps at i = 0, 18, 36, 54 and 72. There sine and
        // cosine can be slightly off, which would shift the bounding box away from the exact
        // corners the tests expect.
        if (4 * i % steps == 0) {
            // The final % 4 brings i == steps back to quarter 0, so the last point is the same as
            // the first.
            const int quarter = 4 * i / steps % 4;
            x = quarter == 0 ? cx + r : quarter == 2 ? cx - r : cx;
            y = quarter == 1 ? cy + r : quarter == 3 ? cy - r : cy;
        }
        points.push_back({x, y, 0.7f});
    }
    return points;
}

// The thinning exactly as its steps read: one scan of every range.
std::vector<InkPoint> reference_simplify(const std::vector<InkPoint>& points, float tolerance) {
    const std::size_t n = points.size();
    // With fewer than three points there is nothing between the ends to drop.
    if (n < 3) return points;
    std::vector<bool> keep(n, false);
    keep[0] = keep[n - 1] = true;
    // Index ranges still to be thinned, both ends already kept. Taking them from the back is fine,
    // because the result of one range does not affect another.
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
    while (!ranges.empty()) {
        const auto [s, e] = ranges.back();
        ranges.pop_back();
        if (e <= s + 1) continue;
        // Starting at the tolerance means a point must be strictly farther than it to be kept; one
        // exactly at the tolerance is dropped.
        float best = tolerance;
        std::optional<std::size_t> candidate;
        for (std::size_t i = s + 1; i < e; ++i) {
            float dist = ink::segment_distance(points[i], points[s], points[e]);
            // A pressure more than 0.15 away from the start of the range lifts the distance above
            // the tolerance, even on a straight line. A point that is farther out anyway keeps its
            // larger distance.
            if (std::fabs(points[i].pressure - points[s].pressure) > 0.15f) dist = std::fmax(dist, tolerance + 1);
            // The strict comparison keeps the first of equally distant points, and a NaN distance
            // is never chosen.
            if (dist > best) {
                best = dist;
                candidate = i;
            }
        }
        // Nothing between the ends stands out, so they alone represent this range.
        if (!candidate) continue;
        keep[*candidate] = true;
        // The kept point ends one half and starts the other, so pressures in the second half are
        // now compared with its own.
        ranges.emplace_back(s, *candidate);
        ranges.emplace_back(*candidate, e);
    }
    std::vector<InkPoint> kept;
    for (std::size_t i = 0; i < n; ++i) {
        if (keep[i]) kept.push_back(points[i]);
    }
    return kept;
}

}  // namespace

// Points past an end are measured to that end: (13, 4) is 3 and 4 away from (10, 0), giving 5. A
// zero-length segment counts as a point.
TEST(InkSegmentDistance, MeasuresToTheNearestPointOfTheSegment) {
    struct Case {
        const char* name;
        InkPoint p, a, b;
        float distance;
    } cases[] = {
        {"above the middle", {5, 4}, {0, 0}, {10, 0}, 4},
        {"on the segment", {3, 0}, {0, 0}, {10, 0}, 0},
        {"beyond the end", {13, 4}, {0, 0}, {10, 0}, 5},
        {"before the start", {-3, -4}, {0, 0}, {10, 0}, 5},
        {"zero-length segment", {4, 3}, {1, -1}, {1, -1}, 5},
        {"diagonal", {0, 10}, {0, 0}, {10, 10}, std::sqrt(50.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ink::segment_distance(c.p, c.a, c.b), c.distance);
    }
}

TEST(InkHitTest, ReachesRadiusPlusHalfTheWidthOfTheStrokeAsDrawn) {
    // The middle point (3, 3) is there to be ignored: (3, 7) is 4 from it but 7 from the line
    // between the ends.
    const InkStroke line = stroke(DrawingTool::Line, 2, {{0, 0}, {3, 3}, {10, 0}});
    const InkStroke loop = stroke(DrawingTool::Pen, 2, trace({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, 10));
    // First and last points are opposite corners, and the one between has no effect. Outside the
    // corner, (104, 104) is about 5.7 away, more than the reach of 4, although it is 4 off in each
    // direction.
    const InkStroke box = stroke(DrawingTool::Rectangle, 2, {{0, 0}, {40, 60}, {100, 100}});
    const InkStroke oval = stroke(DrawingTool::Ellipse, 2, {{0, 0}, {200, 100}});
    // With almost no height the ellipse is tested as a segment, as is the next one with no width
    // at all.
    const InkStroke flat_oval = stroke(DrawingTool::Ellipse, 2, {{0, 0}, {100, 0.01f}});
    const InkStroke upright_flat_oval = stroke(DrawingTool::Ellipse, 2, {{20, 0}, {20, 100}});
    const InkStroke dot = stroke(DrawingTool::Pen, 2, {{10, 10}});
    const InkStroke empty = stroke(DrawingTool::Pen, 2, {});

    struct Case {
        const char* name;
        // A reference, so the strokes above must outlive the table.
        const InkStroke& stroke;
        InkPoint p;
        bool hit;
    } cases[] = {
        // A radius of 3 and width 2 reach 4.
        {"line: exactly at the reach", line, {5, 4}, true},
        {"line: just beyond", line, {5, 4.01f}, false},
        {"line: only its ends count, not its middle points", line, {3, 7}, false},
        {"line: past its end", line, {14, 0}, true},
        {"line: past its end, too far", line, {14.1f, 0}, false},
        {"loop: near its path", loop, {50, 3}, true},
        {"loop: outside, at the reach", loop, {50, 104}, true},
        {"loop: its empty middle", loop, {50, 50}, false},
        {"rectangle: its side", box, {100, 50}, true},
        {"rectangle: near its top", box, {52, 96}, true},
        {"rectangle: its empty middle", box, {50, 50}, false},
        {"rectangle: off the corner", box, {104, 104}, false},
        {"rectangle: far away", box, {500, 500}, false},
        {"ellipse: on its outline", oval, {200, 50}, true},
        {"ellipse: near its outline", oval, {100, 103}, true},
        {"ellipse: too far outside", oval, {100, 105}, false},
        {"ellipse: its centre", oval, {100, 50}, false},
        {"flat ellipse: as a segment", flat_oval, {50, 3}, true},
        {"flat ellipse: off the segment", flat_oval, {50, 5}, false},
        {"upright flat ellipse: as a segment", upright_flat_oval, {24, 50}, true},
        {"upright flat ellipse: past its end", upright_flat_oval, {20, 105}, false},
        {"single point: at the reach", dot, {10, 14}, true},
        {"single point: beyond", dot, {10, 14.01f}, false},
        {"no points", empty, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ink::hit_test(c.stroke, c.p, 3), c.hit);
    }
}

TEST(InkSimplify, KeepsTheFarthestPointsAndClearChangesOfPressure) {
    struct Case {
        const char* name;
        std::vector<InkPoint> points;
        float tolerance;
        std::vector<int> kept;  // indices into points
    } cases[] = {
        {"no points", {}, 0.35f, {}},
        {"one point", {{1, 2, 0.3f}}, 0.35f, {0}},
        {"two points", {{1, 2, 0.3f}, {1, 2, 0.9f}}, 0.35f, {0, 1}},
        {"three collinear points", {{0, 0}, {5, 0}, {10, 0}}, 0.35f, {0, 2}},
        {"middle point pressed harder", {{0, 0, 0.5f}, {5, 0, 0.7f}, {10, 0, 0.5f}}, 0.35f, {0, 1, 2}},
        {"middle point barely pressed harder", {{0, 0, 0.5f}, {5, 0, 0.6f}, {10, 0, 0.5f}}, 0.35f, {0, 2}},
        {"pressure compared with the start of the range",
         {{0, 0, 0.5f}, {1, 0, 0.6f}, {2, 0, 0.7f}, {3, 0, 0.8f}},
         0.35f,
         {0, 2, 3}},
        {"a corner", {{0, 0}, {5, 0.2f}, {10, 0}, {10, 5}, {10, 10}}, 0.35f, {0, 2, 4}},
        {"within tolerance", {{0, 0}, {5, 0.35f}, {10, 0}}, 0.35f, {0, 2}},
        {"beyond tolerance", {{0, 0}, {5, 0.5f}, {10, 0}}, 0.35f, {0, 1, 2}},
        {"equal distances: the first wins", {{0, 0}, {1, 2}, {2, 2}, {3, 0}}, 1, {0, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InkPoint> expected;
        // Expected points are copied from the input, as thinning selects points and does not alter
        // them.
        for (int i : c.kept) expected.push_back(c.points[static_cast<std::size_t>(i)]);
        EXPECT_EQ(ink::simplify(c.points, c.tolerance), expected);
    }
}

TEST(InkSimplify, LongStrokesGiveExactlyWhatPlainScansGive) {
    // Fixed seeds repeat the same strokes on each run. Most cases draw from this one generator, so
    // adding or reordering cases changes the input of those after them.
    std::mt19937 random(20240611);
    std::normal_distribution<float> jitter(0, 0.05f);
    std::uniform_real_distribution<float> unit(0, 1);
    std::uniform_int_distribution<int> ulps(-3, 3);

    struct Case {
        const char* name;
        int count;
        // Called once per index in rising order; some of these functions carry state from one
        // point to the next.
        std::function<InkPoint(int)> point;
        // Used unless a case lists its own, as the rounding case does with values at or near zero.
        std::vector<float> tolerances = {0.35f, 2.0f};
    } cases[] = {
        {"handwriting-like waves", 20000,
         [&](int i) {
             const float t = i * 0.01f;
             return InkPoint{t * 8 + 20 * std::sin(t * 1.3f) + jitter(random), 300 + 40 * std::sin(t * 3.1f) + jitter(random),
                             0.5f + 0.3f * std::sin(t * 0.7f)};
         }},
        {"straight with noisy pressure", 3000, [&](int i) { return InkPoint{i * 0.5f, 100, 0.2f + 0.6f * unit(random)}; }},
        {"far from the origin", 20000,
         [&](int i) {
             const float t = i * 0.002f;
             return InkPoint{99000 + 300 * std::cos(t) + jitter(random), -99000 + 200 * std::sin(3 * t), 0.5f};
         }},
        // Distances here differ from one another by float rounding alone.
        {"within rounding of a line far from the origin", 4000,
         [&, seeded = std::mt19937(6)](int i) mutable {
             // Near 77777 neighbouring floats are 0.0078125 apart, so y moves by at most three
             // representable values either way. The case has its own generator, so its jitter does
             // not depend on the cases before it.
             return InkPoint{99000 + i * 0.25f, -77777 + ulps(seeded) * 0.0078125f, 0.5f};
         },
         {0.0f, 0.005f, 0.01f}},
        {"on a grid, full of ties", 20000,
         [&](int) { return InkPoint{std::round(unit(random) * 20), std::round(unit(random) * 3), std::round(unit(random) * 4) / 4}; }},
        {"tiny", 3000, [&](int i) { return InkPoint{(i % 7) * 1e-20f, (i % 3) * 1e-21f, (i % 5) * 0.1f}; }},
        {"a random walk", 20000,
         [&, angle = 0.0f, x = 0.0f, y = 0.0f](int) mutable {
             // The angle and position live in the lambda between calls, so each point continues
             // from the last.
             angle += jitter(random);
             x += std::cos(angle);
             y += std::sin(angle);
             // About one point in fifty gets a random pressure, the others 0.5.
             return InkPoint{x, y, unit(random) < 0.02f ? unit(random) : 0.5f};
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InkPoint> points;
        for (int i = 0; i < c.count; ++i) points.push_back(c.point(i));
        // Both versions get the same stored points; calling the generators again would give
        // different ones.
        for (const float tolerance : c.tolerances) {
            EXPECT_EQ(ink::simplify(points, tolerance), reference_simplify(points, tolerance)) << tolerance;
        }
    }
}

TEST(InkSimplify, StrokesWithValuesThatAreNotFiniteStillFollowThePlainRule) {
    std::vector<InkPoint> points;
    for (int i = 0; i < 3000; ++i) points.push_back({i * 0.5f, 10 * std::sin(i * 0.05f), 0.5f});
    points[1500].x = std::numeric_limits<float>::quiet_NaN();
    // Infinity differs from any finite pressure by more than 0.15. This point therefore counts as
    // beyond the tolerance, and so do the finite points in a range that starts with it.
    points[700].pressure = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ink::simplify(points, 0.35f), reference_simplify(points, 0.35f));
}

// For a line of length 100 a deviation of 5 passes and 6 does not, while 3.9 still passes at
// length 20. Closed shapes become the corners of their bounding box; with an extent of 100 the
// ends may be 30 apart but not 35. Recognized points have pressure 0.5 whatever the input had.
TEST(InkRecognize, StraightensLinesRectanglesAndEllipses) {
    using Shape = ink::RecognizedShape;
    struct Case {
        const char* name;
        std::vector<InkPoint> points;
        // nullopt means that no shape is recognized.
        std::optional<Shape> shape;
    } cases[] = {
        {"no points", {}, std::nullopt},
        {"line within tolerance 5",
         {{0, 0, 0.9f}, {25, 2}, {50, 5}, {75, -3}, {100, 0, 0.1f}},
         Shape{DrawingTool::Line, {0, 0, 0.5f}, {100, 0, 0.5f}}},
        {"line with a point 6 away", {{0, 0}, {25, 2}, {50, 6}, {75, -3}, {100, 0}}, std::nullopt},
        {"short line: tolerance at least 4", {{0, 0}, {10, 3.9f}, {20, 0}}, Shape{DrawingTool::Line, {0, 0, 0.5f}, {20, 0, 0.5f}}},
        {"smaller than 16 across", circle(7, 7, 7.5f, 36), std::nullopt},
        {"square traced along its sides",
         trace({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, 5),
         Shape{DrawingTool::Rectangle, {0, 0, 0.5f}, {100, 100, 0.5f}}},
        {"square with ends 25 apart",
         trace({{25, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, 5),
         Shape{DrawingTool::Rectangle, {0, 0, 0.5f}, {100, 100, 0.5f}}},
        {"square with ends 30 apart",
         trace({{30, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, 5),
         Shape{DrawingTool::Rectangle, {0, 0, 0.5f}, {100, 100, 0.5f}}},
        {"square with ends 35 apart", trace({{35, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, 5), std::nullopt},
        {"circle of diameter 100", circle(50, 50, 50, 72), Shape{DrawingTool::Ellipse, {0, 0, 0.5f}, {100, 100, 0.5f}}},
        {"wide ellipse",
         [] {
             auto points = circle(0, 0, 1, 72);
             // The unit circle runs from -1 to 1, so this maps x to 0 to 200 and y to 0 to 80. Its
             // exact extremes make the expected corners exact too.
             for (InkPoint& p : points) p = {100 + 100 * p.x, 40 + 40 * p.y, 0.5f};
             return points;
         }(),
         Shape{DrawingTool::Ellipse, {0, 0, 0.5f}, {200, 80, 0.5f}}},
        {"closed but too thin", trace({{0, 0}, {100, 0}, {100, 6}, {0, 6}, {0, 0}}, 5), std::nullopt},
        {"a hook: too bent for a line", trace({{0, 0}, {100, 0}, {100, 50}}, 5), std::nullopt},
        {"ends half the extent apart", trace({{0, 0}, {0, 100}, {50, 100}, {50, 0}}, 5), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ink::recognize(c.points), c.shape);
    }
}
