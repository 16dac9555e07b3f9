#pragma once
// Renders a widget offscreen into a picture, so a test or a developer can look
// at what a view draws without a display (QT_QPA_PLATFORM=offscreen).

#include <optional>

#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

namespace pimo::render_image {

// The widget and its children as drawn at its current size. Without a
// background colour the picture is transparent where the widget draws nothing.
QImage render(QWidget& widget, qreal device_pixel_ratio = 1.0, std::optional<QColor> background = std::nullopt);

// Renders the widget and writes the picture as a PNG file; false when it cannot be written.
bool save_png(QWidget& widget, const QString& path, qreal device_pixel_ratio = 1.0,
              std::optional<QColor> background = std::nullopt);

}  // namespace pimo::render_image
