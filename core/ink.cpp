#include "core/ink.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace pimo::ink {

using model::DrawingTool;
using model::InkPoint;

namespace {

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
        box.minx = std::fmin(box.minx, p.x);
        box.miny = std::fmin(box.miny, p.y);
        box.maxx = std::fmax(box.maxx, p.x);
        box.maxy = std::fmax(box.maxy, p.y);
    }
    return box;
}

// How far (x, y) lies from the ellipse with centre (cx, cy) and radii rx, ry,
// scaled by the smaller radius.
float ellipse_distance(float x, float y, float cx, float cy, float rx, float ry) {
    const float qx = (x - cx) / rx;
    const float qy = (y - cy) / ry;
    return std::fmin(rx, ry) * std::fabs(std::sqrt(qx * qx + qy * qy) - 1.0f);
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
        const float side = std::fmin(std::fmin(std::fmin(p.x - box.minx, box.maxx - p.x), p.y - box.miny), box.maxy - p.y);
        rectangle += std::fmax(0.0f, side);
        ellipse += ellipse_distance(p.x, p.y, cx, cy, rx, ry);
    }
    const auto count = static_cast<float>(points.size());
    return {rectangle / count, ellipse / count};
}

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

    // A clear change of pressure always counts as farther than the tolerance.
    const float pressure_distance = tolerance + 1.0f;
    std::vector<std::uint8_t> keep(n, 0);
    keep.front() = keep.back() = 1;
    // An explicit stack, so that a long stroke cannot exhaust the call stack.
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
    while (!ranges.empty()) {
        const auto [s, e] = ranges.back();
        ranges.pop_back();
        if (e <= s + 1) continue;

        const InkPoint& a = points[s];
        const Segment chord(a, points[e]);
        float best = tolerance;
        std::size_t candidate = 0;  // 0 lies outside every range's interior: no candidate
        for (std::size_t i = s + 1; i < e; ++i) {
            float dist = chord.distance(points[i]);
            if (std::fabs(points[i].pressure - a.pressure) > 0.15f) dist = std::fmax(dist, pressure_distance);
            if (dist > best) {
                best = dist;
                candidate = i;
            }
        }
        if (candidate == 0) continue;
        keep[candidate] = 1;
        ranges.emplace_back(s, candidate);
        ranges.emplace_back(candidate, e);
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
    const float extent = std::fmax(w, h);
    if (extent < 16.0f) return std::nullopt;

    const InkPoint& first = points.front();
    const InkPoint& last = points.back();
    const float chord = point_distance(first, last);

    if (chord >= 0.8f * extent) {
        const float tolerance = std::fmax(0.05f * chord, 4.0f);
        const Segment line(first, last);
        for (const InkPoint& p : points) {
            if (line.distance(p) > tolerance) return std::nullopt;
        }
        return RecognizedShape{DrawingTool::Line, {first.x, first.y, 0.5f}, {last.x, last.y, 0.5f}};
    }

    if (std::fmin(w, h) < 8.0f || chord > 0.3f * extent) return std::nullopt;

    const FitErrors errors = fit_errors(points, box, w, h);
    const bool ellipse = errors.rectangle > errors.ellipse;
    const float best = ellipse ? errors.ellipse : errors.rectangle;
    const float worse = ellipse ? errors.rectangle : errors.ellipse;
    if (best > 0.06f * std::fmin(w, h) || best > 0.8f * worse) return std::nullopt;
    return RecognizedShape{ellipse ? DrawingTool::Ellipse : DrawingTool::Rectangle,
                           {box.minx, box.miny, 0.5f},
                           {box.maxx, box.maxy, 0.5f}};
}

}  // namespace pimo::ink
