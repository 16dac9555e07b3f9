#pragma once
// The page canvas as a list of paint operations: `paint_ops` turns the page in
// view and the surface state into `Op`s in painting order, and `execute` paints
// such a list with a QPainter. Every position, size, radius and width an `Op`
// holds is in window pixels, already transformed; colours are 0xAARRGGBB.
//
// The list is rebuilt for every frame and nothing of it is kept, so its making
// stays within the visible page region: paper rows and columns in view, notes
// and strokes that reach into it, the visible cells of a table.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QImage>

#include "app/surface/surface.h"
#include "app/surface/target.h"
#include "app/text/layout.h"
#include "app/kit/theme.h"
#include "core/model.h"

class QPainter;

namespace pimo {
class Session;
}
namespace pimo::timeline {
struct Timeline;
}

namespace pimo::surface {

// A polyline built for painting: stroked with round caps and joins (miter limit
// 4) at its width, or filled.
struct VectorPath {
    std::vector<Point> points;
    float width = 0.0f;
    bool closed = false;
    bool filled = false;

    friend bool operator==(const VectorPath&, const VectorPath&) = default;
};

struct Op {
    // A rectangle with per-corner radii (top-left, top-right, bottom-right,
    // bottom-left), a fill (0: none) and a solid border inside it (top, right,
    // bottom, left widths; 0: none).
    struct Quad {
        model::Rect bounds;
        std::array<float, 4> radii{};
        Color fill = 0;
        std::array<float, 4> borders{};
        Color border = 0;

        friend bool operator==(const Quad&, const Quad&) = default;
    };
    struct Path {
        VectorPath path;
        Color color = 0;

        friend bool operator==(const Path&, const Path&) = default;
    };
    // A laid-out text with its origin at the point.
    struct Text {
        layout::TextLayout layout;
        Point origin;
        std::optional<model::Rect> clip;
    };
    // One shaped line with its line box's top-left corner at the point.
    struct Line {
        layout::ShapedLine line;
        Point origin;
        std::optional<model::Rect> clip;
    };
    // A decoded picture fitted into the rectangle: whole, aspect kept, at its top-left.
    struct Image {
        std::shared_ptr<const Picture> picture;
        model::Rect rect;
    };

    std::variant<Quad, Path, Text, Line, Image> value;
};

// What painting reads: the session (the selected page and the settings), the
// surface, the text edit in progress and the page timeline.
struct Scene {
    const Session* session = nullptr;
    const Surface* surface = nullptr;
    const Target* editing = nullptr;  // what the text edit in progress edits, if one is
    const timeline::Timeline* timeline = nullptr;
};

// The page painted: the timeline's shown page while it has one, else the selected page.
const model::NotePage* painted_page(const Scene& scene);

// Which parts of the page to paint: a view that keeps the stored ink as a
// picture of its own paints the other parts around it.
struct Parts {
    bool page = true;      // paper, title block and note containers
    bool ink = true;       // the stored strokes
    bool live = true;      // the stroke being drawn
    bool outlines = true;  // the timeline's change outlines
    // Where stored strokes must reach to be painted (page units); the view when none.
    std::optional<model::Rect> ink_region;
    // Leaves out the strokes that follow the note being dragged (painted with the live parts instead).
    bool split_following = false;
};

// The operations of the page in view, in painting order: paper, title block,
// note containers, ink (the stroke being drawn last), timeline outlines.
// Empty without a page.
std::vector<Op> paint_ops(const Scene& scene, const Parts& parts = {});

// Appends what one note container shows (content, tag badges, outline and handles).
void block_ops(const Scene& scene, const model::NoteBlock& block, const theme::Sheet& sheet, std::vector<Op>& ops);

// Appends the operations of one stroke. Opaque ones take the colour at full
// alpha, for a layer that is laid over the page at `ink_color`'s alpha.
void ink_ops(const Surface& surface, const model::InkStroke& stroke, std::vector<Op>& ops, bool opaque = false);

// The colour a stroke is painted in: its own, or translucent for the highlighter.
Color ink_color(const model::InkStroke& stroke);

// A stroked polyline through the window points; none without points.
std::optional<VectorPath> stroke_path(std::vector<Point> points, bool closed, float width);
// A filled polygon through the window points; none without points.
std::optional<VectorPath> fill_path(std::vector<Point> points);

// The date line under the title: "%A, %B %-d, %Y     %-I:%M %p" in the
// timestamp's own offset, with English names and AM/PM whatever the locale.
std::string date_line(const model::Timestamp& created);

// The size line of an attachment card: kibibytes with one decimal and a point,
// whatever the locale, then " KB · Double-click to save".
std::string attachment_size_line(std::size_t bytes);

// Paints the operations in order with the painter's current transform.
void execute(QPainter& painter, const std::vector<Op>& ops);
// Paints only the operations that may reach into the region (window pixels),
// for a painter clipped to it.
void execute(QPainter& painter, const std::vector<Op>& ops, const model::Rect& region);
void execute(QPainter& painter, const Op& op);

}  // namespace pimo::surface
