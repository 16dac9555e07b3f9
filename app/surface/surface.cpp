/*
 * Holds the view's arithmetic and the upkeep of the surface's state. Scroll functions work in page
 * units, dividing the canvas bounds by the zoom to get the view's size, and to_window and to_page
 * convert between the two systems with the same scroll and zoom. Changing pages cancels the
 * gesture before resetting the view, and forget_missing drops selections and pictures whose notes
 * are gone. Note heights come from measuring the content, with fitted_height applying the upper
 * limit.
 */
#include "app/surface/surface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include "app/surface/note_layout.h"
#include "app/text/layout.h"
#include "core/blocks.h"
#include "core/limits.h"
#include "core/rich_text.h"
#include "core/session.h"

namespace pimo::surface {

const model::Workspace& workspace_of(const Session& session) { return session.workspace(); }

Surface::Surface(platform::Clock& clock) : hold(clock) {}

Point scroll_into_view(const model::Rect& target, Point scroll, const model::Rect& bounds, float zoom) {
    // The view counts as at least 50 units a side, so a canvas with no size yet still gives a
    // usable scroll.
    const float view_w = std::max(bounds.width / zoom, 50.0f), view_h = std::max(bounds.height / zoom, 50.0f);
    if (target.x < scroll.x)
        scroll.x = std::max(target.x - 8.0f, 0.0f);
    else if (target.x + target.width > scroll.x + view_w)
        scroll.x = std::max(target.x + target.width - view_w + 8.0f, 0.0f);
    // With a view 400 high at scroll 0, a target from 500 to 600 gives 600 − 400 + 8 = 208,
    // leaving 8 units below it.
    if (target.y < scroll.y)
        scroll.y = std::max(target.y - 8.0f, 0.0f);
    else if (target.y + target.height > scroll.y + view_h)
        scroll.y = std::max(target.y + target.height - view_h + 8.0f, 0.0f);
    return scroll;
}

Point scroll_back_to(const model::Rect& box, Point scroll, const model::Rect& bounds, float zoom) {
    const float view_w = std::max(bounds.width / zoom, 50.0f), view_h = std::max(bounds.height / zoom, 50.0f);
    // A box that only touches the view's edge counts as missed.
    const auto misses = [](float start, float length, float shown, float view) {
        return start + length <= shown || start >= shown + view;
    };
    const bool out_x = misses(box.x, box.width, scroll.x, view_w);
    const bool out_y = misses(box.y, box.height, scroll.y, view_h);
    if (!out_x && !out_y) return scroll;
    // The part of the box along one axis the view comes back to: its last units
    // when the view has gone past it, its first when the view stands before it.
    const auto nearest_end = [](float& start, float& length, float shown, float view) {
        // A box from 0 to 1,000 with a 400 view at 1,500 keeps its last 384 units, from 616.
        // scroll_into_view then goes to 608, and the view ends at 1,008, 8 past the box. The view
        // is at least 50, so the part can't turn negative through the 16 taken off.
        const float part = std::min(length, view - 16.0f);
        if (shown > start) start += length - part;
        length = part;
    };
    model::Rect target = box;
    if (out_x) nearest_end(target.x, target.width, scroll.x, view_w);
    if (out_y) nearest_end(target.y, target.height, scroll.y, view_h);
    // This may also shift an axis the view still meets, so the return takes the moved value only
    // for the axes that were out.
    const Point moved = scroll_into_view(target, scroll, bounds, zoom);
    return {out_x ? std::clamp(moved.x, 0.0f, max_scroll) : scroll.x,
            out_y ? std::clamp(moved.y, 0.0f, max_scroll) : scroll.y};
}

void Surface::cancel_gesture() {
    gesture = Gesture::Idle;
    stroke.reset();
    hold.cancel();
    straightened = false;
    preview.reset();
    initial.reset();
    erased.clear();
}

void Surface::show_page(const Session& session, const std::optional<std::string>& note) {
    cancel_gesture();
    scroll = {};
    // The id is selected whether or not the selected page holds it; only the scrolling depends on
    // finding the note. A note at (200, 400) gives scroll (140, 250), leaving 60 units to its left
    // and 150 above.
    selected = note;
    cell = {};
    if (!note) return;
    const model::NotePage* page = session.selected_page();
    if (!page) return;
    if (const model::NoteBlock* block = model::find_block(*page, *note)) {
        scroll = {std::max(block->x - 60.0f, 0.0f), std::max(block->y - 150.0f, 0.0f)};
    }
}

void Surface::reveal(const model::NoteBlock& note) {
    if (bounds.width <= 0.0f || bounds.height <= 0.0f || zoom <= 0.0f) return;
    constexpr float margin = 16.0f;
    // In a 400 view at 0, a note from 500 to 600 scrolls to 600 + 16 − 400 = 216. One longer than
    // 368 can't fit with both margins, so it is shown from its start.
    const auto along = [](float start, float length, float shown, float view) {
        if (start >= shown && start + length <= shown + view) return shown;
        if (start < shown || length + 2 * margin > view) return std::clamp(start - margin, 0.0f, max_scroll);
        return std::clamp(start + length + margin - view, 0.0f, max_scroll);
    };
    scroll = {along(note.x, note.width, scroll.x, bounds.width / zoom),
              along(note.y, note.height, scroll.y, bounds.height / zoom)};
}

bool Surface::meets_view(const model::Rect& box) const {
    if (bounds.width <= 0.0f || bounds.height <= 0.0f || zoom <= 0.0f) return true;
    const float view_w = bounds.width / zoom, view_h = bounds.height / zoom;
    // Strict comparisons leave out a box that merely touches an edge, while `shows` counts a point
    // on the edge as inside.
    return box.x < scroll.x + view_w && box.x + box.width > scroll.x && box.y < scroll.y + view_h &&
           box.y + box.height > scroll.y;
}

bool Surface::shows(Point page) const {
    if (bounds.width <= 0.0f || bounds.height <= 0.0f || zoom <= 0.0f) return true;
    return page.x >= scroll.x && page.x <= scroll.x + bounds.width / zoom && page.y >= scroll.y &&
           page.y <= scroll.y + bounds.height / zoom;
}

void Surface::forget_missing(const Session& session) {
    if (selected) {
        const model::NotePage* page = session.selected_page();
        if (!page || !model::find_block(*page, *selected)) selected.reset();
    }
    // Runs after every change: on a large workspace only the notes that can have a
    // cached picture (those holding bytes) are worth hashing, and none when the cache is empty.
    if (images.size() == 0) return;
    // The set holds views into the blocks' own ids, so the workspace must stay unchanged until
    // keep_only returns.
    std::unordered_set<std::string_view> ids;
    for (const model::Notebook& notebook : workspace_of(session).notebooks) {
        for (const model::NoteSection& section : notebook.sections) {
            for (const model::PageRef& page : section.pages) {
                for (const model::NoteBlock& block : page->blocks)
                    if (block.data.buffer()) ids.insert(block.id);
            }
        }
    }
    images.keep_only(ids);
}

float grid_zoom(float zoom) { return std::round(zoom * 100.0f) / 100.0f; }

Point Surface::to_window(Point page) const {
    return {bounds.x + (page.x - scroll.x) * zoom, bounds.y + (page.y - scroll.y) * zoom};
}

// Undoes to_window and needs a zoom other than 0: with bounds.x 200, scroll 50 and zoom 2, page x
// 100 maps to 300 and back.
Point Surface::to_page(Point window) const {
    return {(window.x - bounds.x) / zoom + scroll.x, (window.y - bounds.y) / zoom + scroll.y};
}

float measure_height(const model::NoteBlock& note) {
    switch (note.kind) {
    case model::BlockKind::Text:
    case model::BlockKind::Heading:
    case model::BlockKind::Checklist: {
        const std::vector<rich_text::ByteRun> runs = rich_text::byte_runs(note);
        return std::max(layout::layout(note_layout(note, runs)).height(), 40.0f);
    }
    case model::BlockKind::Table:
        return std::max(static_cast<float>(note.cells.size()) * 42.0f, 42.0f);
    default:
        return note.height;
    }
}

// Kinds without a measured height keep their stored one as the floor: asking 50 for a picture
// stored at 200 gives 200. The limit is applied last and so wins over both.
float fitted_height(const model::NoteBlock& note, float height) {
    return std::min(std::max(height, measure_height(note)), limits::max_note_side);
}

}  // namespace pimo::surface
