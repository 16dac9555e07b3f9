/*
 * Turns embedded SVG masks into coloured pixmaps and paints them. `paint_icon` works out the
 * target's pixel ratio, `icon` converts the size to pixels, and `tinted` answers from the pixmap
 * cache or draws with a parsed renderer from a second cache. Both caches belong to the GUI thread.
 */
#include "app/kit/icons.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include <QColor>
#include <QImage>
#include <QTransform>
#include <QPainter>
#include <QSvgRenderer>

#include "app/text/app_caches.h"
#include "app/kit/assets.h"

namespace pimo::theme {

namespace {

using Key = std::tuple<std::string, model::Color, int, qreal>;

struct Caches {
    std::map<std::string, std::unique_ptr<QSvgRenderer>, std::less<>> renderers;
    // A few hundred entries cover every icon, colour and size the window shows.
    std::map<Key, QPixmap, std::less<>> pixmaps;

    void clear() {
        pixmaps.clear();
        renderers.clear();
    }
};

// Icons are drawn on the GUI thread only.
Caches& caches() { return main_thread_cache<Caches>(); }

QSvgRenderer* renderer(std::string_view name) {
    auto& renderers = caches().renderers;
    if (auto it = renderers.find(name); it != renderers.end()) return it->second.get();
    auto bytes = assets::Assets::load(assets::icon_path(name));
    // Failures are not cached, so an unknown name is looked up again on each call.
    if (!bytes) return nullptr;
    // `fromRawData` does not copy; this relies on the asset bytes living as long as the program.
    auto r = std::make_unique<QSvgRenderer>(QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size())));
    if (!r->isValid()) return nullptr;
    return renderers.emplace(std::string(name), std::move(r)).first->second.get();
}

QPixmap tinted(std::string_view name, model::Color color, int pixels, qreal ratio) {
    auto& cache = caches().pixmaps;
    Key key{std::string(name), color, pixels, ratio};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    QSvgRenderer* r = renderer(name);
    if (r == nullptr || pixels <= 0) return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        r->render(&p, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps the alpha of the drawn strokes and replaces their colour, so the fill
        // shows only where the mask has ink.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), QColor::fromRgba(color));
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(ratio);
    // A full cache is emptied whole; pixmaps already handed out stay valid, since they share their
    // data by reference count.
    if (cache.size() >= 1024) cache.clear();
    return cache.emplace(std::move(key), std::move(pixmap)).first->second;
}

}  // namespace

QPixmap icon(std::string_view name, model::Color color, float size, qreal device_pixel_ratio) {
    // Size 17 at ratio 2 gives a picture 34 pixels wide.
    const int pixels = static_cast<int>(std::lround(size * device_pixel_ratio));
    return tinted(name, color, pixels, device_pixel_ratio);
}

void paint_icon(QPainter& painter, const QRectF& box, std::string_view name, model::Color color) {
    // The device transform holds the pixel ratio of the real target, also when a
    // widget is rendered into a picture through a redirected painter.
    const QTransform t = painter.deviceTransform();
    // The length of the transformed x unit vector, which stays right under rotation. The floor
    // keeps the ratio above zero for a collapsed transform.
    const qreal ratio = std::max(std::hypot(t.m11(), t.m12()), 0.01);
    QPixmap pixmap = icon(name, color, static_cast<float>(box.width()), ratio);
    if (pixmap.isNull()) return;
    painter.drawPixmap(box, pixmap, QRectF(0, 0, pixmap.width(), pixmap.height()));
}

}  // namespace pimo::theme
