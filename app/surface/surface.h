#pragma once
// The page surface's state: everything the surface remembers between two input
// events (selection, the gesture in progress and its working copies, the view
// transform, the drawing tool and ink defaults, the active table cell, the
// picture cache and the note clipboard), and the note geometry that painting
// and hit testing agree on.
//
// Coordinates are page units unless named window coordinates. With the canvas
// bounds B, the zoom z and the scroll s:
//   page point   = (window point − B.origin) / z + s
//   window point = B.origin + (page point − s) × z

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "app/surface/pictures.h"
#include "app/platform/clock.h"
#include "app/platform/task_slot.h"
#include "core/model.h"

namespace pimo {
class Session;
}

namespace pimo::surface {

using model::Color;

enum class Gesture : std::uint8_t {
    Idle = 0,
    Draw = 1,     // press with the Pen, Highlighter, Rectangle, Ellipse or Line tool
    Connect = 2,  // press on a note with the Connect tool
    Erase = 3,    // press with the Eraser
    Move = 4,     // press on a note's grip bar
    Resize = 5,   // press on a note's bottom-right corner
    Pan = 6,      // press with the space bar held, or a middle-button press
};

struct Point {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const Point&, const Point&) = default;
};

// The active cell of the selected table.
struct Cell {
    std::size_t row = 0;
    std::size_t column = 0;

    friend bool operator==(const Cell&, const Cell&) = default;
};

// Height of the grip bar drawn directly above a note's body; the frame is body plus bar.
inline constexpr float grip_height = 12.0f;
// The zoom's limits: every zoom the page takes lies between them.
inline constexpr float min_zoom = 0.25f;
inline constexpr float max_zoom = 2.5f;

// The zoom on a grid of hundredths: the same steps always reach the same zooms,
// and steps back return exactly to where they began (100 % is exactly 1).
float grid_zoom(float zoom);

// The zoom a stored setting opens at: within the limits and on the grid, 100 % for no number.
inline float stored_zoom(float stored) {
    return std::isfinite(stored) ? grid_zoom(std::clamp(stored, min_zoom, max_zoom)) : 1.0f;
}

inline constexpr float max_scroll = 100'000.0f;

// The scroll that shows a page rectangle on a canvas of the bounds at the zoom:
// moved by the least distance that brings the rectangle in with a margin of 8,
// along each axis where it is out (left and top first); at least 0.
Point scroll_into_view(const model::Rect& target, Point scroll, const model::Rect& bounds, float zoom);

// The scroll that brings back a box the view has left wholly: along each axis
// where the view misses it, moved the least distance that shows the box's end
// nearest to the view, as much of that end as the view holds with a margin of 8
// either side; within 0..max_scroll. A view that meets the box keeps its scroll.
Point scroll_back_to(const model::Rect& box, Point scroll, const model::Rect& bounds, float zoom);

inline constexpr Color default_ink_color = 0xFF673AB7;
inline constexpr float default_ink_width = 3.0f;

class Surface {
public:
    explicit Surface(platform::Clock& clock);

    std::optional<std::string> selected;       // id of the selected note
    std::optional<std::string> hovered;        // id of the note under the pointer
    std::optional<model::InkStroke> stroke;    // the stroke or connector being drawn
    std::optional<model::NoteBlock> preview;   // live copy of the note being moved or resized
    std::optional<model::NoteBlock> initial;   // that note as the move or resize began
    std::optional<model::NoteBlock> clipboard; // the note clipboard
    platform::TaskSlot hold;                         // the pending hold-still timer of a pen stroke
    std::unordered_set<std::string> erased;    // strokes marked by the eraser; not painted
    Cell cell;
    Point pan_origin;        // window coordinates
    Point pan_scroll;
    model::Rect bounds;      // canvas bounds in window coordinates, stored by every canvas paint
    mutable Pictures images; // changed through painting's read-only access
    float zoom = 1.0f;
    Point scroll;            // page point shown at the canvas's top-left corner
    Color ink_color = default_ink_color;
    float ink_width = default_ink_width;
    model::InkPoint anchor;  // where the hold-still timer was last restarted
    model::InkPoint press;   // where the current gesture began
    bool straightened = false;
    bool space_down = false;
    Gesture gesture = Gesture::Idle;
    model::DrawingTool tool = model::DrawingTool::Select;

    // Abandons the gesture in progress; the selection, view, tool, ink defaults,
    // active cell, clipboard and picture cache survive.
    void cancel_gesture();

    // Resets the surface for the page now shown, selecting the note (and
    // scrolling it into view when the selected page holds it).
    void show_page(const Session& session, const std::optional<std::string>& note);

    // Scrolls the least distance that brings the note into the canvas's view (its
    // top-left corner first when it is larger than the view). Nothing moves while
    // the canvas has not been painted and its bounds are unknown.
    void reveal(const model::NoteBlock& note);
    // Whether some part of a page rectangle lies inside the canvas's view, and
    // whether a page point does. A canvas not painted yet has no view to leave:
    // everything counts as shown.
    bool meets_view(const model::Rect& box) const;
    bool shows(Point page) const;

    // Forgets the selection when its note is gone from the selected page, and
    // the cached pictures of notes gone from the whole workspace.
    void forget_missing(const Session& session);

    // The picture of a picture note, from the cache when its bytes are the ones
    // cached; a miss starts decoding off the UI thread.
    PictureLookup image(const model::NoteBlock& note) const { return images.lookup(note); }

    // Page ↔ window coordinates through the stored bounds.
    Point to_window(Point page) const;
    Point to_page(Point window) const;
};

// The session's document, read-only: the one place that knows how the session hands it out.
const model::Workspace& workspace_of(const Session& session);

// The display height of a note container in page units: text kinds by their
// laid-out text (at least 40), tables 42 a row (at least 42), others as stored.
float measure_height(const model::NoteBlock& note);
// The height of a note grown to fit its text: the larger of `height` and the
// measured height, cut at the tallest a container may be (20,000), so that a
// text measuring more still leaves a note the page accepts.
float fitted_height(const model::NoteBlock& note, float height);

}  // namespace pimo::surface
