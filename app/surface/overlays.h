#pragma once
// Where the page surface's overlays stand: the in-place editor over the title,
// a note or a table cell, and the backlinks line under the title. Page
// rectangles become rectangles of the surface element, which the canvas covers
// whole: zoom × (page point − scroll).

#include <optional>

#include "app/surface/surface.h"
#include "app/surface/target.h"
#include "core/model.h"

namespace pimo::surface {

struct EditorBox {
    model::Rect rect;    // page units
    bool grows = false;  // the height is a minimum: a note's box grows with its text
};

// The editor's page rectangle for the target on the page; none when a note or
// table target is not on it.
std::optional<EditorBox> editor_box(const model::NotePage* page, const Target& target);

// A page rectangle in the surface element's coordinates.
model::Rect to_element(const model::Rect& page_rect, const Surface& surface);

// The backlinks line: 330 wide at (360, 92), height from its content.
inline constexpr model::Rect backlinks_place{360.0f, 92.0f, 330.0f, 0.0f};

}  // namespace pimo::surface
