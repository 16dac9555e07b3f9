#include "app/surface/canvas_widget.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/surface/edit_target.h"
#include "core/session.h"

namespace pimo::surface {

namespace {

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

}  // namespace

CanvasWidget::CanvasWidget(Surface& surface, SceneSource scene, QWidget* parent)
    : QWidget(parent), surface_(surface), scene_(std::move(scene)) {
    setObjectName("surface-canvas");
}

void CanvasWidget::store_bounds() {
    const QPoint origin = window() == this ? QPoint(0, 0) : mapTo(window(), QPoint(0, 0));
    surface_.bounds = {float(origin.x()), float(origin.y()), float(width()), float(height())};
}

void CanvasWidget::resizeEvent(QResizeEvent* event) {
    store_bounds();
    QWidget::resizeEvent(event);
}

void CanvasWidget::moveEvent(QMoveEvent* event) {
    store_bounds();
    QWidget::moveEvent(event);
}

CanvasWidget::SettledKey CanvasWidget::key_of(const Scene& scene) const {
    SettledKey key;
    key.page = painted_page(scene);
    if (scene.session) {
        const model::Workspace& workspace = workspace_of(*scene.session);
        key.revision = workspace.revision;
        key.theme = workspace.settings.theme;
        key.dark = workspace.settings.dark_mode;
    }
    key.bounds = surface_.bounds;
    key.scroll = surface_.scroll;
    key.zoom = surface_.zoom;
    key.selected = surface_.selected;
    key.hovered = surface_.hovered;
    key.preview = surface_.preview;
    key.erased = surface_.erased.size();
    key.editing = scene.editing != nullptr;
    key.cell = surface_.cell;
    key.pictures = surface_.images.generation();
    key.ratio = devicePixelRatioF();
    return key;
}

bool CanvasWidget::layer_follows(const model::InkStroke& stroke) const {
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
    model::InkStroke part = stroke;
    if (layer_points_ > 0) {
        part.points.assign(stroke.points.begin() + static_cast<std::ptrdiff_t>(layer_points_ - 1), stroke.points.end());
    }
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

void CanvasWidget::drop_drawing_cache() {
    settled_key_.reset();
    settled_ = QImage();
    layer_ = QImage();
    layer_points_ = 0;
    layer_stroke_.clear();
}

void CanvasWidget::stroke_changed() {
    const auto& stroke = surface_.stroke;
    if (!stroke || !settled_key_ || !layer_follows(*stroke)) return update();
    if (stroke->points.size() == layer_points_) return;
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
    update(QRectF(left, top, right - left, bottom - top).toAlignedRect());
}

void CanvasWidget::paint_drawing(QPainter& painter, const Scene& scene, const QRect& dirty) {
    const SettledKey key = key_of(scene);
    const qreal ratio = devicePixelRatioF();
    if (settled_key_ != key || settled_.size() != size() * ratio) {
        settled_ = blank(size(), ratio);
        {
            QPainter settled(&settled_);
            settled.translate(-surface_.bounds.x, -surface_.bounds.y);
            execute(settled, paint_ops(scene, false));
        }
        layer_ = blank(size(), ratio);
        layer_points_ = 0;
        settled_key_ = key;
    }
    grow_layer(*surface_.stroke);
    const QRectF source(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio);
    painter.drawImage(QRectF(dirty), settled_, source);
    painter.setOpacity(qAlpha(ink_color(*surface_.stroke)) / 255.0);
    painter.drawImage(QRectF(dirty), layer_, source);
}

void CanvasWidget::paintEvent(QPaintEvent* event) {
    store_bounds();
    const Scene scene = scene_();
    QPainter painter(this);
    if (surface_.stroke && surface_.gesture == Gesture::Draw) return paint_drawing(painter, scene, event->rect());
    if (settled_key_) drop_drawing_cache();
    painter.translate(-surface_.bounds.x, -surface_.bounds.y);
    execute(painter, paint_ops(scene));
}

}  // namespace pimo::surface
