// Painting a list of operations with a QPainter.

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include "app/surface/ops.h"

namespace pimo::surface {

namespace {

QRectF qrect(const model::Rect& r) { return QRectF(r.x, r.y, r.width, r.height); }

QColor qcolor(Color c) { return QColor::fromRgba(c); }

// A rectangle with its own radius at each corner (top-left, top-right, bottom-right, bottom-left).
QPainterPath rounded(const QRectF& r, const std::array<float, 4>& radii) {
    // Walks clockwise from the top edge, each straight line ending where the next corner's arc
    // starts; a corner of radius 0 gets no arc, so two lines meet there.
    QPainterPath path;
    // No radius may exceed half the shorter side, or the arcs would overlap: in a 40 by 20
    // rectangle a radius of 15 becomes 10.
    const double limit = std::min(r.width(), r.height()) / 2;
    auto rad = [&](float v) { return std::clamp<double>(v, 0.0, std::max(limit, 0.0)); };
    const double tl = rad(radii[0]), tr = rad(radii[1]), br = rad(radii[2]), bl = rad(radii[3]);
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    if (tr > 0) path.arcTo(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr, 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0) path.arcTo(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0) path.arcTo(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0) path.arcTo(r.left(), r.top(), 2 * tl, 2 * tl, 180, -90);
    path.closeSubpath();
    return path;
}

void paint_quad(QPainter& painter, const Op::Quad& q) {
    const QRectF r = qrect(q.bounds);
    if (r.width() <= 0 || r.height() <= 0) return;
    const bool square = q.radii == std::array<float, 4>{};
    const bool bordered = std::any_of(q.borders.begin(), q.borders.end(), [](float b) { return b > 0; });
    if (square && !bordered) {
        if (q.fill != 0) painter.fillRect(r, qcolor(q.fill));
        return;
    }
    const QPainterPath outer = square ? [&] { QPainterPath p; p.addRect(r); return p; }() : rounded(r, q.radii);
    // The fill covers the whole outer shape, so it also lies under the border and shows through a
    // translucent one.
    if (q.fill != 0) painter.fillPath(outer, qcolor(q.fill));
    if (!bordered) return;
    // The border lies inside the bounds: the outer shape less the inner one.
    const auto& b = q.borders;  // top, right, bottom, left
    const QRectF inner_rect = r.adjusted(b[3], b[0], -b[1], -b[2]);
    QPainterPath ring = outer;
    // When the borders leave no room inside, the ring stays the full outer shape and is painted
    // all in the border colour.
    if (inner_rect.width() > 0 && inner_rect.height() > 0) {
        // Each inner corner loses the wider of its two borders: radius 8 with borders of 2 and 3
        // leaves 5, and a radius smaller than the border becomes a sharp corner.
        const std::array<float, 4> inner_radii{std::max(q.radii[0] - std::max(b[3], b[0]), 0.0f),
                                               std::max(q.radii[1] - std::max(b[1], b[0]), 0.0f),
                                               std::max(q.radii[2] - std::max(b[1], b[2]), 0.0f),
                                               std::max(q.radii[3] - std::max(b[3], b[2]), 0.0f)};
        ring.addPath(rounded(inner_rect, inner_radii));
        // A point within the inner shape lies inside two outlines, an even count, and so stays
        // unpainted.
        ring.setFillRule(Qt::OddEvenFill);
    }
    painter.fillPath(ring, qcolor(q.border));
}

void paint_path(QPainter& painter, const Op::Path& op) {
    const VectorPath& path = op.path;
    if (path.points.size() < 2 && !path.filled) return;  // a lone move draws nothing
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(path.points.size()));
    for (const Point& p : path.points) polygon.append(QPointF(p.x, p.y));
    if (path.filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(qcolor(op.color));
        // The winding rule also fills where the outline overlaps itself in the same direction; the
        // odd-even default would leave a hole there.
        painter.drawPolygon(polygon, Qt::WindingFill);
        return;
    }
    QPen pen(qcolor(op.color), path.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(4.0);
    // Pen and brush stay set on the painter afterwards. Quads pass their colours explicitly, and
    // the list versions of execute restore the painter at the end.
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (path.closed) {
        painter.drawPolygon(polygon);
    } else {
        painter.drawPolyline(polygon);
    }
}

template <class Paint>
void clipped(QPainter& painter, const std::optional<model::Rect>& clip, Paint paint) {
    if (!clip) return paint();
    painter.save();
    // Intersecting keeps the clip the caller has set, such as a strip of the canvas; replacing it
    // would let text paint outside that strip.
    painter.setClipRect(qrect(*clip), Qt::IntersectClip);
    paint();
    painter.restore();
}

void paint_image(QPainter& painter, const Op::Image& op) {
    if (!op.picture) return;
    const double pw = op.picture->size().width(), ph = op.picture->size().height();
    if (pw <= 0 || ph <= 0) return;
    // The smaller factor fits the whole picture undistorted, at the top left of its rectangle: 400
    // by 200 in 100 by 100 gives 0.25, so 100 by 50 with the space left at the bottom.
    const double k = std::min(op.rect.width / pw, op.rect.height / ph);
    const QRectF target(op.rect.x, op.rect.y, pw * k, ph * k);
    // Drawn from a copy of the size it covers on the device, so the painter does not scale a large picture.
    const QTransform& t = painter.transform();
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // hypot gives the length of a unit step after the transform, which holds under rotation too. A
    // width of 100, unscaled, at ratio 2 asks for 200 pixels.
    const QSize device(int(std::lround(target.width() * std::hypot(t.m11(), t.m12()) * ratio)),
                       int(std::lround(target.height() * std::hypot(t.m21(), t.m22()) * ratio)));
    if (device.isEmpty()) return;
    painter.drawImage(target, op.picture->at(device));
}

// Where an operation may leave paint, with a pixel to spare for smoothing; none
// when that is not known without painting it.
std::optional<QRectF> reach(const Op& op) {
    // The numbers follow the order of the alternatives in the variant, here and in execute. If
    // that order changes, std::get throws; an alternative added at the end would land in default.
    switch (op.value.index()) {
    case 0:
        return qrect(std::get<Op::Quad>(op.value).bounds).adjusted(-1, -1, 1, 1);
    case 1: {
        const VectorPath& path = std::get<Op::Path>(op.value).path;
        // An empty rectangle intersects nothing, so a path without points is skipped.
        if (path.points.empty()) return QRectF();
        float left = path.points.front().x, right = left, top = path.points.front().y, bottom = top;
        for (const Point& p : path.points) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        // Round joins and caps reach half the width; a miter up to four times that.
        const float margin = path.width * 2 + 1;
        // The margin also gives a level or upright line some extent in both directions;
        // QRectF::intersects is false for a rectangle without height or width.
        return QRectF(left - margin, top - margin, right - left + 2 * margin, bottom - top + 2 * margin);
    }
    case 2: {
        const auto& clip = std::get<Op::Text>(op.value).clip;
        return clip ? std::optional<QRectF>(qrect(*clip).adjusted(-1, -1, 1, 1)) : std::nullopt;
    }
    case 3: {
        const auto& clip = std::get<Op::Line>(op.value).clip;
        return clip ? std::optional<QRectF>(qrect(*clip).adjusted(-1, -1, 1, 1)) : std::nullopt;
    }
    default:
        return qrect(std::get<Op::Image>(op.value).rect).adjusted(-1, -1, 1, 1);
    }
}

}  // namespace

void execute(QPainter& painter, const Op& op) {
    switch (op.value.index()) {
    case 0:
        return paint_quad(painter, std::get<Op::Quad>(op.value));
    case 1:
        return paint_path(painter, std::get<Op::Path>(op.value));
    case 2: {
        const auto& text = std::get<Op::Text>(op.value);
        return clipped(painter, text.clip, [&] { text.layout.paint(painter, QPointF(text.origin.x, text.origin.y)); });
    }
    case 3: {
        const auto& line = std::get<Op::Line>(op.value);
        return clipped(painter, line.clip, [&] { line.line.paint(painter, QPointF(line.origin.x, line.origin.y)); });
    }
    default:
        return paint_image(painter, std::get<Op::Image>(op.value));
    }
}

void execute(QPainter& painter, const std::vector<Op>& ops) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Op& op : ops) execute(painter, op);
    painter.restore();
}

// The region is in the coordinates of the operations. It only leaves operations out and does not
// clip, so a caller that wants no paint beyond it sets the clip itself, as the canvas does.
void execute(QPainter& painter, const std::vector<Op>& ops, const model::Rect& region) {
    const QRectF within = qrect(region);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Op& op : ops) {
        const std::optional<QRectF> r = reach(op);
        // An operation of unknown reach is painted anyway, which costs time but loses nothing.
        if (!r || r->intersects(within)) execute(painter, op);
    }
    painter.restore();
}

}  // namespace pimo::surface
