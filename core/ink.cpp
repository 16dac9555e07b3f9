#include "core/ink.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

namespace pimo::ink {

using model::DrawingTool;
using model::InkPoint;

namespace {

// Minimum and maximum that take the other operand when one is not a number, as
// std::fmin and std::fmax do, but simple enough to be inlined in hot loops.
float least(float a, float b) { return std::isnan(a) || b < a ? b : a; }
float greatest(float a, float b) { return std::isnan(a) || b > a ? b : a; }

// A segment with its direction and squared length worked out once, so that
// measuring many points against it repeats none of that work.
class Segment {
public:
    Segment(const InkPoint& a, const InkPoint& b)
        : ax_(a.x), ay_(a.y), dx_(b.x - a.x), dy_(b.y - a.y), len2_(dx_ * dx_ + dy_ * dy_) {}

    float distance(const InkPoint& p) const {
        float t = 0.0f;
        if (len2_ != 0.0f) {
            t = ((p.x - ax_) * dx_ + (p.y - ay_) * dy_) / len2_;
            if (t < 0.0f) {
                t = 0.0f;
            } else if (t > 1.0f) {
                t = 1.0f;
            }
        }
        const float ex = p.x - ax_ - dx_ * t;
        const float ey = p.y - ay_ - dy_ * t;
        return std::sqrt(ex * ex + ey * ey);
    }

private:
    float ax_, ay_, dx_, dy_, len2_;
};

float point_distance(const InkPoint& a, const InkPoint& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

struct Box {
    float minx, miny, maxx, maxy;
};

// The bounding box of a non-empty list of points.
Box bounds(std::span<const InkPoint> points) {
    Box box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const InkPoint& p : points.subspan(1)) {
        box.minx = least(box.minx, p.x);
        box.miny = least(box.miny, p.y);
        box.maxx = greatest(box.maxx, p.x);
        box.maxy = greatest(box.maxy, p.y);
    }
    return box;
}

// How far (x, y) lies from the ellipse with centre (cx, cy) and radii rx, ry,
// scaled by the smaller radius.
float ellipse_distance(float x, float y, float cx, float cy, float rx, float ry) {
    const float qx = (x - cx) / rx;
    const float qy = (y - cy) / ry;
    return least(rx, ry) * std::fabs(std::sqrt(qx * qx + qy * qy) - 1.0f);
}

bool hits_ellipse(const InkPoint& p, const InkPoint& first, const InkPoint& last, float reach) {
    const float rx = std::fabs(last.x - first.x) * 0.5f;
    const float ry = std::fabs(last.y - first.y) * 0.5f;
    if (!(rx >= 0.01f && ry >= 0.01f)) return segment_distance(p, first, last) <= reach;
    const float cx = (first.x + last.x) * 0.5f;
    const float cy = (first.y + last.y) * 0.5f;
    return ellipse_distance(p.x, p.y, cx, cy, rx, ry) <= reach;
}

bool hits_rectangle(const InkPoint& p, const InkPoint& first, const InkPoint& last, float reach) {
    const InkPoint corners[] = {first, {last.x, first.y, 0.5f}, last, {first.x, last.y, 0.5f}, first};
    for (std::size_t i = 0; i + 1 < std::size(corners); ++i) {
        if (segment_distance(p, corners[i], corners[i + 1]) <= reach) return true;
    }
    return false;
}

bool hits_polyline(const InkPoint& p, std::span<const InkPoint> points, float reach) {
    if (points.size() == 1) return point_distance(p, points[0]) <= reach;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (segment_distance(p, points[i], points[i + 1]) <= reach) return true;
    }
    return false;
}

// The mean distance of the points from the sides of their box, and from the
// ellipse inscribed in it.
struct FitErrors {
    float rectangle;
    float ellipse;
};

FitErrors fit_errors(std::span<const InkPoint> points, const Box& box, float w, float h) {
    const float rx = w * 0.5f;
    const float ry = h * 0.5f;
    const float cx = box.minx + rx;
    const float cy = box.miny + ry;
    float rectangle = 0.0f;
    float ellipse = 0.0f;
    for (const InkPoint& p : points) {
        const float side = least(least(least(p.x - box.minx, box.maxx - p.x), p.y - box.miny), box.maxy - p.y);
        rectangle += greatest(0.0f, side);
        ellipse += ellipse_distance(p.x, p.y, cx, cy, rx, ry);
    }
    const auto count = static_cast<float>(points.size());
    return {rectangle / count, ellipse / count};
}

// How far a point counts from the chord of a range while thinning: its distance
// to the chord, but at least tolerance + 1 when its pressure clearly differs from
// the pressure at the start of the range.
class ThinningRule {
public:
    ThinningRule(const InkPoint& start, const InkPoint& end, float tolerance)
        : start_(start), end_(end), chord_(start, end), pressure_distance_(tolerance + 1.0f) {}

    float distance(const InkPoint& p) const {
        const float dist = chord_.distance(p);
        return differs_in_pressure(p.pressure) ? greatest(dist, pressure_distance_) : dist;
    }
    bool differs_in_pressure(float pressure) const { return std::fabs(pressure - start_.pressure) > 0.15f; }

    const InkPoint& start() const { return start_; }
    const InkPoint& end() const { return end_; }
    float pressure_distance() const { return pressure_distance_; }

private:
    InkPoint start_, end_;
    Segment chord_;
    float pressure_distance_;
};

// The point of a range that thinning keeps: the first of the greatest distance,
// when that distance is beyond the tolerance. Points may be offered in any order.
struct Farthest {
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    float distance;  // the tolerance until a point is found
    std::size_t index = none;

    bool found() const { return index != none; }
    void offer(std::size_t i, float dist) {
        if (dist > distance || (dist == distance && found() && i < index)) {
            distance = dist;
            index = i;
        }
    }
    // Whether a point at most this far, at index first or later, could still be taken.
    bool could_take(double bound, std::size_t first) const {
        return bound > distance || (bound == distance && found() && first < index);
    }
};

// Bounds on groups of consecutive points (a tree over the stroke: the extent of
// each group along eight directions and its range of pressure), so that the
// search for a range's farthest point skips every group that cannot hold it. The
// points it does look at are measured exactly as a plain scan measures them, so
// it gives the same answer as a scan.
class PointBounds {
public:
    static constexpr std::size_t group_size = 32;

    // Nothing when a value is not finite or a coordinate too large to square in
    // 32-bit floats; plain scans serve such strokes.
    static std::optional<PointBounds> build(std::span<const InkPoint> points) {
        double largest = 0.0;
        for (const InkPoint& p : points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.pressure)) return std::nullopt;
            largest = std::max({largest, double(std::fabs(p.x)), double(std::fabs(p.y))});
        }
        if (largest > 1e18) return std::nullopt;
        return PointBounds(points, largest);
    }

    // Offers every point between the ends of the rule's range (s, e) that could
    // be the range's farthest.
    void search(const ThinningRule& rule, std::size_t s, std::size_t e, Farthest& farthest) {
        const Query query(rule, slack_);
        open_.assign(1, {bound(query, nodes_[1]), nodes_[1].first, 1});
        while (!open_.empty()) {
            std::pop_heap(open_.begin(), open_.end(), Open::after);
            const Open group = open_.back();
            open_.pop_back();
            const Node& node = nodes_[group.node];
            if (group.bound < farthest.distance) break;  // nothing left can be taken
            if (!farthest.could_take(group.bound, node.first)) continue;
            if (group.node >= leaves_) {
                const std::size_t last = std::min(node.last, e);
                for (std::size_t i = std::max(node.first, s + 1); i < last; ++i) {
                    farthest.offer(i, rule.distance(points_[i]));
                }
                continue;
            }
            for (const std::size_t child : {2 * group.node, 2 * group.node + 1}) {
                const Node& c = nodes_[child];
                if (c.first >= e || c.last <= s + 1) continue;
                const double child_bound = bound(query, c);
                if (!farthest.could_take(child_bound, c.first)) continue;
                open_.push_back({child_bound, c.first, child});
                std::push_heap(open_.begin(), open_.end(), Open::after);
            }
        }
    }

private:
    static double square(double v) { return v * v; }

    // Unit directions every 45 degrees, counter-clockwise from +x.
    static constexpr double diagonal = 0.70710678118654752440;
    static constexpr double directions[8][2] = {{1, 0},  {diagonal, diagonal},   {0, 1},  {-diagonal, diagonal},
                                                {-1, 0}, {-diagonal, -diagonal}, {0, -1}, {diagonal, -diagonal}};

    struct Node {
        double reach[8];  // the greatest projection of the group's points on each direction
        float min_pressure, max_pressure;
        std::size_t first, last;  // the group's points [first, last)
    };

    // A direction as a non-negative combination of its two neighbouring unit
    // directions; the reach of a group along it is at most the same combination
    // of the group's reaches along them.
    struct Blend {
        int k;
        double a, b;

        explicit Blend(double wx, double wy) {
            double angle = std::atan2(wy, wx);
            if (angle < 0) angle += 2 * std::numbers::pi;
            k = std::min(7, static_cast<int>(angle / (std::numbers::pi / 4)));
            const double* v = directions[k];
            const double* next = directions[(k + 1) % 8];
            a = std::max(0.0, (wx * next[1] - wy * next[0]) / diagonal);
            b = std::max(0.0, (v[0] * wy - v[1] * wx) / diagonal);
        }
        double reach(const Node& node) const { return a * node.reach[k] + b * node.reach[(k + 1) % 8]; }
    };

    // The chord of one range, in doubles, with its directions resolved once.
    struct Query {
        Query(const ThinningRule& rule, double slack)
            : ax(rule.start().x),
              ay(rule.start().y),
              length(std::sqrt(square(double(rule.end().x) - ax) + square(double(rule.end().y) - ay))),
              ux(length > 0 ? (double(rule.end().x) - ax) / length : 1.0),
              uy(length > 0 ? (double(rule.end().y) - ay) / length : 0.0),
              along(ux, uy),
              back(-ux, -uy),
              left(-uy, ux),
              right(uy, -ux),
              start_along(ux * ax + uy * ay),
              start_across(ux * ay - uy * ax),
              slack(slack),
              rule(rule) {}

        double ax, ay, length, ux, uy;
        Blend along, back, left, right;
        double start_along, start_across, slack;
        const ThinningRule& rule;
    };

    PointBounds(std::span<const InkPoint> points, double largest)
        : points_(points), leaves_(std::bit_ceil((points.size() + group_size - 1) / group_size)) {
        // Rounding in the float distances grows with the lengths involved
        // (allowed for in bound) and with the coordinates' own size.
        slack_ = 1e-12 * largest + 1e-18;
        nodes_.resize(2 * leaves_);
        const std::size_t n = points.size();
        for (std::size_t leaf = 0; leaf < leaves_; ++leaf) {
            Node& node = nodes_[leaves_ + leaf];
            node.first = std::min(n, leaf * group_size);
            node.last = std::min(n, node.first + group_size);
            std::fill(std::begin(node.reach), std::end(node.reach), -std::numeric_limits<double>::infinity());
            node.min_pressure = std::numeric_limits<float>::infinity();
            node.max_pressure = -std::numeric_limits<float>::infinity();
            for (std::size_t i = node.first; i < node.last; ++i) {
                const double x = points[i].x;
                const double y = points[i].y;
                const double projections[8] = {x, diagonal * (x + y), y, diagonal * (y - x),
                                               -x, -diagonal * (x + y), -y, -diagonal * (y - x)};
                for (int k = 0; k < 8; ++k) node.reach[k] = std::max(node.reach[k], projections[k]);
                node.min_pressure = std::min(node.min_pressure, points[i].pressure);
                node.max_pressure = std::max(node.max_pressure, points[i].pressure);
            }
        }
        for (std::size_t i = leaves_ - 1; i >= 1; --i) {
            const Node& l = nodes_[2 * i];
            const Node& r = nodes_[2 * i + 1];
            Node& node = nodes_[i];
            for (int k = 0; k < 8; ++k) node.reach[k] = std::max(l.reach[k], r.reach[k]);
            node.min_pressure = std::min(l.min_pressure, r.min_pressure);
            node.max_pressure = std::max(l.max_pressure, r.max_pressure);
            node.first = l.first;
            node.last = r.last;
        }
    }

    // At least the distance that the rule gives any point of the group.
    static double bound(const Query& q, const Node& node) {
        // Projections of the group's points, relative to the chord's start, along
        // the chord and to either side of it.
        const double along_max = q.along.reach(node) - q.start_along;
        const double along_min = -q.back.reach(node) - q.start_along;
        const double across =
            std::max({0.0, q.left.reach(node) - q.start_across, q.right.reach(node) + q.start_across});
        const double beyond = std::max({0.0, -along_min, along_max - q.length});
        const double distance = std::sqrt(across * across + beyond * beyond);
        // Float rounding stays well below 2^-20 of the lengths involved.
        const double reach = std::max(-along_min, along_max) + across;
        double result = distance + 4e-6 * (reach + q.length + distance) + q.slack;
        // Pressure differences are monotonic, so the group holds a point of clearly
        // different pressure exactly when one of its extremes is one.
        if (q.rule.differs_in_pressure(node.max_pressure) || q.rule.differs_in_pressure(node.min_pressure)) {
            result = std::max(result, double(q.rule.pressure_distance()));
        }
        return result;
    }

    std::span<const InkPoint> points_;
    std::size_t leaves_;
    double slack_ = 0.0;
    std::vector<Node> nodes_;
    // Groups still to look at: the greatest bound first, and among equal bounds
    // the earliest group, which is the one that wins ties.
    struct Open {
        double bound;
        std::size_t first;
        std::size_t node;

        static bool after(const Open& a, const Open& b) {
            return a.bound < b.bound || (a.bound == b.bound && a.first > b.first);
        }
    };
    std::vector<Open> open_;
};

}  // namespace

float segment_distance(const InkPoint& p, const InkPoint& a, const InkPoint& b) { return Segment(a, b).distance(p); }

bool hit_test(const model::InkStroke& stroke, const InkPoint& p, float radius) {
    const std::span<const InkPoint> points = stroke.points;
    if (points.empty()) return false;

    const Box box = bounds(points);
    const float grow = stroke.width + radius;
    if (p.x < box.minx - grow || p.x > box.maxx + grow || p.y < box.miny - grow || p.y > box.maxy + grow) return false;

    const float reach = radius + stroke.width * 0.5f;
    const InkPoint& first = points.front();
    const InkPoint& last = points.back();
    switch (stroke.tool) {
        case DrawingTool::Line:
            return segment_distance(p, first, last) <= reach;
        case DrawingTool::Ellipse:
            return hits_ellipse(p, first, last, reach);
        case DrawingTool::Rectangle:
            return hits_rectangle(p, first, last, reach);
        default:
            return hits_polyline(p, points, reach);
    }
}

std::vector<InkPoint> simplify(std::span<const InkPoint> points, float tolerance) {
    const std::size_t n = points.size();
    if (n < 3) return {points.begin(), points.end()};

    std::vector<std::uint8_t> keep(n, 0);
    keep.front() = keep.back() = 1;
    // An explicit stack, so that a long stroke cannot exhaust the call stack.
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
    // Plain scans until they have gone over the stroke once; from then on long
    // ranges are searched through bounds on groups of points. Wavy strokes such as
    // handwriting split off one wave at a time, which makes plain scans quadratic.
    std::optional<PointBounds> bounds;
    bool bounds_tried = false;
    std::size_t scanned = 0;
    while (!ranges.empty()) {
        const auto [s, e] = ranges.back();
        ranges.pop_back();
        if (e <= s + 1) continue;

        const ThinningRule rule(points[s], points[e], tolerance);
        Farthest farthest{tolerance};
        if (bounds && e - s > 2 * PointBounds::group_size) {
            bounds->search(rule, s, e, farthest);
        } else {
            for (std::size_t i = s + 1; i < e; ++i) farthest.offer(i, rule.distance(points[i]));
            scanned += e - s - 1;
            if (!bounds_tried && scanned > n) {
                bounds_tried = true;
                bounds = PointBounds::build(points);
            }
        }
        if (!farthest.found()) continue;
        keep[farthest.index] = 1;
        ranges.emplace_back(s, farthest.index);
        ranges.emplace_back(farthest.index, e);
    }

    std::vector<InkPoint> kept;
    for (std::size_t i = 0; i < n; ++i) {
        if (keep[i]) kept.push_back(points[i]);
    }
    return kept;
}

std::optional<RecognizedShape> recognize(std::span<const InkPoint> points) {
    if (points.empty()) return std::nullopt;

    const Box box = bounds(points);
    const float w = box.maxx - box.minx;
    const float h = box.maxy - box.miny;
    const float extent = greatest(w, h);
    if (extent < 16.0f) return std::nullopt;

    const InkPoint& first = points.front();
    const InkPoint& last = points.back();
    const float chord = point_distance(first, last);

    if (chord >= 0.8f * extent) {
        const float tolerance = greatest(0.05f * chord, 4.0f);
        const Segment line(first, last);
        for (const InkPoint& p : points) {
            if (line.distance(p) > tolerance) return std::nullopt;
        }
        return RecognizedShape{DrawingTool::Line, {first.x, first.y, 0.5f}, {last.x, last.y, 0.5f}};
    }

    if (least(w, h) < 8.0f || chord > 0.3f * extent) return std::nullopt;

    const FitErrors errors = fit_errors(points, box, w, h);
    const bool ellipse = errors.rectangle > errors.ellipse;
    const float best = ellipse ? errors.ellipse : errors.rectangle;
    const float worse = ellipse ? errors.rectangle : errors.ellipse;
    if (best > 0.06f * least(w, h) || best > 0.8f * worse) return std::nullopt;
    return RecognizedShape{ellipse ? DrawingTool::Ellipse : DrawingTool::Rectangle,
                           {box.minx, box.miny, 0.5f},
                           {box.maxx, box.maxy, 0.5f}};
}

}  // namespace pimo::ink
