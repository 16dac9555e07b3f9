// The geometry of pointer gestures on the page: the note hit test and its
// zones, moved and resized notes, panning, the wheel, and where a new note
// goes. The workbench runs the gestures themselves (workbench/surface_gestures.cpp).

#include "app/surface/gestures.h"

#include <algorithm>
#include <cmath>

#include <QPointer>

#include "app/surface/ink.h"
#include "app/text/layout.h"
#include "core/connectors.h"
#include "core/limits.h"
#include "core/links.h"
#include "core/rich_text.h"
#include "core/table.h"

namespace pimo::surface {

namespace {

// NaN is caught first because std::clamp would hand it back unchanged, and the scroll would then
// stay NaN in later sums.
float clamp_scroll(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, max_scroll); }

}  // namespace

bool in_frame(const model::NoteBlock& n, Point p) {
    return n.x - hit_slack <= p.x && p.x <= n.x + n.width + hit_slack && n.y - grip_height - hit_slack <= p.y &&
           p.y <= n.y + n.height + hit_slack;
}

bool in_todo_box(const model::NoteBlock& n, Point p) {
    // There is no left bound here, so the answer only makes sense for a point in_frame has
    // accepted.
    return n.kind == model::BlockKind::Checklist && p.x < n.x + 33.0f && n.y + 5.0f <= p.y && p.y <= n.y + 36.0f;
}

bool in_resize_corner(const model::NoteBlock& n, Point p) {
    return p.x > n.x + n.width - 14.0f && p.y > n.y + n.height - 14.0f;
}

// Reaches 4 units into the body and has no upper bound, so it too relies on in_frame.
bool in_grip(const model::NoteBlock& n, Point p) { return p.y < n.y + 4.0f; }

const model::NoteBlock* hit(std::span<const model::NoteBlock> notes, Point p) {
    // Runs backwards because paint_ops paints blocks in page order, which puts later notes on top.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (in_frame(*it, p)) return &*it;
    return nullptr;
}

// At 120 by 40, the smallest size resized gives, the zones are disjoint: the grip ends at y + 4,
// the box at x + 33, and the corner starts past x + 106.
NoteZone zone_of(const model::NoteBlock& note, Point p) {
    if (in_todo_box(note, p)) return NoteZone::TodoBox;
    if (in_resize_corner(note, p)) return NoteZone::Corner;
    if (in_grip(note, p)) return NoteZone::Grip;
    return NoteZone::Body;
}

// The offset counts from the initial note, not from the last move, so a drag past a limit and back
// loses nothing to the clamp.
model::NoteBlock moved(const model::NoteBlock& initial, Point d) {
    model::NoteBlock note = initial;
    note.x = std::clamp(initial.x + d.x, 0.0f, max_note_position);
    note.y = std::clamp(initial.y + d.y, new_note_band, max_note_position);
    return note;
}

model::NoteBlock resized(const model::NoteBlock& initial, Point d) {
    model::NoteBlock note = initial;
    note.width = std::clamp(initial.width + d.x, 120.0f, limits::max_note_side);
    note.height = std::clamp(initial.height + d.y, 40.0f, limits::max_note_side);
    return note;
}

Point panned(Point pan_scroll, Point origin, Point position, float zoom) {
    // Window pixels become page units: at zoom 2, dragging 100 pixels right lowers the scroll by
    // 50.
    return {clamp_scroll(pan_scroll.x - (position.x - origin.x) / zoom),
            clamp_scroll(pan_scroll.y - (position.y - origin.y) / zoom)};
}

WheelResult wheel(const Wheel& event, float zoom, Point scroll, const model::Rect& bounds) {
    const float factor = event.lines ? line_step : 1.0f;
    const float dx = event.delta.x * factor, dy = event.delta.y * factor;
    WheelResult out{zoom, scroll, false};
    if (event.command || event.control) {
        if (std::fabs(dy) < 0.01f) return out;
        const float next = grid_zoom(std::clamp(zoom * (dy > 0.0f ? zoom_in_step : zoom_out_step), min_zoom, max_zoom));
        // The page point under the pointer stays where it is.
        const float ex = event.position.x - bounds.x, ey = event.position.y - bounds.y;
        // With ex 220, scroll 50 and zoom going from 1 to 1.1, the page point is 270 and the new
        // scroll 270 - 200 = 70. Where the clamp cuts in, the point does shift.
        out.scroll = {clamp_scroll(ex / zoom + scroll.x - ex / next), clamp_scroll(ey / zoom + scroll.y - ey / next)};
        out.zoom = next;
        out.zoomed = true;
        return out;
    }
    if (dx == 0.0f && event.shift)
        out.scroll.x = clamp_scroll(scroll.x - dy / zoom);
    else
        out.scroll = {clamp_scroll(scroll.x - dx / zoom), clamp_scroll(scroll.y - dy / zoom)};
    return out;
}

float next_y(const model::NotePage* page) {
    if (!page || page->blocks.empty()) return 145.0f;
    float bottom = page->blocks.front().y + page->blocks.front().height;
    for (const auto& block : page->blocks) bottom = std::max(bottom, block.y + block.height);
    // A lowest edge at 300 gives 324; one at 100 gives 124, which is raised to 145.
    return std::clamp(bottom + 24.0f, 145.0f, max_note_position);
}

}  // namespace pimo::surface
