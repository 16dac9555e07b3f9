/*
 * Carries an ink stroke or an erasure from press to release through state kept on the surface, and
 * turns strokes into paint operations. A press fills surface.stroke, moves extend it, and the
 * release takes it out and appends it to the selected page as a session edit. Erasing gathers
 * stroke ids in surface.erased and touches the page only at release. A pen stroke may be
 * straightened in between, which changes its tool and freezes it. Points are in page units, so
 * window-pixel radii are divided by the zoom.
 */
#include "app/surface/ink.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/surface/ops.h"
#include "app/surface/view.h"
#include "core/ink.h"
#include "core/limits.h"
#include "core/session.h"

namespace pimo::surface {

namespace {

using model::DrawingTool;
using model::InkPoint;

bool is_shape(DrawingTool tool) {
    return tool == DrawingTool::Rectangle || tool == DrawingTool::Ellipse || tool == DrawingTool::Line;
}

bool is_freehand(DrawingTool tool) { return tool == DrawingTool::Pen || tool == DrawingTool::Highlighter; }

// A point as recorded: pressure 0.5, and within what a page accepts, so that a
// drag far outside the canvas still gives a stroke the page takes.
InkPoint recorded(InkPoint p) {
    auto clamp = [](float v) {
        return std::isnan(v) ? 0.0f : std::clamp(v, -limits::max_coordinate, limits::max_coordinate);
    };
    // Pressure 0.5 is neutral: the width factor in ink_ops is 0.5 + (0.5 + 0.5) / 2 = 1.
    return {clamp(p.x), clamp(p.y), 0.5f};
}

float sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }  // the sign of 0 is +1

}  // namespace

// Ink width 2 gives 12, 5 gives 20 and 30 gives 100.
float highlighter_width(float ink_width) { return std::min(std::max(4.0f * ink_width, 12.0f), 100.0f); }

std::string draw_label(DrawingTool tool) {
    switch (tool) {
    case DrawingTool::Select: return "Draw select";
    case DrawingTool::Type: return "Draw type";
    case DrawingTool::Pen: return "Draw pen";
    case DrawingTool::Highlighter: return "Draw highlighter";
    case DrawingTool::Eraser: return "Draw eraser";
    case DrawingTool::Rectangle: return "Draw rectangle";
    case DrawingTool::Ellipse: return "Draw ellipse";
    case DrawingTool::Line: return "Draw line";
    case DrawingTool::Connect: return "Draw connect";
    }
    return "Draw pen";
}

void start_stroke(Surface& surface, InkPoint p) {
    p = recorded(p);
    model::InkStroke stroke;
    // The stroke has a point from the start, which extend_stroke relies on when it calls back().
    stroke.points = {p};
    stroke.color = surface.ink_color;
    stroke.width = surface.tool == DrawingTool::Highlighter ? highlighter_width(surface.ink_width) : surface.ink_width;
    stroke.tool = surface.tool;
    surface.stroke = std::move(stroke);
    surface.gesture = Gesture::Draw;
    surface.anchor = p;
}

void extend_stroke(Surface& surface, InkPoint p, bool shift, std::function<void()> on_hold) {
    // After straightening, the two points describe the recognised shape, and further moves must
    // not overwrite them.
    if (surface.straightened || !surface.stroke) return;
    model::InkStroke& stroke = *surface.stroke;
    p = recorded(p);
    if (is_shape(stroke.tool)) {
        if (shift) {
            // The larger extent is used on both axes: from (10, 10) to (40, 20), t is 30 and the
            // point becomes (40, 40). The result goes through recorded again because squaring can
            // push it out of range.
            const float dx = p.x - surface.press.x, dy = p.y - surface.press.y;
            const float t = std::max(std::fabs(dx), std::fabs(dy));
            p = recorded({surface.press.x + sign(dx) * t, surface.press.y + sign(dy) * t, 0.5f});
        }
        // A shape has at most two points: the first move adds the second, later moves replace it.
        if (stroke.points.size() == 1) {
            stroke.points.push_back(p);
        } else {
            stroke.points.back() = p;
        }
        return;
    }
    // This reference points into the vector, so it must not be read after the push_back below.
    const InkPoint& last = stroke.points.back();
    const bool moved = std::fabs(p.x - last.x) + std::fabs(p.y - last.y) >= smallest_step;
    // At the point limit new points are dropped, but the hold check below still runs.
    if (moved && stroke.points.size() < limits::max_stroke_points) {
        stroke.points.push_back(p);
    }
    if (stroke.tool != DrawingTool::Pen) return;
    const float dx = p.x - surface.anchor.x, dy = p.y - surface.anchor.y;
    const float radius = hold_radius / surface.zoom;
    // Jitter within the radius leaves the timer running, so a hand that is nearly still counts as
    // holding. At zoom 2 the radius is 1.5 page units. Until the pointer first leaves it, no timer
    // is started here.
    if (dx * dx + dy * dy > radius * radius) {
        surface.anchor = p;
        surface.hold.start(hold_still_time, std::move(on_hold));
    }
}

bool straighten_stroke(Surface& surface) {
    // The timer fires on its own schedule, so the stroke may be gone or the gesture changed by
    // then.
    if (!surface.stroke || surface.stroke->tool != DrawingTool::Pen || surface.gesture != Gesture::Draw) return false;
    const std::optional<ink::RecognizedShape> shape = ink::recognize(surface.stroke->points);
    if (!shape) return false;
    // The new tool also decides the undo label and, being a shape, keeps commit_stroke from
    // simplifying the points.
    surface.stroke->tool = shape->tool;
    surface.stroke->points = {shape->first, shape->second};
    surface.straightened = true;
    return true;
}

Result<void> commit_stroke(Surface& surface, Session& session) {
    if (!surface.stroke) return {};
    model::InkStroke stroke = std::move(*surface.stroke);
    // The surface lets go of the stroke before anything can fail, so a failed commit leaves no
    // live stroke behind.
    surface.stroke.reset();
    if (is_freehand(stroke.tool)) stroke.points = ink::simplify(stroke.points, simplify_tolerance);
    const std::optional<std::string> page = session.selected_page_id();
    if (!page) return fail("Page not found.");
    const std::string label = draw_label(stroke.tool);
    return session.edit_page(*page, label, false, [&](model::NotePage& p) -> Result<void> {
        // The stroke is moved out of the capture, so this edit can deliver it only once.
        p.ink.push_back(std::move(stroke));
        return {};
    });
}

void start_erasing(Surface& surface, const Session& session, InkPoint p) {
    // Marks left from an earlier gesture would otherwise be deleted along with the new ones.
    surface.erased.clear();
    surface.gesture = Gesture::Erase;
    erase_at(surface, session, p);
}

// Only ids are collected; the page stays as it is, and paint_ops skips the marked strokes
// meanwhile.
void erase_at(Surface& surface, const Session& session, InkPoint p) {
    const model::NotePage* page = session.selected_page();
    if (!page) return;
    const float radius = eraser_radius / surface.zoom;
    const InkPoint at{p.x, p.y, 0.5f};
    for (const model::InkStroke& stroke : page->ink) {
        // The empty check also guards the points[0] reads below.
        if (stroke.points.empty() || surface.erased.contains(stroke.id)) continue;
        // The box of the points, grown by what the hit test allows, rules most strokes out cheaply.
        const float reach = radius + stroke.width / 2 + 1.0f;
        bool near = false;
        float min_x = stroke.points[0].x, max_x = min_x, min_y = stroke.points[0].y, max_y = min_y;
        for (const InkPoint& q : stroke.points) {
            min_x = std::min(min_x, q.x);
            max_x = std::max(max_x, q.x);
            min_y = std::min(min_y, q.y);
            max_y = std::max(max_y, q.y);
        }
        near = at.x >= min_x - reach && at.x <= max_x + reach && at.y >= min_y - reach && at.y <= max_y + reach;
        if (near && ink::hit_test(stroke, at, radius)) surface.erased.insert(stroke.id);
    }
}

Result<void> commit_erasing(Surface& surface, Session& session) {
    if (surface.erased.empty()) return {};
    // Emptying the set first means that strokes show again if the edit fails.
    const std::unordered_set<std::string> taken = std::exchange(surface.erased, {});
    const std::optional<std::string> page = session.selected_page_id();
    if (!page) return fail("Page not found.");
    return session.edit_page(*page, "Erase ink", false, [&](model::NotePage& p) -> Result<void> {
        std::erase_if(p.ink, [&](const model::InkStroke& s) { return taken.contains(s.id); });
        return {};
    });
}

// ------------------------------------------------------------------ painting

Color ink_color(const model::InkStroke& stroke) {
    if (stroke.tool != DrawingTool::Highlighter) return stroke.color;
    // Replaces the top byte, the alpha, and keeps the colour's other three bytes.
    return (stroke.color & 0x00FFFFFFu) | (highlighter_alpha << 24);
}

// With opaque set, alpha is forced to 255, for highlighter strokes too.
void ink_ops(const Surface& surface, const model::InkStroke& stroke, std::vector<Op>& ops, bool opaque) {
    if (stroke.points.empty()) return;
    const View v(surface);
    const float z = v.zoom;
    const float w = stroke.width * z;
    const Color color = opaque ? ink_color(stroke) | 0xFF000000u : ink_color(stroke);
    auto window = [&](const InkPoint& p) { return v.window(p.x, p.y); };
    auto add = [&](std::optional<VectorPath> path) {
        if (path) ops.push_back({Op::Path{std::move(*path), color}});
    };
    auto dot = [&] {
        const Point c = window(stroke.points.front());
        // A square with corner radii of half its side is a disc of diameter w; a single point has
        // no segment to stroke.
        ops.push_back({Op::Quad{{c.x - w / 2, c.y - w / 2, w, w}, {w / 2, w / 2, w / 2, w / 2}, color}});
    };
    const InkPoint& first = stroke.points.front();
    const InkPoint& last = stroke.points.back();

    switch (stroke.tool) {
    case DrawingTool::Highlighter: {
        if (stroke.points.size() == 1) return dot();
        std::vector<Point> points;
        points.reserve(stroke.points.size());
        for (const InkPoint& p : stroke.points) points.push_back(window(p));
        // One path at one width: pressure is ignored, and the translucent colour has no joints
        // between runs where it could be laid twice.
        return add(stroke_path(std::move(points), false, w));
    }
    case DrawingTool::Line: {
        add(stroke_path({window(first), window(last)}, false, w));
        if (!stroke.arrow_end) return;
        const float dx = last.x - first.x, dy = last.y - first.y;
        // The floor avoids dividing by zero when both ends coincide; the head then collapses onto
        // the end point.
        const float length = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
        const float ux = dx / length, uy = dy / length;
        // In page units: width 4 gives a head 14 long and 6.3 to each side, while width 2 gives 7,
        // raised to 9.
        const float head = std::max(3.5f * stroke.width, 9.0f);
        const float half = 0.45f * head;
        const float bx = last.x - ux * head, by = last.y - uy * head;
        return add(fill_path({window(last), v.window(bx - uy * half, by + ux * half), v.window(bx + uy * half, by - ux * half)}));
    }
    case DrawingTool::Rectangle: {
        // The drag may have gone in any direction, so the corners are sorted first.
        const float x0 = std::min(first.x, last.x), x1 = std::max(first.x, last.x);
        const float y0 = std::min(first.y, last.y), y1 = std::max(first.y, last.y);
        return add(stroke_path({v.window(x0, y0), v.window(x1, y0), v.window(x1, y1), v.window(x0, y1)}, true, w));
    }
    case DrawingTool::Ellipse: {
        const float cx = (first.x + last.x) / 2, cy = (first.y + last.y) / 2;
        const float rx = std::fabs(last.x - first.x) / 2, ry = std::fabs(last.y - first.y) / 2;
        std::vector<Point> points;
        points.reserve(72);
        // The points lie 5 degrees apart and stop at 355, since the closed path joins the last to
        // the first.
        for (int i = 0; i < 72; ++i) {
            const float theta = static_cast<float>(i) / 72.0f * 6.2831855f;
            points.push_back(v.window(cx + rx * std::cos(theta), cy + ry * std::sin(theta)));
        }
        return add(stroke_path(std::move(points), true, w));
    }
    default:
        break;
    }

    if (stroke.points.size() == 1) return dot();
    // Runs of segments of one quantised width, each one path.
    const auto& p = stroke.points;
    auto segment_width = [&](std::size_t i) {
        // Rounds to quarter pixels so that small pressure changes do not split the run: at zoom 1,
        // width 3 and pressures 0.5 and 0.7, 3.3 becomes 3.25.
        return std::round(4.0f * z * stroke.width * (0.5f + (p[i].pressure + p[i + 1].pressure) / 2.0f)) / 4.0f;
    };
    std::vector<Point> run{window(p[0]), window(p[1])};
    run.reserve(p.size());
    float run_width = segment_width(0);
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
        const float wi = segment_width(i);
        if (wi != run_width) {
            const Point joint = run.back();
            // The next run starts at the last point of this one, so no gap opens where the width
            // changes.
            add(stroke_path(std::exchange(run, {joint}), false, run_width));
            run_width = wi;
        }
        run.push_back(window(p[i + 1]));
    }
    add(stroke_path(std::move(run), false, run_width));
}

}  // namespace pimo::surface
