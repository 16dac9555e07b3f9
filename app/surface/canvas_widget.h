#pragma once
// The page canvas: reads the surface it draws, reports its bounds before every
// paint and on every resize or move (the owner of the surface stores them),
// builds the page's operations and executes them.
//
// The stored ink is kept as a picture of its own, since rasterising many long
// strokes costs more than anything else on the page: a hover, a selection or a
// text edit paints the notes around it, and a scroll shifts it and paints only
// the uncovered strips. A zoom step first shows the last exact picture of the
// ink scaled to the new zoom, and paints the ink exactly once the zoom has
// rested for a moment: each step then costs the notes and one scaled copy,
// not every stroke.
//
// The whole view is kept as a picture too: a scroll shifts it and paints only
// what entered the view, a picture note whose decode arrives paints only that
// note, and a repaint with nothing changed only copies it.
//
// While a stroke is drawn the settled page is kept as a picture and only the
// stroke is painted on top, grown piece by piece on its own layer, so each
// pointer move costs the same however long the stroke is; the layer is laid
// over the page at the stroke's alpha, so a translucent stroke shows no darker joins.

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/surface/ops.h"

namespace pimo::surface {

class CanvasWidget : public QWidget {
public:
    using SceneSource = std::function<Scene()>;
    // Takes the canvas bounds in window coordinates.
    using BoundsSink = std::function<void(const model::Rect&)>;

    CanvasWidget(const Surface& surface, SceneSource scene, BoundsSink bounds, QWidget* parent = nullptr);

    // The stroke being drawn changed and nothing else did: repaints where it grew.
    void stroke_changed();
    // The part of the canvas the stroke being drawn changed since it was last
    // painted; none when the whole canvas must be painted.
    std::optional<QRect> stroke_region() const;

    // Reports the canvas bounds (window coordinates) to the surface's owner.
    void store_bounds();

    // How long the zoom must rest before the ink is painted exactly.
    static constexpr int ink_rest_ms = 150;
    // Whether the ink shown is painted at the current zoom rather than scaled.
    bool ink_exact() const { return ink_exact_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // What the picture of the stored ink depends on.
    struct InkKey {
        const model::NotePage* page = nullptr;
        std::int64_t revision = 0;
        // A timeline's moments share one page address and the live revision.
        std::uint64_t moment = 0;
        std::size_t erased = 0;  // marks only grow during an erase
        std::optional<std::string> dragged;  // the strokes following it are painted live
        model::Rect bounds;
        Point scroll;
        float zoom = 0.0f;
        qreal ratio = 1.0;

        friend bool operator==(const InkKey&, const InkKey&) = default;
    };
    // What the settled page depends on besides the stroke being drawn.
    struct SettledKey {
        InkKey ink;
        bool ink_exact = true;
        std::optional<std::string> selected;
        std::optional<std::string> hovered;
        std::optional<model::NoteBlock> preview;
        bool editing = false;
        std::optional<std::string> theme;
        bool dark = false;
        Cell cell;
        std::uint64_t pictures = 0;
        const void* timeline = nullptr;

        friend bool operator==(const SettledKey&, const SettledKey&) = default;
    };

    // A picture the page waits for was decoded: repaints the note that shows it.
    void picture_ready(const std::string& id);
    InkKey ink_key(const Scene& scene) const;
    // Shows the last exact picture of the ink scaled to a key that differs
    // from its own only in zoom and scroll. False when it cannot stand in.
    bool scale_ink(const InkKey& key);
    SettledKey settled_key(const Scene& scene) const;
    // Brings the picture of the stored ink up to the scene: kept, shifted by a
    // scroll with only the uncovered strips painted, or painted again.
    void refresh_ink(const Scene& scene);
    void paint_ink(QImage& target, const Scene& scene, const QRect& area) const;
    // The page without the stroke being drawn, in each of the areas; with
    // `erase`, each area is cleared first.
    void paint_settled(QPainter& painter, const Scene& scene, std::span<const QRect> areas, bool with_live,
                       bool erase = false);
    // Brings the picture of the whole view up to the scene: kept, shifted by a
    // scroll with only the uncovered strips painted, or painted again.
    void refresh_frame(const Scene& scene);
    void paint_drawing(QPainter& painter, const Scene& scene, const QRect& dirty);
    bool layer_follows(const model::InkStroke& stroke) const;
    void grow_layer(const model::InkStroke& stroke);

    const Surface& surface_;
    SceneSource scene_;
    BoundsSink bounds_;
    std::optional<InkKey> ink_key_;  // the key of the ink shown
    bool ink_exact_ = true;  // whether the ink shown is exact_, else scaled_
    std::optional<InkKey> exact_key_;
    QImage exact_;  // the last picture of the ink painted exactly
    QImage scaled_;  // exact_ scaled to the zoom, while the zoom has not rested
    QTimer ink_rest_;
    std::optional<SettledKey> settled_key_;
    QImage settled_;
    std::optional<SettledKey> frame_key_;
    QImage frame_;
    // Page rectangles of the notes whose pictures were decoded since the view
    // was last painted; when one was not on the page shown, the whole view is painted.
    std::vector<model::Rect> ready_;
    bool ready_elsewhere_ = false;
    QImage layer_;
    std::string layer_stroke_;
    std::size_t layer_points_ = 0;
    model::DrawingTool layer_tool_ = model::DrawingTool::Pen;
    model::InkPoint layer_last_;
};

}  // namespace pimo::surface
