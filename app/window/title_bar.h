#pragma once
// The title bar: the navigation, undo, redo and save buttons, the application
// mark, the selected page's title between two window drag areas, the search
// box and "Export", all in the title bar's colours.

#include <QWidget>

#include <optional>

#include "app/window/view_kit.h"

namespace pimo::theme {
class ButtonView;
}

namespace pimo::search_pane {
class TitleSearchView;
}

namespace pimo::window {

class TitleBar final : public Band {
public:
    TitleBar(ViewContext& context, QWidget* parent);

    void sync();
    QWidget* search_slot() const { return search_; }
    search_pane::TitleSearchView* search_box() const { return search_box_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    theme::ButtonView* navigation_;
    IconElement* mark_;
    TextElement* name_;
    theme::ButtonView* undo_;
    theme::ButtonView* redo_;
    theme::ButtonView* save_;
    TextElement* title_;
    QWidget* search_;
    search_pane::TitleSearchView* search_box_;
    theme::ButtonView* export_;
};

// A stretch of the title bar that moves the window when dragged and maximizes
// or restores it on a double click. A click alone does nothing: the window
// manager takes the pointer and the keyboard for a move, so the move begins
// only once the pointer has gone the drag distance.
class DragArea final : public QWidget {
public:
    DragArea(QString id, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Where the left button went down, while it is down and no move has begun.
    std::optional<QPointF> pressed_at_;
};

}  // namespace pimo::window
