#pragma once
// The page canvas: stores its bounds in the surface before every paint and on
// every resize or move, builds the page's operations and executes them.
//
// While a stroke is drawn the settled page is kept as a picture and only the
// stroke is painted on top, grown piece by piece on its own layer, so each
// pointer move costs the same however long the stroke is; the layer is laid
// over the page at the stroke's alpha, so a translucent stroke shows no darker joins.

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/surface/ops.h"

namespace pimo::surface {

class CanvasWidget : public QWidget {
public:
    using SceneSource = std::function<Scene()>;

    CanvasWidget(Surface& surface, SceneSource scene, QWidget* parent = nullptr);

    // The stroke being drawn changed and nothing else did: repaints where it grew.
    void stroke_changed();

    // Stores the canvas bounds in the surface (window coordinates).
    void store_bounds();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // What the settled page depends on besides the stroke being drawn.
    struct SettledKey {
        const model::NotePage* page = nullptr;
        std::int64_t revision = 0;
        model::Rect bounds;
        Point scroll;
        float zoom = 0.0f;
        std::optional<std::string> selected;
        std::optional<std::string> hovered;
        std::optional<model::NoteBlock> preview;
        std::size_t erased = 0;
        bool editing = false;
        std::optional<std::string> theme;
        bool dark = false;
        Cell cell;
        std::uint64_t pictures = 0;
        qreal ratio = 1.0;

        friend bool operator==(const SettledKey&, const SettledKey&) = default;
    };

    SettledKey key_of(const Scene& scene) const;
    void paint_drawing(QPainter& painter, const Scene& scene, const QRect& dirty);
    // Brings the stroke layer up to the stroke; the window rectangle it changed, or the whole canvas.
    bool layer_follows(const model::InkStroke& stroke) const;
    void grow_layer(const model::InkStroke& stroke);
    void drop_drawing_cache();

    Surface& surface_;
    SceneSource scene_;
    std::optional<SettledKey> settled_key_;
    QImage settled_;
    QImage layer_;
    std::string layer_stroke_;
    std::size_t layer_points_ = 0;
    model::DrawingTool layer_tool_ = model::DrawingTool::Pen;
    model::InkPoint layer_last_;
};

}  // namespace pimo::surface
