#pragma once
// Pointer input on the page, without widgets: the events the canvas hands to
// the workbench's gesture handlers, the zones of a note that decide what a
// press does, and the wheel's arithmetic.
//
// The handlers themselves are `Workbench` operations (on_surface_down,
// on_gesture_move, on_gesture_up, on_surface_scroll); what they decide from a
// point lives here so that it can be checked against plain data.

#include <optional>
#include <span>

#include "app/surface/surface.h"
#include "core/model.h"

namespace pimo::surface {

// A left-button press. Position in window coordinates.
struct Press {
    Point position;
    int clicks = 1;        // 2 for the second click of a double click
    bool command = false;  // the platform's command modifier (Control here)
};

// A pointer move while a gesture may run.
struct Move {
    Point position;
    bool shift = false;
};

struct Release {
    Point position;
};

// A wheel turn: pixel deltas as they come, or line deltas (one notch: 3 lines).
struct Wheel {
    Point delta;
    bool lines = false;
    Point position;
    bool control = false;  // Meta here
    bool command = false;  // Control here
    bool shift = false;
};

inline constexpr float hit_slack = 3.0f;
inline constexpr float title_band = 95.0f;     // a double click above edits the title
inline constexpr float new_note_band = 120.0f;  // new notes start at or below
inline constexpr float line_step = 20.0f;       // pixels per wheel line
inline constexpr float zoom_in_step = 1.1f;
inline constexpr float zoom_out_step = 0.9090909f;
inline constexpr float max_note_position = 99'000.0f;

// The frame hit box: the body and its grip bar with 3 units of slack.
bool in_frame(const model::NoteBlock& note, Point p);
// The check box of a to-do note.
bool in_todo_box(const model::NoteBlock& note, Point p);
// The 14 × 14 bottom-right corner.
bool in_resize_corner(const model::NoteBlock& note, Point p);
// The grip bar above the body.
bool in_grip(const model::NoteBlock& note, Point p);

// The note under the point: the last in page order whose frame holds it.
const model::NoteBlock* hit(std::span<const model::NoteBlock> notes, Point p);

// What a press on a note does, in the order the zones are tried.
enum class NoteZone { TodoBox, Corner, Grip, Body };
NoteZone zone_of(const model::NoteBlock& note, Point p);

// The preview of a note dragged by d from its initial place or size.
model::NoteBlock moved(const model::NoteBlock& initial, Point d);
model::NoteBlock resized(const model::NoteBlock& initial, Point d);

// The scroll of a pan that began at `pan_scroll` with the pointer at `origin`.
Point panned(Point pan_scroll, Point origin, Point position, float zoom);

// The view after a wheel turn: zoom and scroll. A zoom that does not change
// (a tiny delta) leaves both as they were.
struct WheelResult {
    float zoom = 1.0f;
    Point scroll;
    bool zoomed = false;
};
WheelResult wheel(const Wheel& event, float zoom, Point scroll, const model::Rect& bounds);

// Where a new note goes on the page: under the lowest note, within 145..99,000.
float next_y(const model::NotePage* page);

}  // namespace pimo::surface
