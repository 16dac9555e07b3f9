/*
 * Paints a page through cached pictures whose keys tell when they are stale. A paint reports the
 * bounds, asks for the scene, brings the ink picture up to date, and then either composes the
 * whole view in a frame or, while a stroke is drawn, lays a growing stroke layer over a settled
 * picture. The ink comes first because both compositions copy it and their key records whether it
 * is exact or scaled. A scroll moves existing pixels when it comes to whole device pixels;
 * otherwise the picture is painted afresh. Decoded pictures and pointer moves only mark areas for
 * a later paint.
 */
#include "app/surface/canvas_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/timeline/timeline.h"
#include "core/blocks.h"
#include "core/session.h"

namespace pimo::surface {

namespace {

// These tools cannot grow piece by piece: layer_follows refuses them, so grow_layer wipes the
// layer and paints the stroke from all its points on every change.
bool is_shape(model::DrawingTool tool) {
    return tool == model::DrawingTool::Rectangle || tool == model::DrawingTool::Ellipse ||
           tool == model::DrawingTool::Line;
}

QImage blank(QSize size, qreal ratio) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// Clears a picture of the whole canvas, keeping its memory when it has the size:
// a fresh picture of the view costs a page fault for every 4 KiB of it, more
// than painting the notes, and a zoom step or a hover would pay that each frame.
void clear(QImage& image, QSize size, qreal ratio) {
    // Shared pixels are not reused: writing to them would first copy the whole picture, only to
    // wipe the copy.
    if (image.size() == size * ratio && image.format() == QImage::Format_ARGB32_Premultiplied && image.isDetached()) {
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
    } else {
        image = blank(size, ratio);
    }
}

// Draws the part of a picture of the whole canvas that covers the area.
void blit(QPainter& painter, const QImage& image, const QRect& area) {
    // The target is in window pixels, but QPainter takes the source in the image's own pixels: at
    // ratio 2 an area at (10, 20) of 30 by 40 reads from (20, 40), 60 by 80.
    const qreal ratio = image.devicePixelRatio();
    painter.drawImage(QRectF(area), image, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

// A scroll from one picture of the whole canvas to the next: only whole device
// pixels can be shifted without changing how anything falls on them.
struct Shift {
    int x = 0;  // window pixels, for the strips to paint
    int y = 0;
    int device_x = 0;  // device pixels, for moving the picture
    int device_y = 0;
};
// Content moves against the scroll: from x 100 to 110 at zoom 1.5 and ratio 2 gives dx -15 and rx
// -30, a move to the left. None means that the distance is not whole in device pixels or that
// nothing of the old picture stays in view; callers then paint it all. They must have checked that
// zoom and ratio did not change.
std::optional<Shift> whole_shift(Point from, Point to, float zoom, qreal ratio, QSize size) {
    const double dx = double(from.x - to.x) * zoom;
    const double dy = double(from.y - to.y) * zoom;
    const double rx = std::round(dx * ratio), ry = std::round(dy * ratio);
    if (std::abs(dx * ratio - rx) >= 1e-3 || std::abs(dy * ratio - ry) >= 1e-3) return std::nullopt;
    if (std::abs(dx) >= size.width() || std::abs(dy) >= size.height()) return std::nullopt;
    return Shift{int(std::lround(dx)), int(std::lround(dy)), int(rx), int(ry)};
}

// The strips a shifted picture of the canvas leaves uncovered.
std::vector<QRect> uncovered_by(const Shift& shift, QSize size) {
    std::vector<QRect> strips;
    if (shift.x > 0) strips.emplace_back(0, 0, shift.x, size.height());
    if (shift.x < 0) strips.emplace_back(size.width() + shift.x, 0, -shift.x, size.height());
    if (shift.y > 0) strips.emplace_back(0, 0, size.width(), shift.y);
    if (shift.y < 0) strips.emplace_back(0, size.height() + shift.y, size.width(), -shift.y);
    return strips;
}

// Shifts the picture where it is, leaving the uncovered strips transparent: a
// row moved at a time, in the order that reads each row before it is written.
void shift_in_place(QImage& image, const Shift& shift) {
    if (shift.device_x == 0 && shift.device_y == 0) return;
    const int width = image.width(), height = image.height();
    const int dx = shift.device_x, dy = shift.device_y;
    // Without this return the count of kept bytes below would wrap around as an unsigned number.
    if (std::abs(dx) >= width || std::abs(dy) >= height) {
        image.fill(Qt::transparent);
        return;
    }
    constexpr int pixel = 4;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // With 100 columns and dx 30, columns 0 to 69 go to 30 to 99 and the first 30 are cleared.
    // With dx -30, columns 30 to 99 go to 0 to 69 and the last 30 are cleared.
    const std::size_t kept = std::size_t(width - std::abs(dx)) * pixel;
    auto move_row = [&](int to) {
        uchar* row = bits + to * stride;
        std::memmove(row + std::max(dx, 0) * pixel, bits + (to - dy) * stride + std::max(-dx, 0) * pixel, kept);
        if (dx > 0) std::memset(row, 0, std::size_t(dx) * pixel);
        if (dx < 0) std::memset(row + (width + dx) * pixel, 0, std::size_t(-dx) * pixel);
    };
    // Moving down, row y takes row y - dy from above it, so the bottom row goes first; from the
    // top, row dy would be overwritten before row 2 * dy had read it. Moving up is the mirror
    // case.
    if (dy > 0) {
        for (int y = height - 1; y >= dy; --y) move_row(y);
        for (int y = 0; y < dy; ++y) std::memset(bits + y * stride, 0, std::size_t(width) * pixel);
    } else {
        for (int y = 0; y < height + dy; ++y) move_row(y);
        for (int y = height + dy; y < height; ++y) std::memset(bits + y * stride, 0, std::size_t(width) * pixel);
    }
}

// The part of the canvas a note on the page covers, with room for smoothing.
QRect canvas_area(const model::Rect& note, const Surface& surface, const QRect& canvas) {
    const float z = surface.zoom;
    // At zoom 2 and scroll (10, 10) a note at (20, 30) of 100 by 50 covers (20, 40), 200 by 100,
    // and with the margin (18, 38), 204 by 104. A note out of view gives an empty rectangle, which
    // callers test for.
    const QRect area =
        QRectF((note.x - surface.scroll.x) * z, (note.y - surface.scroll.y) * z, note.width * z, note.height * z)
            .toAlignedRect();
    return area.adjusted(-2, -2, 2, 2) & canvas;
}

}  // namespace

CanvasWidget::CanvasWidget(const Surface& surface, SceneSource scene, BoundsSink bounds, QWidget* parent)
    : QWidget(parent), surface_(surface), scene_(std::move(scene)), bounds_(std::move(bounds)) {
    setObjectName("surface-canvas");
    ink_rest_.setSingleShot(true);
    ink_rest_.setInterval(ink_rest_ms);
    connect(&ink_rest_, &QTimer::timeout, this, [this] {
        if (ink_exact_) return;
        // Without a picture to scale, the next paint paints the ink exactly; the
        // scaled stand-in is not needed again until the next zoom.
        ink_key_.reset();
        // Both keys have to go: with exact_key_ left, scale_ink could succeed again and restart
        // the timer, and the exact paint would be put off each time.
        exact_key_.reset();
        scaled_ = QImage();
        update();
    });
    // The cache belongs to the surface, which may outlive this canvas.
    surface_.images.on_ready([canvas = QPointer<CanvasWidget>(this)](const std::string& id) {
        if (canvas) canvas->picture_ready(id);
    });
}

void CanvasWidget::picture_ready(const std::string& id) {
    const model::NotePage* page = painted_page(scene_());
    const model::NoteBlock* note = surface_.preview && surface_.preview->id == id ? &*surface_.preview : nullptr;
    if (!note && page) note = model::find_block(*page, id);
    if (!note) {
        // Nothing in view shows it, but the view kept may be of a page that does.
        ready_elsewhere_ = true;
        return;
    }
    // Kept in page coordinates, since the scroll may change before the paint that uses it;
    // refresh_frame places it again.
    ready_.push_back({note->x, note->y, note->width, note->height});
    if (const QRect area = canvas_area(ready_.back(), surface_, rect()); !area.isEmpty()) update(area);
}

void CanvasWidget::store_bounds() {
    const QPoint origin = window() == this ? QPoint(0, 0) : mapTo(window(), QPoint(0, 0));
    bounds_({float(origin.x()), float(origin.y()), float(width()), float(height())});
}

void CanvasWidget::resizeEvent(QResizeEvent* event) {
    store_bounds();
    QWidget::resizeEvent(event);
}

void CanvasWidget::moveEvent(QMoveEvent* event) {
    store_bounds();
    QWidget::moveEvent(event);
}

// The page enters by address and the erase marks by count, so a change of page content shows only
// through the revision, the moment or that count. Anything new that alters the stored ink must
// enter here, or refresh_ink keeps the old picture.
CanvasWidget::InkKey CanvasWidget::ink_key(const Scene& scene) const {
    InkKey key;
    key.page = painted_page(scene);
    if (scene.session) key.revision = workspace_of(*scene.session).revision;
    if (scene.timeline && scene.timeline->shown) key.moment = scene.timeline->shown_serial;
    key.erased = surface_.erased.size();
    if (surface_.preview) key.dragged = surface_.preview->id;
    key.bounds = surface_.bounds;
    key.scroll = surface_.scroll;
    key.zoom = surface_.zoom;
    key.ratio = devicePixelRatioF();
    return key;
}

// Holds the ink key, so whatever makes the ink stale makes the view stale too. The preview is
// compared as a whole note, so moving it changes the key. Build it after refresh_ink, which may
// change ink_exact_.
CanvasWidget::SettledKey CanvasWidget::settled_key(const Scene& scene) const {
    SettledKey key;
    key.ink = ink_key(scene);
    key.ink_exact = ink_exact_;
    if (scene.session) {
        const model::Workspace& workspace = workspace_of(*scene.session);
        key.theme = workspace.settings.theme;
        key.dark = workspace.settings.dark_mode;
    }
    key.selected = surface_.selected;
    key.hovered = surface_.hovered;
    key.preview = surface_.preview;
    key.editing = scene.editing != nullptr;
    key.cell = surface_.cell;
    key.pictures = surface_.images.generation();
    key.timeline = scene.timeline;
    return key;
}

void CanvasWidget::paint_ink(QImage& target, const Scene& scene, const QRect& area) const {
    const float z = surface_.zoom;
    Parts parts;
    parts.page = parts.live = parts.outlines = false;
    parts.split_following = true;
    // The area turned back into page coordinates: at zoom 2 and scroll (100, 50), a strip of 20 by
    // 600 at the left edge is the page region at (100, 50) of 10 by 300.
    parts.ink_region = model::Rect{surface_.scroll.x + float(area.x()) / z, surface_.scroll.y + float(area.y()) / z,
                                   float(area.width()) / z, float(area.height()) / z};
    const std::vector<Op> ops = paint_ops(scene, parts);
    if (ops.empty()) return;
    QPainter painter(&target);
    painter.setClipRect(area);
    painter.translate(-surface_.bounds.x, -surface_.bounds.y);
    execute(painter, ops);
}

bool CanvasWidget::scale_ink(const InkKey& key) {
    if (!exact_key_ || exact_.isNull() || exact_.size() != size() * key.ratio) return false;
    InkKey moved = *exact_key_;
    moved.zoom = key.zoom;
    moved.scroll = key.scroll;
    if (moved != key) return false;
    // A page point p lies at (p - scroll) * zoom in both pictures.
    const InkKey& from = *exact_key_;
    const qreal k = qreal(key.zoom) / qreal(from.zoom);
    clear(scaled_, size(), key.ratio);
    {
        QPainter painter(&scaled_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The scale takes a point to (p - from.scroll) * key.zoom and the translation adds the
        // rest. From zoom 1 and scroll 0 to zoom 2 and scroll 50, the page point 80 goes from 80
        // to 160 - 100 = 60, which is (80 - 50) * 2.
        painter.translate(qreal(from.scroll.x - key.scroll.x) * key.zoom, qreal(from.scroll.y - key.scroll.y) * key.zoom);
        painter.scale(k, k);
        painter.drawImage(QPointF(0, 0), exact_);
    }
    ink_key_ = key;
    ink_exact_ = false;
    // Starting a running timer begins its wait again, so quick zoom steps postpone the exact
    // paint. exact_key_ stays as it is, so the next step scales from the exact picture again and
    // blur does not build up.
    ink_rest_.start();
    return true;
}

void CanvasWidget::refresh_ink(const Scene& scene) {
    const InkKey key = ink_key(scene);
    if (ink_key_ == key) return;
    if (!ink_exact_ || (ink_key_ && ink_key_->zoom != key.zoom)) {
        if (exact_key_ && exact_key_->zoom == key.zoom) {
            // Back at the zoom of the exact picture: shifted below when it can be.
            ink_key_ = exact_key_;
            ink_exact_ = true;
            ink_rest_.stop();
        } else if (scale_ink(key)) {
            return;
        } else {
            ink_key_.reset();
        }
    }
    // From here on the exact picture is the one brought up to the scene.
    std::vector<QRect> uncovered;
    bool kept = false;
    if (ink_key_ && ink_exact_ && exact_.size() == size() * key.ratio) {
        // Equality after copying the scroll over means that nothing else changed. If the scroll is
        // the same too, as after zooming in and back, the shift is 0 and nothing is painted.
        InkKey scrolled = *ink_key_;
        scrolled.scroll = key.scroll;
        if (scrolled == key) {
            if (const std::optional<Shift> shift = whole_shift(ink_key_->scroll, key.scroll, key.zoom, key.ratio, size())) {
                shift_in_place(exact_, *shift);
                uncovered = uncovered_by(*shift, size());
                kept = true;
            }
        }
    }
    if (!kept) {
        clear(exact_, size(), key.ratio);
        uncovered = {rect()};
    }
    for (const QRect& area : uncovered) paint_ink(exact_, scene, area);
    ink_key_ = key;
    ink_exact_ = true;
    ink_rest_.stop();
    exact_key_ = key;
}

// Each area gets three layers in turn: the page without ink, the matching part of the ink picture,
// and what lies above it. refresh_ink must have run before. Areas may overlap, as a decoded note
// can cross a scroll strip; with erase each one starts empty, so translucent paint is not laid
// twice.
void CanvasWidget::paint_settled(QPainter& painter, const Scene& scene, std::span<const QRect> areas, bool with_live,
                                 bool erase) {
    Parts below;
    below.ink = below.live = below.outlines = false;
    Parts above;
    above.page = above.ink = false;
    above.live = with_live;
    above.split_following = true;
    const std::vector<Op> under = paint_ops(scene, below);
    const std::vector<Op> over = paint_ops(scene, above);
    auto paint = [&](const std::vector<Op>& ops, const QRect& area) {
        painter.save();
        painter.translate(-surface_.bounds.x, -surface_.bounds.y);
        if (area == rect()) {
            execute(painter, ops);
        } else {
            // Only what reaches into a strip is painted there.
            const model::Rect region{surface_.bounds.x + float(area.x()), surface_.bounds.y + float(area.y()),
                                     float(area.width()), float(area.height())};
            painter.setClipRect(QRectF(region.x, region.y, region.width, region.height));
            execute(painter, ops, region);
        }
        painter.restore();
    };
    for (const QRect& area : areas) {
        if (erase) {
            // Cleared through the clip the area is painted through, so no pixel
            // at its edge is cleared and left unpainted.
            painter.save();
            painter.setClipRect(QRectF(area));
            // In the default mode transparent paint changes nothing; this mode replaces the
            // pixels.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(QRectF(area).adjusted(-1, -1, 1, 1), Qt::transparent);
            painter.restore();
        }
        paint(under, area);
        blit(painter, ink_exact_ ? exact_ : scaled_, area);
        paint(over, area);
    }
}

void CanvasWidget::refresh_frame(const Scene& scene) {
    const SettledKey key = settled_key(scene);
    const qreal ratio = key.ink.ratio;
    const bool sized = frame_.size() == size() * ratio;
    // A text edit is painted from the editor, whose changes no key shows.
    const bool keepable = !scene.editing && !surface_.stroke;
    // Emptied on every call: a kept view paints the listed notes below, and a whole repaint
    // includes them.
    std::vector<model::Rect> ready = std::exchange(ready_, {});
    const bool ready_elsewhere = std::exchange(ready_elsewhere_, false);
    if (sized && keepable && frame_key_ == key) return;
    std::vector<QRect> uncovered;
    bool kept = false;
    if (sized && keepable && frame_key_) {
        // Kept through a scroll, and through decoded pictures whose notes are known.
        SettledKey moved = *frame_key_;
        moved.ink.scroll = key.ink.scroll;
        moved.pictures = key.pictures;
        // A decoded picture that could not be placed leaves no area to paint, so the view is then
        // kept only if the picture generation is still the same.
        const bool placed = frame_key_->pictures == key.pictures || !ready_elsewhere;
        if (moved == key && placed) {
            if (const std::optional<Shift> shift = whole_shift(frame_key_->ink.scroll, key.ink.scroll, key.ink.zoom, ratio, size())) {
                shift_in_place(frame_, *shift);
                uncovered = uncovered_by(*shift, size());
                for (const model::Rect& note : ready) {
                    if (const QRect area = canvas_area(note, surface_, rect()); !area.isEmpty()) uncovered.push_back(area);
                }
                kept = true;
            }
        }
    }
    if (!kept) {
        clear(frame_, size(), ratio);
        uncovered = {rect()};
    }
    {
        QPainter painter(&frame_);
        paint_settled(painter, scene, uncovered, true, kept);
    }
    if (keepable)
        frame_key_ = key;
    else
        frame_key_.reset();
}

bool CanvasWidget::layer_follows(const model::InkStroke& stroke) const {
    // The count must be above 0 and within the stroke before the point at its end is read. Only
    // that point is compared, so earlier points must not change while it stays the same.
    return !layer_.isNull() && layer_points_ > 0 && stroke.id == layer_stroke_ && stroke.tool == layer_tool_ &&
           !is_shape(stroke.tool) && stroke.points.size() >= layer_points_ &&
           stroke.points[layer_points_ - 1] == layer_last_;
}

void CanvasWidget::grow_layer(const model::InkStroke& stroke) {
    if (!layer_follows(stroke)) {
        layer_.fill(Qt::transparent);
        layer_points_ = 0;
    }
    if (stroke.points.empty() || stroke.points.size() == layer_points_) return;
    // The new segments, from the last point already on the layer.
    model::InkStroke part;
    part.tool = stroke.tool;
    part.color = stroke.color;
    part.width = stroke.width;
    part.arrow_end = stroke.arrow_end;
    // Starts one point back so that the new piece joins the old: with 10 points on the layer and
    // 13 in the stroke, it holds points 10 to 13, which makes three new segments.
    part.points.assign(stroke.points.begin() + static_cast<std::ptrdiff_t>(layer_points_ > 0 ? layer_points_ - 1 : 0),
                       stroke.points.end());
    std::vector<Op> ops;
    ink_ops(surface_, part, ops, true);
    QPainter painter(&layer_);
    painter.translate(-surface_.bounds.x, -surface_.bounds.y);
    execute(painter, ops);
    layer_stroke_ = stroke.id;
    layer_tool_ = stroke.tool;
    layer_points_ = stroke.points.size();
    layer_last_ = stroke.points.back();
}

std::optional<QRect> CanvasWidget::stroke_region() const {
    const auto& stroke = surface_.stroke;
    if (!stroke || !settled_key_ || !layer_follows(*stroke)) return std::nullopt;
    // Starts from the last point on the layer, where the first new segment begins. The count
    // advances only in grow_layer, so the points of several pointer moves between two paints are
    // all included.
    float min_x = layer_last_.x, max_x = min_x, min_y = layer_last_.y, max_y = min_y;
    for (std::size_t i = layer_points_; i < stroke->points.size(); ++i) {
        min_x = std::min(min_x, stroke->points[i].x);
        max_x = std::max(max_x, stroke->points[i].x);
        min_y = std::min(min_y, stroke->points[i].y);
        max_y = std::max(max_y, stroke->points[i].y);
    }
    const float z = surface_.zoom;
    const float reach = stroke->width * z / 2 + 2;
    const float left = (min_x - surface_.scroll.x) * z - reach, top = (min_y - surface_.scroll.y) * z - reach;
    const float right = (max_x - surface_.scroll.x) * z + reach, bottom = (max_y - surface_.scroll.y) * z + reach;
    return QRectF(left, top, right - left, bottom - top).toAlignedRect() & rect();
}

void CanvasWidget::stroke_changed() {
    if (const std::optional<QRect> region = stroke_region()) {
        // Empty differs from none: the growth is out of view and needs no paint, while none asks
        // for the whole canvas.
        if (!region->isEmpty()) update(*region);
        return;
    }
    update();
}

void CanvasWidget::paint_drawing(QPainter& painter, const Scene& scene, const QRect& dirty) {
    const SettledKey key = settled_key(scene);
    const qreal ratio = devicePixelRatioF();
    // The stroke is not in the key, so pointer moves leave the settled picture alone. When
    // something else changes, such as the scroll, the layer is emptied as well, since its pixels
    // were placed by the old view, and grow_layer paints the stroke from its first point.
    if (settled_key_ != key || settled_.size() != size() * ratio) {
        clear(settled_, size(), ratio);
        {
            QPainter settled(&settled_);
            const QRect whole = rect();
            paint_settled(settled, scene, {&whole, 1}, false);
        }
        clear(layer_, size(), ratio);
        layer_points_ = 0;
        settled_key_ = key;
    }
    grow_layer(*surface_.stroke);
    blit(painter, settled_, dirty);
    // Set after the settled page is copied, which must keep its full strength; an alpha of 128
    // lays the layer on at about 0.5.
    painter.setOpacity(qAlpha(ink_color(*surface_.stroke)) / 255.0);
    blit(painter, layer_, dirty);
}

void CanvasWidget::paintEvent(QPaintEvent* event) {
    // Comes before the keys are built, as they read surface_.bounds. When only an ancestor moves,
    // this widget gets no move event, so the bounds stored earlier can be out of date.
    store_bounds();
    const Scene scene = scene_();
    refresh_ink(scene);
    QPainter painter(this);
    if (surface_.stroke && surface_.gesture == Gesture::Draw) return paint_drawing(painter, scene, event->rect());
    // No stroke is being drawn any more, so its two pictures of the whole canvas are released.
    // Without the key stroke_region returns none, and the next stroke starts with a full repaint
    // that builds them again.
    if (settled_key_) {
        settled_key_.reset();
        settled_ = layer_ = QImage();
        layer_points_ = 0;
    }
    refresh_frame(scene);
    blit(painter, frame_, event->rect());
}

}  // namespace pimo::surface
