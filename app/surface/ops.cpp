/*
 * Turns a scene into one flat list of paint operations, back to front: paper, title and date,
 * notes, stored ink, the stroke being drawn, then timeline outlines. The caller's parts choose
 * which of these are produced, so that layers can be painted separately. The page comes from the
 * timeline when it shows one, otherwise from the session's selection. View maps page units to
 * window pixels and also bounds what is worth painting. The surface is only read: its preview,
 * erased set and live stroke change the picture without changing the page.
 */
#include "app/surface/ops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "app/surface/edit_target.h"
#include "app/surface/view.h"
#include "app/timeline/timeline.h"
#include "core/blocks.h"
#include "core/connectors.h"
#include "core/session.h"
#include "core/timestamp.h"

namespace pimo::surface {

namespace {

constexpr float paper_top = 128.0f;
constexpr float title_block_end = 118.0f;

model::TextFormat plain_format(float size, Color color) {
    model::TextFormat f;
    f.font_family = "Segoe UI";
    f.font_size = size;
    f.color = color;
    return f;
}

void paper_ops(const model::NotePage& page, const View& v, const theme::Sheet& sheet, std::vector<Op>& ops) {
    if (page.paper == model::PaperStyle::Plain) return;
    const float s = page.paper == model::PaperStyle::Ruled ? 32.0f : 24.0f;
    // Scales with the zoom but stays at 0.6 pixels or more: at zoom 0.5, 0.4 is raised to 0.6.
    const float t = std::max(0.8f * v.zoom, 0.6f);
    // Ruled rows lie on multiples of 32, which 128 is one of. Grid and dot rows
    // keep to the lattice 128 + k·s, so they do not jump while scrolling.
    const float first_row = page.paper == model::PaperStyle::Ruled
                                ? std::max(s * std::floor(v.scroll.y / s), paper_top)
                                : paper_top + s * std::max(0.0f, std::floor((v.scroll.y - paper_top) / s));
    const float first_column = s * std::floor(v.scroll.x / s);
    // Starts at the last row at or above the top edge. With scroll.y 210, ruled paper begins at
    // 192 and grid paper at 128 + 3 * 24 = 200.
    for (float y = first_row; y <= v.bottom; y += s) {
        if (page.paper == model::PaperStyle::Dots) {
            for (float x = first_column; x <= v.right; x += s) {
                const Point c = v.window(x, y);
                ops.push_back({Op::Quad{{c.x - v.zoom, c.y - v.zoom, 2 * v.zoom, 2 * v.zoom},
                                        {v.zoom, v.zoom, v.zoom, v.zoom},
                                        sheet.rule}});
            }
        } else {
            ops.push_back({Op::Quad{{v.bounds.x, v.window(0, y).y, v.bounds.width, t}, {}, sheet.rule}});
        }
    }
    // Grid paper has its horizontal lines already from the loop above; only the columns are left.
    if (page.paper != model::PaperStyle::Grid) return;
    const float canvas_bottom = v.bounds.y + v.bounds.height;
    for (float x = first_column; x <= v.right; x += s) {
        const Point o = v.window(x, std::max(v.scroll.y, paper_top));
        // Every column starts at the same height, so once one lies below the canvas they all do.
        if (o.y >= canvas_bottom) break;
        ops.push_back({Op::Quad{{o.x, o.y, t, canvas_bottom - o.y}, {}, sheet.rule}});
    }
}

}  // namespace

// "%A, %B %-d, %Y     %-I:%M %p" in the timestamp's own offset, with English
// names whatever the user's locale.
std::string date_line(const model::Timestamp& t) {
    const std::int64_t days = model::timestamp::local_day(t);
    // What remains are the seconds since local midnight. For example, 47,100 gives hour 13 and
    // minute 5, printed as 1:05 PM.
    const std::int64_t seconds = t.utc_seconds + t.offset_seconds - days * 86'400;
    std::int64_t year = 0;
    unsigned month = 1, day = 1;
    model::timestamp::civil_from_days(days, year, month, day);
    const std::int64_t hour = seconds / 3600, minute = seconds % 3600 / 60;
    // Hours 0 and 12 both print as 12; the AM or PM below tells them apart.
    const std::int64_t hour12 = hour % 12 == 0 ? 12 : hour % 12;
    std::string out;
    out += model::timestamp::weekday_name(days);
    out += ", ";
    out += model::timestamp::month_name(month);
    out += ' ' + std::to_string(day) + ", " + std::to_string(year) + "     " + std::to_string(hour12) + ':';
    if (minute < 10) out += '0';
    out += std::to_string(minute);
    out += hour < 12 ? " AM" : " PM";
    return out;
}

namespace {

void title_ops(const model::NotePage& page, const Scene& scene, const View& v, const theme::Sheet& sheet,
               std::vector<Op>& ops) {
    if (v.scroll.y >= title_block_end) return;
    // While the title is being edited its text is left out, but the rule and the date are still
    // painted.
    if (!editing_title(scene.editing)) {
        model::TextFormat format = plain_format(32.0f, sheet.text);
        layout::LayoutParams p;
        p.text = page.title;
        p.format = format;
        p.width = 672.0f;
        p.inset_x = 10.0f;
        p.inset_y = std::bit_cast<float>(0x3FCCCCC0u);  // just below 1.6
        p.zoom = v.zoom;
        p.wrap = false;
        ops.push_back({Op::Text{layout::layout(p), v.window(38, 23), std::nullopt}});
    }
    const Point rule = v.window(48, 83);
    ops.push_back({Op::Quad{{rule.x, rule.y, 642 * v.zoom, 1}, {}, sheet.title_rule}});
    layout::ShapedLine date = layout::shape(date_line(page.created), plain_format(12.0f, sheet.muted), std::nullopt, v.zoom);
    const Point baseline = v.window(48, 105);
    // Read before the line is moved into its operation. Subtracting it turns the baseline at 105
    // into the top of the line.
    const float ascent = date.ascent();
    ops.push_back({Op::Line{std::move(date), {baseline.x, baseline.y - ascent}, std::nullopt}});
}

bool follows(const model::InkStroke& stroke, const model::NoteBlock& preview) {
    // An end without a block id is an empty optional, which never equals an id, so plain ink does
    // not match.
    return stroke.from_block_id == preview.id || stroke.to_block_id == preview.id;
}

// The connector re-routed to follow the note being dragged, when it is one of its ends.
std::optional<model::InkStroke> following_preview(const model::InkStroke& stroke, const model::NotePage& page,
                                                  const model::NoteBlock& preview) {
    if (!follows(stroke, preview)) return std::nullopt;
    // Routing needs both rectangles. With only one end attached, the stroke keeps its stored
    // points.
    if (!stroke.from_block_id || !stroke.to_block_id) return std::nullopt;
    auto rect_of = [&](const std::string& id) -> std::optional<model::Rect> {
        // The page still holds the note at its old place, so the preview has to stand in for it.
        const model::NoteBlock* b = id == preview.id ? &preview : model::find_block(page, id);
        if (!b) return std::nullopt;
        return model::Rect{b->x, b->y, b->width, b->height};
    };
    const auto from = rect_of(*stroke.from_block_id);
    const auto to = rect_of(*stroke.to_block_id);
    if (!from || !to) return std::nullopt;
    const auto ends = connectors::ends(*from, *to);
    if (!ends) return std::nullopt;
    // The copy keeps the id, so the erased check in paint_ops works on the routed stroke as well.
    model::InkStroke routed = stroke;
    routed.points = {ends->first, ends->second};
    return routed;
}

// Tests the bounding box, grown by the stroke width on each side. It can keep a diagonal stroke
// that only passes near the view, which costs some painting but loses nothing.
bool in_view(const model::InkStroke& stroke, const View& v) {
    if (stroke.points.empty()) return false;
    float min_x = stroke.points[0].x, max_x = min_x, min_y = stroke.points[0].y, max_y = min_y;
    for (const model::InkPoint& p : stroke.points) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const float w = stroke.width;
    return min_x - w <= v.right && max_x + w >= v.scroll.x && min_y - w <= v.bottom && max_y + w >= v.scroll.y;
}

// Wider than the test of the same name in ink.cpp: every tool except the three shapes counts here.
bool is_freehand(model::DrawingTool tool) {
    return tool != model::DrawingTool::Rectangle && tool != model::DrawingTool::Ellipse &&
           tool != model::DrawingTool::Line;
}

// Only the stretches of a freehand stroke that reach into the region: painting
// a thin strip of a long stroke then costs the strip, not the stroke. A stretch
// ends more than a stroke width outside the region, so its cap never shows there.
void trimmed_ink_ops(const Surface& surface, const model::InkStroke& stroke, const View& region, std::vector<Op>& ops) {
    const auto& p = stroke.points;
    // Shapes go whole because their two points define the figure and are not a path to cut. Below
    // three points there is nothing to trim.
    if (p.size() < 3 || !is_freehand(stroke.tool)) return ink_ops(surface, stroke, ops);
    const float m = stroke.width;
    auto touches = [&](const model::InkPoint& a, const model::InkPoint& b) {
        return std::min(a.x, b.x) - m <= region.right && std::max(a.x, b.x) + m >= region.scroll.x &&
               std::min(a.y, b.y) - m <= region.bottom && std::max(a.y, b.y) + m >= region.scroll.y;
    };
    // Starts without points and is reused for each stretch. The arrow and block ids are not
    // copied, as ink_ops reads the arrow only for lines.
    model::InkStroke piece;
    piece.id = stroke.id;
    piece.color = stroke.color;
    piece.width = stroke.width;
    piece.tool = stroke.tool;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (touches(p[i], p[i + 1])) {
            // A stretch opens with the start of its first segment, then each segment adds its end.
            // If only segments 1-2 and 2-3 touch, the piece is points 1, 2, 3.
            if (piece.points.empty()) piece.points.push_back(p[i]);
            piece.points.push_back(p[i + 1]);
        } else if (!piece.points.empty()) {
            ink_ops(surface, piece, ops);
            piece.points.clear();
        }
    }
    // A stretch that reaches the stroke's end is not closed by the loop and is painted here.
    if (!piece.points.empty()) ink_ops(surface, piece, ops);
}

}  // namespace

// The result points into the timeline or the session and is null when neither has a page.
const model::NotePage* painted_page(const Scene& scene) {
    if (scene.timeline && scene.timeline->shown) return &*scene.timeline->shown;
    return scene.session ? scene.session->selected_page() : nullptr;
}

std::vector<Op> paint_ops(const Scene& scene, const Parts& parts) {
    std::vector<Op> ops;
    const model::NotePage* page = painted_page(scene);
    if (!page || !scene.surface) return ops;
    const Surface& surface = *scene.surface;
    const View v(surface);

    if (parts.page) {
        const theme::Sheet sheet =
            theme::Palette::for_settings(workspace_of(*scene.session).settings).sheet(page->paper_color);
        paper_ops(*page, v, sheet, ops);
        title_ops(*page, scene, v, sheet, ops);
        // Page order puts later notes on top, the order that hit() in gestures.cpp walks
        // backwards.
        for (const model::NoteBlock& block : page->blocks) block_ops(scene, block, sheet, ops);
    }

    // By default the region is the whole view. An ink region, in page units, narrows only the
    // stored ink, not the live stroke.
    View region = v;
    if (parts.ink_region) {
        region.scroll = {parts.ink_region->x, parts.ink_region->y};
        region.right = parts.ink_region->x + parts.ink_region->width;
        region.bottom = parts.ink_region->y + parts.ink_region->height;
    }
    for (const model::InkStroke& stored : page->ink) {
        // Declared inside the loop because the stroke reference below may point to it. When no new
        // route is found, the stored stroke is painted.
        std::optional<model::InkStroke> routed;
        if (surface.preview) routed = following_preview(stored, *page, *surface.preview);
        // Split off, the strokes following a dragged note come with the live parts.
        const bool wanted = parts.split_following && surface.preview && follows(stored, *surface.preview)
                                ? parts.live
                                : parts.ink;
        if (!wanted) continue;
        const model::InkStroke& stroke = routed ? *routed : stored;
        // Strokes marked by the eraser disappear at once, though the page loses them only at
        // commit_erasing.
        if (surface.erased.contains(stroke.id)) continue;
        if (!in_view(stroke, region)) continue;
        if (parts.ink_region) {
            trimmed_ink_ops(surface, stroke, region, ops);
        } else {
            ink_ops(surface, stroke, ops);
        }
    }
    // Comes after the stored ink, so the stroke being drawn lies on top.
    if (parts.live && surface.stroke) ink_ops(surface, *surface.stroke, ops);

    // The timeline is given the selected page, not the painted one, to work out its outlines; they
    // appear only while it shows a page of its own.
    const model::NotePage* current = scene.session->selected_page();
    if (parts.outlines && current && scene.timeline && scene.timeline->shown) {
        for (const timeline::Outline& outline : scene.timeline->outlines(*current)) {
            const model::Rect r = v.window_rect(outline.rect.x, outline.rect.y, outline.rect.width, outline.rect.height);
            // The fill is 0, fully transparent, so only the 2-pixel border with its rounded
            // corners shows.
            ops.push_back({Op::Quad{r, {4, 4, 4, 4}, 0, {2, 2, 2, 2}, outline.color}});
        }
    }
    return ops;
}

// An empty list gives no path, and ink_ops then adds no operation.
std::optional<VectorPath> stroke_path(std::vector<Point> points, bool closed, float width) {
    if (points.empty()) return std::nullopt;
    return VectorPath{std::move(points), width, closed, false};
}

std::optional<VectorPath> fill_path(std::vector<Point> points) {
    if (points.empty()) return std::nullopt;
    // A filled path is closed and has width 0, since its area is painted and not its edge.
    return VectorPath{std::move(points), 0.0f, true, true};
}

}  // namespace pimo::surface
