#pragma once
// Pure geometry of ink strokes: point-to-segment distance, hit testing for the
// eraser, thinning of finished freehand strokes and recognition of held strokes
// as lines, rectangles and ellipses.
//
// All arithmetic is in 32-bit floats; minimum and maximum ignore a NaN operand.

#include <optional>
#include <span>
#include <vector>

#include "core/model.h"

namespace pimo::ink {

// A freehand stroke recognised as a shape: its tool and two points with pressure
// 0.5 (the ends of a line, the least and greatest corners of a box).
struct RecognizedShape {
    model::DrawingTool tool = model::DrawingTool::Line;
    model::InkPoint first;
    model::InkPoint second;

    friend bool operator==(const RecognizedShape&, const RecognizedShape&) = default;
};

// Distance from p to the segment a-b; a zero-length segment gives the distance to a.
float segment_distance(const model::InkPoint& p, const model::InkPoint& a, const model::InkPoint& b);

// True when p lies within radius plus half the stroke width of the stroke as drawn:
// the outline of a shape stroke, the segment of a line, the polyline of freehand ink.
bool hit_test(const model::InkStroke& stroke, const model::InkPoint& p, float radius);

// The points that survive Douglas-Peucker thinning, in input order and unchanged.
// A point whose pressure differs from the start of its range by more than 0.15
// always counts as farther than the tolerance.
std::vector<model::InkPoint> simplify(std::span<const model::InkPoint> points, float tolerance);

// The line, rectangle or ellipse the stroke was meant to be, if any.
std::optional<RecognizedShape> recognize(std::span<const model::InkPoint> points);

}  // namespace pimo::ink
