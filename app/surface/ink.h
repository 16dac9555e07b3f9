#pragma once
// Ink on the page: the steps of the Draw and Erase gestures, the hold-still
// straightening of a pen stroke into a line, rectangle or ellipse, and the
// paint operations of one stroke (`ink_ops`, declared with the page painter).
//
// The steps work on the surface and the session alone; the pointer handlers
// call them at press, move and release with the pointer's page point.

#include <chrono>
#include <functional>

#include "app/surface/surface.h"
#include "core/error.h"
#include "core/model.h"

namespace pimo {
class Session;
}

namespace pimo::surface {

inline constexpr std::chrono::milliseconds hold_still_time{350};
inline constexpr float smallest_step = 0.3f;               // page units, |dx| + |dy|
inline constexpr float simplify_tolerance = 0.35f;
inline constexpr float hold_radius = 3.0f;                 // window pixels
inline constexpr float eraser_radius = 9.0f;               // window pixels
inline constexpr Color highlighter_alpha = 90;             // of 255

// The width of a new highlighter stroke: four times the ink width, at least 12,
// and at most 100, the widest stroke a page accepts.
float highlighter_width(float ink_width);

// Press with the Pen, Highlighter, Rectangle, Ellipse or Line tool at page point p.
void start_stroke(Surface& surface, model::InkPoint p);

// A move while drawing. Shape strokes hold the press point and the current point
// (squared or at 45° with Shift); freehand strokes take the point when it is far
// enough from the last. A pen moving out of the hold radius restarts the
// hold-still timer, which then runs `on_hold`.
void extend_stroke(Surface& surface, model::InkPoint p, bool shift, std::function<void()> on_hold);

// The hold-still timer fired: a pen stroke being drawn becomes the shape it was
// meant to be, if any. True when the stroke changed.
bool straighten_stroke(Surface& surface);

// Release while drawing: the stroke goes into the selected page as one undo step
// ("Draw pen", "Draw highlighter", ...); freehand strokes are simplified first.
// Nothing is committed without a stroke.
Result<void> commit_stroke(Surface& surface, Session& session);

// Press with the Eraser: starts a new set of marks and marks at the point.
void start_erasing(Surface& surface, const Session& session, model::InkPoint p);

// Marks the strokes of the selected page within the eraser radius of the point.
void erase_at(Surface& surface, const Session& session, model::InkPoint p);

// Release while erasing: the marked strokes leave the page as one "Erase ink"
// step; nothing is recorded when none was marked.
Result<void> commit_erasing(Surface& surface, Session& session);

// The undo label of committing a stroke drawn with the tool.
std::string draw_label(model::DrawingTool tool);

}  // namespace pimo::surface
