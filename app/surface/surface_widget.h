#pragma once
// The page surface "surface" (key context "Surface"): the page canvas with, on
// top of it, the backlinks line, the timeline bar and the in-place editor. It
// decides nothing itself: pointer, wheel, hover and key input go to the
// workbench's gesture and surface operations, and after every change of the
// workbench it re-reads what it shows.
//
// Qt's implicit grab keeps the moves and the release of a drag on this widget
// even outside it, so a gesture goes on and ends wherever the pointer goes.

#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/platform/window_info.h"
#include "app/workbench/workbench.h"

namespace pimo::editor {
class EditorView;
}
namespace pimo::timeline {
class TimelineBarView;
}

namespace pimo::surface {

class BacklinkRows;
class BacklinksView;
class CanvasWidget;

class SurfaceWidget final : public QWidget {
public:
    SurfaceWidget(workbench::ViewAccess workbench, BacklinkRows& backlinks, QWidget* parent = nullptr);
    ~SurfaceWidget() override;

    CanvasWidget* canvas() const { return canvas_; }
    // The box around the shared editor while an edit stands on the page.
    QWidget* editor_overlay() const { return overlay_; }
    editor::EditorView* editor_view() const { return editor_view_; }
    BacklinksView* backlinks() const { return backlinks_; }
    timeline::TimelineBarView* timeline_bar() const { return timeline_bar_; }

    // The widget that takes the focus for a place of the surface, or none.
    QWidget* focus_target(platform::Focus place) const;

    // Re-reads the workbench: overlays, cursor and background; repaints.
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void press(QMouseEvent* event, int clicks);
    void place_editor();

    const Workbench& workbench_;
    workbench::SurfaceRequests& requests_;
    // Set while the workbench is there: a closing window still sends focus and
    // leave events after a workbench that went first.
    QPointer<const Workbench> live_;
    CanvasWidget* canvas_ = nullptr;
    BacklinksView* backlinks_ = nullptr;
    timeline::TimelineBarView* timeline_bar_ = nullptr;
    QWidget* overlay_ = nullptr;
    editor::EditorView* editor_view_ = nullptr;
    std::optional<platform::Focus> pending_focus_;
    // Set while a move extends the stroke being drawn: only where it grew is repainted.
    bool stroke_move_ = false;
};

}  // namespace pimo::surface
