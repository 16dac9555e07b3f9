/*
 * Keeps connector strokes attached to the blocks they name. `route` indexes the page's block
 * rectangles by id, then passes over the ink once, recomputing or dropping each stroke and closing
 * the holes as it goes. `ends` does the geometry: it walks from one centre towards the other and
 * cuts the line where it leaves the first rectangle and enters the second.
 */
#include "core/connectors.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace pimo::connectors {

using model::InkPoint;
using model::Rect;

namespace {

constexpr float gap = 6.0f;

struct Vec {
    float x, y;
};

Vec centre(const Rect& r) { return {r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }

// Distance from the centre of r to its border along the unit direction u.
float border_distance(const Rect& r, Vec u) {
    // A direction almost parallel to a pair of sides never reaches them, so that axis must not win
    // the minimum below. For a 100 by 40 rectangle and u = (1, 0), tx is 50, ty is unbounded and
    // the result is 50.
    constexpr float unbounded = std::numeric_limits<float>::max();
    const float tx = std::fabs(u.x) < 0.000001f ? unbounded : (r.width * 0.5f) / std::fabs(u.x);
    const float ty = std::fabs(u.y) < 0.000001f ? unbounded : (r.height * 0.5f) / std::fabs(u.y);
    return std::fmin(tx, ty);
}

}  // namespace

std::optional<std::pair<InkPoint, InkPoint>> ends(const Rect& from, const Rect& to) {
    const Vec a = centre(from);
    const Vec b = centre(to);
    const Vec d{b.x - a.x, b.y - a.y};
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length < 1.0f) return std::nullopt;

    const Vec u{d.x / length, d.y / length};
    const float to_from_border = border_distance(from, u);
    const float to_to_border = border_distance(to, u);

    float start = to_from_border + gap;
    float end = length - (to_to_border + gap);
    // The negated test also catches NaN, which a plain `<` would let through.
    if (!(end - start >= 1.0f)) {
        start = to_from_border;
        end = length - to_to_border;
        if (!(end - start >= 1.0f)) {
            // The rectangles touch or overlap along the line.
            start = 0.0f;
            end = length;
        }
    }
    return std::pair{InkPoint{a.x + u.x * start, a.y + u.y * start, 0.5f},
                     InkPoint{a.x + u.x * end, a.y + u.y * end, 0.5f}};
}

void route(model::NotePage& page) {
    // The keys view the ids inside page.blocks, so the blocks must stay unchanged while this map
    // lives.
    std::unordered_map<std::string_view, Rect> rects;
    rects.reserve(page.blocks.size());
    for (const model::NoteBlock& block : page.blocks) {
        rects.insert_or_assign(block.id, Rect{block.x, block.y, block.width, block.height});
    }
    const auto find = [&rects](const std::string& id) -> const Rect* {
        const auto it = rects.find(id);
        return it == rects.end() ? nullptr : &it->second;
    };

    // Routes one stroke in place; false when the stroke must go.
    const auto keep = [&find](model::InkStroke& stroke) {
        if (stroke.is_free()) return true;
        if (!stroke.is_connector()) return false;
        const Rect* from = find(*stroke.from_block_id);
        const Rect* to = find(*stroke.to_block_id);
        if (!from || !to) return false;
        if (const auto points = ends(*from, *to)) {
            stroke.points.assign({points->first, points->second});
        } else if (stroke.points.size() != 2) {
            // Coinciding centres give no direction; a stroke that already has two points keeps
            // them.
            const Vec c = centre(*from);
            stroke.points.assign({InkPoint{c.x, c.y, 0.5f}, InkPoint{c.x, c.y, 0.5f}});
        }
        return true;
    };

    std::size_t kept = 0;
    for (std::size_t i = 0; i < page.ink.size(); ++i) {
        if (!keep(page.ink[i])) continue;
        if (kept != i) page.ink[kept] = std::move(page.ink[i]);
        ++kept;
    }
    page.ink.erase(page.ink.begin() + static_cast<std::ptrdiff_t>(kept), page.ink.end());
}

}  // namespace pimo::connectors
