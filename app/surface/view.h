#pragma once
// The view transform of one frame: page points to window pixels, and the
// visible page region that painting confines its work to.

#include "app/surface/surface.h"

namespace pimo::surface {

struct View {
    model::Rect bounds;  // canvas, window pixels
    Point scroll;
    float zoom = 1.0f;
    float right = 0.0f;   // page x at the canvas's right edge
    float bottom = 0.0f;  // page y at the canvas's bottom edge

    explicit View(const Surface& surface)
        : bounds(surface.bounds),
          scroll(surface.scroll),
          zoom(surface.zoom),
          right(surface.scroll.x + surface.bounds.width / surface.zoom),
          bottom(surface.scroll.y + surface.bounds.height / surface.zoom) {}

    Point window(float x, float y) const { return {bounds.x + (x - scroll.x) * zoom, bounds.y + (y - scroll.y) * zoom}; }
    // The window rectangle of a page rectangle.
    model::Rect window_rect(float x, float y, float width, float height) const {
        const Point o = window(x, y);
        return {o.x, o.y, width * zoom, height * zoom};
    }
};

}  // namespace pimo::surface
