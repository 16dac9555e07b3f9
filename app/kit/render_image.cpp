/*
 * Draws a widget into an image at a chosen pixel ratio, and optionally saves it.
 */
#include "app/kit/render_image.h"

#include <cmath>

#include <QPainter>
#include <QWidget>

namespace pimo::render_image {

QImage render(QWidget& widget, qreal device_pixel_ratio, std::optional<QColor> background) {
    widget.ensurePolished();
    // A widget that was never laid out may have no size, which would give an empty image.
    if (widget.size().isEmpty()) widget.adjustSize();
    // Rounded up so that no edge is cut: 101 at ratio 1.5 gives 152 pixels.
    const QSize pixels(static_cast<int>(std::ceil(widget.width() * device_pixel_ratio)),
                       static_cast<int>(std::ceil(widget.height() * device_pixel_ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(device_pixel_ratio);
    image.fill(background.value_or(Qt::transparent));
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool save_png(QWidget& widget, const QString& path, qreal device_pixel_ratio, std::optional<QColor> background) {
    return render(widget, device_pixel_ratio, background).save(path, "PNG");
}

}  // namespace pimo::render_image
