#pragma once
// Drawing the embedded line icons in a colour. The SVG files are masks: their
// black strokes give the shape, the colour given here fills it.

#include <string_view>

#include <QPixmap>
#include <QRectF>

#include "core/model.h"

class QPainter;

namespace pimo::theme {

// The icon "icons/{name}.svg" as a square picture of size × size pixels (times
// the device pixel ratio), drawn in the colour. A null pixmap for an unknown name.
// GUI thread only.
QPixmap icon(std::string_view name, model::Color color, float size, qreal device_pixel_ratio = 1.0);

// Draws the icon into the box in the colour, sharp at the painter's device pixel ratio.
void paint_icon(QPainter& painter, const QRectF& box, std::string_view name, model::Color color);

}  // namespace pimo::theme
